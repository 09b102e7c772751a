/*
 * Keeps texts in a counted, zero-terminated buffer that is either owned or borrowed, and builds
 * the editing, formatting, splitting and conversion operations on it. A writer first makes the
 * storage writable and large enough, through PrepareExact, Grow or MakeWritable, then writes the
 * characters and the terminator and sets the count to match. Growing can move the buffer, so
 * pointers into it are stale afterwards. The flags in the capacity word decide whether storage is
 * freed, kept or copied before a write.
 */
#include "core/String.h"

#include "core/StringUtils.h"
#include "core/Utf.h"
#include "core/WString.h"

#include <cstdio>
#include <cstring>
#include <utility>

template <class C>
void StringStorage<C>::SetExternalStorage(C* buffer, u32 capacity, bool keepStorage)
{
    // Runs first, while the pointer and flags still describe the old storage. The mask of 7 below
    // then drops a read-only mark left by an earlier literal.
    Free();
    m_data = buffer;
    m_capacityWord =
        (m_capacityWord & 7u) | ((capacity & kMaxCount) << 4) | kExternalStorage | (keepStorage ? kKeepStorage : 0u);
}

template <class C>
void StringStorage<C>::Reallocate(u32 capacity)
{
    if (Count() > capacity)
        SetCount(capacity);
    // The external flag is read here, before the next statement clears it.
    m_data = static_cast<C*>(
        ArrayStorage::ReallocStorage(capacity, GetTag(), !IsExternal(), m_data, sizeof(C), 16, Count()));
    // Owned storage now: external and read-only marks go, keep storage and the owner's bits stay.
    m_capacityWord = (m_capacityWord & (7u | kKeepStorage)) | (capacity << 4);
}

template <class C>
void StringStorage<C>::Grow(u32 n, bool exact)
{
    u64 wanted = exact ? n : ArrayStorage::Policy(n);
    if (wanted > kMaxCount)
        wanted = kMaxCount;
    const u32 capacity = u32(wanted);
    // Asking for the present capacity changes nothing, so read-only storage stays read-only.
    // Callers about to write need MakeWritable as well.
    if (capacity == Capacity())
        return;
    if (IsExternal() && capacity <= Capacity())
    {
        if (Count() > capacity)
            SetCount(capacity);
        return;
    }
    Reallocate(capacity);
}

template <class C>
void StringStorage<C>::Free()
{
    if (Capacity() == 0)
        return;
    SetCount(0);
    // The pointer, capacity and flags of borrowed storage remain, so a later text that fits can
    // reuse a stack buffer.
    if (IsExternal())
        return;
    Memory::SafeFree(m_data);
    m_data = nullptr;
    m_capacityWord &= 7u | kKeepStorage;
}

template <class C>
void StringStorage<C>::Compact()
{
    if (KeepsStorage())
        return;
    const u32 count = Count();
    // Shrinks only when the unused room exceeds twice what the policy gives for this count, so
    // small removals do not reallocate each time.
    if (count == 0)
        Grow(0, true);
    else if (u64(Capacity() - count) > 2 * ArrayStorage::Policy(count))
        Grow(count, true);
}

template <class C>
C* StringStorage<C>::PrepareExact(u32 length)
{
    // Added in 64 bits because a length of 0xFFFFFFFF plus 1 would wrap to 0 and seem to fit.
    if (u64(length) + 1 > kMaxCount)
        ArrayStorage::CountOverflow();
    // Growing past the capacity always reallocates, which also clears the read-only mark; only the
    // other branch needs MakeWritable. The caller must still fill in the characters and the
    // terminator.
    if (length + 1 > Capacity())
        Grow(length + 1, true);
    else
        MakeWritable();
    SetCount(length + 1);
    return m_data;
}

