/*
 * Packs a title, a level and a version number into one line of text and takes that line apart
 * again. Write escapes line breaks inside both texts, so the first raw newline ends the header,
 * and Read and Body both split there.
 */
#include "app/SaveHeader.h"

#include "reflection/TextInputDataStream.h"

#include <cstring>
#include <string>

namespace
{
// A quoted text as the text reader takes it back: quote, backslash and line breaks escaped.
void AppendQuoted(std::string& out, const char* text)
{
    out += '"';
    for (const char* p = text; *p != 0; ++p)
    {
        // The text a"b goes out as "a\"b", so an inner quote cannot end the field early.
        if (*p == '"' || *p == '\\')
        {
            out += '\\';
            out += *p;
        }
        else if (*p == '\n')
            out += "\\n";
        else if (*p == '\r')
            out += "\\r";
        else
            out += *p;
    }
    out += '"';
}
} // namespace

String SaveHeader::Write(const char* title, const char* level)
{
    std::string text;
    AppendQuoted(text, title);
    text += ' ';
    AppendQuoted(text, level);
    text += ' ';
    text += std::to_string(kVersion);
    text += '\n';
    return String(text.c_str());
}

bool SaveHeader::Read(const String& text, String& title, String& level)
{
    title = String();
    level = String();
    if (text.IsEmpty())
        return false;
    // The header is the first line; the records after it are the rules' to read.
    const char* start = text.CStr();
    const char* newline = std::strchr(start, '\n');
    // Text without a newline is read whole as the header; a leading newline gives length 0 and is
    // refused.
    const s32 length = newline != nullptr ? s32(newline - start) : s32(text.Length());
    if (length <= 0)
        return false;
    TextInputDataStream stream(start, length);
    String readTitle;
    String readLevel;
    s32 version = 0;
    stream.ReadString(readTitle);
    if (stream.HasErrors() || stream.AtEnd())
        return false;
    stream.ReadString(readLevel);
    if (stream.HasErrors() || stream.AtEnd())
        return false;
    stream.ReadInt32(version);
    // The version must match exactly and end the line.
    if (stream.HasErrors() || version != kVersion || !stream.AtEnd())
        return false;
    // Assigned only after every check, so a failed read leaves both outputs empty.
    title = readTitle;
    level = readLevel;
    return true;
}

String SaveHeader::Body(const String& text)
{
    const char* newline = std::strchr(text.CStr(), '\n');
    return String(newline != nullptr ? newline + 1 : "");
}
