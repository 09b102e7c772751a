#pragma once

#include "core/Types.h"

// Per-thread scratch memory for short-lived buffers taken and released in stack order: one
// committed area per thread (1 MB on the main thread, 128 KB on others). Requests that do not
// fit, and every request of a thread without an area, are served by the heap instead. The area
// belongs to its thread and takes no lock.
namespace ThreadScratch
{
constexpr u32 kMainThreadSize = 0x100000;
constexpr u32 kOtherThreadSize = 0x20000;

// Gives the calling thread its area (size by Thread::IsMainThread); nothing if it has one.
void Init();

// Gives the calling thread's area back; nothing when it has none.
void Release();

// A block of at least size bytes aligned to alignment (raised to 4; size raised to the
// alignment). Never null: the heap serves what the area cannot.
void* Alloc(u32 size, u32 alignment);

// Releases a block: one from the area frees it and everything taken after it; any other block
// goes back to the heap.
void Free(void* block);

// The calling thread's area, for inspection: null when it has none.
struct Area
{
    u8* current;
    u8* start;
    u8* limit;
    u8* end;
};
const Area* GetArea();
} // namespace ThreadScratch
