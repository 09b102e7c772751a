#include "render/FrameArenaPool.h"

#include "core/CriticalSection.h"
#include "core/Memory.h"
#include "core/VirtualArena.h"

#include <new>

namespace
{
struct ArenaPoolState
{
    CriticalSection lock;
    VirtualArena arenas[FrameArenaPool::kArenaCount];
    VirtualArena* slots[FrameArenaPool::kArenaCount] = {};
    u32 inUse = 0;
    u32 peak = 0;
};

ArenaPoolState* s_arenaPool = nullptr;

constexpr u64 kCommitStep = 64 * 1024;
} // namespace

void FrameArenaPool::Create()
{
    if (s_arenaPool)
        return;
    void* block = Memory::AllocAligned(sizeof(ArenaPoolState), 16, MemoryTag::SceneGraph);
    if (!block)
        return;
    s_arenaPool = new (block) ArenaPoolState();
    for (u32 i = 0; i < kArenaCount; ++i)
    {
        VirtualArena::Reserve(kArenaSize, MemoryTag::SceneGraph, &s_arenaPool->arenas[i]);
        s_arenaPool->slots[i] = &s_arenaPool->arenas[i];
    }
}

void FrameArenaPool::Destroy()
{
    if (!s_arenaPool)
        return;
    for (VirtualArena& arena : s_arenaPool->arenas)
        VirtualArena::Release(&arena);
    s_arenaPool->~ArenaPoolState();
    Memory::Free(s_arenaPool);
    s_arenaPool = nullptr;
}

VirtualArena* FrameArenaPool::Take()
{
    if (!s_arenaPool)
        return nullptr;
    ScopedLock hold(s_arenaPool->lock);
    for (VirtualArena*& slot : s_arenaPool->slots)
        if (slot)
        {
            VirtualArena* arena = slot;
            slot = nullptr;
            if (++s_arenaPool->inUse > s_arenaPool->peak)
                s_arenaPool->peak = s_arenaPool->inUse;
            return arena;
        }
    return nullptr;
}

void FrameArenaPool::Return(VirtualArena* arena)
{
    if (!s_arenaPool || !arena)
        return;
    ScopedLock hold(s_arenaPool->lock);
    for (VirtualArena*& slot : s_arenaPool->slots)
        if (!slot)
        {
            slot = arena;
            --s_arenaPool->inUse;
            return;
        }
}

u32 FrameArenaPool::InUse()
{
    return s_arenaPool ? s_arenaPool->inUse : 0;
}

u32 FrameArenaPool::PeakInUse()
{
    return s_arenaPool ? s_arenaPool->peak : 0;
}

void* FrameAllocator::Alloc(VirtualArena* arena, u32 size)
{
    const u64 offset = (u64(arena->used) + 15u) & ~u64(15u);
    const u64 end = offset + size;
    if (end > arena->reserved)
        return nullptr;
    if (arena->committed < end)
    {
        // Commit ahead (double what is committed, at least 64 KiB) so that a frame growing one
        // record at a time asks the system a few times rather than once per page.
        u64 ahead = u64(arena->committed) * 2;
        ahead = ahead < kCommitStep ? kCommitStep : ahead;
        ahead = ahead < end ? end : ahead;
        ahead = ahead > arena->reserved ? arena->reserved : ahead;
        if (!VirtualArena::SetCommitted(u32(ahead), arena) && !VirtualArena::SetCommitted(u32(end), arena))
            return nullptr;
    }
    arena->used = u32(end);
    return arena->base + offset;
}

void FrameAllocator::Rewind(VirtualArena* arena)
{
    // The pages the frame just used stay committed for the next frame that takes this arena, so a
    // steady frame commits nothing and takes no fresh-page faults; what was committed ahead beyond
    // them goes back. A frame that uses less than its predecessor shrinks the arena to its own use.
    const u32 highWater = arena->used;
    arena->used = 0;
    if (arena->committed >= 8193)
        (void)VirtualArena::SetCommitted(highWater, arena);
}
