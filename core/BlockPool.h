#pragma once

#include "core/Memory.h"
#include "core/Types.h"

#include <atomic>

// Equal-sized blocks handed out from a preallocated range through lock-free free lists, for
// producers and consumers on different threads. Any number of threads may allocate and free at
// once. A pool may fall back to heap blocks when its own are taken, and may keep freed heap blocks
// on an overflow list for reuse.
//
// A list head is one 64-bit word: the top block's address (44 bits: bits 3-46 of an address below
// 2^47 and 8-byte aligned) and a 20-bit tag taken from the list's push counter. A head whose block
// was popped and pushed back meanwhile carries another tag, so a stale exchange fails. The first
// 8 bytes of a free block hold the head that was current when it was pushed.
class BlockPool final
{
public:
    struct alignas(32) FreeList
    {
        std::atomic<u64> head{0};
        std::atomic<u32> sequence{0};
    };

    BlockPool() = default;
    ~BlockPool() { Reset(); }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Allocates blockCount blocks of blockSize bytes (raised to 8, rounded to the alignment,
    // itself raised to 8) from the tag and pushes each onto the main list.
    void Init(u32 blockCount, u32 blockSize, u32 alignment, bool mayUseHeap, bool keepOverflow, MemoryTag tag);

    static void* Pop(FreeList& list);
    static void Push(FreeList& list, void* block);

    // A block from the main list, else (keeping overflow) from the overflow list, else (may use
    // the heap) a new heap block; null when none of these has one.
    void* Alloc();
    // A block of the pool's memory goes back to the main list; a heap block to the overflow list
    // when the pool keeps overflow, else back to the heap.
    void Free(void* block);
    // Frees every block of the overflow list to the heap.
    void DrainOverflow();
    // Empties both lists, frees the pool's memory and clears every setting (the tag becomes
    // "Unknown"). No other thread may use the pool meanwhile.
    void Reset();

    u32 GetHeapBlockCount() const { return m_heapBlocks.load(std::memory_order_relaxed); }
    u32 GetBlockSize() const { return m_blockSize; }
    bool Owns(const void* block) const;

private:
    FreeList m_main;
    FreeList m_overflow;
    std::atomic<u32> m_heapBlocks{0};
    u8* m_base = nullptr;
    size_t m_size = 0;
    u32 m_blockSize = 0;
    u32 m_alignment = 0;
    bool m_mayUseHeap = false;
    bool m_keepOverflow = false;
    MemoryTag m_tag = MemoryTag::Unknown;
};
