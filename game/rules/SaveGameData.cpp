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

QuillSaveData::QuillSaveData() : QuestAccomplishments(MemoryTag::Misc)
{
}

void QuillSaveData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<Name>>("QuestAccomplishments", false,
                                                 QUILL_MEMBER_POSITION(QuillSaveData, QuestAccomplishments)));
}
QUILL_RTTI_DEFINE(QuillSaveData, RTTIObject, MemoryTag::Misc, RTTICreate<QuillSaveData>,
                  &QuillSaveData::DeclareAttributes, nullptr)

void SuspendResumeData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<s32>("SaveSlot", false, QUILL_MEMBER_POSITION(SuspendResumeData, SaveSlot)));
}
QUILL_RECORD_DEFINE(SuspendResumeData, &SuspendResumeData::DeclareAttributes)

void DLCManifest::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("DisplayNameEN", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameEN)));
    list.Add(new ReferenceAttribute<String>("DisplayNameFR", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameFR)));
    list.Add(new ReferenceAttribute<String>("DisplayNameIT", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameIT)));
    list.Add(new ReferenceAttribute<String>("DisplayNameDE", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameDE)));
    list.Add(new ReferenceAttribute<String>("DisplayNameES", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameES)));
    list.Add(new ReferenceAttribute<String>("DisplayNameJA", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameJA)));
    list.Add(new ReferenceAttribute<u32>("DLCVersionRequired", false,
                                         QUILL_MEMBER_POSITION(DLCManifest, DLCVersionRequired)));
    list.Add(new ReferenceAttribute<bool>("LoadPackfile", false, QUILL_MEMBER_POSITION(DLCManifest, LoadPackfile)));
    list.Add(new ReferenceAttribute<Array<String>>("Contents", false, QUILL_MEMBER_POSITION(DLCManifest, Contents)));
    list.Add(
        new ReferenceAttribute<Array<String>>("RemapPaths", false, QUILL_MEMBER_POSITION(DLCManifest, RemapPaths)));
}
QUILL_RECORD_DEFINE(DLCManifest, &DLCManifest::DeclareAttributes)

void RegisterSaveRecordTypes()
{
    (void)SaveGameData::StaticType();
    (void)Checkpoint::StaticType();
    (void)QuillSaveData::StaticType();
    (void)SuspendResumeData::GetAttributes();
    (void)DLCManifest::GetAttributes();
}
