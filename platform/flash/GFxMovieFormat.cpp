/*
 * Turns the text of a movie file into the fields of GFxMovieData, line by line. Parse cuts out
 * each line and hands it to a MovieLine, whose cursor moves forward as words and numbers are taken
 * from it. Movie-wide settings go into plain fields, while display directives become items kept in
 * file order. Frame numbers are compared with the frame count only after the last line, because
 * the count may stand below the labels and commands that depend on it.
 */
#include "platform/flash/GFxMovieFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kMaxStageSide = 16384;
constexpr int kMaxFrames = 100000;
// Keeps every vertex index of a shape or gouraud fill within 16 bits: with 65536 vertices the
// highest index is 65535.
constexpr int kMaxCount = 65536;
constexpr size_t kMaxDirectives = 100000;

// One line split into words; the rest of the line after a given word stays available.
struct MovieLine
{
    const char* begin;
    // One past the last character. The text has no terminator at the end of a line, so each scan
    // must stop here.
    const char* end;
    const char* cursor;

    // Carriage returns count as blanks, so lines ending in CR LF parse like plain ones. An empty
    // word with a false result means the line is used up.
    bool NextWord(GString& word)
    {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == '\r'))
            ++cursor;
        const char* start = cursor;
        while (cursor < end && *cursor != ' ' && *cursor != '\t' && *cursor != '\r')
            ++cursor;
        word.assign(start, size_t(cursor - start));
        return !word.empty();
    }
    // Trims both ends but keeps the spacing inside, so "  a  b " gives "a  b". The result may be
    // empty, and the line is used up afterwards.
    void Rest(GString& out)
    {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == '\r'))
            ++cursor;
        const char* last = end;
        while (last > cursor && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r'))
            --last;
        out.assign(cursor, size_t(last - cursor));
        cursor = end;
    }
    bool NextInt(int low, int high, int& value)
    {
        GString word;
        if (!NextWord(word))
            return false;
        char* stop = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so a stale value would
        // refuse a good number.
        errno = 0;
        const long parsed = std::strtol(word.c_str(), &stop, 10);
        // The whole word must be a number ("12x" is refused), and the range is checked on the long
        // before it is narrowed. The caller's value is left alone on failure.
        if (errno != 0 || *stop != 0 || parsed < low || parsed > high)
            return false;
        value = int(parsed);
        return true;
    }
    bool NextHex(uint32_t& value)
    {
        GString word;
        // Eight hex digits are exactly 32 bits, so a longer word could not fit the result.
        if (!NextWord(word) || word.size() > 8)
            return false;
        char* stop = nullptr;
        const unsigned long parsed = std::strtoul(word.c_str(), &stop, 16);
        if (*stop != 0)
            return false;
        value = uint32_t(parsed);
        return true;
    }
    // Takes a word to find out, so it has to be the last check made on a line.
    bool AtEnd()
    {
        GString word;
        return !NextWord(word);
    }
    bool OptionalCached(bool& cached)
    {
        GString word;
        // The word is optional: with none left the line is good and the flag keeps its default of
        // false.
        if (!NextWord(word))
            return true;
        cached = word == "cached";
        return cached && AtEnd();
    }
};
} // namespace

