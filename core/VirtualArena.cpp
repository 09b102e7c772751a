/*
 * Manages a reserved address range whose front part is backed by memory on demand. Reserve claims
 * the range, SetCommitted grows or shrinks the backed part in whole pages, and Release gives it
 * all back and clears the record. An arena that still holds a range has to be released before it
 * is reserved again, since Reserve overwrites base.
 */
#include "core/VirtualArena.h"

#include "platform/Platform.h"
#include "platform/VirtualMemory.h"

namespace
{
constexpr u64 kPage = Platform::kPageSize;

u64 ArenaRoundToPages(u64 size)
{
    // The sum is done in 64 bits, so no 32-bit size can wrap.
    return (size + kPage - 1) & ~(kPage - 1);
}
} // namespace

VirtualArena* VirtualArena::Reserve(u32 size, MemoryTag tag, VirtualArena* arena)
{
    const u64 rounded = ArenaRoundToPages(size);
    arena->committed = 0;
    arena->used = 0;
    arena->tag = tag;
    // A size within the last page of the 32-bit range cannot be rounded up in 32 bits: refused.
    arena->base = rounded <= 0xffffffffu ? static_cast<u8*>(VirtualMemory::Reserve(rounded)) : nullptr;
    arena->reserved = u32(rounded);
    // The arena is returned even on failure; a null base is the sign of it.
    return arena;
}

bool VirtualArena::SetCommitted(u32 size, VirtualArena* arena)
{
    const u64 wanted = ArenaRoundToPages(size);
    if (arena->committed < wanted)
    {
        if (wanted > arena->reserved || arena->base == nullptr)
            return false;
        if (!VirtualMemory::Commit(arena->base + arena->committed, wanted - arena->committed))
            return false;
        // Updated only after the commit succeeds, so a failure leaves the record matching the
        // memory.
        arena->committed = u32(wanted);
        return true;
    }
    // Up to two spare pages are kept, to avoid giving back and recommitting for small changes:
    // from 10 pages, a wish for 8 changes nothing, while 7 frees three.
    if (wanted + 2 * kPage < arena->committed)
    {
        VirtualMemory::Decommit(arena->base + wanted, arena->committed - wanted);
        arena->committed = u32(wanted);
    }
    return true;
}

void VirtualArena::Release(VirtualArena* arena)
{
    if (arena->base != nullptr)
        VirtualMemory::Release(arena->base, arena->reserved);
    // With base cleared, a second Release does nothing and SetCommitted refuses to grow.
    arena->base = nullptr;
    arena->reserved = 0;
    arena->committed = 0;
    arena->used = 0;
}
