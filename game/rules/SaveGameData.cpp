#include "game/rules/SaveGameData.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"

SaveGameData::SaveGameData() : CompletedPrimaryMissions(MemoryTag::Misc), CompletedSecondaryMissions(MemoryTag::Misc)
{
}

SaveGameData::SaveGameData(const SaveGameData& other) : SaveGameData()
{
    *this = other;
}

SaveGameData& SaveGameData::operator=(const SaveGameData& other)
{
    if (this == &other)
        return *this;
    GameState = other.GameState;
    PlayerPosition = other.PlayerPosition;
    PlayerOrientation = other.PlayerOrientation;
    CompletedPrimaryMissions = other.CompletedPrimaryMissions;
    CompletedSecondaryMissions = other.CompletedSecondaryMissions;
    return *this;
}

void SaveGameData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("GameState", false, QUILL_MEMBER_POSITION(SaveGameData, GameState)));
    list.Add(
        new ReferenceAttribute<vec3>("PlayerPosition", false, QUILL_MEMBER_POSITION(SaveGameData, PlayerPosition)));
    list.Add(new ReferenceAttribute<quat>("PlayerOrientation", false,
                                          QUILL_MEMBER_POSITION(SaveGameData, PlayerOrientation)));
    list.Add(new ReferenceAttribute<Array<Name>>("CompletedPrimaryMissions", false,
                                                 QUILL_MEMBER_POSITION(SaveGameData, CompletedPrimaryMissions)));
    list.Add(new ReferenceAttribute<Array<Name>>("CompletedSecondaryMissions", false,
                                                 QUILL_MEMBER_POSITION(SaveGameData, CompletedSecondaryMissions)));
}
QUILL_RTTI_DEFINE(SaveGameData, RTTIObject, MemoryTag::Misc, RTTICreate<SaveGameData>, &SaveGameData::DeclareAttributes,
                  nullptr)

void Checkpoint::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("SerializedCheckpoint", false,
                                            QUILL_MEMBER_POSITION(Checkpoint, SerializedCheckpoint)));
}
QUILL_RTTI_DEFINE(Checkpoint, RTTIObject, MemoryTag::Misc, RTTICreate<Checkpoint>, &Checkpoint::DeclareAttributes,
                  nullptr)

void RegisterSaveRecordTypes()
{
    (void)SaveGameData::StaticType();
    (void)Checkpoint::StaticType();
}
