#pragma once

#include "core/Array.h"
#include "core/Hash.h"
#include "core/Memory.h"
#include "core/Types.h"

#include <cstdarg>

class WString;

// Storage shared by String and WString, laid out as an Array of characters: a count word (count
// in bits 6-31, memory tag in bits 0-5), a capacity word (reserved bits 0-3, capacity in bits
// 4-29, keep storage bit 30, external storage bit 31) and the data pointer. The count includes
// the terminating zero: 0 means no text and usually no storage, 1 the empty text with storage.
//
// Reserved bit 3 marks borrowed storage that must never be written (a literal): the first write
// moves the text to owned storage. Other external storage (a stack buffer) is written in place.
template <class C>
class StringStorage
{
public:
    static constexpr u32 kMaxCount = ArrayStorage::kMaxCount;
    static constexpr u32 kReservedBits = 0xfu;
    static constexpr u32 kReadOnly = 0x8u;
    static constexpr u32 kKeepStorage = 0x40000000u;
    static constexpr u32 kExternalStorage = 0x80000000u;

    u32 Count() const { return m_countWord >> 6; }
    u32 Length() const { return Count() ? Count() - 1 : 0; }
    bool IsEmpty() const { return Count() <= 1; }
    u32 Capacity() const { return (m_capacityWord >> 4) & kMaxCount; }
    MemoryTag GetTag() const { return MemoryTag(m_countWord & 63u); }
    bool IsExternal() const { return (m_capacityWord & kExternalStorage) != 0; }
    bool KeepsStorage() const { return (m_capacityWord & kKeepStorage) != 0; }
    bool IsReadOnly() const { return (m_capacityWord & kReadOnly) != 0; }
    u32 GetCapacityWord() const { return m_capacityWord; }
    const C* Data() const { return m_data; }

    // Bits 0-2 belong to the owner and survive every operation; bit 3 is the read-only mark.
    void SetReservedBits(u32 bits) { m_capacityWord = (m_capacityWord & ~7u) | (bits & 7u); }
    void SetKeepStorage(bool keep)
    {
        m_capacityWord = keep ? m_capacityWord | kKeepStorage : m_capacityWord & ~kKeepStorage;
    }

    // Frees what the text holds, then writes into `buffer` of `capacity` characters until the
    // text outgrows it. The buffer is not freed.
    void SetExternalStorage(C* buffer, u32 capacity, bool keepStorage = true);

    // The growth steps of Array: at least n characters, exactly n when `exact`, else by the policy.
    // External storage that is large enough is kept (only the count is cut).
    void Grow(u32 n, bool exact);
    void SetCapacity(u32 n) { Grow(n, true); }
    // Count 0; owned storage is released (keep storage survives), external storage stays.
    void Free();
    // After removals: releases or shrinks owned storage unless keep storage is set.
    void Compact();

protected:
    StringStorage() : m_countWord(u32(MemoryTag::String)) {}
    explicit StringStorage(MemoryTag tag) : m_countWord(u32(tag) & 63u) {}
    ~StringStorage() { Free(); }

    void SetCount(u32 n) { m_countWord = (n << 6) | (m_countWord & 63u); }
    void SetTag(MemoryTag tag) { m_countWord = (m_countWord & ~63u) | (u32(tag) & 63u); }
    // Moves read-only storage to owned storage before a write in place.
    void MakeWritable()
    {
        if (IsReadOnly())
            Reallocate(Capacity());
    }
    void Reallocate(u32 capacity);
    // Makes the count n + 1 with room for it (exact capacity when short), writable.
    C* PrepareExact(u32 length);
    // Takes over `other`'s owned storage, or copies when it borrows.
    void TakeFrom(StringStorage& other);
    void CopyFrom(const StringStorage& source);

    u32 m_countWord;
    u32 m_capacityWord = 0;
    C* m_data = nullptr;
};

extern template class StringStorage<char>;
extern template class StringStorage<char16_t>;

// The engine's 8-bit text. Text operations read "" for a String whose count is 0 or 1.
// A String is used by one thread at a time. Relocatable: it may be moved bitwise.
class String final : public StringStorage<char>
{
public:
    String() = default;
    explicit String(MemoryTag tag) : StringStorage(tag) {}
    // A copy of the text (tag String).
    explicit String(const char* text) { Assign(text); }
    // The copy keeps the source's tag and gets exactly its count as capacity.
    String(const String& other) : StringStorage(other.GetTag()) { Copy(other); }
    String(String&& other) noexcept : StringStorage(other.GetTag()) { TakeFrom(other); }
    // The target keeps its tag.
    String& operator=(const String& other)
    {
        Copy(other);
        return *this;
    }
    String& operator=(String&& other) noexcept
    {
        if (this != &other)
            TakeFrom(other);
        return *this;
    }

    static String FromText(MemoryTag tag, const char* text, s32 length = -1);
    static String FromFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Borrows the text without copying: it must outlive the String. The String is read-only
    // storage: a write first copies the text into owned storage.
    static String FromLiteral(const char* text);
    static void MakeEmpty(String& out) { out = String(); }
    // UTF-8 from UTF-16; an empty String when the text is not valid UTF-16.
    static void FromWide(const WString& wide, String& out);

    const char* CStr() const { return Count() <= 1 ? "" : m_data; }

    // A null or empty text frees the storage (count 0). A negative length means strlen. Copies up
    // to `length` bytes, stopping at a zero and padding with zeros, then terminates.
    void Assign(const char* text, s32 length = -1);
    void Append(const char* text, s32 length = -1);
    void Append(const String& other) { Append(other.CStr(), s32(other.Length())); }
    // Capacity exactly the source's count (external storage kept when large enough); the tag stays.
    void Copy(const String& source);

    // Same count and the same bytes (a String without storage differs from one holding "").
    bool Equals(const String& other) const;
    bool EqualsText(const char* text) const;
    bool operator==(const String& other) const { return Equals(other); }

    // Removes up to `count` characters at `position` (both clamped), then compacts.
    void Erase(s32 count, s32 position);
    // The first n characters (clamped to the length) into `out`, tag String; n 0 gives no storage.
    void Left(s32 n, String& out) const;
    // ASCII letters only.
    void ToLower();
    void ToUpper();

    // printf formatting replacing the text; starts with room for 128 characters.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list arguments);

    // Replaces every occurrence in place without growing: lengthening replacements are cut at the
    // capacity. False when nothing was replaced or the String is empty.
    bool Replace(const char* pattern, const char* replacement);
    // Removes the characters of the set from both ends.
    void Trim(const char* characters);

    // Appends the pieces of `text` between delimiters: consecutive delimiters give empty pieces,
    // a trailing delimiter no empty last piece.
    static void SplitAt(Array<String>& out, const char* text, char delimiter);
    // The same with a set of delimiters, cutting at most maxPieces times (0 or less: no limit).
    static void Split(Array<String>& out, const char* text, const char* delimiters, s32 maxPieces = 0);

    // Count `length` + 1 holding the bytes and a terminator, with storage even when empty.
    void SetText(const char* text, u32 length);
};

static_assert(sizeof(String) == sizeof(Array<char>));

// Splits a command line into words at blanks; a word starting with a double quote runs to the
// next double quote and loses the quotes.
void SplitCommandLine(Array<String>& out, const char* text);

template <>
struct Hash<String>
{
    u32 operator()(const String& key) const { return HashString(kHashBasis, key.CStr()); }
    u32 operator()(const char* key) const { return HashString(kHashBasis, key); }
};

template <>
struct IsEqual<String>
{
    bool operator()(const String& a, const String& b) const;
    bool operator()(const String& a, const char* b) const;
};
