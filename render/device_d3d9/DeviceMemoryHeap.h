#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"

// Defers the freeing of memory blocks that the render thread may still read: a block handed
// to FreeBlock is freed for real at the second FlushDeferredFrees after it. This program gives
// the heap no address-range allocator, so the operations that would manage one return at once.
class DeviceMemoryHeap final
{
public:
    DeviceMemoryHeap() = default;
    ~DeviceMemoryHeap(); // frees the blocks of both lists
    DeviceMemoryHeap(const DeviceMemoryHeap&) = delete;
    DeviceMemoryHeap& operator=(const DeviceMemoryHeap&) = delete;

    // The process-wide heap while the graphics manager lives, else null.
    static DeviceMemoryHeap* Get() { return s_instance; }
    static void SetInstance(DeviceMemoryHeap* heap) { s_instance = heap; }

    void FreeBlock(void* block);
    void FlushDeferredFrees();
    // Without an allocator there is nothing to compact or budget.
    u32 Compact(bool flush) { return (void)flush, 0; }
    u32 Update() { return 0; }
    // The allocator's free bytes, the bytes freed but not yet released, and the largest free
    // range: all 0 without an allocator.
    u32 FreeBytes() const { return 0; }
    u32 FreedBytes() const { return 0; }
    u32 LargestFreeBlock() const { return 0; }

    u32 PendingBlocks() const { return m_blocksFreedCurrent.Count() + m_blocksFreedPrevious.Count(); }

private:
    static DeviceMemoryHeap* s_instance;

    struct Block
    {
        void* pointer;
        MemoryTag tag;
    };
    Array<Block> m_blocksFreedCurrent{MemoryTag::ResourcePool};
    Array<Block> m_blocksFreedPrevious{MemoryTag::ResourcePool};
    CriticalSection m_lock;
};
