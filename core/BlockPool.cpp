/*
 * Hands out equal-sized blocks through two lock-free stacks, one for the pool's own range and one
 * for returned heap blocks. Init carves the range and pushes every block; Alloc tries the main
 * stack, then the overflow stack, then the heap, as far as the settings allow, and Free uses the
 * address range to pick the way back. Both stacks share Pop and Push, which swap a tagged head
 * word and keep the link inside the free block itself.
 */
#include "core/BlockPool.h"

#include <cassert>

namespace
{
constexpr u32 kAddressShift = 3;
constexpr u32 kAddressBits = 44;
constexpr u64 kAddressMask = (u64(1) << kAddressBits) - 1;

// Address 0x1000 with tag 3 gives 0x200 | 3 << 44. Tag bits beyond the low 20 shift off the top,
// so the tag wraps.
u64 MakeHead(void* block, u32 tag)
{
    const u64 address = u64(uptr(block));
    assert((address & 7) == 0 && (address >> (kAddressBits + kAddressShift)) == 0);
    return (address >> kAddressShift) | (u64(tag) << kAddressBits);
}

// An empty list's head is 0, which decodes to null and ends the loop in Pop.
void* HeadBlock(u64 head)
{
    return reinterpret_cast<void*>(uptr((head & kAddressMask) << kAddressShift));
}

// The link word of a free block. Read atomically: a popper holding a stale head may read it just
// as another thread pushes the same block again.
std::atomic_ref<u64> PoolLink(void* block)
{
    return std::atomic_ref<u64>(*static_cast<u64*>(block));
}
} // namespace

void* BlockPool::Pop(FreeList& list)
{
    u64 head = list.head.load(std::memory_order_acquire);
    while (void* block = HeadBlock(head))
    {
        const u64 next = PoolLink(block).load(std::memory_order_acquire);
        // A failed exchange reloads head, so the next round reads the link of the new top block.
        if (list.head.compare_exchange_weak(head, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return block;
    }
    return nullptr;
}

void BlockPool::Push(FreeList& list, void* block)
{
    const u32 tag = list.sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    const u64 head = MakeHead(block, tag);
    u64 current = list.head.load(std::memory_order_relaxed);
    do
    {
        // The link is rewritten on each retry because a failed exchange replaces current; the
        // release exchange then publishes it to Pop.
        PoolLink(block).store(current, std::memory_order_relaxed);
    } while (!list.head.compare_exchange_weak(current, head, std::memory_order_release, std::memory_order_relaxed));
}

void BlockPool::Init(u32 blockCount, u32 blockSize, u32 alignment, bool mayUseHeap, bool keepOverflow, MemoryTag tag)
{
    Reset();
    m_alignment = alignment < 8 ? 8 : alignment;
    const u32 size = blockSize < 8 ? 8 : blockSize;
    // Rounding up by mask needs a power-of-two alignment: size 20 at alignment 16 becomes 32.
    m_blockSize = (size + m_alignment - 1) & ~(m_alignment - 1);
    m_mayUseHeap = mayUseHeap;
    m_keepOverflow = keepOverflow;
    m_tag = tag;
    m_size = size_t(blockCount) * m_blockSize;
    if (m_size == 0)
        return;
    m_base = static_cast<u8*>(Memory::AllocAligned(m_size, m_alignment, tag));
    if (!m_base)
        Memory::OutOfMemory(m_size, tag);
    // Pushed from last to first, so the lowest address ends on top and is handed out first.
    for (u32 i = blockCount; i-- > 0;)
        Push(m_main, m_base + size_t(i) * m_blockSize);
}

bool BlockPool::Owns(const void* block) const
{
    const u8* p = static_cast<const u8*>(block);
    return m_base && p >= m_base && p < m_base + m_size;
}

void* BlockPool::Alloc()
{
    if (void* block = Pop(m_main))
        return block;
    if (m_keepOverflow)
    {
        if (void* block = Pop(m_overflow))
            return block;
    }
    if (!m_mayUseHeap)
        return nullptr;
    void* block = Memory::AllocAligned(m_blockSize, m_alignment, m_tag);
    if (!block)
        Memory::OutOfMemory(m_blockSize, m_tag);
    // Blocks parked on the overflow list stay counted until DrainOverflow frees them.
    m_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void BlockPool::Free(void* block)
{
    if (!block)
        return;
    if (Owns(block))
    {
        Push(m_main, block);
    }
    else if (m_keepOverflow)
    {
        Push(m_overflow, block);
    }
    else
    {
        Memory::Free(block);
        if (m_mayUseHeap)
            m_heapBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

void BlockPool::DrainOverflow()
{
    while (void* block = Pop(m_overflow))
    {
        Memory::Free(block);
        m_heapBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

void BlockPool::Reset()
{
    // Must precede clearing the heads, or the parked heap blocks would be lost. Main-list blocks
    // need no walk, since they go with m_base.
    DrainOverflow();
    m_main.head.store(0, std::memory_order_relaxed);
    m_overflow.head.store(0, std::memory_order_relaxed);
    m_heapBlocks.store(0, std::memory_order_relaxed);
    m_blockSize = 0;
    m_alignment = 0;
    Memory::SafeFree(m_base);
    m_base = nullptr;
    m_size = 0;
    m_mayUseHeap = false;
    m_keepOverflow = false;
    m_tag = MemoryTag::Unknown;
}
