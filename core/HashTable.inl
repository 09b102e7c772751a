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
    m_used = nullptr;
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
u32 HashTable<K, V, H, E>::FreeBelow(const u64* used, u32 cursor)
{
    if (cursor == 0)
        return kNoSlot;
    // The word holding slot cursor - 1, keeping only the slots below the cursor.
    u32 word = (cursor - 1) >> 6;
    u64 free = ~used[word] & (~u64(0) >> (63 - ((cursor - 1) & 63)));
    while (free == 0)
    {
        if (word == 0)
            return kNoSlot;
        free = ~used[--word];
    }
    return (word << 6) + 63 - u32(__builtin_clzll(free));
}

template <class K, class V, class H, class E>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::FindFreeSlot()
{
    if (m_count == m_size)
        return nullptr;
    const u32 slot = FreeBelow(m_used, m_cursor);
    if (slot == kNoSlot)
    {
        m_cursor = 0;
        return nullptr;
    }
    m_cursor = slot;
    MarkUsed(m_used, slot);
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
        const u32 homeSlot = hash & (m_size - 1);
        Entry* home = &m_entries[homeSlot];
        if (!(home->link & kUsed))
        {
            home->link = kUsed | kFirst;
            MarkUsed(m_used, homeSlot);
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
    added = false;
    if (__builtin_expect(m_entries == nullptr, 0))
    {
        added = true;
        return InsertAbsent(hash);
    }
    const u32 slot = hash & (m_size - 1);
    Entry* const home = &m_entries[slot];
    const u32 link = home->link;
    if constexpr (kPlainKeys)
    {
        // Whether the home is unused, starts its own chain or holds another chain's entry is
        // close to a coin toss at high loads, and so is a chain's length: a branch on either
        // would mispredict about every other insertion. So the first two entries of a chain
        // are compared whatever the home holds (the result counts only for a chain of the
        // home's own), and an unused home and a chain's free slot are claimed by the same
        // branch-free steps. Only another chain's entry in the home, a chain longer than two
        // and a free slot not in the cursor's word take the slow paths.
        const bool own = (link & (kUsed | kFirst)) == (kUsed | kFirst);
        Entry* const second = home + Offset(link); // home itself when the link ends there
        const u32 secondLink = second->link;
        if (__builtin_expect(own & (E()(home->key, key) | E()(second->key, key)), 0))
            return E()(home->key, key) ? home : second;
        if (__builtin_expect(own & (Offset(secondLink) != 0), 0))
            for (Entry* e = second + Offset(secondLink);; e += Offset(e->link))
            {
                if (E()(e->key, key))
                    return e;
                if (Offset(e->link) == 0)
                    break;
            }
        added = true;
        const u32 usedMask = 0u - (link >> 31);
        const u32 near = FreeInCursorWord(m_used, m_cursor);
        if (__builtin_expect(((link & (kUsed | kFirst)) == kUsed) | ((near == kNoSlot) & (usedMask != 0)), 0))
            return InsertAbsent(hash);
        // An unused home takes the key itself; a used one (the first of its chain) links the
        // free slot second, and the cursor moves down to it.
        const u32 target = slot ^ ((slot ^ near) & usedMask);
        Entry* const t = &m_entries[target];
        home->link = (link & ~kOffsetMask) | EncodeOffset(t - home);
        t->link = (kUsed | kFirst) ^ (((kUsed | kFirst) ^ (kUsed | Onward(home, link, t))) & usedMask);
        MarkUsed(m_used, target);
        m_cursor ^= (m_cursor ^ near) & usedMask;
        ++m_count;
        return t;
    }
    else
    {
        // One look at the home slot settles the two common cases without a call: an unused home
        // takes the key at once, and a home that starts its own chain is searched in place.
        if (!(link & kUsed))
        {
            home->link = kUsed | kFirst;
            MarkUsed(m_used, slot);
            ++m_count;
            added = true;
            return home;
        }
        if (link & kFirst)
            for (Entry* e = home;; e += Offset(e->link))
            {
                if (E()(e->key, key))
                    return e;
                if (Offset(e->link) == 0)
                    break;
            }
        added = true;
        return InsertAbsent(hash);
    }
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
        MarkFree(m_used, SlotIndex(e));
    }
    else if (next)
    {
        // The home slot must stay the chain's first: the second entry moves in.
        Relocate(e, next);
        e->link = kUsed | kFirst;
        Link(e, NextOf(next));
        next->link = 0;
        MarkFree(m_used, SlotIndex(next));
    }
    else
    {
        e->link = 0;
        MarkFree(m_used, SlotIndex(e));
    }
    --m_count;
    return true;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Clear()
{
    if (m_count == 0)
        return;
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
    std::memset(m_used, 0, sizeof(u64) * ((m_size + 63) / 64));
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
    u8* const block = static_cast<u8*>(Memory::AllocZeroed(BlockBytes(slots), m_tag));
    Entry* const entries = reinterpret_cast<Entry*>(block);
    u64* const used = reinterpret_cast<u64*>(block + UsedOffset(slots));
    u32 cursor = slots;
    if (moving > 0)
    {
        // Once the new block outgrows the cache each entry's new home is a miss, and the steps
        // that follow depend on what it holds, so the misses would come one at a time.
        if (BlockBytes(slots) > kPrefetchBlockBytes)
            cursor = Refill<true>(entries, used, slots, moving);
        else
            cursor = Refill<false>(entries, used, slots, moving);
    }
    m_entries = entries;
    m_used = used;
    m_count = moving;
    m_size = slots;
    m_cursor = cursor;
    if (old)
        Memory::Free(old);
}

template <class K, class V, class H, class E>
template <bool kPrefetch>
u32 HashTable<K, V, H, E>::Refill(Entry* entries, u64* used, u32 slots, u32 moving) const
{
    // The insertion steps without growth, with the table's words in locals: while the block is
    // refilled every slot above the cursor is used and the count stays below the size, so a
    // free slot always exists below the cursor. The old entries are visited in slot order
    // through their used bits; the old block is freed by the caller, so its link words are left
    // as they are. Returns the cursor.
    const u32 mask = slots - 1;
    u32 cursor = slots;
    u32 left = moving;
    const u32 oldSize = m_size;
    for (u32 word = 0; left > 0; ++word)
    {
        for (u64 bits = m_used[word]; bits != 0; bits &= bits - 1)
        {
            const u32 index = (word << 6) + u32(__builtin_ctzll(bits));
            Entry* const e = &m_entries[index];
            if constexpr (kPrefetch)
            {
                // The homes of entries a little further on are requested now.
                const u32 ahead = index + kPrefetchAhead;
                if (ahead < oldSize && (m_entries[ahead].link & kUsed))
                    __builtin_prefetch(&entries[H()(m_entries[ahead].key) & mask], 1);
            }
            --left;
            const u32 slot = H()(e->key) & mask;
            Entry* const home = &entries[slot];
            const u32 link = home->link;
            // While the block is refilled in slot order most homes are still unused, so here
            // branches predict well.
            if (!(link & kUsed))
            {
                home->link = kUsed | kFirst;
                MarkUsed(used, slot);
                Relocate(home, e);
                continue;
            }
            if (link & kFirst)
            {
                // Second in the home's own chain.
                cursor = FreeBelow(used, cursor);
                MarkUsed(used, cursor);
                Entry* const f = &entries[cursor];
                f->link = kUsed | Onward(home, link, f);
                home->link = (link & ~kOffsetMask) | EncodeOffset(f - home);
                Relocate(f, e);
                continue;
            }
            // The home slot is held by another chain's entry: it moves to a free slot and the
            // slot is taken.
            cursor = FreeBelow(used, cursor);
            MarkUsed(used, cursor);
            Entry* const f = &entries[cursor];
            Entry* prev = &entries[H()(home->key) & mask];
            while (prev + Offset(prev->link) != home)
                prev += Offset(prev->link);
            Relocate(f, home);
            f->link = kUsed | Onward(home, link, f);
            Link(prev, f);
            home->link = kUsed | kFirst;
            Relocate(home, e);
        }
    }
    return cursor;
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
        MarkUsed(m_used, i);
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
