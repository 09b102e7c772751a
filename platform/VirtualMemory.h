#pragma once

#include <cstddef>

// Stands in for the Win32 virtual-memory calls (reserve, commit, decommit, release) over
// mmap, mprotect and madvise. Addresses and sizes are multiples of Platform::kPageSize.
namespace VirtualMemory
{
// Address space with no access; null when the system refuses.
void* Reserve(size_t size);

// Makes reserved pages readable and writable; false when the system refuses.
bool Commit(void* address, size_t size);

// Returns the pages' memory to the system and makes them inaccessible again; the range stays
// reserved, and a later Commit gives zeroed pages.
bool Decommit(void* address, size_t size);

// Gives back a whole reservation (or an allocation of Allocate).
void Release(void* base, size_t size);

// Reserve and Commit in one step; null when the system refuses.
void* Allocate(size_t size);
} // namespace VirtualMemory
