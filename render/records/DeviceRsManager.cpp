/*
 * Supplies what the managers of device resources share: load buffers in the manager's memory tag,
 * rows for objects made at run time, and requests for loads by priority. Buffers are handed to the
 * caller's array and given back through FreeBuffers. The row functions look up a handle's row and
 * read or change it under the row manager's lock, and they do nothing when there is no row manager
 * or the handle is unset.
 */
#include "render/records/DeviceRsManager.h"

#include "core/Array.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/TextureRsMgr.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

bool DeviceRsManager::IsReady()
{
    return DeviceResourceLayer::Get().HasManager();
}

void DeviceRsManager::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                      Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    if (dataSize == u32(-1))
        return;
    // A zero-sized entry still gets a block, so that the load sees an empty body rather than none.
    void* block = Memory::Alloc(dataSize == 0 ? 16 : dataSize, m_tag);
    // The block records the entry's own size, so an empty entry holds 16 bytes but reports 0; a
    // failed allocation adds no block.
    if (block)
        blocks.Add(RsBufferBlock{block, dataSize});
}

void DeviceRsManager::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    for (RsBufferBlock& block : blocks)
    {
        Memory::Free(block.data);
        block.data = nullptr;
    }
    blocks.Free();
}

u32 RuntimeRows::Register(const RsTypeDescriptor* descriptor, void* object)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !descriptor || !object)
        return RsHandleWord::kNull;
    const u32 row = rows->AddRows(1, descriptor, 0);
    if (row == Rs_InstanceMgr::kNoRow)
        return RsHandleWord::kNull;
    ScopedLock lock(rows->GetLock());
    Rs_Row* entry = rows->GetRow(row);
    entry->info |= Rs_Row::kInUse;
    entry->references = 1;
    entry->acquisitions = 1; // never unloaded as unreferenced: the maker frees it
    entry->instance = uptr(object);
    return RsHandleWord::FromRow(row);
}

void RuntimeRows::Detach(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(handle))
        return;
    ScopedLock lock(rows->GetLock());
    if (Rs_Row* entry = rows->GetRow(RsHandleWord::ToRow(handle)))
    {
        entry->instance = 0;
        entry->references = 0;
        entry->acquisitions = 0;
        entry->info &= ~Rs_Row::kInUse;
    }
}

u32 RenderResource::PrefetchPriority(u32 rowInfo, u32 level)
{
    static const u32 kPriorities[4] = {10, 100, 500, 1000};
    const u32 clamped = level < 3 ? level : 3u;
    const u32 askedUpTo = (rowInfo & Rs_Row::kBackground) ? 0u : 1u;
    // A row in use answers 0 at level 1, but 100 when kBackground is set too; a row not in use
    // answers 10 at level 0.
    if ((rowInfo & Rs_Row::kInUse) && clamped <= askedUpTo)
        return 0;
    return kPriorities[clamped];
}

void RenderResource::Prefetch(u32 handle, u32 level)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(handle))
        return;
    const u32 row = RsHandleWord::ToRow(handle);
    const RsTypeDescriptor* descriptor = nullptr;
    u32 priority = 0;
    {
        ScopedLock lock(rows->GetLock());
        const Rs_Row* entry = rows->GetRow(row);
        if (!entry)
            return;
        priority = PrefetchPriority(entry->info, level);
        descriptor = rows->GetDescriptor(row);
    }
    // Priority and descriptor were copied out under the lock, so the request itself is made
    // without holding it.
    if (priority != 0 && descriptor)
        (void)rows->Request(row, descriptor, priority, false, false, false);
}

void DeviceRsManager::OnWait(u32 handle, const RsTypeDescriptor* descriptor)
{
    (void)handle, (void)descriptor;
    TextureRsMgr::ServiceDevice();
}
