#include "reflection/TextOutputDataStream.h"

#include "core/Memory.h"
#include "core/Name.h"
#include "core/WString.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// A bare text of this length or more is quoted.
constexpr size_t kLongText = 256;
// The longest number either format writes is 24 characters ("-1.234567890123456e-308").
constexpr u32 kNumberTextRoom = 32;

// What a character asks of a text value: kQuoted for the blank, the delimiters the reader stops
// at and every blank it skips (tab, line feed, vertical tab, form feed, carriage return), so that
// no bare text can lose characters on the way back; kEscaped besides for those written with a
// backslash.
constexpr u8 kQuoted = 1;
constexpr u8 kEscaped = 2;
struct TextClassTable
{
    u8 of[256] = {};
    constexpr TextClassTable()
    {
        for (const char c : {' ', ',', ';', '<', '=', '>', '@', '[', ']', '{', '}', '\v', '\f'})
            of[u8(c)] = kQuoted;
        for (const char c : {'"', '\\', '\t', '\n', '\r'})
            of[u8(c)] = kQuoted | kEscaped;
    }
};
constexpr TextClassTable kTextClass;

// A bare text that starts like a comment would be skipped by the reader.
bool StartsLikeComment(const char* text)
{
    return text[0] == '#' || (text[0] == '/' && (text[1] == '/' || text[1] == '*'));
}

// The text with its escapes written at `out`; returns the end.
char* WriteEscaped(char* out, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if ((kTextClass.of[u8(c)] & kEscaped) == 0)
        {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        switch (c)
        {
        case '\t':
            *out++ = 't';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        default: // the quote and the backslash stand for themselves
            *out++ = c;
            break;
        }
    }
    return out;
}
} // namespace

TextOutputDataStream::TextOutputDataStream()
    : m_separators(m_separatorRoom, sizeof m_separatorRoom, MemoryTag::RsrcSystem), m_output(MemoryTag::RsrcSystem),
      m_finished(MemoryTag::RsrcSystem)
{
    Reset();
}

TextOutputDataStream::~TextOutputDataStream() = default;

OutputDataStream* TextOutputDataStream::CreateTextOutputStream()
{
    void* block = Memory::AllocAligned(sizeof(TextOutputDataStream), 16, MemoryTag::RsrcSystem);
    if (block == nullptr)
        return nullptr;
    TextOutputDataStream* stream = new (block) TextOutputDataStream();
    return stream;
}

void TextOutputDataStream::Reset()
{
    m_depth = 0;
    m_cursor = m_output.Data();
    GrowRoom(4096);
    m_nesting = 0;
    m_separator = 0;
}

const String& TextOutputDataStream::Finish()
{
    const u32 length = Length();
    if (length == 0)
        m_finished.Free();
    else
        m_finished.Assign(m_output.Data(), s32(length));
    return m_finished;
}

void TextOutputDataStream::GrowRoom(size_t n)
{
    const u32 length = Length();
    const size_t needed = size_t(length) + n;
    if (needed > m_output.Count())
    {
        if (needed > Array<char>::kMaxCount)
            ArrayStorage::CountOverflow();
        const size_t doubled = size_t(m_output.Count()) * 2;
        const size_t room = needed > doubled ? needed : doubled;
        m_output.Resize(u32(room > Array<char>::kMaxCount ? Array<char>::kMaxCount : room));
    }
    m_cursor = m_output.Data() + length;
    m_limit = m_output.Data() + m_output.Count();
}

void TextOutputDataStream::Append(const char* text, u32 length)
{
    char* out = Room(length);
    std::memcpy(out, text, length);
    m_cursor = out + length;
}

void TextOutputDataStream::AppendChar(char c)
{
    char* out = Room(1);
    *out = c;
    m_cursor = out + 1;
}

char* TextOutputDataStream::Indent(char* out) const
{
    if (!m_pretty || m_separator != ';')
        return out;
    *out++ = '\n';
    const int tabs = m_depth < 0 ? 0 : (m_depth > int(kMaxIndent) ? int(kMaxIndent) : m_depth);
    std::memset(out, '\t', size_t(tabs));
    return out + tabs;
}

