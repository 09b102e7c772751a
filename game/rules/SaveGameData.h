#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

// What a checkpoint records of the game's progress: the level (game state) it belongs to, where
// the local player stood and the completed missions.
class SaveGameData : public RTTIObject
{
    QUILL_RTTI(SaveGameData)
public:
    SaveGameData();
    SaveGameData(const SaveGameData& other);
    SaveGameData& operator=(const SaveGameData& other);

    Name GameState;
    vec3 PlayerPosition{0.0f, 0.0f, 0.0f};
    quat PlayerOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Array<Name> CompletedPrimaryMissions;
    Array<Name> CompletedSecondaryMissions;

    static void DeclareAttributes(AttributeArray& list);
};

// A whole checkpoint text carried inside the save data.
class Checkpoint : public RTTIObject
{
    QUILL_RTTI(Checkpoint)
public:
    String SerializedCheckpoint;

    static void DeclareAttributes(AttributeArray& list);
};

// The script variables saved with the game, by name: texts, numbers and truth values.
class QuillScriptSaveData : public RTTIObject
{
    QUILL_RTTI(QuillScriptSaveData)
public:
    QuillScriptSaveData();

    HashTable<Name, String> ScriptStringVars;
    HashTable<Name, float> ScriptFloatVars;
    HashTable<Name, bool> ScriptBoolVars;

    static void DeclareAttributes(AttributeArray& list);
};

// The game's own record of a checkpoint, written right after its SaveGameData: the saved script
// variables, which child the player plays, candy, experience, the time played, the local player's
// inventory as text, the lasting marks of used world objects, the pterodactyl flaps, and the
// party: the companions' prototypes and the members' current health, and the current level's
// placements that went for good. Reading a text that leaves a field out keeps the value the record
// held before.
class QuillSaveGameData : public RTTIObject
{
    QUILL_RTTI(QuillSaveGameData)
public:
    QuillSaveGameData();

    QuillScriptSaveData ScriptData;
    bool PlayerIsMirrow = true;
    s32 CandyAmount = 0;
    s32 ExperiencePoints = 0;
    float TotalTime = 0.0f;
    String InventoryString;
    Array<Name> QuestAccomplishments;
    s32 PterodactylFlaps = 0;
    Array<Name> Companions;
    Array<float> PartyHealth;
    Array<s32> DestroyedPlacements;

    static void DeclareAttributes(AttributeArray& list);
};

// The save slot in use when the game was suspended: the body of "susres.sav".
struct SuspendResumeData : Object
{
    QUILL_RECORD(SuspendResumeData)

    s32 SaveSlot = 0;

    static void DeclareAttributes(AttributeArray& list);
};

// One downloadable content pack: its shown names by language, the lowest game version that can
// use it, whether its pack file is loaded, its content entries and the path remappings it applies.
struct DLCManifest : Object
{
    QUILL_RECORD(DLCManifest)

    String DisplayNameEN;
    String DisplayNameFR;
    String DisplayNameIT;
    String DisplayNameDE;
    String DisplayNameES;
    String DisplayNameJA;
    u32 DLCVersionRequired = 0;
    bool LoadPackfile = false;
    Array<String> Contents{MemoryTag::Misc};
    Array<String> RemapPaths{MemoryTag::Misc};

    static void DeclareAttributes(AttributeArray& list);
};

// Registers the save records' types; once.
void RegisterSaveRecordTypes();
