/*
 * Describes the save records to the attribute system: each DeclareAttributes pairs a text name
 * with the position and type of a member, and the define macros below tie those lists to their
 * classes. Code that reads or writes a record can then go through the names without knowing the
 * class. A member that is not declared here stays invisible to that path, however it is used
 * elsewhere. RegisterSaveRecordTypes touches every record once, asking the RTTIObject classes for
 * their static type and the plain structs for their attributes.
 */
#include "game/rules/SaveGameData.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"

// Both lists get their memory tag here, before anything can be added to them; the other members
// take their defaults from the class.
SaveGameData::SaveGameData() : CompletedPrimaryMissions(MemoryTag::Misc), CompletedSecondaryMissions(MemoryTag::Misc)
{
}

// Delegates to the default constructor first, so the mission lists exist with their memory tag
// before the assignment copies into them. The field copying itself lives in one place, the
// assignment operator.
SaveGameData::SaveGameData(const SaveGameData& other) : SaveGameData()
{
    *this = other;
}

// Copies member by member, so a new field has to be added here as well as in DeclareAttributes;
// otherwise copies would silently keep the target's old value.
SaveGameData& SaveGameData::operator=(const SaveGameData& other)
{
    // Self-assignment ends here, so the arrays are never assigned from themselves.
    if (this == &other)
        return *this;
    GameState = other.GameState;
    PlayerPosition = other.PlayerPosition;
    PlayerOrientation = other.PlayerOrientation;
    CompletedPrimaryMissions = other.CompletedPrimaryMissions;
    CompletedSecondaryMissions = other.CompletedSecondaryMissions;
    return *this;
}

// The template argument has to be the member's own type, since the attribute reaches the member
// through its position. The text names are what saved data is matched against, so renaming one
// cuts it off from data written under the former name.
void SaveGameData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("GameState", false, QUILL_MEMBER_POSITION(SaveGameData, GameState)));
    list.Add(
        new ReferenceAttribute<vec3>("PlayerPosition", false, QUILL_MEMBER_POSITION(SaveGameData, PlayerPosition)));
    list.Add(new ReferenceAttribute<quat>("PlayerOrientation", false,
                                          QUILL_MEMBER_POSITION(SaveGameData, PlayerOrientation)));
    // One attribute stands for the whole list; the mission names inside it get no attributes of
    // their own.
    list.Add(new ReferenceAttribute<Array<Name>>("CompletedPrimaryMissions", false,
                                                 QUILL_MEMBER_POSITION(SaveGameData, CompletedPrimaryMissions)));
    list.Add(new ReferenceAttribute<Array<Name>>("CompletedSecondaryMissions", false,
                                                 QUILL_MEMBER_POSITION(SaveGameData, CompletedSecondaryMissions)));
}
// Passes the base class, the function that creates an instance and the attribute function, so a
// SaveGameData can be made and filled from its type alone.
QUILL_RTTI_DEFINE(SaveGameData, RTTIObject, MemoryTag::Misc, RTTICreate<SaveGameData>, &SaveGameData::DeclareAttributes,
                  nullptr)

void Checkpoint::DeclareAttributes(AttributeArray& list)
{
    // The checkpoint is a single string to the attribute system: the records written inside that
    // text are not visible as fields of this class.
    list.Add(new ReferenceAttribute<String>("SerializedCheckpoint", false,
                                            QUILL_MEMBER_POSITION(Checkpoint, SerializedCheckpoint)));
}
QUILL_RTTI_DEFINE(Checkpoint, RTTIObject, MemoryTag::Misc, RTTICreate<Checkpoint>, &Checkpoint::DeclareAttributes,
                  nullptr)

QuillScriptSaveData::QuillScriptSaveData()
    : ScriptStringVars(MemoryTag::Misc), ScriptFloatVars(MemoryTag::Misc), ScriptBoolVars(MemoryTag::Misc)
{
}

// One table per value type, and the tables are independent: the same variable name can hold 2.5 in
// the float table and true in the bool table without either replacing the other.
void QuillScriptSaveData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<Name, String>>(
        "ScriptStringVars", false, QUILL_MEMBER_POSITION(QuillScriptSaveData, ScriptStringVars)));
    list.Add(new ReferenceAttribute<HashTable<Name, float>>(
        "ScriptFloatVars", false, QUILL_MEMBER_POSITION(QuillScriptSaveData, ScriptFloatVars)));
    list.Add(new ReferenceAttribute<HashTable<Name, bool>>("ScriptBoolVars", false,
                                                           QUILL_MEMBER_POSITION(QuillScriptSaveData, ScriptBoolVars)));
}
QUILL_RTTI_DEFINE(QuillScriptSaveData, RTTIObject, MemoryTag::Misc, RTTICreate<QuillScriptSaveData>,
                  &QuillScriptSaveData::DeclareAttributes, nullptr)

QuillSaveGameData::QuillSaveGameData() : QuestAccomplishments(MemoryTag::Misc)
{
}