// Fills the object in place and appends to its arrays, so it expects a freshly constructed one.
// After a failure the fields hold whatever was read before the bad line.
bool GFxMovieData::Parse(const char* text, size_t length, GString& error)
{
    const char* at = text;
    const char* const stop = text + length;
    int lineNumber = 0;
    size_t directives = 0;
    bool framesSet = false;
    while (at < stop)
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(stop - at)));
        if (lineEnd == nullptr)
            lineEnd = stop;
        MovieLine line{at, lineEnd, at};
        // A last line without a newline ends at the end of the text, which also ends the loop.
        at = lineEnd < stop ? lineEnd + 1 : stop;
        ++lineNumber;
        GString word;
        if (!line.NextWord(word) || word[0] == '#' || word == "\r")
            continue;
        // Blank and comment lines are not counted. The 100000th directive is still accepted and
        // the next one is refused.
        if (++directives > kMaxDirectives)
        {
            error = "too many directives";
            return false;
        }
        bool ok = true;
        if (word == "stage")
            ok = line.NextInt(1, kMaxStageSide, width) && line.NextInt(1, kMaxStageSide, height) && line.AtEnd();
        else if (word == "rate")
        {
            int fps = 0;
            ok = line.NextInt(1, 240, fps) && line.AtEnd();
            rate = float(fps);
        }
        else if (word == "frames")
        {
            // May appear once, like background and scissor; a second one is a bad directive. A
            // repeated stage or rate replaces the earlier one.
            ok = !framesSet && line.NextInt(1, kMaxFrames, frames) && line.AtEnd();
            framesSet = true;
        }
        else if (word == "background")
        {
            ok = !hasBackground && line.NextHex(background) && line.AtEnd();
            hasBackground = true;
        }
        else if (word == "scissor")
        {
            ok = !hasScissor && line.NextInt(0, kMaxStageSide, scissor[0]) && line.NextInt(0, kMaxStageSide, scissor[1]) &&
                 line.NextInt(0, kMaxStageSide, scissor[2]) && line.NextInt(0, kMaxStageSide, scissor[3]) &&
                 line.AtEnd();
            hasScissor = true;
        }
        else if (word == "label")
        {
            Label label;
            // Only the general limit applies here, since the movie's own frame count may not have
            // been read yet.
            ok = line.NextWord(label.name) && line.NextInt(0, kMaxFrames - 1, label.frame) && line.AtEnd();
            if (ok)
                labels.push_back(label);
        }
        else if (word == "key")
        {
            Command key;
            ok = line.NextInt(0, 65535, key.frame) && line.NextWord(key.name);
            if (ok)
            {
                line.Rest(key.arguments);
                keys.push_back(key);
            }
        }
        else if (word == "command")
        {
            Command command;
            ok = line.NextInt(0, kMaxFrames - 1, command.frame) && line.NextWord(command.name);
            if (ok)
            {
                line.Rest(command.arguments);
                commands.push_back(command);
            }
        }
        else
        {
            Item item;
            if (word == "text")
            {
                item.kind = Item_Text;
                ok = line.NextWord(item.name);
                line.Rest(item.text);
            }
            else if (word == "shape")
            {
                item.kind = Item_Shape;
                ok = line.NextInt(3, kMaxCount, item.a) && line.NextInt(3, kMaxCount, item.b) &&
                     line.NextHex(item.color) && line.OptionalCached(item.cached);
            }
            else if (word == "gouraud")
            {
                item.kind = Item_Gouraud;
                ok = line.NextInt(0, 4, item.type) && line.NextInt(1, 4, item.format) && item.format != 2 &&
                     line.NextInt(3, kMaxCount, item.a) && line.NextInt(3, kMaxCount, item.b) &&
                     line.NextInt(0, 2, item.textures) && line.AtEnd();
            }
            else if (word == "lines")
            {
                item.kind = Item_Lines;
                // One below the general limit because N lines need N + 1 vertices: 65535 lines use
                // 65536.
                ok = line.NextInt(1, kMaxCount - 1, item.a) && line.NextHex(item.color) && line.AtEnd();
            }
            else if (word == "bitmaps")
            {
                item.kind = Item_Bitmaps;
                ok = line.NextInt(1, kMaxCount, item.a) && line.OptionalCached(item.cached);
            }
            else if (word == "blend")
            {
                item.kind = Item_Blend;
                ok = line.NextInt(0, 14, item.a) && line.AtEnd();
            }
            else if (word == "endblend" || word == "mask" || word == "endmask" || word == "maskoff")
            {
                item.kind = word == "endblend"  ? Item_EndBlend
                            : word == "mask"    ? Item_Mask
                            : word == "endmask" ? Item_EndMask
                                                : Item_MaskOff;
                ok = line.AtEnd();
            }
            else if (word == "dyntexture")
            {
                item.kind = Item_DynTexture;
                ok = line.NextInt(1, 2048, item.a) && line.NextInt(1, 2048, item.b) && line.AtEnd();
            }
            else if (word == "image")
            {
                item.kind = Item_Image;
                ok = line.NextWord(item.name) && line.AtEnd();
                // Taken before the push, so the first image gets index 0. GFxLoader::CreateMovie
                // fills its image list in the same order.
                item.a = int(images.size());
                if (ok)
                    images.push_back(item.name);
            }
            else if (word == "import")
            {
                GString movie;
                ok = line.NextWord(movie) && line.AtEnd();
                if (ok)
                    imports.push_back(movie);
                // An import draws nothing, so it skips the push into the display items below.
                if (ok)
                    continue;
            }
            else
            {
                ok = false;
            }
            if (ok)
                items.push_back(item);
        }
        if (!ok)
        {
            char message[64];
            // Counts every line of the text, blank and comment lines included, so the number
            // matches a text editor.
            std::snprintf(message, sizeof(message), "bad directive on line %d", lineNumber);
            error = message;
            return false;
        }
    }
    // The stage directive accepts no side below 1, so a zero here means that there was none.
    if (width == 0 || height == 0)
    {
        error = "no stage size";
        return false;
    }
    // Frames run from 0 to frames - 1. Without a frames directive the count is 1, so a label on
    // frame 1 is refused. Keys get no such check because their frame field holds a key code.
    for (const Label& label : labels)
        if (label.frame >= frames)
        {
            error = "label beyond the last frame";
            return false;
        }
    for (const Command& command : commands)
        if (command.frame >= frames)
        {
            error = "command beyond the last frame";
            return false;
        }
    return true;
}
