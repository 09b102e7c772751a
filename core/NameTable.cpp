#include "core/NameTable.h"

#include "core/Log.h"
#include "core/Memory.h"

#include <cstring>
#include <new>

namespace
{
constexpr u32 kHomeMask = 0xffff;

u32 HomeOf(const NameEntry& e)
{
    return NameTable::HomeOfKey(e.key.load(std::memory_order_relaxed));
}

bool IsFree(const NameEntry& e)
{
    return e.text.load(std::memory_order_relaxed) == nullptr;
}
} // namespace

NameTable& NameTable::Instance()
{
    alignas(NameTable) static unsigned char s_storage[sizeof(NameTable)];
    static NameTable* s_table = new (s_storage) NameTable();
    return *s_table;
}

NameTable::NameTable()
{
    // Line-aligned so that no entry straddles two cache lines.
    const size_t bytes = sizeof(NameEntry) * kEntryCount;
    void* block = Memory::AllocAligned(bytes, 64, MemoryTag::Name);
    if (!block)
        Memory::OutOfMemory(bytes, MemoryTag::Name);
    m_entries = static_cast<NameEntry*>(block);
    for (u32 i = 0; i < kEntryCount; ++i)
    {
        NameEntry* e = new (&m_entries[i]) NameEntry();
        // Free entries link into a circle: the hash field holds the previous one.
        e->hash.store((i + kEntryCount - 1) & kHomeMask, std::memory_order_relaxed);
        e->next = u16((i + 1) & kHomeMask);
        e->count.store(kFreeCount, std::memory_order_relaxed);
        e->head.store(u16(i), std::memory_order_relaxed);
    }
}

u32 NameTable::LiveCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveCount;
}

NameEntry* NameTable::FindInChain(const char* text, u32 length, u32 key)
{
    const u32 home = HomeOfKey(key);
    u32 index = m_entries[home].head.load(std::memory_order_relaxed);
    NameEntry* e = &m_entries[index];
    if (IsFree(*e) || HomeOf(*e) != home)
        return nullptr; // empty chain
    for (;;)
    {
        if (e->key.load(std::memory_order_relaxed) == key && TextMatches(*e, text, length))
            return e;
        if (e->next == home)
            return nullptr;
        e = &m_entries[e->next];
    }
}

NameEntry* NameTable::InternLocked(const char* text, u32 length, u32 key, Name::InternMode mode)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (NameEntry* found = FindInChain(text, length, key))
        {
            // A dead entry (count 0) is revived here; the collector's claim needs the lock, so a
            // claimed entry is never still in a chain.
            found->count.fetch_add(1, std::memory_order_relaxed);
            return found;
        }
        if (mode == Name::LookUp)
            return nullptr;
        if (m_liveCount < kEntryCount)
            return Insert(text, length, key, mode == Name::CopyText);
    }
    // The table cannot grow, and handing out another text's entry would corrupt every map keyed
    // by it; the empty Name is what every caller already takes as "no name". Logged outside the
    // lock, since a log sink may intern names of its own.
    Log::Get().Printf(kLogDefault, kLogError, "name table full: %u names are alive or dead, cannot add '%.*s'",
                      kEntryCount, int(length < 200 ? length : 200), text);
    return nullptr;
}

void NameTable::UnlinkFree(u32 index)
{
    NameEntry& e = m_entries[index];
    const u32 prev = e.hash.load(std::memory_order_relaxed);
    const u32 next = e.next;
    m_entries[prev].next = u16(next);
    m_entries[next].hash.store(prev, std::memory_order_relaxed);
    if (m_freeHead == index)
        m_freeHead = next;
}

NameEntry* NameTable::Insert(const char* text, u32 length, u32 key, bool copy)
{
    ++m_liveCount;

    const u32 home = HomeOfKey(key);
    NameEntry& homeEntry = m_entries[home];
    const u32 chainHead = homeEntry.head.load(std::memory_order_relaxed);
    enum class Place
    {
        InHome,       // the home slot was free: the new entry heads the chain from there
        SecondInHome, // the home slot heads this chain: the new entry goes second
        First,        // the home slot is free of this chain: the new entry heads it from elsewhere
    } place;
    u32 index;
    if (IsFree(homeEntry))
    {
        place = Place::InHome;
        index = home;
    }
    else
    {
        place = (chainHead == home && HomeOf(homeEntry) == home) ? Place::SecondInHome : Place::First;
        index = m_freeHead;
    }
    UnlinkFree(index);

    NameEntry& e = m_entries[index];
    e.next = u16(place == Place::SecondInHome ? u16(homeEntry.next) : chainHead);
    const char* stored = text;
    if (copy)
    {
        char* owned = static_cast<char*>(Memory::Alloc(length + 1, MemoryTag::Name));
        std::memcpy(owned, text, length);
        owned[length] = 0;
        stored = owned;
    }
    e.text.store(stored, std::memory_order_relaxed);
    e.hash.store(Name::HashText(text, length), std::memory_order_relaxed);
    e.length.store(length, std::memory_order_relaxed);
    e.key.store(key, std::memory_order_relaxed);
    // Publishing the count last lets the lock-free reader trust text, key and length once its
    // increment sees a live count. A kept text starts at 2 so it never falls to zero.
    e.count.store(copy ? 1 : 2, std::memory_order_release);

    if (place == Place::SecondInHome)
        homeEntry.next = u16(index);
    else
        homeEntry.head.store(u16(index), std::memory_order_release);
    return &e;
}

void NameTable::Remove(u32 index)
{
    NameEntry& e = m_entries[index];
    const u32 home = HomeOf(e);
    NameEntry& homeEntry = m_entries[home];
    if (index == home || homeEntry.head.load(std::memory_order_relaxed) == index)
    {
        homeEntry.head.store(e.next, std::memory_order_release);
    }
    else
    {
        u32 prev = homeEntry.head.load(std::memory_order_relaxed);
        while (m_entries[prev].next != index)
            prev = m_entries[prev].next;
        m_entries[prev].next = e.next;
    }
    --m_liveCount;

    char* text = const_cast<char*>(e.text.load(std::memory_order_relaxed));
    e.text.store(nullptr, std::memory_order_relaxed);
    e.count.store(kFreeCount, std::memory_order_relaxed);
    if (m_liveCount + 1 == kEntryCount)
    {
        // The free list was empty: this entry is all of it.
        e.hash.store(index, std::memory_order_relaxed);
        e.next = u16(index);
        m_freeHead = index;
    }
    else
    {
        // Linked at the tail, just before the head, so a freed slot is reused as late as possible.
        const u32 tail = m_entries[m_freeHead].hash.load(std::memory_order_relaxed);
        e.hash.store(tail, std::memory_order_relaxed);
        e.next = u16(m_freeHead);
        m_entries[tail].next = u16(index);
        m_entries[m_freeHead].hash.store(index, std::memory_order_relaxed);
    }
    // Only copied texts reach here: a kept text's entry never drops to zero.
    Memory::Free(text);
}

void NameTable::CollectGarbage()
{
    std::lock_guard<std::mutex> lock(m_lock);
    u32 index = m_cursor;
    for (u32 i = 0; i < kCollectSlice; ++i, index = (index + 1) & kHomeMask)
    {
        NameEntry& e = m_entries[index];
        if (IsFree(e))
            continue;
        // The claim fails when a lock-free reader has just revived the entry.
        s32 expected = 0;
        if (e.count.compare_exchange_strong(expected, kFreeCount, std::memory_order_acquire))
            Remove(index);
    }
    m_cursor = index;
}
