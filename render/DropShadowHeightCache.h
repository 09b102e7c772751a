#pragma once

#include "core/Types.h"

// Ground heights under drop shadows, shared by every render mesh through 3 x 3-unit cells. It
// holds at most 8190 entries that drop shadows enter; a trim before each render-mesh pass thins a
// full table by removing a random run, and a level load empties it. Touched only by the thread
// that runs the scene graph's update (and by the level load), so it takes no lock.
namespace DropShadowHeightCache
{
constexpr u32 kMaxEntries = 8190;

bool Find(s32 x, s32 z, float& height);
// Nothing while the table holds kMaxEntries entries; answers whether the entry went in.
bool Enter(s32 x, s32 z, float height);
// Below kMaxEntries nothing; otherwise skips a random number of entries and removes a run.
void Trim();
// Empties the table (level load) and gives it room for 8192 slots.
void Reset();
u32 Count();
} // namespace DropShadowHeightCache