char* TextOutputDataStream::Layout(char* out) const
{
    if (m_separator != 0)
        *out++ = m_separator;
    return Indent(out);
}

void TextOutputDataStream::EndValue()
{
    m_cursor = Layout(Room(kLayoutRoom));
}

void TextOutputDataStream::Trim()
{
    char* const text = m_output.Data();
    if (m_cursor == text)
        return;
    if (!m_pretty)
    {
        --m_cursor;
        return;
    }
    for (char* p = m_cursor; p-- != text;)
    {
        if (*p == m_separator)
        {
            m_cursor = p;
            return;
        }
    }
}

void TextOutputDataStream::PushSeparator(char separator)
{
    if (m_nesting < m_separators.Count())
        m_separators[m_nesting] = m_separator;
    else
        m_separators.Add(m_separator);
    ++m_nesting;
    m_separator = separator;
}

void TextOutputDataStream::PopSeparator()
{
    // The bottom of the stack is the top level; an unpaired closer never goes below it.
    if (m_nesting == 0)
    {
        m_separator = 0;
        return;
    }
    m_separator = m_separators[--m_nesting];
}

void TextOutputDataStream::WriteWString(const WString& value)
{
    String utf8(MemoryTag::RsrcSystem);
    String::FromWide(value, utf8);
    WriteString(utf8);
}

void TextOutputDataStream::WriteString(const String& value)
{
    WriteText(value.CStr());
}

void TextOutputDataStream::WriteName(const Name& value)
{
    if (value.IsEmpty())
        WriteNull();
    else
        WriteText(value.Text());
}

void TextOutputDataStream::WriteText(const char* text)
{
    if (text == nullptr)
    {
        WriteNull();
        return;
    }
    m_cursor = Layout(PutText(text));
}

void TextOutputDataStream::WriteKey(const Name& key)
{
    // At the top level the key goes the general way, which trims its last character.
    if (m_separator == 0)
    {
        OutputDataStream::WriteKey(key);
        return;
    }
    // Inside a structure the separator after the key would only be trimmed again.
    char* out = PutText(key.IsEmpty() ? "" : key.Text());
    *out = '=';
    m_cursor = out + 1;
}

char* TextOutputDataStream::PutText(const char* text)
{
    // Most texts are short bare words: they are copied as they are classified, into room for the
    // longest bare text, and the cursor stays where it was if they turn out to need quotes.
    char* out = Room(kLongText + kLayoutRoom);
    u8 needs = 0;
    size_t length = 0;
    for (; length < kLongText; ++length)
    {
        const char c = text[length];
        if (c == 0)
            break;
        out[length] = c;
        needs |= kTextClass.of[u8(c)];
    }
    if (needs == 0 && length < kLongText && !StartsLikeComment(text))
        return out + length;
    return PutQuoted(text);
}

char* TextOutputDataStream::PutQuoted(const char* text)
{
    u8 needs = 0;
    const char* end = text;
    for (; *end != 0; ++end)
        needs |= kTextClass.of[u8(*end)];
    const size_t length = size_t(end - text);
    char* out = Room(2 * length + 2 + kLayoutRoom);
    *out++ = '"';
    if ((needs & kEscaped) != 0)
        out = WriteEscaped(out, text, length);
    else
    {
        std::memcpy(out, text, length);
        out += length;
    }
    *out++ = '"';
    return out;
}

// Doubles as "%.16g" and floats as "%.8g" print them; std::to_chars with the general format and
// a precision writes exactly printf's text, without going through the format machinery.
void TextOutputDataStream::WriteDouble(double value)
{
    char* out = Room(kNumberTextRoom + kLayoutRoom);
    out = std::to_chars(out, out + kNumberTextRoom, value, std::chars_format::general, 16).ptr;
    m_cursor = Layout(out);
}

void TextOutputDataStream::WriteFloat(float value)
{
    char* out = Room(kNumberTextRoom + kLayoutRoom);
    out = std::to_chars(out, out + kNumberTextRoom, double(value), std::chars_format::general, 8).ptr;
    m_cursor = Layout(out);
}

