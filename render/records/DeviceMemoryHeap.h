#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Random.h"
#include "core/Types.h"

class RenderContext;

// Defers the freeing of memory blocks that the render thread may still read: a block handed
// to FreeBlock is freed for real at the second FlushDeferredFrees after it. Keeps the budget of
// device memory, retries a load put off for lack of memory now and then, and hands the
// input/output request slots parked for memory back to the input/output layer at each service
// step. This program gives the heap no address-range allocator, so the operations that would
// manage one return at once.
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
    // The device-memory budget in bytes ("requiredResourceMem" megabytes; 4194304 while it is
    // negative), set at start-up before the render thread runs.
    static void SetBudget(u32 bytes) { s_budget = bytes; }
    static u32 Budget() { return s_budget; }

    // Without an allocator there is nothing to compact.
    u32 Compact(bool flush) { return (void)flush, 0; }
    // The allocator's purge hook: while a compaction runs, frees the textures nothing uses. With
    // no allocator no compaction runs, so it does nothing.
    void PurgeHook();
    // Once per render-thread upkeep: answers the allocator's capacity when it is below four
    // budgets (0 without an allocator); otherwise tells the low-memory callback the bytes the
    // frames ask for (the totals plus the budget, never less than the budget) and, on about 6
    // frames in 128, asks again for the first load that waits for memory (priority 10),
    // answering the request's result.
    uptr Update();
    // What the last Update that reached the budget published, in bytes: the allocator's size, its
    // used bytes, those plus the bytes asked for, those less the freed bytes not yet released,
    // and the totals plus the used bytes. All zero until then.
    struct Statistics
    {
        u32 capacity = 0;
        u32 used = 0;
        u32 usedAndRequested = 0;
        u32 usedLessFreed = 0;
        u32 totalAndUsed = 0;
    };
    Statistics GetStatistics();
    // Called with (requested bytes, 0, 0); none by default. The renderer sets one while it runs
    // that evicts and purges until the requested bytes are free.
    using LowMemoryCallback = void (*)(u32 requested, u32, u32);
    void SetLowMemoryCallback(LowMemoryCallback callback) { m_lowMemoryCallback = callback; }
    // The service step: the parked request slots go back to the input/output layer, and the
    // frame's byte counts join the totals. A step that released slots counts a round and marks
    // every slot record released (its first byte 255).
    void Service();
    // Three words a device resource manager keeps for a resource whose request waits for memory,
    // by the handle's row and kind bit; the first byte names the request's slot.
    struct SlotRecord
    {
        u32 words[3] = {};
    };
    static constexpr u8 kReleasedSlot = 255;
    // A record for the same row and kind bit is replaced.
    void SetSlotRecord(u32 handle, const SlotRecord& record);
    // False when the heap keeps no record for the handle.
    bool GetSlotRecord(u32 handle, SlotRecord& record);
    u32 SlotRecordCount();
    // A device resource manager parks a request's slot here, or puts a load off, for lack of
    // memory.
    void ParkSlot(u8 slot);
    void DeferLoad(u32 handle);
    u32 ReleaseRounds() const { return m_releaseRounds; }
    u32 PendingLoads() const { return m_pendingLoads.Count(); }
    // The allocator's free bytes, the bytes freed but not yet released, and the largest free
    // range: all 0 without an allocator.
    u32 FreeBytes() const { return 0; }
    u32 FreedBytes() const { return 0; }
    u32 LargestFreeBlock() const { return 0; }

    u32 PendingBlocks() const { return m_blocksFreedCurrent.Count() + m_blocksFreedPrevious.Count(); }

private:
    static DeviceMemoryHeap* s_instance;
    static u32 s_budget;

    struct Block
    {
        void* pointer;
        MemoryTag tag;
    };
    Array<Block> m_blocksFreedCurrent{MemoryTag::ResourcePool};
    Array<Block> m_blocksFreedPrevious{MemoryTag::ResourcePool};
    Array<u32> m_pendingLoads{MemoryTag::Container};
    Array<u8> m_parkedSlots{MemoryTag::ResourcePool};
    Array<u8> m_releasedSlots{MemoryTag::ResourcePool};
    u32 m_releaseRounds = 0;
    u32 m_total = 0;
    u32 m_total2 = 0;
    u32 m_frameBytes = 0;
    u32 m_frameBytes2 = 0;
    LowMemoryCallback m_lowMemoryCallback = nullptr;
    Statistics m_statistics;
    // The render context a running compaction recorded; none outside one.
    const RenderContext* m_compactingContext = nullptr;
    // Keyed by the handle without its flag bits 1-3.
    HashTable<u32, SlotRecord> m_slotTable{MemoryTag::ResourcePool};
    // Its own sequence: the render thread must not draw from the simulation's generators.
    RandomGenerator m_random;
    CriticalSection m_lock;
};
