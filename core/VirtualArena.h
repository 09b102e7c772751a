#pragma once

#include "core/Memory.h"
#include "core/Types.h"

// A reserved range of address space whose front part is committed in 4096-byte steps as its
// user's bump offset grows and decommitted as it shrinks, keeping up to two spare pages so
// that small moves around a page boundary do not commit and decommit every frame. The range
// never moves, so addresses handed out from it stay valid until the reservation is released.
// Not locked: its users serialise access.
struct VirtualArena
{
    u32 reserved = 0;
    u32 committed = 0;
    // The users' bump offset: round it up to 16, add what is needed, call SetCommitted when
    // the total passes `committed`, and fall back to the heap (charged to `tag`) when that fails.
    u32 used = 0;
    u8* base = nullptr; // null when the reservation failed
    MemoryTag tag = MemoryTag::Misc;

    // Fills the record and reserves `size` bytes rounded up to whole pages. When the system
    // refuses, base stays null and every later commit fails.
    static VirtualArena* Reserve(u32 size, MemoryTag tag, VirtualArena* arena);

    // Commits or decommits so that the first `size` bytes (rounded up to whole pages) are
    // usable. False when growing past the reservation or when the system refuses a commit;
    // committed then keeps its old value. Shrinking always answers true.
    static bool SetCommitted(u32 size, VirtualArena* arena);

    // Gives the whole reservation back; the record becomes empty.
    static void Release(VirtualArena* arena);
};
