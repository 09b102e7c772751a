/*
 * Reads typed values from a text in memory by moving one cursor over it. A typical reader skips
 * blanks and comments, converts the characters at the cursor, then has CheckSeparator consume the
 * separator of the enclosing level. ExpectDelimiter keeps track of those levels: an opening
 * bracket pushes a new separator and closer, and a closing one restores the outer pair. Problems
 * are reported and reading goes on, so loops over entries pass a position mark through Stalled to
 * stop when nothing is consumed.
 */
#include "reflection/TextInputDataStream.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "core/StringUtils.h"
#include "core/WString.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace
{
// Quoted characters gather in a stack block of this size and reach the token buffer a block at a
// time.
constexpr u32 kQuotedTextChunk = 256;
// Includes the closing zero, so a copied number has at most 255 characters.
constexpr u32 kNumberRoom = 256;

// One flag per byte value. Lookups cast to u8 first, because a plain char may be negative and
// would index before the table.
struct CharClasses
{
    bool blank[256] = {};
    bool terminator[256] = {};
    // Blanks and the first characters of comments: what SkipBlanks may have to step over.
    bool skippable[256] = {};
    constexpr CharClasses()
    {
        for (const char c : {'\t', '\n', '\v', '\f', '\r', ' '})
            blank[u8(c)] = terminator[u8(c)] = skippable[u8(c)] = true;
        // '#' and '/' are not terminators: a comment is recognised where blanks are skipped, not
        // inside a word, so an unquoted a/b stays one token.
        skippable[u8('#')] = skippable[u8('/')] = true;
        for (const char c : {',', ';', '<', '=', '>', '[', ']', '{', '}'})
            terminator[u8(c)] = true;
        terminator[0] = true;
    }
};
constexpr CharClasses kClass;

bool IsBlank(char c)
{
    return kClass.blank[u8(c)];
}

bool IsTerminator(char c)
{
    return kClass.terminator[u8(c)];
}

// Reads a number of the decimal form (an optional '-', digits with an optional '.', an optional
// exponent) with std::from_chars, which reads that form as strtod does and rounds the same.
// False for every other start (a '+', a hex prefix, infinities and NaNs with their payloads)
// and for overflow and underflow to zero: those are the C parser's.
bool ReadPlainDouble(const char* text, u32 length, double& out, const char*& stop)
{
    // The text must end in a zero: for "-" alone, digits points at that zero, and the next test
    // rejects it.
    const char* digits = length > 0 && text[0] == '-' ? text + 1 : text;
    if (!((*digits >= '0' && *digits <= '9') || *digits == '.'))
        return false;
    // from_chars would read "0x10" as 0 and stop at the 'x', while strtod reads 16.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return false;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, text + length, value);
    if (result.ec != std::errc())
        return false;
    out = value;
    stop = result.ptr;
    return true;
}
} // namespace

// Most values follow their separator directly, so the common case costs one table look-up.
inline void TextInputDataStream::SkipBlanks()
{
    if (m_pos < m_end && kClass.skippable[u8(*m_pos)])
        SkipBlanksAndComments();
}

// Separators are never blanks or comment starts, so what comes right after the value decides
// at once in the common cases: the separator itself, the closer of a list or vector after its
// last value, and the "=" or "{" after a key.
inline void TextInputDataStream::CheckSeparator()
{
    if (m_pos < m_end)
    {
        const char c = *m_pos;
        // A separator of 0 means top level, where a zero byte in the text must not pass for a
        // separator.
        if (c == m_separator && m_separator != 0)
        {
            ++m_pos;
            return;
        }
        // The character stays for the code that expects it. '}' is not accepted here, so the last
        // value of a block needs its ';' too.
        if (m_separator == ',' ? c == ']' || c == '>' : m_separator == ';' && (c == '=' || c == '{'))
            return;
    }
    CheckSeparatorAfterBlanks();
}

// The text is not copied and must outlive the stream. A length of zero or less means the text is
// measured with strlen, so it must then end in a zero.
TextInputDataStream::TextInputDataStream(const char* text, int length)
    : m_tokenBuffer(m_tokenRoom, sizeof m_tokenRoom, MemoryTag::String), m_start(text), m_pos(text),
      m_end(text + (length > 0 ? length : 0)),
      m_separators(m_separatorRoom, sizeof m_separatorRoom, MemoryTag::RsrcSystem),
      m_closers(m_closerRoom, sizeof m_closerRoom, MemoryTag::RsrcSystem)
{
    if (m_end == m_start && text != nullptr)
        m_end = text + std::strlen(text);
    m_endsWithTerminator = m_end > m_start && IsTerminator(m_end[-1]);
    InitCommon();
}