// The other text must not be this one: Free would release the very storage about to be taken.
template <class C>
void StringStorage<C>::TakeFrom(StringStorage& other)
{
    // A borrowed buffer may not outlive its lender, so its characters are copied instead of its
    // pointer. A borrowing target likewise keeps its own buffer when the text fits.
    if (other.IsExternal() || IsExternal())
    {
        CopyFrom(other);
        other.Free();
        return;
    }
    Free();
    m_data = other.m_data;
    // Only the count and the capacity change hands; each side keeps its own tag, owner bits and
    // keep-storage flag.
    m_countWord = (other.m_countWord & ~63u) | (m_countWord & 63u);
    m_capacityWord = (m_capacityWord & ~(kMaxCount << 4)) | (other.m_capacityWord & (kMaxCount << 4));
    other.m_data = nullptr;
    other.m_countWord &= 63u;
    other.m_capacityWord &= 7u | kKeepStorage;
}

template <class C>
void StringStorage<C>::CopyFrom(const StringStorage& source)
{
    if (this == &source)
        return;
    const u32 count = source.Count();
    Grow(count, true);
    if (count == 0)
    {
        SetCount(0);
        return;
    }
    // Grow leaves a large enough literal in place, so it has to be moved to owned storage before
    // the copy.
    MakeWritable();
    std::memcpy(m_data, source.m_data, size_t(count) * sizeof(C));
    SetCount(count);
}

template class StringStorage<char>;
template class StringStorage<char16_t>;

namespace
{
constexpr u32 kFormatStart = 128;

// The 256-entry membership table of a set of characters.
struct CharSet
{
    bool member[256] = {};
    explicit CharSet(const char* characters)
    {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(characters); *p; ++p)
            member[*p] = true;
    }
    // The cast keeps bytes from 0x80 up as indexes 128 to 255 where char is signed. The zero byte
    // is never a member.
    bool Has(char c) const { return member[static_cast<unsigned char>(c)]; }
};

// Tests only where the text starts, against the whole capacity and not just the used part.
bool Overlaps(const char* text, const char* data, u32 capacity)
{
    return data && text >= data && text < data + capacity;
}
} // namespace

String String::FromText(MemoryTag tag, const char* text, s32 length)
{
    String s(tag);
    s.Assign(text, length);
    return s;
}

String String::FromFormat(const char* format, ...)
{
    String s;
    va_list arguments;
    va_start(arguments, format);
    s.FormatV(format, arguments);
    va_end(arguments);
    return s;
}

String String::FromLiteral(const char* text)
{
    String s;
    if (!text)
    {
        s.SetExternalStorage(nullptr, 0, true);
        return s;
    }
    const u32 count = u32(std::strlen(text)) + 1;
    s.SetExternalStorage(const_cast<char*>(text), count, true);
    // Must follow SetExternalStorage, which clears this bit. The mark is what makes the const_cast
    // above acceptable, since writers move the text first.
    s.m_capacityWord |= kReadOnly;
    s.SetCount(count);
    return s;
}

void String::Assign(const char* text, s32 length)
{
    if (!text || !*text)
    {
        Free();
        return;
    }
    // PrepareExact could free or overwrite the characters being read, so they are copied out
    // first. The nested call then reads from separate storage.
    if (Overlaps(text, m_data, Capacity()))
    {
        String copy(text);
        Assign(copy.CStr(), length);
        return;
    }
    // Assigning "ab" with length 5 gives a count of 6: two letters, three padding zeros and the
    // terminator. Length() is then 5 although CStr() reads as "ab".
    const u32 n = length < 0 ? u32(std::strlen(text)) : u32(length);
    char* data = PrepareExact(n);
    if (length < 0)
        std::memcpy(data, text, n);
    else
        std::strncpy(data, text, n); // stops at the end of a text shorter than length, zeros after it
    data[n] = 0;
}

// The text must not lie in this String's own storage, which PrepareExact may release before the
// copy.
void String::SetText(const char* text, u32 length)
{
    char* data = PrepareExact(length);
    std::memcpy(data, text, length);
    data[length] = 0;
}

