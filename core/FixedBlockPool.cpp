/*
 * Hands out equal blocks from a reserved address range, first from a free list threaded through
 * the returned blocks, then from fresh space committed step by step. Requests larger than a block
 * go to the heap, as do others when the range cannot grow and fallback is on; Free tells the two
 * kinds apart by address.
 */
#include "core/FixedBlockPool.h"

#include "core/Memory.h"

#include <cstring>

// Blocks are at least 4 bytes because a free block stores the index of the next one in itself.
FixedBlockPool::FixedBlockPool(u32 blockSize, bool fallBackToHeap, u32 maxBlocks, const char* name)
    : m_blockSize(blockSize < 4 ? 4 : blockSize), m_fallBackToHeap(fallBackToHeap)
{
    const u64 bytes = u64(m_blockSize) * maxBlocks;
    const u64 reserved = (bytes + kCommitStep - 1) & ~u64(kCommitStep - 1);
    VirtualArena::Reserve(u32(reserved), MemoryTag::RsrcSystem, &m_arena);
    if (name)
        std::strncpy(m_name, name, kNameSize - 1);
}

FixedBlockPool::~FixedBlockPool()
{
    VirtualArena::Release(&m_arena);
}

void* FixedBlockPool::AllocFromHeap(u32 size)
{
    void* block = Memory::AllocAligned(size, 16, m_arena.tag);
    if (!block)
        Memory::OutOfMemory(size, m_arena.tag);
    return block;
}

void* FixedBlockPool::Alloc(u32 size)
{
    if (size > m_blockSize)
        return AllocFromHeap(size);

    m_lock.Enter();
    if (m_firstFree >= 0)
    {
        u8* block = m_arena.base + size_t(m_firstFree) * m_blockSize;
        // Pops the list: the block's first four bytes hold the next free index, and a negative one
        // ends it.
        std::memcpy(&m_firstFree, block, sizeof(m_firstFree));
        ++m_inUse;
        m_lock.Leave();
        return block;
    }
    if (m_handedOut == m_capacity)
    {
        const u32 grown = ((m_arena.used + 15) & ~15u) + kCommitStep;
        if (!m_arena.base || !VirtualArena::SetCommitted(grown, &m_arena))
        {
            m_lock.Leave();
            return m_fallBackToHeap ? AllocFromHeap(size) : nullptr;
        }
        m_arena.used = grown;
        m_capacity = m_arena.committed / m_blockSize;
        // Still equal when the committed bytes do not yet hold one more whole block.
        if (m_handedOut == m_capacity)
        {
            m_lock.Leave();
            return m_fallBackToHeap ? AllocFromHeap(size) : nullptr;
        }
    }
    u8* block = m_arena.base + size_t(m_handedOut) * m_blockSize;
    ++m_handedOut;
    ++m_inUse;
    m_lock.Leave();
    return block;
}

bool FixedBlockPool::Owns(const void* block) const
{
    // Both ends: a heap block below the range must not be mistaken for one of ours.
    ScopedLock lock(m_lock);
    const u8* p = static_cast<const u8*>(block);
    return m_arena.base && p >= m_arena.base && p < m_arena.base + size_t(m_handedOut) * m_blockSize;
}

void FixedBlockPool::Free(void* block)
{
    if (!block)
        return;
    m_lock.Enter();
    // Owns takes the lock a second time, which works because CriticalSection is re-entrant.
    if (!Owns(block))
    {
        m_lock.Leave();
        Memory::Free(block);
        return;
    }
    const s32 index = s32((static_cast<u8*>(block) - m_arena.base) / m_blockSize);
    std::memcpy(block, &m_firstFree, sizeof(m_firstFree));
    m_firstFree = index;
    --m_inUse;
    m_lock.Leave();
}

u32 FixedBlockPool::GetInUse() const
{
    ScopedLock lock(m_lock);
    // Blocks taken from the heap are not included.
    return m_inUse;
}