TextInputDataStream::~TextInputDataStream() = default;

// Returns to top level, where separator and closer are 0, and clears the error count.
// m_reportCount and the last message stay as they are, also after Reset.
void TextInputDataStream::InitCommon()
{
    m_separators.Resize(0);
    m_closers.Resize(0);
    m_separator = 0;
    m_closer = 0;
    m_errorCount = 0;
}

void TextInputDataStream::Reset()
{
    InitCommon();
    m_pos = m_start;
    m_line = 1;
}

// Counted reports are errors, of which the first is logged and the rest just add to the count.
// Uncounted reports are logged whenever they occur.
void TextInputDataStream::Report(bool counted, const char* format, ...)
{
    if (counted)
    {
        const bool first = m_errorCount == 0;
        if (m_errorCount < 255)
            ++m_errorCount;
        // Returning here keeps a later error from overwriting the message and context of the
        // first.
        if (!first)
            return;
    }
    ++m_reportCount;
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_lastMessage, sizeof m_lastMessage, format, args);
    va_end(args);

    // Shows up to 32 characters on both sides of the cursor, clipped to the text: at position 10
    // of 15 that is 10 before and 5 after. The lengths are passed to the format because the text
    // need not end in a zero.
    const char* before = m_pos - m_start > 32 ? m_pos - 32 : m_start;
    const int after = m_end - m_pos > 32 ? 32 : int(m_end - m_pos);
    std::snprintf(m_lastContext, sizeof m_lastContext, "%.*s *** %.*s", int(m_pos - before), before, after, m_pos);
    Log::Get().Printf(kLogStream, kLogWarning, "%s (line %d): %s", m_lastMessage, m_line, m_lastContext);
}

void TextInputDataStream::ReportError(const String& message)
{
    Report(true, "%s", message.CStr());
}

// Returns true at the end of the text. Many callers ignore the result and go on, so their own
// steps still have to test against m_end.
bool TextInputDataStream::ReportEndOfFile()
{
    if (m_pos < m_end)
        return false;
    Report(true, "Unexpected end of file");
    return true;
}

void TextInputDataStream::SkipBlanksAndComments()
{
    for (;;)
    {
        while (m_pos < m_end && IsBlank(*m_pos))
        {
            if (*m_pos == '\n')
                ++m_line;
            ++m_pos;
        }
        if (m_pos >= m_end)
            return;
        const char c = *m_pos;
        const bool twoLeft = m_end - m_pos >= 2;
        // Stops at the newline rather than after it, so that the blank loop above counts the line.
        if (c == '#' || (twoLeft && c == '/' && m_pos[1] == '/'))
        {
            while (m_pos < m_end && *m_pos != '\n')
                ++m_pos;
            continue;
        }
        if (twoLeft && c == '/' && m_pos[1] == '*')
        {
            // The search for "*/" starts at the opening "*", so "/*/" closes itself.
            const char* p = m_pos + 1;
            for (;;)
            {
                // An unclosed comment runs to the end of the text; its newlines are still counted.
                if (p + 1 >= m_end)
                {
                    for (; m_pos < m_end; ++m_pos)
                        m_line += *m_pos == '\n';
                    break;
                }
                if (p[0] == '*' && p[1] == '/')
                {
                    for (; m_pos < p + 2; ++m_pos)
                        m_line += *m_pos == '\n';
                    break;
                }
                ++p;
            }
            continue;
        }
        return;
    }
}

char TextInputDataStream::NextAfterBlanks()
{
    ReportEndOfFile();
    SkipBlanks();
    return Peek();
}

bool TextInputDataStream::AtEnd()
{
    SkipBlanks();
    return m_pos >= m_end;
}

// The current pair lives in the two members and the stacks hold the outer ones. In an array inside
// a top-level block, m_separator is ',' and m_separators holds 0 and ';'.
void TextInputDataStream::Push(char separator, char closer)
{
    m_separators.Add(m_separator);
    m_closers.Add(m_closer);
    m_separator = separator;
    m_closer = closer;
}