void String::Append(const char* text, s32 length)
{
    // A null text with a negative length adds nothing, but the String still ends up with storage
    // and a count of at least 1.
    const u32 n = length >= 0 ? u32(length) : text ? u32(std::strlen(text)) : 0;
    const u32 old = Length();
    // The new text overwrites the old terminator: "ab" plus "cde" needs 2 + 3 + 1 = 6.
    const u64 count = u64(old) + n + 1;
    if (count > kMaxCount)
        ArrayStorage::CountOverflow();
    if (Capacity() < count)
    {
        // Appending a piece of this very text: find it again after the storage moves.
        const bool self = Overlaps(text, m_data, Capacity());
        const size_t offset = self ? size_t(text - m_data) : 0;
        Grow(u32(count), false);
        if (self)
            text = m_data + offset;
    }
    else
    {
        MakeWritable();
    }
    if (n)
        std::memmove(m_data + old, text, n);
    m_data[old + n] = 0;
    SetCount(u32(count));
}

void String::Copy(const String& source)
{
    CopyFrom(source);
}

bool String::Equals(const String& other) const
{
    return Count() == other.Count() && (Count() == 0 || std::memcmp(m_data, other.m_data, Count()) == 0);
}

// A null text compares as "".
bool String::EqualsText(const char* text) const
{
    return std::strcmp(CStr(), text ? text : "") == 0;
}

void String::Erase(s32 count, s32 position)
{
    const u32 length = Length();
    if (length == 0 || count <= 0)
        return;
    const u32 at = position < 0 ? 0 : u32(position) > length ? length : u32(position);
    // Erasing 10 at position 3 of "abcdef" is cut to 3 characters. The move below then shifts just
    // the terminator, leaving "abc".
    const u32 n = u32(count) > length - at ? length - at : u32(count);
    if (n == 0)
        return;
    MakeWritable();
    std::memmove(m_data + at, m_data + at + n, length - at - n + 1);
    SetCount(Count() - n);
    Compact();
}

void String::Left(s32 n, String& out) const
{
    const u32 length = Length();
    const u32 take = n <= 0 ? 0 : u32(n) > length ? length : u32(n);
    // Built apart from the target, so that out may be this same String.
    String piece;
    if (take)
        piece.SetText(m_data, take);
    out = std::move(piece);
}

void String::ToLower()
{
    // With a count of 0 there may be no data to read, so the loop must not start.
    if (Count() <= 1)
        return;
    MakeWritable();
    for (char* p = m_data; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p + ('a' - 'A'));
}

void String::ToUpper()
{
    if (Count() <= 1)
        return;
    MakeWritable();
    for (char* p = m_data; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - ('a' - 'A'));
}

void String::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

// No argument may point into this String, whose storage is rewritten and possibly moved before the
// arguments are read for the last time.
void String::FormatV(const char* format, va_list arguments)
{
    MakeWritable();
    if (!IsExternal() && Capacity() < kFormatStart)
    {
        // With the count at 0 the reallocation has no old characters to preserve.
        SetCount(0);
        Grow(kFormatStart, true);
    }

    // Formatting uses up an argument list, so each pass works on a fresh copy and the original
    // stays usable for a second one.
    va_list pass;
    va_copy(pass, arguments);
    const int written = std::vsnprintf(m_data, Capacity(), format, pass);
    va_end(pass);
    if (written < 0)
    {
        // An encoding error: there is no text to keep.
        if (Capacity())
        {
            m_data[0] = 0;
            SetCount(1);
        }
        return;
    }

    // The result is the full length even when the output was cut, so it tells whether a second
    // pass is needed.
    const u32 needed = u32(written) + 1;
    if (needed > Capacity())
    {
        // Grow by halves as a pass at each size would, but straight to the size that fits. A
        // small external buffer grows from its own size; one of 0 or 1 characters, which halves
        // would never enlarge, grows by one at a time until halves take over.
        u64 capacity = Capacity();
        // From 128 with 300 needed, the steps are 192, 288 and 432.
        while (capacity < needed)
        {
            const u64 next = capacity * 3 / 2;
            capacity = next > capacity + 1 ? next : capacity + 1;
        }
        if (capacity > kMaxCount)
            capacity = kMaxCount;
        if (needed > capacity)
            ArrayStorage::CountOverflow();
        SetCount(0);
        Grow(u32(capacity), true);
        va_copy(pass, arguments);
        std::vsnprintf(m_data, Capacity(), format, pass);
        va_end(pass);
    }
    SetCount(needed);
}

