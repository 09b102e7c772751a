#pragma once

#include "core/CriticalSection.h"
#include "core/Types.h"
#include "core/VirtualArena.h"

// Equal-sized blocks from a reserved address range committed 64 KB at a time, under a lock. The
// range holds maxBlocks blocks (rounded up to 64 KB); past it the pool hands out heap blocks of
// the "Rsrc System" tag when it falls back, else null. Requests larger than a block always come
// from the heap. Everything but the heap fall-backs is serialised on the pool's lock.
class FixedBlockPool final
{
public:
    static constexpr u32 kNameSize = 256;
    static constexpr u32 kCommitStep = 0x10000;

    FixedBlockPool(u32 blockSize, bool fallBackToHeap, u32 maxBlocks, const char* name);
    ~FixedBlockPool();
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // Null when the pool is full and does not fall back (or the heap refuses).
    void* Alloc(u32 size);
    // Nothing for null; a block of the pool's range goes back to its free list, any other block
    // to the heap.
    void Free(void* block);

    bool Owns(const void* block) const;
    u32 GetBlockSize() const { return m_blockSize; }
    u32 GetInUse() const;
    const char* GetName() const { return m_name; }

private:
    void* AllocFromHeap(u32 size);

    u32 m_blockSize;
    u32 m_inUse = 0;
    s32 m_firstFree = -1; // a free block's first word holds the next free index
    u32 m_handedOut = 0;  // blocks taken from fresh memory so far
    u32 m_capacity = 0;   // blocks the committed memory holds
    bool m_fallBackToHeap;
    mutable CriticalSection m_lock;
    VirtualArena m_arena;
    char m_name[kNameSize] = {};
};
