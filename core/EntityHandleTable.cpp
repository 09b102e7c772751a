#include "core/EntityHandleTable.h"

#include "core/Memory.h"

#include <cstring>
#include <new>

namespace
{
constexpr size_t kPrefix = 16; // keeps the entries 16-byte aligned behind the count word
} // namespace

namespace NameArray
{
EntityHandleEntry* New(u32 count)
{
    const size_t bytes = kPrefix + size_t(count) * sizeof(EntityHandleEntry);
    u8* block = static_cast<u8*>(Memory::Alloc(bytes, MemoryTag::Entity));
    std::memcpy(block + kPrefix - 4, &count, 4);
    EntityHandleEntry* entries = reinterpret_cast<EntityHandleEntry*>(block + kPrefix);
    for (u32 i = 0; i < count; ++i)
        new (entries + i) EntityHandleEntry;
    return entries;
}

void Delete(EntityHandleEntry* entries)
{
    if (entries == nullptr)
        return;
    u8* block = reinterpret_cast<u8*>(entries) - kPrefix;
    u32 count = 0;
    std::memcpy(&count, block + kPrefix - 4, 4);
    for (u32 i = count; i-- > 0;)
        entries[i].~EntityHandleEntry();
    Memory::Free(block);
}
} // namespace NameArray

EntityHandleTable* EntityHandleTable::Create(u32 capacity)
{
    if (s_instance == nullptr)
        s_instance = new EntityHandleTable(capacity);
    return s_instance;
}

void EntityHandleTable::Destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

EntityHandleTable::EntityHandleTable(u32 capacity)
    : m_entries(NameArray::New(capacity)), m_capacity(capacity)
{
}

EntityHandleTable::~EntityHandleTable()
{
    NameArray::Delete(m_entries);
}

s32 EntityHandleTable::Add(Entity* entity, const Name& name)
{
    s32 index;
    {
        ScopedLock lock(m_lock);
        if (m_freeHead >= 0)
        {
            index = m_freeHead;
            m_freeHead = m_entries[index].nextFree;
        }
        else if (u32(m_highWater) < m_capacity)
        {
            index = m_highWater++;
        }
        else
        {
            return -1;
        }
    }
    EntityHandleEntry& entry = m_entries[index];
    entry.entity = entity;
    entry.nextFree = -1;
    entry.name = name;
    entry.useCount.store(0, std::memory_order_relaxed);
    m_live.fetch_add(1, std::memory_order_relaxed);
    return index;
}

void EntityHandleTable::FreeSlot(s32 index)
{
    ScopedLock lock(m_lock);
    m_entries[index].entity = nullptr;
    m_entries[index].nextFree = m_freeHead;
    m_freeHead = index;
}

void EntityHandleTable::DropUse(s32 index)
{
    EntityHandleEntry& entry = m_entries[index];
    if (entry.useCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    m_live.fetch_sub(1, std::memory_order_relaxed);
    Name::Empty(entry.name);
    FreeSlot(index);
}