void TextOutputDataStream::WriteUInt64(u64 value)
{
    char* out = Room(kNumberTextRoom + kLayoutRoom);
    out = std::to_chars(out, out + kNumberTextRoom, value).ptr;
    m_cursor = Layout(out);
}

void TextOutputDataStream::WriteUInt32(u32 value)
{
    WriteUInt64(value);
}

void TextOutputDataStream::WriteUInt16(u16 value)
{
    WriteUInt64(value);
}

void TextOutputDataStream::WriteInt64(s64 value)
{
    char* out = Room(kNumberTextRoom + kLayoutRoom);
    out = std::to_chars(out, out + kNumberTextRoom, value).ptr;
    m_cursor = Layout(out);
}

void TextOutputDataStream::WriteInt32(s32 value)
{
    WriteInt64(value);
}

void TextOutputDataStream::WriteInt16(s16 value)
{
    WriteInt64(value);
}

void TextOutputDataStream::WriteUInt8(u8 value)
{
    WriteInt64(value);
}

void TextOutputDataStream::WriteInt8(s8 value)
{
    WriteInt64(value);
}

void TextOutputDataStream::WriteChar(char value)
{
    char* out = Room(1 + kLayoutRoom);
    *out = value;
    m_cursor = Layout(out + 1);
}

void TextOutputDataStream::WriteBool(bool value)
{
    WriteChar(value ? '1' : '0');
}

void TextOutputDataStream::WriteRaw(const char* text, int length)
{
    if (text == nullptr)
        return;
    Append(text, length < 0 ? u32(std::strlen(text)) : u32(length));
}

void TextOutputDataStream::WriteNull()
{
    if (m_separator != 0)
        EndValue();
    else
        WriteChar(';');
}

void TextOutputDataStream::WriteReference(const char* name)
{
    AppendChar('@');
    WriteText(name == nullptr ? "" : name);
}

void TextOutputDataStream::BeginBlock(const char* name)
{
    if (name != nullptr)
    {
        WriteText(name);
        if (m_separator != 0)
            Trim();
    }
    OpenBlock();
}

void TextOutputDataStream::EndBlock()
{
    CloseBlock();
}

void TextOutputDataStream::OpenBlock()
{
    ++m_depth;
    PushSeparator(';');
    char* out = Room(1 + kLayoutRoom);
    *out = '{';
    m_cursor = Indent(out + 1);
}

void TextOutputDataStream::CloseBlock()
{
    --m_depth;
    PopSeparator();
    WriteChar('}');
}

void TextOutputDataStream::WriteDelimiter(int index)
{
    // The lists' brackets are tested first, outside the switch: keys and blocks have calls of
    // their own, so brackets are nearly all that come here.
    if (index == kDelimArrayBegin || index == kDelimVectorBegin)
    {
        PushSeparator(',');
        AppendChar(DataStream::kDelimiters[index]);
        return;
    }
    if (index == kDelimArrayEnd || index == kDelimVectorEnd)
    {
        PopSeparator();
        // The comma that ended the last element goes, unless that element was an empty value
        // ("[a,," or "[,"): the reader takes a trailing comma as the end of the list, so
        // dropping it would drop the empty element.
        const u32 length = Length();
        if (length > 0 && m_cursor[-1] == ',')
        {
            const char before = length > 1 ? m_cursor[-2] : 0;
            if (before != ',' && before != '[' && before != '<')
                --m_cursor;
        }
        WriteChar(DataStream::kDelimiters[index]);
        return;
    }
    switch (index)
    {
    case kDelimEquals:
        Trim();
        AppendChar('=');
        return;
    case kDelimBlockBegin:
        OpenBlock();
        return;
    case kDelimBlockEnd:
        CloseBlock();
        return;
    case kDelimSemicolon:
    {
        char* out = Room(1 + kLayoutRoom);
        *out = ';';
        m_cursor = Indent(out + 1);
        return;
    }
    default:
        if (index >= 0 && index < int(sizeof DataStream::kDelimiters) - 1)
            AppendChar(DataStream::kDelimiters[index]);
        return;
    }
}
