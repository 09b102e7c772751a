/*
 * Keeps the process command line as one text and cuts such text back into words. Set and SetText
 * replace the stored text whole, while the two splitters work on the text passed to them, not on
 * the stored one. Both splitters append to the caller's array without clearing it.
 */
#include "app/CommandLine.h"

#include <cstring>

namespace
{
String s_text;

// An empty argument would vanish between two blanks without quotes. A backslash alone needs none,
// since SplitQuoted takes it as an ordinary character outside quotes.
bool NeedsQuotes(const char* argument)
{
    return argument[0] == '\0' || std::strpbrk(argument, " \t\"") != nullptr;
}

// Inside a quoted word a backslash escapes the next double quote or backslash.
bool IsEscape(const char* p)
{
    return p[0] == '\\' && (p[1] == '"' || p[1] == '\\');
}

void AddWord(Array<String>& words, const char* begin, const char* end)
{
    words.Add(String::FromText(MemoryTag::App, begin, s32(end - begin)));
}
} // namespace

namespace CommandLine
{
void Set(int argc, const char* const* argv)
{
    String text(MemoryTag::App);
    for (int i = 0; i < argc; ++i)
    {
        if (i > 0)
            text.Append(" ");
        const bool quote = NeedsQuotes(argv[i]);
        if (!quote)
        {
            text.Append(argv[i]);
            continue;
        }
        text.Append("\"");
        for (const char* p = argv[i]; *p; ++p)
        {
            if (*p == '"' || *p == '\\')
                text.Append("\\");
            text.Append(p, 1);
        }
        text.Append("\"");
    }
    s_text = text;
}

void SetText(const char* text)
{
    s_text = String(text ? text : "");
}

// The pointer belongs to s_text: do not hold it across a later Set or SetText.
const char* Get()
{
    return s_text.CStr();
}

void SplitAtBlanks(const char* text, Array<String>& words)
{
    char buffer[1024];
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    // strncpy writes no terminator when the text fills the buffer.
    buffer[sizeof(buffer) - 1] = '\0';
    const char* p = buffer;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        const char* begin = p;
        while (*p && *p != ' ')
            ++p;
        if (p > begin)
            AddWord(words, begin, p);
    }
}

void SplitQuoted(const char* text, Array<String>& words)
{
    const char* p = text;
    while (*p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        if (*p == '"')
        {
            String word(MemoryTag::App);
            const char* begin = ++p;
            while (*p && *p != '"')
            {
                if (IsEscape(p))
                {
                    // Saves the run before the backslash; the next run begins at the escaped
                    // character, which the step below passes over so that a quote there does not
                    // end the word: "a\"b" gives a"b.
                    word.Append(begin, s32(p - begin));
                    begin = ++p; // keep the escaped character, drop the backslash
                }
                ++p;
            }
            word.Append(begin, s32(p - begin));
            words.Add(word);
            if (*p == '"')
                ++p;
            continue;
        }
        const char* begin = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        AddWord(words, begin, p);
    }
}
} // namespace CommandLine
