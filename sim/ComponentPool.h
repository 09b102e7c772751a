#pragma once

#include "core/Types.h"

#include <cstddef>

// The memory of components. Components of one size share 64 KB pages of equal slots, handed out
// in address order, so the components a level creates together (one of each class per entity)
// lie next to each other and a tick list walks its memory forward instead of hopping across the
// heap between entities. Sizes step by 8 bytes up to kMaxPooledSize; larger components, and
// any once the reserved range is full, come from the heap. A size whose last component goes
// away hands its pages back for any size to reuse. Any thread may allocate and free (one lock);
// the committed pages are charged to the "Object" tag.
namespace ComponentPool
{
constexpr size_t kMaxPooledSize = 512;
constexpr size_t kPageSize = 0x10000;
constexpr u32 kReservedSize = 0x40000000; // address space only; committed a page at a time

// Never null: a refused page stops the process through the allocator's out-of-memory path.
void* Alloc(size_t size);
// `size` is the size the block was allocated with (the dynamic size of the deleted object).
// A block outside the pool's range is a heap block of the tagged allocator and goes back there.
// Nothing for null.
void Free(void* block, size_t size);
bool Owns(const void* block);

// Slots in use and pages held by the size class of `size` (tests and reports).
struct Stats
{
    u32 live = 0;
    u32 pages = 0;
};
Stats GetStats(size_t size);
} // namespace ComponentPool
