#pragma once

#include "core/Types.h"

#include <cstddef>

// The memory of components, in 64 KB pages of equal slots handed out in address order, so the
// components a level creates together lie next to each other and a tick list walks its memory
// forward instead of hopping across the heap. A component made by its class's factory (level
// data, prototypes, names) goes to the pages of its class, so a list of one class is a dense
// run; one made in code knows only its size and shares the pages of that size with every
// class of the size. Sizes step by 8 bytes up to kMaxPooledSize; larger components, and any
// once the reserved range is full, come from the heap. A bin whose last component goes away
// hands its pages back for any bin to reuse. Any thread may allocate and free (one lock); the
// committed pages are charged to the "Object" tag.
namespace ComponentPool
{
constexpr size_t kMaxPooledSize = 512;
constexpr size_t kPageSize = 0x10000;
constexpr u32 kReservedSize = 0x40000000; // address space only; committed a page at a time

// Never null: a refused page stops the process through the allocator's out-of-memory path.
// `classKey` (any address that stands for one class, null for none) selects the pages of that
// class; without one, or once too many classes have pages of their own, the size's pages serve.
void* Alloc(size_t size, const void* classKey = nullptr);
// A block outside the pool's range is a heap block of the tagged allocator and goes back there.
// `size` is the size the block was allocated with. Nothing for null.
void Free(void* block, size_t size);
bool Owns(const void* block);

// Slots in use and pages held by the bin of `size` and `classKey` (tests and reports).
struct Stats
{
    u32 live = 0;
    u32 pages = 0;
};
Stats GetStats(size_t size, const void* classKey = nullptr);
} // namespace ComponentPool
