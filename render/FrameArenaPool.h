#pragma once

#include "core/Types.h"

struct VirtualArena;

// The address-space arenas that scene frames allocate their per-frame records from: nine
// reservations of 2,621,440 bytes made at renderer start-up, nothing committed at first. A new
// frame takes the arena of the lowest filled slot; a destroyed frame puts its arena back in the
// lowest empty slot. The lock is held for the slot scan alone.
namespace FrameArenaPool
{
constexpr u32 kArenaCount = 9;
constexpr u32 kArenaSize = 2621440;

void Create();
void Destroy();
// Null when every arena is in use (or the pool does not exist).
VirtualArena* Take();
void Return(VirtualArena* arena);
// Arenas out of the pool now, and the most that were ever out at once since Create.
u32 InUse();
u32 PeakInUse();
} // namespace FrameArenaPool

// Bump allocation from a frame's arena: the offset is the used size rounded up to 16; pages are
// committed up to the end of the block. Null, with nothing changed, when the arena cannot commit
// that far. There is no free: the frame rewinds the arena when it is cleared.
namespace FrameAllocator
{
void* Alloc(VirtualArena* arena, u32 size);
// Rewinds to 0; when 8193 or more bytes were committed, the pages past the rewound frame's own
// use are decommitted (its used pages stay for the next frame).
void Rewind(VirtualArena* arena);
} // namespace FrameAllocator
