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
constexpr int kMaxIndent = 14;
constexpr u32 kQuoteChunk = 256;

// Characters that force a text value into quotes: the blank, the delimiters the reader stops
// at, the quote and backslash, and every blank the reader skips (tab, line feed, vertical tab,
// form feed, carriage return), so that no bare text can lose characters on the way back.
struct QuoteTable
{
    bool needs[256] = {};
    constexpr QuoteTable()
    {
        for (const char c :
             {' ', ',', ';', '<', '=', '>', '@', '[', ']', '{', '}', '"', '\\', '\t', '\n', '\v', '\f', '\r'})
            needs[u8(c)] = true;
    }
};
constexpr QuoteTable kQuote;

// A bare text that starts like a comment would be skipped by the reader.
bool StartsLikeComment(const char* text)
{
    return text[0] == '#' || (text[0] == '/' && (text[1] == '/' || text[1] == '*'));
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
    m_output.Resize(0);
    m_output.Reserve(4096);
    m_separators.Resize(0);
    m_separator = 0;
}

const String& TextOutputDataStream::Finish()
{
    if (m_output.Count() == 0)
        m_finished.Free();
    else
        m_finished.Assign(m_output.Data(), s32(m_output.Count()));
    return m_finished;
}

void TextOutputDataStream::Append(const char* text, u32 length)
{
    m_output.AppendRange(text, length);
}

void TextOutputDataStream::AppendChar(char c)
{
    m_output.Add(c);
}

void TextOutputDataStream::Indent()
{
    if (!m_pretty || m_separator != ';')
        return;
    char layout[1 + kMaxIndent];
    layout[0] = '\n';
    const int tabs = m_depth < 0 ? 0 : (m_depth > kMaxIndent ? kMaxIndent : m_depth);
    std::memset(layout + 1, '\t', size_t(tabs));
    Append(layout, u32(1 + tabs));
}

void TextOutputDataStream::EndValue()
{
    if (m_separator != 0)
        AppendChar(m_separator);
    Indent();
}

void TextOutputDataStream::WriteNumber(const char* text, u32 length)
{
    Append(text, length);
    EndValue();
}

void TextOutputDataStream::Trim()
{
    const u32 length = m_output.Count();
    if (length == 0)
        return;
    if (!m_pretty)
    {
        m_output.Resize(length - 1);
        return;
    }
    const char* text = m_output.Data();
    for (u32 i = length; i-- > 0;)
    {
        if (text[i] == m_separator)
        {
            m_output.Resize(i);
            return;
        }
    }
}

void TextOutputDataStream::PushSeparator(char separator)
{
    m_separators.Add(m_separator);
    m_separator = separator;
}

void TextOutputDataStream::PopSeparator()
{
    // The bottom of the stack is the top level; an unpaired closer never goes below it.
    const u32 depth = m_separators.Count();
    if (depth == 0)
    {
        m_separator = 0;
        return;
    }
    m_separator = m_separators[depth - 1];
    m_separators.Resize(depth - 1);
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
    char buffer[kQuoteChunk + 2];
    u32 used = 0;
    buffer[used++] = '"';
    bool quote = StartsLikeComment(text);
    bool flushed = false;
    for (const char* p = text; *p != 0; ++p)
    {
        const char c = *p;
        quote |= kQuote.needs[u8(c)];
        if (used >= kQuoteChunk)
        {
            Append(buffer, used);
            used = 0;
            flushed = true;
        }
        switch (c)
        {
        case '\t':
            buffer[used++] = '\\';
            buffer[used++] = 't';
            break;
        case '\n':
            buffer[used++] = '\\';
            buffer[used++] = 'n';
            break;
        case '\r':
            buffer[used++] = '\\';
            buffer[used++] = 'r';
            break;
        case '"':
        case '\\':
            buffer[used++] = '\\';
            buffer[used++] = c;
            break;
        default:
            buffer[used++] = c;
            break;
        }
    }
    if (!quote && !flushed)
    {
        Append(buffer + 1, used - 1);
    }
    else
    {
        Append(buffer, used);
        AppendChar('"');
    }
    EndValue();
}

// Doubles as "%.16g" and floats as "%.8g" print them; std::to_chars with the general format and
// a precision writes exactly printf's text, without going through the format machinery.
void TextOutputDataStream::WriteDouble(double value)
{
    char text[128];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    WriteNumber(text, u32(r.ptr - text));
}

void TextOutputDataStream::WriteFloat(float value)
{
    char text[128];
    const auto r = std::to_chars(text, text + sizeof text, double(value), std::chars_format::general, 8);
    WriteNumber(text, u32(r.ptr - text));
}

void TextOutputDataStream::WriteUInt64(u64 value)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    WriteNumber(text, u32(r.ptr - text));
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
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    WriteNumber(text, u32(r.ptr - text));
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
    AppendChar(value);
    EndValue();
}

void TextOutputDataStream::WriteBool(bool value)
{
    AppendChar(value ? '1' : '0');
    EndValue();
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
    WriteDelimiter(kDelimBlockBegin);
}

void TextOutputDataStream::EndBlock()
{
    WriteDelimiter(kDelimBlockEnd);
}

void TextOutputDataStream::WriteDelimiter(int index)
{
    switch (index)
    {
    case kDelimEquals:
        Trim();
        AppendChar('=');
        return;
    case kDelimBlockBegin:
        ++m_depth;
        PushSeparator(';');
        AppendChar('{');
        Indent();
        return;
    case kDelimBlockEnd:
        --m_depth;
        PopSeparator();
        AppendChar('}');
        EndValue();
        return;
    case kDelimArrayBegin:
    case kDelimVectorBegin:
        PushSeparator(',');
        AppendChar(DataStream::kDelimiters[index]);
        return;
    case kDelimArrayEnd:
    case kDelimVectorEnd:
    {
        PopSeparator();
        // The comma that ended the last element goes, unless that element was an empty value
        // ("[a,," or "[,"): the reader takes a trailing comma as the end of the list, so
        // dropping it would drop the empty element.
        const u32 length = m_output.Count();
        if (length > 0 && m_output[length - 1] == ',')
        {
            const char before = length > 1 ? m_output[length - 2] : 0;
            if (before != ',' && before != '[' && before != '<')
                m_output.Resize(length - 1);
        }
        AppendChar(DataStream::kDelimiters[index]);
        EndValue();
        return;
    }
    case kDelimSemicolon:
        AppendChar(';');
        Indent();
        return;
    default:
        if (index >= 0 && index < int(sizeof DataStream::kDelimiters) - 1)
            AppendChar(DataStream::kDelimiters[index]);
        return;
    }
}
