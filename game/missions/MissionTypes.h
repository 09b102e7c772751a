#pragma once

#include "core/Types.h"

// Where a mission takes place: a fixed mission focuses the tile streaming on its place, and at
// most one fixed mission runs under one parent.
enum MissionType : s32
{
    kMT_Roving = 0,
    kMT_Fixed = 1,
};

enum MissionStatus : s32
{
    kMS_Unstarted = 0, // created, not yet ticked
    kMS_New = 1,       // first tick under way
    kMS_Active = 2,
    kMS_Ended = 3, // reaped by the parent's next tick unless removed at once
};

// The outcome the scripts asked for; a mission that ends with nothing asked ends interrupted.
// No text names: it is never stored.
enum MissionEndReason : s32
{
    kMER_Interrupted = 0,
    kMER_Failed = 1,
    kMER_Completed = 2,
    kMER_Cancelled = 3,
};

// Enters the names of MissionType and MissionStatus in the enumeration registry; again does nothing.
void RegisterMissionEnums();
