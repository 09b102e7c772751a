#pragma once

// Bodies of HashTable<K, V, H, E>; included by HashTable.h only.

#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class K, class V, class H, class E>
HashTable<K, V, H, E>::~HashTable()
{
    // The block goes away, so its link words need no clearing; entries without destructors
    // need no walk at all.
    if constexpr (!std::is_trivially_destructible_v<K> || !std::is_trivially_destructible_v<V>)
        for (u32 i = 0, left = m_count; left > 0; ++i)
            if (m_entries[i].link & kUsed)
            {
                Destroy(&m_entries[i]);
                --left;
            }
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
    const u32 link = e->link;
    if ((link & (kUsed | kFirst)) != (kUsed | kFirst))
        return nullptr;
    if constexpr (kPlainKeys && std::is_same_v<Q, K>)
    {
        // A third of the keys found sit second in their chain and a few further on, so a branch
        // on "is it the home entry" mispredicts that often. The home and its successor (the home
        // again in a chain of one) are both compared and the match picked by arithmetic; only
        // "neither" branches, for the keys at the third place or later and for misses.
        Entry* const second = e + Offset(link);
        const bool atHome = E()(e->key, probe);
        const bool atSecond = E()(second->key, probe);
        Entry* const pick = atHome ? e : second;
        if (__builtin_expect(atHome | atSecond, 1))
            return pick;
        const s32 offset = Offset(second->link);
        if (offset == 0)
            return nullptr;
        e = second + offset;
    }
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
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindFar(const Q& probe, u32 hash) const
{
    Entry* e = &m_entries[hash & (m_size - 1)];
    const u32 link = e->link;
    if ((link & (kUsed | kFirst)) != (kUsed | kFirst))
        return nullptr;
    // About a third of the keys found sit second or later in their chain, so a branch on "is
    // it the home entry" mispredicts that often. Within the caches that is the cheaper way, but
    // beyond them each mispredict throws away the misses of the lookups behind it already under
    // way. So here the compare picks, by arithmetic, the entry to compare next: the home again
    // when it matched (its line is at hand), else its successor. Only that second compare
    // branches, and it mostly hits.
    const u32 atHome = E()(e->key, probe);
    u32 step = u32(Offset(link)) & (atHome - 1);
    // Left to itself the compiler may turn the pick back into a branch.
    asm("" : "+r"(step));
    e += s32(step);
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
    const u32 hash = H()(probe);
    Entry* e;
    if (kPlainKeys && __builtin_expect(sizeof(Entry) * size_t(m_size) > kFarBlockBytes, 0))
        e = FindFar(probe, hash);
    else
        e = FindEntry(probe, hash);
    return e ? &e->value : nullptr;
}

template <class K, class V, class H, class E>
u32 HashTable<K, V, H, E>::FreeBelow(const Entry* entries, u32 cursor)
{
    // Whether a slot is used is close to a coin toss at high loads, so testing slot by slot
    // mispredicts about every other step. Eight slots at a time are folded into a mask instead
    // (bit j: slot cursor - 1 - j is free), and the mask's lowest bit gives the slot.
    while (cursor >= 8)
    {
        const Entry* top = entries + cursor - 1;
        u32 freeBits = 0;
#pragma GCC unroll 8
        for (u32 j = 0; j < 8; ++j)
            freeBits |= ((~(top - j)->link) >> 31) << j;
        if (freeBits != 0)
            return cursor - 1 - u32(__builtin_ctz(freeBits));
        cursor -= 8;
    }
    while (cursor > 0)
    {
        --cursor;
        if (!(entries[cursor].link & kUsed))
            return cursor;
    }
    return kNoSlot;
}

template <class K, class V, class H, class E>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindFreeSlot()
{
    if (m_count == m_size)
        return nullptr;
    const u32 slot = FreeBelow(m_entries, m_cursor);
    if (slot == kNoSlot)
    {
        m_cursor = 0;
        return nullptr;
    }
    m_cursor = slot;
    return &m_entries[slot];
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
            f->link = kUsed | Onward(home, home->link, f);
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
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindOrClaimHome(const K& key, u32 hash, bool& added)
{
    // One look at the home slot settles the two common cases without a call: an unused home
    // takes the key at once, and a home that starts its own chain is searched in place.
    added = false;
    if (m_entries)
    {
        Entry* e = &m_entries[hash & (m_size - 1)];
        const u32 link = e->link;
        if (!(link & kUsed))
        {
            e->link = kUsed | kFirst;
            ++m_count;
            added = true;
            return e;
        }
        if (link & kFirst)
        {
            if constexpr (kPlainKeys)
            {
                // Most chains hold one or two entries: both are compared before any branch on
                // the chain's length, which would mispredict about half the time. A chain of
                // one compares its entry twice.
                Entry* second = e + Offset(link);
                const bool found = (u32(E()(e->key, key)) | u32(E()(second->key, key))) != 0;
                if (__builtin_expect(found, 0))
                    return E()(e->key, key) ? e : second;
                const s32 offset = Offset(second->link); // 0 for a chain of one: second is e
                if (__builtin_expect(offset == 0, 1))
                {
                    added = true;
                    return InsertAbsent(hash);
                }
                e = second + offset;
            }
            for (;;)
            {
                if (E()(e->key, key))
                    return e;
                const s32 offset = Offset(e->link);
                if (offset == 0)
                    break;
                e += offset;
            }
        }
    }
    added = true;
    return InsertAbsent(hash);
}

template <class K, class V, class H, class E>
V* HashTable<K, V, H, E>::FindOrInsert(const K& key, const V& fallback)
{
    bool added;
    Entry* e = FindOrClaimHome(key, H()(key), added);
    if (added)
    {
        new (&e->key) K(key);
        new (&e->value) V(fallback);
    }
    return &e->value;
}

template <class K, class V, class H, class E>
bool HashTable<K, V, H, E>::Set(const K& key, const V& value)
{
    bool added;
    Entry* e = FindOrClaimHome(key, H()(key), added);
    if (!added)
    {
        e->key = key;
        e->value = value;
        return false;
    }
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
    Entry* const old = m_entries;
    const u32 moving = m_count;
    // A zeroed block has every link word unused already, and fresh pages are only touched where
    // entries land.
    Entry* const entries = static_cast<Entry*>(Memory::AllocZeroed(sizeof(Entry) * slots, m_tag));
    // The insertion steps without growth, with the table's words in locals: while the block is
    // refilled every slot above the cursor is used and the count stays below the size, so a
    // free slot always exists below the cursor. The old block is freed below, so its link words
    // are left as they are.
    //
    // Once the new block outgrows the cache each entry's new home is a miss, and the steps that
    // follow depend on what it holds, so the misses would come one at a time: the homes of the
    // entries a little further on are requested early.
    const u32 mask = slots - 1;
    u32 cursor = slots;
    u32 left = moving;
    const u32 prefetchEnd = sizeof(Entry) * slots > kPrefetchBlockBytes ? m_size : 0;
    for (Entry* e = old; left > 0; ++e)
    {
        const u32 ahead = u32(e - old) + kPrefetchAhead;
        if (ahead < prefetchEnd && (old[ahead].link & kUsed))
            __builtin_prefetch(&entries[H()(old[ahead].key) & mask], 1);
        if (!(e->link & kUsed))
            continue;
        --left;
        Entry* const home = &entries[H()(e->key) & mask];
        const u32 homeLink = home->link;
        if (!(homeLink & kUsed))
        {
            home->link = kUsed | kFirst;
            Relocate(home, e);
            continue;
        }
        cursor = FreeBelow(entries, cursor);
        Entry* const f = &entries[cursor];
        const u32 onward = Onward(home, homeLink, f);
        if (homeLink & kFirst)
        {
            // Second in the home's own chain.
            f->link = kUsed | onward;
            home->link = kUsed | kFirst | EncodeOffset(f - home);
            Relocate(f, e);
            continue;
        }
        // The home slot is held by another chain's entry: it moves to f and the slot is taken.
        Entry* prev = &entries[H()(home->key) & mask];
        while (prev + Offset(prev->link) != home)
            prev += Offset(prev->link);
        Relocate(f, home);
        f->link = kUsed | onward;
        Link(prev, f);
        home->link = kUsed | kFirst;
        Relocate(home, e);
    }
    m_entries = entries;
    m_count = moving;
    m_size = slots;
    m_cursor = cursor;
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
