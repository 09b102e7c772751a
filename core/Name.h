#pragma once

#include "core/Hash.h"
#include "core/Types.h"

#include <atomic>

// One interned text. Entries live in the NameTable; the static empty entry lives outside it.
// The count goes negative (0x80000000) while an entry is free or being freed; 0 means dead
// but still findable, so a lookup may revive it until the collector claims it.
// A 16-bit entry index written under the name table's lock and read without it by lookups.
class NameLink
{
public:
    constexpr NameLink(u16 value = 0) : m_value(value) {}
    NameLink& operator=(u16 value)
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    NameLink& operator=(const NameLink& other) { return *this = u16(other); }
    operator u16() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<u16> m_value;
};

struct alignas(32) NameEntry
{
    std::atomic<const char*> text{nullptr};
    std::atomic<u32> hash{0};
    std::atomic<s32> count{0};
    // Index of the first entry of the chain whose home slot is this entry's index.
    std::atomic<u16> head{0};
    // Next entry of the same chain (in a free entry: the next free entry). Changed under the lock
    // only; lookups walk it without the lock.
    NameLink next{};
    // Bytes of the text without its terminator, so a lookup compares lengths before bytes.
    std::atomic<u32> length{0};
    // The lookup key of the text (NameTable::KeyOf); its low 16 bits are the home slot.
    std::atomic<u32> key{0};
};

// An interned, reference-counted identifier: equality is a pointer comparison and the hash is
// computed once. Never null: the empty Name points to a static entry that is never collected.
// Interning, copying and releasing are safe on any thread.
class Name
{
public:
    enum InternMode : u32
    {
        LookUp = 0,   // an unknown text gives the empty Name
        CopyText = 1, // create when missing, copying the text
        KeepText = 2, // create when missing, keeping the caller's pointer (a literal: valid and
                      // unchanged for the life of the process); such an entry is never collected
    };

    Name() = default;
    Name(const Name& other) : m_entry(other.m_entry) { AddRef(); }
    Name(Name&& other) noexcept : m_entry(other.m_entry) { other.m_entry = &s_emptyEntry; }
    ~Name() { Release(); }
    Name& operator=(const Name& other)
    {
        Assign(other);
        return *this;
    }
    Name& operator=(Name&& other) noexcept;

    // The Name of the first `length` bytes of `text` (which need not end there), with one
    // reference for the caller. Length 0 gives the empty Name in every mode.
    static Name Intern(const char* text, u32 length, InternMode mode);
    // The same for a zero-terminated text.
    static Name Intern(const char* text, InternMode mode = CopyText);

    static const Name& EmptyStatic();
    static void Empty(Name& out) { out = Name(); }

    // Takes the source's reference before dropping the target's, so self-assignment is safe.
    void Assign(const Name& source);

    bool IsEmpty() const { return m_entry == &s_emptyEntry; }
    const char* Text() const { return m_entry->text.load(std::memory_order_relaxed); }
    u32 GetHash() const { return m_entry->hash.load(std::memory_order_relaxed); }
    // The entry's reference count, for diagnostics and tests (0 for the empty Name).
    s32 RefCount() const { return m_entry->count.load(std::memory_order_relaxed); }

    bool operator==(const Name& other) const { return m_entry == other.m_entry; }
    bool operator!=(const Name& other) const { return m_entry != other.m_entry; }

    // FNV-1a over the bytes taken as signed values, then the mixing step. Agrees with
    // HashString on ASCII text only.
    static u32 HashText(const char* text, u32 length);

private:
    explicit Name(NameEntry* adopted) : m_entry(adopted) {}

    // The empty entry takes no references: its count would only bounce between threads.
    void AddRef() const
    {
        if (m_entry != &s_emptyEntry)
            m_entry->count.fetch_add(1, std::memory_order_relaxed);
    }
    // Nothing happens at zero: the collector frees the entry later unless a lookup revives it.
    void Release() const
    {
        if (m_entry != &s_emptyEntry)
            m_entry->count.fetch_sub(1, std::memory_order_release);
    }

    static NameEntry s_emptyEntry;

    NameEntry* m_entry = &s_emptyEntry;
};

template <>
struct Hash<Name>
{
    u32 operator()(const Name& key) const { return key.GetHash(); }
};

// The order of containers sorted by Name: by hash taken unsigned, then by the texts' bytes.
// It is stable for a run but not alphabetical ('b' may sort before 'a').
inline bool NameLess(const Name& a, const Name& b)
{
    if (a.GetHash() != b.GetHash())
        return a.GetHash() < b.GetHash();
    if (a == b)
        return false;
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a.Text());
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b.Text());
    while (*x && *x == *y)
    {
        ++x;
        ++y;
    }
    return *x < *y;
}
