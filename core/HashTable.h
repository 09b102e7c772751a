#pragma once

#include "core/Hash.h"
#include "core/Memory.h"
#include "core/Types.h"

#include <type_traits>

// The engine's hash map. All entries live in one block of a power-of-two number of slots;
// colliding keys chain inside the block through 30-bit relative links, so a lookup touches the
// home slot and one chain, and a copy is slot for slot.
//
// Invariant: when a key's chain is not empty, its first entry sits in the key's home slot (with
// kFirst set). An entry of another chain may occupy a home slot whose own chain is empty; it is
// moved away as soon as a key of that home arrives.
//
// Keys and values are moved bitwise (relocated), as every engine element type allows. A table is
// used by one thread at a time.
template <class K, class V, class H = Hash<K>, class E = IsEqual<K>>
class HashTable
{
public:
    static constexpr u32 kUsed = 0x80000000u;
    static constexpr u32 kFirst = 0x40000000u; // in its own home slot, first of its chain
    static constexpr u32 kOffsetMask = 0x3fffffffu;

    struct Entry
    {
        u32 link;
        K key;
        V value;
    };

    class Iterator
    {
    public:
        Iterator(const HashTable* table, s32 index) : m_table(table), m_index(index) {}
        // Moves to the next used slot, or to -1 after the last.
        void Next();
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }
        Iterator& operator++()
        {
            Next();
            return *this;
        }
        Entry& operator*() const { return m_table->m_entries[m_index]; }
        Entry* operator->() const { return &m_table->m_entries[m_index]; }
        s32 Index() const { return m_index; }

    private:
        const HashTable* m_table;
        s32 m_index;
    };

    // One slot and no block until the first insertion, so an empty table costs no allocation.
    explicit HashTable(MemoryTag tag = MemoryTag::Container) : m_tag(tag) {}
    HashTable(const HashTable& other) : m_tag(other.m_tag) { Assign(other); }
    HashTable& operator=(const HashTable& other)
    {
        Assign(other);
        return *this;
    }
    ~HashTable();

    u32 Count() const { return m_count; }
    u32 Size() const { return m_size; }
    MemoryTag GetTag() const { return m_tag; }

    V* Find(const K& key) const { return FindWith(key); }
    // Lookup by anything the hash and equality functors accept beside K (a text for String keys).
    template <class Q>
    V* FindWith(const Q& probe) const;
    V* FindByText(const char* text) const { return FindWith(text); }
    // For integer values: the stored value, or -1 when the key is absent.
    s32 FindIndex(const K& key) const
    {
        const V* value = Find(key);
        return value ? s32(*value) : -1;
    }

    // The value of the key, inserting (key, fallback) when it is missing.
    V* FindOrInsert(const K& key, const V& fallback = V());
    // Inserts or overwrites (the stored key is assigned again); true when a new entry was added.
    bool Set(const K& key, const V& value);
    bool Remove(const K& key);

    // Destroys every entry; the block and the size stay.
    void Clear();
    // `slots` is a power of two; every entry is rehashed into a new block of that size.
    void Resize(u32 slots);
    // Room for `count` entries below the growth load.
    void Reserve(u32 count);
    // Makes this table an exact copy of `source`, slot for slot.
    void Assign(const HashTable& source);

    Iterator begin() const;
    Iterator end() const { return Iterator(this, -1); }

    // The slot, for inspection (its link word says whether it is used).
    const Entry& Slot(u32 index) const { return m_entries[index]; }

private:
    static s32 Offset(u32 link) { return s32(link << 2) >> 2; }
    static u32 EncodeOffset(sptr offset) { return u32(offset) & kOffsetMask; }
    Entry* NextOf(Entry* e) const
    {
        const s32 offset = Offset(e->link);
        return offset ? e + offset : nullptr;
    }
    // The offset from `to` to the entry that `from`'s link word `link` points at, or 0 when it
    // ends its chain; without a branch, which would mispredict on chains of random length.
    static u32 Onward(const Entry* from, u32 link, const Entry* to)
    {
        const s32 offset = Offset(link);
        return EncodeOffset(from + offset - to) & (0u - u32(offset != 0));
    }
    // Re-points `e`'s link at `next` (null ends the chain), keeping its flags.
    static void Link(Entry* e, Entry* next)
    {
        e->link = (e->link & ~kOffsetMask) | (next ? EncodeOffset(next - e) : 0);
    }
    static void Relocate(Entry* to, Entry* from);
    static void Destroy(Entry* e)
    {
        e->key.~K();
        e->value.~V();
    }

    // Keys whose comparison is a word compare, cheap enough to make twice rather than branch.
    static constexpr bool kPlainKeys =
        sizeof(K) <= 8 && !std::is_same_v<std::decay_t<K>, const char*> && !std::is_same_v<std::decay_t<K>, char*>;

    // Walks the key's chain; null when absent.
    template <class Q>
    Entry* FindEntry(const Q& probe, u32 hash) const;
    // The same for plain keys in a block beyond the caches. Inlined into the lookup, which then
    // loads the home slot before it branches on the block's size: out of line, even reached by
    // a jump, it measured a fifth slower on blocks of a few megabytes.
    template <class Q>
    __attribute__((always_inline)) inline Entry* FindFar(const Q& probe, u32 hash) const;
    // Links a slot for a key of this hash known to be absent, growing when needed, and returns
    // it with the link word set and the key and value left for the caller to construct.
    Entry* InsertAbsent(u32 hash);
    // The key's entry, or a slot linked for it (added set) with the key and value left for the
    // caller to construct.
    __attribute__((always_inline)) inline Entry* FindOrClaimHome(const K& key, u32 hash, bool& added);
    // How far ahead of its walk a resize requests the new homes of the old entries, and from
    // which block size on (smaller blocks stay in the cache).
    static constexpr u32 kPrefetchAhead = 16;
    static constexpr size_t kPrefetchBlockBytes = 256 * 1024;
    // From which block size on lookups work for a cold block (beyond the second-level cache).
    static constexpr size_t kFarBlockBytes = 1024 * 1024;
    // The highest free slot below `cursor`, or kNoSlot. Inlined into insertion and resizing:
    // as a call it made the resize loop spill its locals around every colliding entry.
    static constexpr u32 kNoSlot = ~0u;
    __attribute__((always_inline)) static inline u32 FreeBelow(const Entry* entries, u32 cursor);
    Entry* FindFreeSlot();
    void Grow();
    void Release();

    u32 m_count = 0;
    u32 m_size = 1;
    u32 m_cursor = 1;
    Entry* m_entries = nullptr;
    MemoryTag m_tag;
};

#include "core/HashTable.inl"
