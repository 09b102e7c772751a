#pragma once

#include "core/Types.h"

// The simulation worlds, by their index in the simulation manager. Prototypes name them in their
// "World" entries.
enum class WorldType : s32
{
    WORLD_Game = 0,
    WORLD_FX = 1,
    WORLD_Debug = 2,
    WORLD_Cindermill = 3,
};

constexpr u32 kWorldTypeCount = 4;

// Enters the enumerators into the enumeration registry; safe to call more than once.
void RegisterWorldTypeEnum();