void TextInputDataStream::Pop()
{
    const u32 depth = m_separators.Count();
    // A closing bracket with no open level falls back to top level instead of indexing an empty
    // stack.
    if (depth == 0)
    {
        m_separator = 0;
        m_closer = 0;
        return;
    }
    m_separator = m_separators[depth - 1];
    m_closer = m_closers[depth - 1];
    m_separators.Resize(depth - 1);
    m_closers.Resize(depth - 1);
}

// Returns false for an omitted value. Its separator is consumed, but a closer is left for the code
// that ends the level. In "[1,,3]" the second call finds the second ',', steps over it and returns
// false, so the next value read is 3. At top level ';' takes the part of the separator.
bool TextInputDataStream::ValueStart()
{
    if (m_pos >= m_end)
        return false;
    SkipBlanks();
    const char c = Peek();
    if (m_separator != 0 ? c == m_separator : c == ';')
    {
        if (m_pos < m_end)
            ++m_pos;
        return false;
    }
    if (m_closer != 0 && c == m_closer)
        return false;
    return true;
}

// The slow path of CheckSeparator, and the place where a missing separator is handled. Top level
// needs none, and a blank one is already covered by skipping blanks.
void TextInputDataStream::CheckSeparatorAfterBlanks()
{
    if (m_separator == 0 || IsBlank(m_separator))
        return;
    if (ReportEndOfFile())
        return;
    SkipBlanks();
    const char c = Peek();
    if (c == m_separator && m_pos < m_end)
    {
        ++m_pos;
        return;
    }
    if (m_separator == ',' && (c == ']' || c == '>'))
        return;
    if (m_separator == ';' && (c == '=' || c == '{'))
        return;
    // Resumes after the next separator. In a block, "5 x; 7;" reports the 'x' once 5 is read and
    // continues at 7. This is an uncounted report; it becomes a counted error when no separator is
    // left, and the cursor then stays.
    const char* found = m_pos;
    while (found < m_end && *found != m_separator)
        ++found;
    if (found < m_end)
    {
        Report(false, "Expected delimeter '%c', got '%c'", m_separator, c);
        for (; m_pos <= found; ++m_pos)
            m_line += *m_pos == '\n';
        return;
    }
    Report(true, "Expected delimeter '%c', got '%c'", m_separator, c);
}

// Returns false when the value is omitted, true otherwise, even for an empty token. An unquoted
// token points into the source text and a quoted one into m_tokenBuffer, so the latter lasts until
// the next quoted token is read. Callers must go by the length, as neither is closed with a zero
// here.
bool TextInputDataStream::ReadToken(Token& token)
{
    token = Token();
    if (!ValueStart())
        return false;
    if (Peek() != '"')
    {
        const char* begin = m_pos;
        while (m_pos < m_end && !IsTerminator(*m_pos))
            ++m_pos;
        token.text = begin;
        token.length = u32(m_pos - begin);
        CheckSeparator();
        return true;
    }

    // Kept for the error message, since an unclosed string is noticed far from where it began.
    const int startLine = m_line;
    ++m_pos;
    m_tokenBuffer.Resize(0);
    char chunk[kQuotedTextChunk];
    u32 used = 0;
    bool closed = false;
    while (m_pos < m_end && *m_pos != 0)
    {
        char c = *m_pos++;
        if (c == '"')
        {
            closed = true;
            break;
        }
        // A backslash before a character other than n, r or t yields that character itself, which
        // is how a quote or a backslash gets into the text. A backslash at the end leaves the
        // string unclosed.
        if (c == '\\')
        {
            if (m_pos >= m_end || *m_pos == 0)
                break;
            c = *m_pos++;
            if (c == 'n')
            {
                c = '\n';
                ++m_line;
            }
            else if (c == 'r')
            {
                c = '\r';
            }
            else if (c == 't')
            {
                c = '\t';
            }
            else if (c == '\n')
            {
                ++m_line;
            }
        }
        else if (c == '\n')
        {
            ++m_line;
        }
        chunk[used++] = c;
        // Flushing as soon as the block is full keeps the next write within it.
        if (used == kQuotedTextChunk)
        {
            m_tokenBuffer.AppendRange(chunk, used);
            used = 0;
        }
    }
    if (used > 0)
        m_tokenBuffer.AppendRange(chunk, used);
    if (!closed)
        Report(true, "End of file while reading quoted string (start line %i)", startLine);
    token.text = m_tokenBuffer.Data();
    token.length = m_tokenBuffer.Count();
    // An unclosed string has already been reported, and a separator check would add a second
    // error.
    if (closed)
        CheckSeparator();
    return true;
}

