/*
 * Makes MissionData a reflected resource that can be read from and written to text. RegisterTypes
 * enters the enumeration names, touches the reflected type, then ties the file's own object
 * manager and the text functions to the built-in descriptor. DeclareAttributes gives the stored
 * fields their text names and their positions in the object.
 */
#include "game/missions/MissionData.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <typeinfo>

namespace
{
// The reader makes the object the text names (a kind of MissionData).
RsAbstractObjectManager<MissionData> s_missionDataManager;
} // namespace

void RegisterMissionEnums()
{
    // Set before the first name is added and reset nowhere, so a second call leaves at the test
    // and enters no name twice.
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    Enum::AddValue(typeid(MissionType), "kMT_Roving", kMT_Roving);
    Enum::AddValue(typeid(MissionType), "kMT_Fixed", kMT_Fixed);
    Enum::AddValue(typeid(MissionStatus), "kMS_Unstarted", kMS_Unstarted);
    Enum::AddValue(typeid(MissionStatus), "kMS_New", kMS_New);
    Enum::AddValue(typeid(MissionStatus), "kMS_Active", kMS_Active);
    Enum::AddValue(typeid(MissionStatus), "kMS_Ended", kMS_Ended);
}

MissionData::MissionData()
    : ObjectOffsets(MemoryTag::Gameplay), ObjectSets(MemoryTag::Gameplay), PhaseAliases(MemoryTag::Gameplay)
{
}

void MissionData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("MissionName", false, QUILL_MEMBER_POSITION(MissionData, MissionName)));
    list.Add(
        new ReferenceAttribute<Name>("MissionFocusName", false, QUILL_MEMBER_POSITION(MissionData, MissionFocusName)));
    list.Add(new ReferenceAttribute<RsRef<ObjectData>>("MissionObjects", false,
                                                       QUILL_MEMBER_POSITION(MissionData, MissionObjects)));
    // The leading :: is needed: inside the class, plain MissionType names the data member, not the
    // enumeration.
    list.Add(
        new ReferenceAttribute<::MissionType>("MissionType", false, QUILL_MEMBER_POSITION(MissionData, MissionType)));
    list.Add(new ReferenceAttribute<HashTable<Name, vec3>>("ObjectOffsets", false,
                                                           QUILL_MEMBER_POSITION(MissionData, ObjectOffsets)));
    list.Add(new ReferenceAttribute<HashTable<Name, RsRef<ObjectData>>>(
        "ObjectSets", false, QUILL_MEMBER_POSITION(MissionData, ObjectSets)));
    list.Add(new ReferenceAttribute<HashTable<Name, Array<Name>>>("PhaseAliases", false,
                                                                  QUILL_MEMBER_POSITION(MissionData, PhaseAliases)));
}
QUILL_RTTI_DEFINE(MissionData, RTTIObject, MemoryTag::Gameplay, RTTICreate<MissionData>,
                  &MissionData::DeclareAttributes, nullptr)

void MissionData::RegisterTypes()
{
    RegisterMissionEnums();
    (void)StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::MissionData);
    // The manager pointer doubles as the done mark. On the first call it differs from this file's
    // manager, so the descriptor is filled in and registered; on a later call it matches, and
    // neither the handle types nor the text functions are handed over again. The enumeration call
    // above runs each time and relies on its own flag.
    if (descriptor.manager == &s_missionDataManager)
        return;
    descriptor.manager = &s_missionDataManager;
    RsHandleWord::BindHandleTypes<MissionData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MissionData::GetAttributes, &RsWriteObject<MissionData>,
                                    &RsReadObject<MissionData>);
}