// The three script tables are declared under the same names as in QuillScriptSaveData, but with
// positions measured through ScriptData from the start of this record. They therefore appear as
// direct fields, with no ScriptData level in between. A variable table added to
// QuillScriptSaveData needs its own line here too.
void QuillSaveGameData::DeclareAttributes(AttributeArray& list)
{
    // The embedded script variables lead, as they lead the record.
    list.Add(new ReferenceAttribute<HashTable<Name, String>>(
        "ScriptStringVars", false, QUILL_MEMBER_POSITION(QuillSaveGameData, ScriptData.ScriptStringVars)));
    list.Add(new ReferenceAttribute<HashTable<Name, float>>(
        "ScriptFloatVars", false, QUILL_MEMBER_POSITION(QuillSaveGameData, ScriptData.ScriptFloatVars)));
    list.Add(new ReferenceAttribute<HashTable<Name, bool>>(
        "ScriptBoolVars", false, QUILL_MEMBER_POSITION(QuillSaveGameData, ScriptData.ScriptBoolVars)));
    // For a newly made record, a text without this field leaves the flag true, while a missing
    // CandyAmount leaves 0.
    list.Add(
        new ReferenceAttribute<bool>("PlayerIsMirrow", false, QUILL_MEMBER_POSITION(QuillSaveGameData, PlayerIsMirrow)));
    list.Add(new ReferenceAttribute<s32>("CandyAmount", false, QUILL_MEMBER_POSITION(QuillSaveGameData, CandyAmount)));
    list.Add(new ReferenceAttribute<s32>("ExperiencePoints", false,
                                         QUILL_MEMBER_POSITION(QuillSaveGameData, ExperiencePoints)));
    list.Add(new ReferenceAttribute<float>("TotalTime", false, QUILL_MEMBER_POSITION(QuillSaveGameData, TotalTime)));
    list.Add(new ReferenceAttribute<String>("InventoryString", false,
                                            QUILL_MEMBER_POSITION(QuillSaveGameData, InventoryString)));
    list.Add(new ReferenceAttribute<Array<Name>>("QuestAccomplishments", false,
                                                 QUILL_MEMBER_POSITION(QuillSaveGameData, QuestAccomplishments)));
    list.Add(new ReferenceAttribute<s32>("PterodactylFlaps", false,
                                         QUILL_MEMBER_POSITION(QuillSaveGameData, PterodactylFlaps)));
    list.Add(new ReferenceAttribute<Array<Name>>("Companions", false,
                                                 QUILL_MEMBER_POSITION(QuillSaveGameData, Companions)));
    list.Add(new ReferenceAttribute<Array<float>>("PartyHealth", false,
                                                  QUILL_MEMBER_POSITION(QuillSaveGameData, PartyHealth)));
    list.Add(new ReferenceAttribute<Array<s32>>("DestroyedPlacements", false,
                                                QUILL_MEMBER_POSITION(QuillSaveGameData, DestroyedPlacements)));
}
QUILL_RTTI_DEFINE(QuillSaveGameData, RTTIObject, MemoryTag::Misc, RTTICreate<QuillSaveGameData>,
                  &QuillSaveGameData::DeclareAttributes, nullptr)

void SuspendResumeData::DeclareAttributes(AttributeArray& list)
{
    // Slot 0 is also the default, so a record that was never filled looks the same as one that
    // names slot 0.
    list.Add(new ReferenceAttribute<s32>("SaveSlot", false, QUILL_MEMBER_POSITION(SuspendResumeData, SaveSlot)));
}
// A plain record derives from Object and passes neither a base class nor a creation function here,
// unlike the RTTIObject classes above; it is reached through GetAttributes instead of StaticType.
QUILL_RECORD_DEFINE(SuspendResumeData, &SuspendResumeData::DeclareAttributes)

void DLCManifest::DeclareAttributes(AttributeArray& list)
{
    // Each language is a separate member with its own attribute, so another language needs both a
    // new member and a new line here.
    list.Add(new ReferenceAttribute<String>("DisplayNameEN", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameEN)));
    list.Add(new ReferenceAttribute<String>("DisplayNameFR", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameFR)));
    list.Add(new ReferenceAttribute<String>("DisplayNameIT", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameIT)));
    list.Add(new ReferenceAttribute<String>("DisplayNameDE", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameDE)));
    list.Add(new ReferenceAttribute<String>("DisplayNameES", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameES)));
    list.Add(new ReferenceAttribute<String>("DisplayNameJA", false, QUILL_MEMBER_POSITION(DLCManifest, DisplayNameJA)));
    // A new manifest holds 0, the smallest u32, which as a lower bound excludes no version.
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
    (void)QuillScriptSaveData::StaticType();
    (void)QuillSaveGameData::StaticType();
    (void)SuspendResumeData::GetAttributes();
    (void)DLCManifest::GetAttributes();
}