// Moves past one value without converting it, nested brackets included. A closing bracket at the
// cursor means there is no value, and it is left in place.
void TextInputDataStream::SkipValue()
{
    if (ReportEndOfFile())
        return;
    SkipBlanks();
    const char first = Peek();
    if (first == ']' || first == '>' || first == '}')
        return;
    if (m_separator == 0 && first != '[' && first != '<' && first != '{')
    {
        Token dropped;
        ReadToken(dropped);
        return;
    }

    // Within a level the count starts at 1 and the separator ends it. For "<1,2>, 3" in a list,
    // '<' raises it to 2, the inner ',' is ignored, '>' lowers it to 1 and the following ',' to 0,
    // leaving the cursor before 3. At top level it starts at 0, and the matching closer ends the
    // value.
    int depth = m_separator != 0 ? 1 : 0;
    char awaited = m_separator;
    char opener = 0;
    while (m_pos < m_end)
    {
        const char c = *m_pos;
        // A '/' that starts no comment leaves the cursor where it was and is handled below as an
        // ordinary character.
        if (IsBlank(c) || c == '#' || c == '/')
        {
            const char* before = m_pos;
            SkipBlanks();
            if (m_pos != before)
                continue;
        }
        if (c == '"')
        {
            // Brackets and separators inside quotes must not count. A backslash takes the next
            // character with it, so an escaped quote does not end the string.
            for (++m_pos; m_pos < m_end && *m_pos != '"'; ++m_pos)
            {
                if (*m_pos == '\\' && m_pos + 1 < m_end)
                    ++m_pos;
                m_line += *m_pos == '\n';
            }
            if (m_pos < m_end)
                ++m_pos;
            continue;
        }
        ++m_pos;
        if (opener == 0 && (c == '<' || c == '[' || c == '{'))
        {
            opener = c;
            awaited = c == '<' ? '>' : (c == '[' ? ']' : '}');
            ++depth;
            continue;
        }
        // Once a bracket is open, just its own kind is counted; other kinds inside it are passed
        // over.
        if (opener != 0 && c == opener)
        {
            ++depth;
            continue;
        }
        if (c == awaited && awaited != 0)
        {
            --depth;
            if (depth == 0)
                return;
            // Back outside the value's brackets, so the separator is awaited again. At top level a
            // depth of 1 is still inside the outer bracket, and the closer stays awaited.
            if (depth == 1 && m_separator != 0)
            {
                awaited = m_separator;
                opener = 0;
            }
        }
    }
    Report(true, "Unexpected end of file");
}

// When this returns true, an omitted value's separator has been consumed. When it returns false,
// the cursor stands on the value, ready for the real reader.
bool TextInputDataStream::ReadNull()
{
    return !ValueStart();
}

// An omitted value and an empty quoted one both leave the target empty.
void TextInputDataStream::ReadString(String& out)
{
    Token token;
    if (!ReadToken(token) || token.length == 0)
    {
        out.Free();
        return;
    }
    // Tokens hold no zero byte, so the text is copied whole; a token inside the target's own
    // text takes the copying path that survives the target's storage moving.
    const char* own = out.CStr();
    if (token.text >= own && token.text <= own + out.Length())
        out.Assign(token.text, s32(token.length));
    else
        out.SetText(token.text, token.length);
}

void TextInputDataStream::ReadName(Name& out)
{
    Token token;
    if (ReadToken(token) && token.length > 0)
        out = Name::Intern(token.text, token.length, m_nameMode);
    else
        out = Name();
}

void TextInputDataStream::ReadWString(WString& out)
{
    // Cleared first because the text is appended; a failed conversion is cleared again so that no
    // partial text remains.
    out.Free();
    Token token;
    if (ReadToken(token) && token.length > 0 && !out.AppendUtf8(token.text, s32(token.length)))
        out.Free();
}

