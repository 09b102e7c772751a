#pragma once

#include "core/Array.h"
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

// Registers the save records' types; once.
void RegisterSaveRecordTypes();
