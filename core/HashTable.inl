#pragma once

// Bodies of HashTable<K, V, H, E>; included by HashTable.h only.

#include <cassert>
#include <cstring>
#include <new>
#include <utility>

template <class K, class V, class H, class E>
HashTable<K, V, H, E>::~HashTable()
{
    Clear();
    Release();
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Release()
{
    if (m_entries)
        Memory::Free(m_entries);
    m_entries = nullptr;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Relocate(Entry* to, Entry* from)
{
    std::memcpy(static_cast<void*>(&to->key), static_cast<const void*>(&from->key), sizeof(K));
    std::memcpy(static_cast<void*>(&to->value), static_cast<const void*>(&from->value), sizeof(V));
}

template <class K, class V, class H, class E>
template <class Q>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindEntry(const Q& probe, u32 hash) const
{
    Entry* e = &m_entries[hash & (m_size - 1)];
    // An unused home, or one held by another chain's entry, means the chain is empty.
    if ((e->link & (kUsed | kFirst)) != (kUsed | kFirst))
        return nullptr;
    for (;;)
    {
        if (E()(e->key, probe))
            return e;
        const s32 offset = Offset(e->link);
        if (offset == 0)
            return nullptr;
        e += offset;
    }
}

template <class K, class V, class H, class E>
template <class Q>
V* HashTable<K, V, H, E>::FindWith(const Q& probe) const
{
    if (m_count == 0)
        return nullptr;
    Entry* e = FindEntry(probe, H()(probe));
    return e ? &e->value : nullptr;
}

template <class K, class V, class H, class E>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindFreeSlot()
{
    if (m_count == m_size)
        return nullptr;
    while (m_cursor > 0)
    {
        --m_cursor;
        if (!(m_entries[m_cursor].link & kUsed))
            return &m_entries[m_cursor];
    }
    return nullptr;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Grow()
{
    // Below 7/8 the free slots above the cursor are only hidden: show them again.
    if (u64(m_count) * 8 < u64(m_size) * 7)
        m_cursor = m_size;
    else
        Resize(m_size * 2 > 8 ? m_size * 2 : 8);
}

template <class K, class V, class H, class E>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::InsertAbsent(u32 hash)
{
    if (!m_entries)
        Resize(m_size);
    for (;;)
    {
        Entry* home = &m_entries[hash & (m_size - 1)];
        if (!(home->link & kUsed))
        {
            home->link = kUsed | kFirst;
            ++m_count;
            return home;
        }
        Entry* f = FindFreeSlot();
        if (!f)
        {
            Grow();
            continue;
        }
        if (home->link & kFirst)
        {
            // Second in the home's own chain.
            f->link = kUsed;
            Link(f, NextOf(home));
            Link(home, f);
            ++m_count;
            return f;
        }
        // The home slot is held by another chain's entry: move it to f and take the slot.
        Entry* prev = &m_entries[H()(home->key) & (m_size - 1)];
        while (NextOf(prev) != home)
            prev = NextOf(prev);
        Entry* next = NextOf(home);
        Relocate(f, home);
        f->link = kUsed;
        Link(f, next);
        Link(prev, f);
        home->link = kUsed | kFirst;
        ++m_count;
        return home;
    }
}

template <class K, class V, class H, class E>
V* HashTable<K, V, H, E>::FindOrInsert(const K& key, const V& fallback)
{
    const u32 hash = H()(key);
    if (m_count != 0)
        if (Entry* e = FindEntry(key, hash))
            return &e->value;
    Entry* e = InsertAbsent(hash);
    new (&e->key) K(key);
    new (&e->value) V(fallback);
    return &e->value;
}

template <class K, class V, class H, class E>
bool HashTable<K, V, H, E>::Set(const K& key, const V& value)
{
    const u32 hash = H()(key);
    if (m_count != 0)
        if (Entry* e = FindEntry(key, hash))
        {
            e->key = key;
            e->value = value;
            return false;
        }
    Entry* e = InsertAbsent(hash);
    new (&e->key) K(key);
    new (&e->value) V(value);
    return true;
}

template <class K, class V, class H, class E>
bool HashTable<K, V, H, E>::Remove(const K& key)
{
    if (m_count == 0)
        return false;
    Entry* e = &m_entries[H()(key) & (m_size - 1)];
    if ((e->link & (kUsed | kFirst)) != (kUsed | kFirst))
        return false;
    Entry* prev = nullptr;
    while (!E()(e->key, key))
    {
        prev = e;
        e = NextOf(e);
        if (!e)
            return false;
    }
    Entry* next = NextOf(e);
    Destroy(e);
    if (prev)
    {
        Link(prev, next);
        e->link = 0;
    }
    else if (next)
    {
        // The home slot must stay the chain's first: the second entry moves in.
        Relocate(e, next);
        e->link = kUsed | kFirst;
        Link(e, NextOf(next));
        next->link = 0;
    }
    else
    {
        e->link = 0;
    }
    --m_count;
    return true;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Clear()
{
    for (u32 i = 0; m_count > 0 && i < m_size; ++i)
    {
        Entry* e = &m_entries[i];
        if (e->link & kUsed)
        {
            Destroy(e);
            e->link = 0;
            --m_count;
        }
    }
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Resize(u32 slots)
{
    assert(slots >= m_count && (slots & (slots - 1)) == 0);
    if (slots == m_size && m_entries)
    {
        m_cursor = slots;
        return;
    }
    Entry* old = m_entries;
    const u32 oldSize = m_size;
    u32 left = m_count;
    m_entries = static_cast<Entry*>(Memory::Alloc(sizeof(Entry) * slots, m_tag));
    for (u32 i = 0; i < slots; ++i)
        m_entries[i].link = 0;
    m_count = 0;
    m_size = slots;
    m_cursor = slots;
    for (u32 i = 0; left > 0 && i < oldSize; ++i)
    {
        Entry* e = &old[i];
        if (!(e->link & kUsed))
            continue;
        Relocate(InsertAbsent(H()(e->key)), e);
        e->link = 0;
        --left;
    }
    if (old)
        Memory::Free(old);
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Reserve(u32 count)
{
    const u64 wanted = u64(count) * 8 / 7 + 1;
    if (m_size >= wanted)
        return;
    u32 slots = 8;
    while (slots < wanted)
        slots *= 2;
    Resize(slots);
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Assign(const HashTable& source)
{
    if (this == &source)
        return;
    Clear();
    Resize(source.m_size);
    for (u32 i = 0; i < source.m_size && m_count < source.m_count; ++i)
    {
        const Entry& from = source.m_entries[i];
        if (!(from.link & kUsed))
            continue;
        Entry& to = m_entries[i];
        new (&to.key) K(from.key);
        new (&to.value) V(from.value);
        to.link = from.link;
        ++m_count;
    }
}

template <class K, class V, class H, class E>
typename HashTable<K, V, H, E>::Iterator HashTable<K, V, H, E>::begin() const
{
    Iterator it(this, -1);
    if (m_count == 0)
        return it;
    if (m_entries[0].link & kUsed)
        return Iterator(this, 0);
    it = Iterator(this, 0);
    it.Next();
    return it;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Iterator::Next()
{
    for (u32 i = u32(m_index) + 1; i < m_table->m_size; ++i)
        if (m_table->m_entries[i].link & kUsed)
        {
            m_index = s32(i);
            return;
        }
    m_index = -1;
}