// The caller owns the block, which comes from Memory::AllocAligned. Null stands for an omitted
// value, an empty one and a failed allocation alike.
void TextInputDataStream::ReadTextAlloc(char*& out)
{
    out = nullptr;
    Token token;
    if (!ReadToken(token) || token.length == 0)
        return;
    char* copy = static_cast<char*>(Memory::AllocAligned(token.length + 1, 16, MemoryTag::TitleMisc));
    if (copy == nullptr)
        return;
    std::memcpy(copy, token.text, token.length);
    copy[token.length] = 0;
    out = copy;
}

void TextInputDataStream::ReadText(char* buffer, u32 size)
{
    Token token;
    // Read before the size test, so the cursor passes the value even when the buffer has no room.
    const bool any = ReadToken(token);
    if (size == 0)
        return;
    u32 n = any ? token.length : 0;
    // Cuts the text to leave room for the zero: "hello" into 4 bytes gives "hel".
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        std::memcpy(buffer, token.text, n);
    buffer[n] = 0;
}

// In a block, the separator check after the key leaves '=' in place, and ExpectDelimiter then
// consumes it. For "speed = 5;" the cursor ends up after the '='.
void TextInputDataStream::ReadKey(char*& out)
{
    ReadTextAlloc(out);
    ReportEndOfFile();
    SkipBlanks();
    ExpectDelimiter(kDelimEquals, false);
}

void TextInputDataStream::ReadKey(String& out)
{
    ReadString(out);
    ReportEndOfFile();
    SkipBlanks();
    ExpectDelimiter(kDelimEquals, false);
}

void TextInputDataStream::ReadKey(Name& out)
{
    ReadName(out);
    ReportEndOfFile();
    SkipBlanks();
    ExpectDelimiter(kDelimEquals, false);
}

// Without an '@' it consumes nothing but blanks and comments, so the caller can still read the
// value another way. An '@' with no name after it returns true with an empty name.
bool TextInputDataStream::ReadReference(Name& out)
{
    ReportEndOfFile();
    SkipBlanks();
    if (Peek() != '@')
    {
        out = Name();
        return false;
    }
    ++m_pos;
    ReadName(out);
    return true;
}

bool TextInputDataStream::ReadReference(String& out)
{
    ReportEndOfFile();
    SkipBlanks();
    if (Peek() != '@')
    {
        out.Free();
        return false;
    }
    ++m_pos;
    ReadString(out);
    return true;
}

// Takes the raw word up to a terminator. Unlike ReadName it gives quotes no meaning and leaves a
// following separator unread.
void TextInputDataStream::ReadIdentifier(Name& out)
{
    ReportEndOfFile();
    SkipBlanks();
    const char* begin = m_pos;
    while (m_pos < m_end && !IsTerminator(*m_pos))
        ++m_pos;
    if (m_pos == begin)
        out = Name();
    else
        out = Name::Intern(begin, u32(m_pos - begin), m_nameMode);
}

void TextInputDataStream::ReadIdentifier(String& out)
{
    ReportEndOfFile();
    SkipBlanks();
    const char* begin = m_pos;
    while (m_pos < m_end && !IsTerminator(*m_pos))
        ++m_pos;
    if (m_pos == begin)
        out.Free();
    else
        out.Assign(begin, s32(m_pos - begin));
}

// Gives the C parsers the closing zero they need, which the source text may lack. The cursor does
// not move; callers advance it by the length actually parsed. The size must be at least 1.
u32 TextInputDataStream::CopyNumber(char* buffer, u32 size) const
{
    u32 n = 0;
    for (const char* p = m_pos; p < m_end && n + 1 < size && !IsTerminator(*p); ++p)
        buffer[n++] = *p;
    buffer[n] = 0;
    return n;
}

