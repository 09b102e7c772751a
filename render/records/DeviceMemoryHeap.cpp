/*
 * Carries work from other code to the render thread's upkeep: blocks to free, request slots to
 * hand back and loads to retry. Outside the destructor, the methods here take m_lock around the
 * lists, the slot table and the totals. Calls to the instance and input/output managers and to the
 * low-memory callback are made with the lock let go, so they do not hold up other users of the
 * heap. The capacity is a constant 0, which makes Update return early for any budget above 0.
 */
#include "render/records/DeviceMemoryHeap.h"

#include "core/Memory.h"
#include "render/records/Texture.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"

DeviceMemoryHeap* DeviceMemoryHeap::s_instance = nullptr;
u32 DeviceMemoryHeap::s_budget = 4194304;

namespace
{
// Slot records are kept by row and kind bit: the flag bits 1-3 name no other resource.
u32 SlotKey(u32 handle)
{
    // Clears bits 1 to 3 and keeps bit 0 and the rest: 0x12F and 0x121 both give 0x121 and share
    // one record.
    return handle & ~0xEu;
}
} // namespace

// Frees both lists at once, without waiting for a flush and without the lock, so no other thread
// may still use the heap or its blocks.
DeviceMemoryHeap::~DeviceMemoryHeap()
{
    for (Array<Block>* list : {&m_blocksFreedCurrent, &m_blocksFreedPrevious})
    {
        for (const Block& block : *list)
            Memory::Free(block.pointer);
        list->Free();
    }
    // Another heap that has since become the instance stays registered.
    if (s_instance == this)
        s_instance = nullptr;
}

void DeviceMemoryHeap::FreeBlock(void* block)
{
    if (!block)
        return;
    ScopedLock lock(m_lock);
    m_blocksFreedCurrent.Add(Block{block, MemoryTag::Mesh});
}

// The order gives the delay. A block added before flush 1 moves to the previous list there and is
// freed by flush 2; swapping first would free it at flush 1. Emptying the list before the swap
// leaves the current list empty for new blocks.
void DeviceMemoryHeap::FlushDeferredFrees()
{
    ScopedLock lock(m_lock);
    for (const Block& block : m_blocksFreedPrevious)
        Memory::Free(block.pointer);
    m_blocksFreedPrevious.Resize(0);
    m_blocksFreedPrevious.Swap(m_blocksFreedCurrent);
}

uptr DeviceMemoryHeap::Update()
{
    constexpr u32 kCapacity = 0; // no allocator
    // Compared in 64 bits, since four budgets can pass 32 bits: 0x40000000 times 4 would wrap to
    // 0.
    if (u64(kCapacity) < 4ull * s_budget)
        return kCapacity;
    u32 requested = s_budget;
    {
        ScopedLock lock(m_lock);
        if (m_total + m_frameBytes != 0)
            requested = m_total + m_frameBytes + s_budget;
        const u32 used = kCapacity - FreeBytes();
        m_statistics = Statistics{kCapacity, used, used + requested, used - FreedBytes(), m_total + used};
    }
    if (m_lowMemoryCallback)
        m_lowMemoryCallback(requested, 0, 0);
    if (u64(LargestFreeBlock()) * 4 < 3ull * s_budget)
        (void)Compact(true);
    u32 handle = RsHandleWord::kNull;
    {
        ScopedLock lock(m_lock);
        // A waiting load is tried again on about 6 frames in 128.
        if (m_pendingLoads.IsEmpty() || (m_random.NextUInt32() & 0x7F) > 5)
            return 0;
        handle = m_pendingLoads[0];
        // Taken off the list before the request and not put back here; a load that must wait again
        // needs a new DeferLoad.
        m_pendingLoads.RemoveAt(0);
    }
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(handle))
        return 0;
    return uptr(rows->Request(RsHandleWord::ToRow(handle), RsHandleWord::GetDescriptor(handle), 10, false, false,
                              false));
}

DeviceMemoryHeap::Statistics DeviceMemoryHeap::GetStatistics()
{
    ScopedLock lock(m_lock);
    return m_statistics;
}

void DeviceMemoryHeap::PurgeHook()
{
    if (!m_compactingContext)
        return;
    if (TextureDeviceLayer* layer = TextureDeviceLayer::Get())
        layer->PurgeUnusedTextures();
}

void DeviceMemoryHeap::Service()
{
    u8 inlineSlots[16];
    Array<u8> slots(inlineSlots, 16, MemoryTag::ResourcePool);
    {
        ScopedLock lock(m_lock);
        // The parked slots are copied and the list emptied under one lock, so a slot parked while
        // these are being released waits for the next step.
        slots.AppendRange(m_parkedSlots.Data(), m_parkedSlots.Count());
        m_parkedSlots.Resize(0);
        m_total += m_frameBytes;
        m_total2 += m_frameBytes2;
        m_frameBytes = 0;
        m_frameBytes2 = 0;
    }
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Rs_IoMgr* io = rows ? rows->GetIoMgr() : nullptr;
    for (u8 slot : slots)
        if (io)
            io->ReleaseParked(slot);
    // The byte counts have already joined the totals by now; only the marking and the round depend
    // on there being slots.
    if (slots.IsEmpty())
        return;
    ScopedLock lock(m_lock);
    // Only the low byte of the first word changes: 0x1203 becomes 0x12FF, and the other two words
    // stay.
    for (auto& entry : m_slotTable)
        entry.value.words[0] = (entry.value.words[0] & ~0xFFu) | kReleasedSlot;
    m_releasedSlots.AppendRange(slots.Data(), slots.Count());
    ++m_releaseRounds;
}

void DeviceMemoryHeap::SetSlotRecord(u32 handle, const SlotRecord& record)
{
    ScopedLock lock(m_lock);
    if (SlotRecord* stored = m_slotTable.FindOrInsert(SlotKey(handle)))
        *stored = record;
}

// `record` is left untouched when the answer is false.
bool DeviceMemoryHeap::GetSlotRecord(u32 handle, SlotRecord& record)
{
    ScopedLock lock(m_lock);
    const SlotRecord* stored = m_slotTable.Find(SlotKey(handle));
    if (stored)
        record = *stored;
    return stored != nullptr;
}

u32 DeviceMemoryHeap::SlotRecordCount()
{
    ScopedLock lock(m_lock);
    return m_slotTable.Count();
}

void DeviceMemoryHeap::ParkSlot(u8 slot)
{
    ScopedLock lock(m_lock);
    m_parkedSlots.Add(slot);
}

// Loads join at the end and Update takes them from the front, so the oldest is retried first.
// Duplicates are kept: a handle deferred twice takes two entries.
void DeviceMemoryHeap::DeferLoad(u32 handle)
{
    ScopedLock lock(m_lock);
    m_pendingLoads.Add(handle);
}
