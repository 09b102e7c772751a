#include "resources/Blob.h"

#include "core/Array.h"
#include "core/Memory.h"
#include "resources/MemFile.h"

#include <cstring>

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
    GiveBack(blob->data);
    Memory::Free(blob);
}

void* BlobRsManager::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                          File* preamble, File* data, RsFile* file)
{
    (void)context, (void)descriptor, (void)header, (void)preamble, (void)file;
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

void BlobRsManager::KeepBuffers(Array<RsBufferBlock>& blocks)
{
    (void)blocks;
}

void BlobRsManager::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    if (!blocks.IsEmpty())
        GiveBack(blocks[0].data);
}

void* BlobRsManager::TakeBuffer(u32 size)
{
    if (size < kKeepFrom)
        return Memory::Alloc(size, MemoryTag::RsrcSystem);
    const size_t capacity = (size_t(size) + kSizeClass - 1) & ~size_t(kSizeClass - 1);
    {
        ScopedLock lock(m_keptLock);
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
    const size_t capacity = Memory::GetSize(data);
    if (capacity >= kKeepFrom && capacity % kSizeClass == 0)
    {
        ScopedLock lock(m_keptLock);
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