s32 TextInputDataStream::ReadInt32Value()
{
    ReportEndOfFile();
    SkipBlanks();
    // Plain decimal numbers of up to nine digits (the common case) are converted in place; a
    // leading zero, a sign other than '-', a prefix or a longer number takes the general path,
    // which reads base 0 and saturates.
    {
        const char* p = m_pos;
        const bool negative = p < m_end && *p == '-';
        if (negative)
            ++p;
        const char* digits = p;
        s32 value = 0;
        // Nine digits reach at most 999999999, which fits in an s32, so the sum cannot overflow.
        while (p < m_end && p - digits < 9 && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        // "0" is plain but "010" is not: base 0 reads it as octal, giving 8. "12.5" fails too, as
        // '.' is no terminator; the general path reads 12 and leaves ".5" to the separator check.
        const bool plain = p > digits && (*digits != '0' || p - digits == 1) && (p == m_end || IsTerminator(*p));
        if (plain)
        {
            m_pos = p;
            CheckSeparator();
            return negative ? -value : value;
        }
    }
    char text[kNumberRoom];
    CopyNumber(text, sizeof text);
    char* stop = text;
    const long long wide = std::strtoll(text, &stop, 0);
    // The value saturates at the 32-bit limits, as a 32-bit conversion would.
    const s32 value = wide > INT32_MAX ? INT32_MAX : (wide < INT32_MIN ? INT32_MIN : s32(wide));
    if (stop == text)
        Report(false, "Invalid integer value");
    // Nothing is consumed when no digits were found, so the separator check that follows skips the
    // bad text if a separator lies ahead.
    m_pos += stop - text;
    CheckSeparator();
    return value;
}

u32 TextInputDataStream::ReadUInt32Value()
{
    ReportEndOfFile();
    SkipBlanks();
    char text[kNumberRoom];
    CopyNumber(text, sizeof text);
    char* stop = text;
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    const unsigned long long raw = std::strtoull(text, &stop, 0);
    // A negative text converts by wrapping, as an unsigned conversion does; a magnitude
    // beyond 32 bits saturates.
    const char* digits = text;
    while (IsBlank(*digits))
        ++digits;
    const bool negative = *digits == '-';
    // Undoes the wrap to get the size of a negative number. "-1" arrives as the largest 64-bit
    // value, gives magnitude 1 and ends as 4294967295.
    const unsigned long long magnitude = negative ? 0 - raw : raw;
    u32 value = 0;
    // The errno test is needed as well: a negative number too large for 64 bits also arrives as
    // the largest value and would pass for magnitude 1.
    if (errno == ERANGE || magnitude > UINT32_MAX)
        value = UINT32_MAX;
    else
        value = negative ? u32(0 - u32(magnitude)) : u32(magnitude);
    if (stop == text)
        Report(false, "Invalid integer value");
    m_pos += stop - text;
    CheckSeparator();
    return value;
}

void TextInputDataStream::ReadInt32(s32& out)
{
    out = ReadInt32Value();
}

void TextInputDataStream::ReadUInt32(u32& out)
{
    out = ReadUInt32Value();
}

// Shared by the two 64-bit readers, which pass the C parser that matches their type.
template <class T, class Parse>
void TextInputDataStream::ReadWideInteger(T& out, Parse parse)
{
    ReportEndOfFile();
    SkipBlanks();
    char text[kNumberRoom];
    const u32 length = CopyNumber(text, sizeof text);
    const char* stop = text;
    // A decimal number that starts with a non-zero digit (after a '-' for signed values) and
    // fits reads the same through std::from_chars; a prefix, an octal form, a sign the C
    // parser treats its own way and an overflow (which saturates) take the C parser.
    const char* digits = std::is_signed_v<T> && text[0] == '-' ? text + 1 : text;
    bool converted = false;
    if (*digits >= '1' && *digits <= '9')
    {
        const std::from_chars_result result = std::from_chars(text, text + length, out);
        converted = result.ec == std::errc();
        stop = result.ptr;
    }
    // After an overflow from_chars has moved stop but not set out, so the C parser has to set
    // both.
    if (!converted)
    {
        char* end = text;
        out = parse(text, &end, 0);
        stop = end;
    }
    if (stop == text)
        Report(false, "Invalid integer value");
    m_pos += stop - text;
    CheckSeparator();
}

void TextInputDataStream::ReadInt64(s64& out)
{
    ReadWideInteger(out, &std::strtoll);
}

void TextInputDataStream::ReadUInt64(u64& out)
{
    ReadWideInteger(out, &std::strtoull);
}

// The narrow readers take a full 32-bit value first, so the cursor and separator are dealt with
// before narrowing: 70000 reaches NarrowInto unchanged.
void TextInputDataStream::ReadInt16(s16& out)
{
    NarrowInto(ReadInt32Value(), out, "Precision lost in int16 conversion");
}

void TextInputDataStream::ReadInt8(s8& out)
{
    NarrowInto(ReadInt32Value(), out, "Precision lost in int8 conversion");
}

void TextInputDataStream::ReadUInt16(u16& out)
{
    NarrowInto(ReadUInt32Value(), out, "Precision lost in uint16 conversion");
}

void TextInputDataStream::ReadUInt8(u8& out)
{
    NarrowInto(ReadUInt32Value(), out, "Precision lost in uint8 conversion");
}

void TextInputDataStream::ReadFloat(float& out)
{
    ReportEndOfFile();
    SkipBlanks();
    // The parser never reads past a word terminator, so when the text ends with one the number
    // is parsed in place. A number as long as the room of a copy is parsed again from the copy,
    // which cuts it where the copy does.
    char room[kNumberRoom];
    const char* text = m_pos;
    const char* stop = text;
    const bool inPlace = m_endsWithTerminator && m_pos < m_end && !IsBlank(*m_pos);
    if (inPlace)
        out = ParseFloat(text, &stop);
    // A copy holds at most 255 characters, so an in-place number that long is read again to give
    // the same result on both paths.
    if (!inPlace || u32(stop - text) >= kNumberRoom - 1)
    {
        CopyNumber(room, sizeof room);
        text = room;
        out = ParseFloat(text, &stop);
    }
    // A number beyond the float range is as bad as no number: written back, it would not read the same.
    if (stop == text || !std::isfinite(out))
    {
        out = 0.0f;
        Report(false, "Invalid float value");
    }
    // Advances past a number that was out of range, but not at all when there was none.
    m_pos += stop - text;
    // Accepts a trailing 'f', as in "1.5f", which would otherwise fail the separator check.
    if (Peek() == 'f' && m_pos < m_end)
        ++m_pos;
    CheckSeparator();
}

void TextInputDataStream::ReadDouble(double& out)
{
    ReportEndOfFile();
    SkipBlanks();
    char text[kNumberRoom];
    const u32 length = CopyNumber(text, sizeof text);
    const char* stop = text;
    // On false, out and stop are untouched and strtod sets both. Unlike ReadFloat, an infinite
    // result is kept without a report.
    if (!ReadPlainDouble(text, length, out, stop))
    {
        char* end = text;
        out = std::strtod(text, &end);
        stop = end;
    }
    if (stop == text)
        Report(false, "Invalid float value");
    m_pos += stop - text;
    if (Peek() == 'f' && m_pos < m_end)
        ++m_pos;
    CheckSeparator();
}

// Takes one character as it stands, with no quotes or escapes.
void TextInputDataStream::ReadChar(char& out)
{
    ReportEndOfFile();
    SkipBlanks();
    out = Peek();
    if (m_pos < m_end)
        ++m_pos;
    CheckSeparator();
}

void TextInputDataStream::ReadBool(bool& out)
{
    ReportEndOfFile();
    SkipBlanks();
    const u32 left = u32(m_end - m_pos);
    const char c = Peek();
    if (c == '0' || c == '1')
    {
        out = c == '1';
        ++m_pos;
        CheckSeparator();
        return;
    }
    // The length is tested first so that memcmp stays inside the text. The whole words come before
    // the single letters, or "true" would be read as 't' with "rue" left over.
    if (left >= 4 && (std::memcmp(m_pos, "true", 4) == 0 || std::memcmp(m_pos, "True", 4) == 0))
    {
        out = true;
        m_pos += 4;
        CheckSeparator();
        return;
    }
    if (left >= 5 && (std::memcmp(m_pos, "false", 5) == 0 || std::memcmp(m_pos, "False", 5) == 0))
    {
        out = false;
        m_pos += 5;
        CheckSeparator();
        return;
    }
    char single = 0;
    ReadChar(single);
    out = single == '1' || single == 't' || single == 'T';
    // strchr also finds the closing zero of its string, so a zero character has to be rejected
    // separately.
    if (std::strchr("01tTfF", single) == nullptr || single == 0)
        Report(false, "Invalid boolean, expected 0/1, t/f, T/F, true/false or True/False.");
}

// On a mismatch the character is left in place and no level changes. The quiet flag silences the
// mismatch report, but not the one for the end of the text.
bool TextInputDataStream::ExpectDelimiter(int index, bool quiet)
{
    ReportEndOfFile();
    SkipBlanks();
    const char wanted = DataStream::kDelimiters[index];
    const char c = Peek();
    if (c != wanted || m_pos >= m_end)
    {
        if (!quiet)
            Report(true, "Expected token '%c', got '%c'", wanted, c);
        return false;
    }
    ++m_pos;
    switch (index)
    {
    case kDelimBlockBegin:
        Push(';', '}');
        break;
    case kDelimArrayBegin:
        Push(',', ']');
        break;
    case kDelimVectorBegin:
        Push(',', '>');
        break;
    case kDelimBlockEnd:
    case kDelimArrayEnd:
    case kDelimVectorEnd:
        // The pop comes first because what follows a closing bracket belongs to the outer level:
        // after the ']' of "[1,2];" in a block, the separator to consume is ';' and not ','.
        Pop();
        CheckSeparator();
        break;
    default:
        break;
    }
    return true;
}

// Ends a loop whose body consumed nothing since the last round, which would otherwise repeat
// forever on the same character. The mark must start at a value other than the first entry's
// position, such as -1.
bool TextInputDataStream::Stalled(int& mark)
{
    const int position = GetPosition();
    SkipBlanks();
    if (m_pos >= m_end)
    {
        // Reported just when no error is counted yet, as an earlier one may be what stopped the
        // loop.
        if (!HasErrors())
            Report(true, "Unexpected end of file");
        return true;
    }
    if (position == mark)
    {
        if (!HasErrors())
            Report(true, "Unexpected token");
        return true;
    }
    mark = GetPosition();
    return false;
}

// Consumes the ']' and closes the level itself, so no EndArray must follow a normal end. When it
// stops because of a stall, the level stays open.
bool TextInputDataStream::NextListEntry(int& mark)
{
    ReportEndOfFile();
    SkipBlanks();
    if (m_pos < m_end && *m_pos == ']')
    {
        ++m_pos;
        Pop();
        CheckSeparator();
        return false;
    }
    return !Stalled(mark);
}

// Leaves the '}' in place, unlike NextListEntry, so the caller still has to call EndBlock.
bool TextInputDataStream::NextBlockEntry(int& mark)
{
    return NextAfterBlanks() != '}' && !Stalled(mark);
}

// The text is not copied: a quoted key lies in m_tokenBuffer and must be used before the next
// quoted token is read. An omitted key gives an empty text, not a null pointer.
void TextInputDataStream::ReadKeyText(const char*& text, u32& length)
{
    Token token;
    ReadToken(token);
    text = token.length != 0 ? token.text : "";
    length = token.length;
    ExpectDelimiter(kDelimEquals, false);
}

// Passes over the word ReadIdentifier would read and leaves the terminator after it.
void TextInputDataStream::SkipIdentifier()
{
    ReportEndOfFile();
    SkipBlanks();
    while (m_pos < m_end && !IsTerminator(*m_pos))
        ++m_pos;
}

// If the '<' is missing, the error is counted but no level is pushed, and the caller learns of it
// through the error state alone.
void TextInputDataStream::BeginVector()
{
    ExpectDelimiter(kDelimVectorBegin, false);
}

void TextInputDataStream::EndVector()
{
    ExpectDelimiter(kDelimVectorEnd, false);
}

void TextInputDataStream::BeginArray()
{
    ExpectDelimiter(kDelimArrayBegin, false);
}

void TextInputDataStream::EndArray()
{
    ExpectDelimiter(kDelimArrayEnd, false);
}

void TextInputDataStream::EndBlock()
{
    ExpectDelimiter(kDelimBlockEnd, false);
}

// These tests look at the next character without consuming it, though they do move past blanks and
// comments and count an error at the end of the text.
bool TextInputDataStream::IsArrayBegin()
{
    return NextAfterBlanks() == '[';
}

bool TextInputDataStream::IsArrayEnd()
{
    return NextAfterBlanks() == ']';
}

bool TextInputDataStream::IsBlockBegin()
{
    return NextAfterBlanks() == '{';
}

bool TextInputDataStream::IsBlockEnd()
{
    return NextAfterBlanks() == '}';
}

void TextInputDataStream::BeginBlock(Name& name)
{
    // The name is optional, so a missing '{' is no error yet. For "Door {" the quiet attempt fails
    // at 'D', the name is read, and the second attempt takes the '{' and opens the level.
    if (ExpectDelimiter(kDelimBlockBegin, true))
    {
        name = Name();
        return;
    }
    ReadName(name);
    ExpectDelimiter(kDelimBlockBegin, false);
}
