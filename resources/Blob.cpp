/*
 * Keeps files as raw bytes in memory and loads lists of them in a fixed order. The resource system
 * gets a read buffer from AllocateBuffers, Load wraps that same buffer in a Blob, and Destroy
 * gives both up again. TakeBuffer and GiveBack stand between these calls and the heap and pass
 * large buffers through a bounded store guarded by m_keptLock. LoadInOrder sits on top: it queues
 * its loads with the instance manager first, then acquires them one by one.
 */
#include "resources/Blob.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"

#include <cstring>

bool BlobList::CanLoad()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows && rows->GetIoMgr() && rows->GetIoMgr()->IsRunning();
}

void BlobList::LoadInOrder(const u32* handles, const char* const* names, u32 count, u32 priority, bool unloadEach,
                           const char* what, Take take, void* user)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* raw = &Rs_BuiltinType(RsBuiltinType::Blob);
    // A resource system that reads nothing (its reader not started) would leave the waits below
    // waiting for ever: every file is then one that cannot be loaded.
    const bool reading = CanLoad();
    // This pass only queues loads. Acquiring here would make each file wait until the one before
    // it had been read.
    for (u32 i = 0; i < count; ++i)
    {
        if (!RsHandleWord::IsValid(handles[i]))
        {
            if (names[i] && names[i][0])
                Log::Get().Printf(kLogAlways, 0, "%s \"%s\" is no resource; skipped", what, names[i]);
        }
        else if (reading)
            (void)rows->Request(RsHandleWord::ToRow(handles[i]), raw, priority, false, false, false);
        else
            Log::Get().Printf(kLogAlways, 0, "%s \"%s\" cannot be loaded; skipped", what, names[i]);
    }
    // Skipped whole when nothing reads: the first pass has logged the files by then, and no
    // acquisition was made that would need a release.
    for (u32 i = 0; reading && i < count; ++i)
    {
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        if (const Blob* blob = static_cast<const Blob*>(rows->AcquireBlocking(row, raw)))
            take(user, i, *blob);
        else
            Log::Get().Printf(kLogAlways, 0, "%s \"%s\" cannot be loaded; skipped", what, names[i]);
        // Released whether or not a blob came, because a failed acquisition counts too. The blob
        // may go after this, so take must copy what it wants to keep.
        rows->Release(row, raw);
        if (unloadEach)
            RsHandleWord::UnloadIfUnused(handles[i], raw);
    }
}

BlobRsManager& BlobRsManager::Get()
{
    static BlobRsManager s_manager;
    return s_manager;
}

void* BlobRsManager::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return nullptr;
}

void BlobRsManager::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    Blob* blob = static_cast<Blob*>(instance);
    // The bytes go first, since their address is read from the blob.
    GiveBack(blob->data);
    Memory::Free(blob);
}

void* BlobRsManager::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                          File* preamble, File* data, RsFile* file)
{
    (void)context, (void)descriptor, (void)header, (void)preamble, (void)file;
    // Only a memory file will do, as the blob needs the buffer itself and not a stream to read
    // from.
    MemFile* memory = dynamic_cast<MemFile*>(data);
    if (!memory)
        return nullptr;
    const s64 position = memory->Tell();
    Blob* blob = static_cast<Blob*>(Memory::Alloc(sizeof(Blob), MemoryTag::RsrcSystem));
    if (blob == nullptr)
        return nullptr;
    // The blob owns the whole buffer and Destroy gives back its start, so bytes the reader has
    // already passed are dropped by moving the rest down rather than by pointing past them.
    u8* buffer = const_cast<u8*>(memory->GetData());
    // With 100 bytes and the reader at 4, the size becomes 96 and bytes 4 to 99 move to 0 to 95.
    // The two ranges can overlap, hence memmove.
    blob->size = u32(memory->GetSize() - position);
    if (position != 0)
        std::memmove(buffer, buffer + position, blob->size);
    blob->data = buffer;
    return blob;
}

void BlobRsManager::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                          const void* object, RsEntryHeader& header, File* tail, File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
    const Blob* blob = static_cast<const Blob*>(object);
    main->Write(blob->data, blob->size);
}

void BlobRsManager::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    blocks.Add(RsBufferBlock{TakeBuffer(dataSize), dataSize});
}

// Does nothing because Load has already put the buffer's address into the blob; freeing the block
// here would take the blob's bytes away.
void BlobRsManager::KeepBuffers(Array<RsBufferBlock>& blocks)
{
    (void)blocks;
}

void BlobRsManager::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    // AllocateBuffers adds a single block, so the first is the only one to give back.
    if (!blocks.IsEmpty())
        GiveBack(blocks[0].data);
}

void* BlobRsManager::TakeBuffer(u32 size)
{
    if (size < kKeepFrom)
        return Memory::Alloc(size, MemoryTag::RsrcSystem);
    // Rounds up to a multiple of 4096 so that similar sizes can share buffers: 70000 becomes
    // 73728.
    const size_t capacity = (size_t(size) + kSizeClass - 1) & ~size_t(kSizeClass - 1);
    {
        ScopedLock lock(m_keptLock);
        // Searching from the end finds the latest freed match. The capacity must be equal, so a
        // larger kept buffer is passed over.
        for (u32 i = m_kept.Count(); i-- > 0;)
            if (m_kept[i].capacity == capacity)
            {
                void* data = m_kept[i].data;
                m_kept.RemoveAt(i);
                m_keptBytes -= capacity;
                return data;
            }
    }
    return Memory::Alloc(capacity, MemoryTag::RsrcSystem);
}

void BlobRsManager::GiveBack(void* data)
{
    if (!data)
        return;
    // The heap's own size for the block decides, as no caller passes one. Only blocks of at least
    // 64 KB in whole steps of 4 KB, the shape TakeBuffer asks for, qualify for keeping.
    const size_t capacity = Memory::GetSize(data);
    if (capacity >= kKeepFrom && capacity % kSizeClass == 0)
    {
        ScopedLock lock(m_keptLock);
        // Both limits must hold with this buffer included; one that would exceed either goes to
        // the heap, and no older buffer is pushed out for it.
        if (m_kept.Count() < kKeptCount && m_keptBytes + capacity <= kKeptBytes)
        {
            m_kept.Add(Kept{data, capacity});
            m_keptBytes += capacity;
            return;
        }
    }
    Memory::Free(data);
}

void BlobRsManager::DropKeptBuffers()
{
    ScopedLock lock(m_keptLock);
    for (const Kept& kept : m_kept)
        Memory::Free(kept.data);
    m_kept.Free();
    m_keptBytes = 0;
}

u32 BlobRsManager::GetKeptCount()
{
    ScopedLock lock(m_keptLock);
    return m_kept.Count();
}

u32 BlobRsManager::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    return static_cast<const Blob*>(instance)->size;
}
