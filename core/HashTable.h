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
// Beside the entries the block holds one bit per slot, set while the slot is used, so the next
// free slot below the cursor is found 64 slots at a time without touching the entries.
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
    __attribute__((always_inline)) inline V* FindOrInsert(const K& key, const V& fallback = V());
    // Inserts or overwrites (the stored key is assigned again); true when a new entry was added.
    __attribute__((always_inline)) inline bool Set(const K& key, const V& value);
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

    // Keys of at most a word under the default equality, which compares their own bits and
    // follows nothing they point to: cheap enough to compare twice rather than branch, and safe
    // to compare in a slot not known to be in use (its bytes are zero or a former key).
    static constexpr bool kPlainKeys = sizeof(K) <= 8 && std::is_same_v<E, IsEqual<K>> &&
                                       !std::is_same_v<std::decay_t<K>, const char*> &&
                                       !std::is_same_v<std::decay_t<K>, char*>;

    // Walks the key's chain; null when absent.
    template <class Q>
    Entry* FindEntry(const Q& probe, u32 hash) const;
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
    // Moves every entry into the zeroed block `entries` of `slots` slots; returns the cursor.
    template <bool kPrefetch>
    u32 Refill(Entry* entries, u64* used, u32 slots, u32 moving) const;
    // The highest free slot below `cursor` by the used-slot bits `used`, or kNoSlot.
    static constexpr u32 kNoSlot = ~0u;
    static u32 FreeBelow(const u64* used, u32 cursor);
    // The highest free slot below `cursor` within the 64-slot word of slot cursor - 1, or kNoSlot
    // (then FreeBelow looks further down).
    static u32 FreeInCursorWord(const u64* used, u32 cursor)
    {
        if (__builtin_expect(cursor == 0, 0))
            return kNoSlot;
        const u32 last = cursor - 1;
        const u64 free = ~used[last >> 6] & (~u64(0) >> (63 - (last & 63)));
        return free ? (last & ~63u) + 63 - u32(__builtin_clzll(free)) : kNoSlot;
    }
    static void MarkUsed(u64* used, u32 slot) { used[slot >> 6] |= u64(1) << (slot & 63); }
    static void MarkFree(u64* used, u32 slot) { used[slot >> 6] &= ~(u64(1) << (slot & 63)); }
    u32 SlotIndex(const Entry* e) const { return u32(e - m_entries); }
    // Bytes of a block of `slots` entries and where its used-slot bits start.
    static size_t UsedOffset(u32 slots) { return (sizeof(Entry) * slots + 7) & ~size_t(7); }
    static size_t BlockBytes(u32 slots) { return UsedOffset(slots) + sizeof(u64) * ((slots + 63) / 64); }
    Entry* FindFreeSlot();
    void Grow();
    void Release();

    u32 m_count = 0;
    u32 m_size = 1;
    u32 m_cursor = 1;
    Entry* m_entries = nullptr;
    u64* m_used = nullptr; // inside the entries' block, after the entries
    MemoryTag m_tag;
};

#include "core/HashTable.inl"
