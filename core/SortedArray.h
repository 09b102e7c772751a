#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/Types.h"

// Marks an unused place of a Tuple.
struct no_type
{
    bool operator==(const no_type&) const { return true; }
};

// A plain record of its used places, in order.
template <class A, class B = no_type, class C = no_type, class D = no_type, class E = no_type>
struct Tuple
{
    A first;
    [[no_unique_address]] B second;
    [[no_unique_address]] C third;
    [[no_unique_address]] D fourth;
    [[no_unique_address]] E fifth;

    bool operator==(const Tuple&) const = default;
};

// The key order of sorted containers: operator< by default; Names by hash, then text.
template <class K>
struct Less
{
    bool operator()(const K& a, const K& b) const { return a < b; }
};

template <>
struct Less<Name>
{
    bool operator()(const Name& a, const Name& b) const { return NameLess(a, b); }
};

// Key/value tuples kept in ascending key order for binary search; one tuple per key.
template <class K, class V, class L = Less<K>, class Storage = Array<Tuple<K, V, no_type, no_type, no_type>>>
class SortedArray
{
public:
    using Item = Tuple<K, V, no_type, no_type, no_type>;

    SortedArray() = default;
    explicit SortedArray(MemoryTag tag) : m_items(tag) {}

    u32 Count() const { return m_items.Count(); }
    bool IsEmpty() const { return m_items.IsEmpty(); }
    Item& operator[](u32 i) { return m_items[i]; }
    const Item& operator[](u32 i) const { return m_items[i]; }
    Item* begin() { return m_items.begin(); }
    Item* end() { return m_items.end(); }
    const Item* begin() const { return m_items.begin(); }
    const Item* end() const { return m_items.end(); }
    Storage& Items() { return m_items; }
    const Storage& Items() const { return m_items; }

    // The first index whose key is greater than `key`; 0 when empty.
    u32 UpperBound(const K& key) const
    {
        const L less;
        u32 lo = 0;
        u32 hi = m_items.Count();
        while (lo < hi)
        {
            const u32 mid = (lo + hi) / 2;
            if (less(key, m_items[mid].first))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // Index of the key's tuple, or -1.
    s32 IndexOf(const K& key) const
    {
        const u32 upper = UpperBound(key);
        if (upper == 0 || L()(m_items[upper - 1].first, key))
            return -1;
        return s32(upper - 1);
    }

    V* Find(const K& key)
    {
        const s32 i = IndexOf(key);
        return i < 0 ? nullptr : &m_items[u32(i)].second;
    }
    const V* Find(const K& key) const { return const_cast<SortedArray*>(this)->Find(key); }

    // Stores the tuple at i, moving later ones up; the caller keeps the order.
    u32 InsertAt(u32 i, const K& key, const V& value) { return m_items.InsertAt(i, Item{key, value, {}, {}, {}}); }

    // The value of `key`, replaced when present, else inserted in order.
    V& Set(const K& key, const V& value)
    {
        const u32 upper = UpperBound(key);
        if (upper != 0 && !L()(m_items[upper - 1].first, key))
        {
            m_items[upper - 1].second = value;
            return m_items[upper - 1].second;
        }
        return m_items[InsertAt(upper, key, value)].second;
    }

    // False when the key is absent.
    bool Remove(const K& key)
    {
        const s32 i = IndexOf(key);
        if (i < 0)
            return false;
        m_items.RemoveAt(u32(i));
        return true;
    }

    void Free() { m_items.Free(); }

private:
    Storage m_items;
};