bool String::Replace(const char* pattern, const char* replacement)
{
    if (Count() <= 1)
        return false;
    MakeWritable();
    // The limit is the capacity, not the length. "a-b" in exactly 4 characters, with "-" replaced
    // by "--", becomes "a--" and loses the "b".
    const bool found = StrReplaceAll(m_data, Capacity(), pattern, replacement);
    SetCount(u32(std::strlen(m_data)) + 1);
    return found;
}

void String::Trim(const char* characters)
{
    const CharSet set(characters);
    u32 lead = 0;
    const u32 length = Length();
    while (lead < length && set.Has(m_data[lead]))
        ++lead;
    if (lead)
        Erase(s32(lead), 0);
    // Read again because the erase above shortened the text. For "  ab " with blanks in the set,
    // the first erase leaves "ab " and the second removes one character at 2.
    u32 end = Length();
    while (end > 0 && set.Has(m_data[end - 1]))
        --end;
    if (end < Length())
        Erase(s32(Length() - end), s32(end));
}

void String::SplitAt(Array<String>& out, const char* text, char delimiter)
{
    const char delimiters[2] = {delimiter, 0};
    Split(out, text, delimiters, 0);
}

// "a,,b," cut at commas gives "a", "" and "b". With maxPieces 1, "a,b,c" gives "a" and "b,c": the
// limit counts cuts, so the uncut rest comes as one more piece.
void String::Split(Array<String>& out, const char* text, const char* delimiters, s32 maxPieces)
{
    if (!text || !*text)
        return;
    const CharSet set(delimiters);
    const char* start = text;
    const char* p = text;
    s32 cuts = 0;
    for (; *p; ++p)
    {
        if (maxPieces > 0 && cuts >= maxPieces)
            break;
        if (!set.Has(*p))
            continue;
        String piece;
        piece.SetText(start, u32(p - start));
        out.Add(std::move(piece));
        start = p + 1;
        ++cuts;
    }
    if (*start)
    {
        String piece;
        piece.SetText(start, u32(std::strlen(start)));
        out.Add(std::move(piece));
    }
}

void String::FromWide(const WString& wide, String& out)
{
    if (wide.Count() <= 1)
    {
        out = String();
        return;
    }
    const u32 length = wide.Length();
    // Four bytes per UTF-16 unit is more than UTF-8 can need, plus one for the terminator. Texts
    // of up to 127 units fit the stack buffer; 128 units already take a block.
    const size_t room = size_t(length) * 4 + 1;
    char stackBuffer[513];
    char* buffer = room - 1 < 512 ? stackBuffer : static_cast<char*>(Memory::Alloc(room, MemoryTag::TitleMisc));
    // A failed conversion becomes an empty text, for which Assign allocates nothing.
    if (Utf16ToUtf8(wide.Data(), length, buffer, u32(room)) < 0)
        buffer[0] = 0;
    String text;
    text.Assign(buffer);
    if (buffer != stackBuffer)
        Memory::Free(buffer);
    out = std::move(text);
}

void SplitCommandLine(Array<String>& out, const char* text)
{
    const char* p = text;
    while (p && *p)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* start;
        const char* end;
        // A quote counts only at the start of a word: run "a b" c gives three words, while a quote
        // inside a word is kept as a character. An empty pair of quotes gives an empty word.
        if (*p == '"')
        {
            start = p + 1;
            end = std::strchr(start, '"');
        }
        else
        {
            start = p;
            end = std::strchr(start, ' ');
        }
        // An unclosed quote or the last word runs to the end of the text; the check for zero below
        // then stops before stepping past the terminator.
        if (!end)
            end = start + std::strlen(start);
        String word;
        word.SetText(start, u32(end - start));
        out.Add(std::move(word));
        if (!*end)
            break;
        p = end + 1;
    }
}

// Unlike Equals, this treats a String without storage and one holding "" as the same key, in line
// with the hash, which reads both through CStr().
bool IsEqual<String>::operator()(const String& a, const String& b) const
{
    return a.Length() == b.Length() && std::memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

// The plain text must not be null here, unlike in EqualsText.
bool IsEqual<String>::operator()(const String& a, const char* b) const
{
    return std::strcmp(a.CStr(), b) == 0;
}
