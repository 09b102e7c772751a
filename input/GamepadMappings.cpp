/*
 * Feeds game-pad mappings from text files to SDL and creates the user's own mapping file when
 * asked. LoadGamepadMappings reads the files in a fixed order, ReadGamepadMappingFile loads one
 * into memory, and ForEachLine cuts it into lines and hands each candidate to AddMapping. SDL
 * holds the resulting mappings; nothing is stored here.
 */
#include "input/GamepadMappings.h"

#include "core/Array.h"
#include "core/Memory.h"
#include "input/Input.h"
#include "resources/File.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char kUserFileHeader[] =
    "# This file lists gamepad configuration mappings, used by the SDL_GameController API in SDL2.\n"
    "# See the Data/Config/SDLGamepad.config in the game folder for sample configurations.\n"
    "# You can build this manually using the SDL2 testjoystick program to get the GUID for your controller,\n"
    "# or extract it from the config.vdf file in Steam after you configure the controller in Big Picture Mode.\n"
    "# A configuration for a controller here will override the configuration in Data/Config/SDLGamepad.config "
    "and from Steam.\n";

const char kBindKey[] = "\"SDL_GamepadBind\"";
// Counts both quotes of the key but not the terminating zero.
constexpr u32 kBindKeyLength = 17;

bool IsTrimmed(char c, bool quotes)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || (quotes && c == '"');
}

void Trim(const char*& begin, const char*& end, bool quotes)
{
    while (begin < end && IsTrimmed(*begin, quotes))
        ++begin;
    while (end > begin && IsTrimmed(end[-1], quotes))
        --end;
}

// SDL answers 1 for a new mapping, 0 for an updated one and -1 for an error, so an update counts
// as accepted.
bool AddMapping(const char* line, void*)
{
    return SDL_GameControllerAddMapping(line) >= 0;
}
} // namespace

namespace GamepadMappings
{
u32 ForEachLine(const char* data, u32 size, bool platformClient, LineCallback callback, void* context)
{
    u32 accepted = 0;
    Array<char> line(MemoryTag::Container);
    const char* const limit = data + size;
    for (const char* start = data; start < limit;)
    {
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', size_t(limit - start)));
        const char* stop = newline ? newline : limit;
        const char* begin = start;
        const char* end = stop;
        start = newline ? newline + 1 : limit;
        if (platformClient)
        {
            Trim(begin, end, false);
            if (u32(end - begin) >= kBindKeyLength && std::memcmp(begin, kBindKey, kBindKeyLength) == 0)
            {
                // Trimming quotes along with blanks strips the separator and both quotes of the
                // value in one pass: "SDL_GamepadBind" followed by a tab and "abc" leaves abc.
                begin += kBindKeyLength;
                Trim(begin, end, true);
            }
        }
        else
        {
            if (const char* hash = static_cast<const char*>(std::memchr(begin, '#', size_t(end - begin))))
                end = hash;
            Trim(begin, end, false);
        }
        if (begin == end)
            continue;
        line.Resize(0);
        line.AppendRange(begin, u32(end - begin));
        line.Add('\0');
        if (callback(line.Data(), context))
            ++accepted;
    }
    return accepted;
}

const char* GetUserFileHeader()
{
    return kUserFileHeader;
}

u32 GetUserFileHeaderSize()
{
    return u32(sizeof(kUserFileHeader) - 1);
}
} // namespace GamepadMappings

// True when SDL accepted at least one line. A missing file, a failed read and a file without
// mappings all answer false.
bool Input::ReadGamepadMappingFile(u32 location, const char* path, bool platformClient)
{
    if (!File::ExistsAt(location, path))
        return false;
    File* file = File::Open(path, location, File::kRead | File::kShareRead);
    if (!file)
        return false;
    Array<u8> bytes(MemoryTag::Container);
    const bool read = File::ReadAll(bytes, file);
    delete file;
    if (!read)
        return false;
    return GamepadMappings::ForEachLine(reinterpret_cast<const char*>(bytes.Data()), bytes.Count(), platformClient,
                                       AddMapping, nullptr) > 0;
}

// The order sets the priority, because SDL replaces an earlier mapping for the same controller:
// the game's file comes first, then Steam's, and the user's file wins. Results are ignored, since
// a missing file is normal.
void Input::LoadGamepadMappings(bool createUserFile)
{
    ReadGamepadMappingFile(File::kDataRoot, "Data/Config/SDLGamepad.config", false);
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"})
    {
        const char* folder = std::getenv(variable);
        if (!folder)
            continue; // no such folder, so no such file
        char path[File::kMaxPath];
        std::snprintf(path, sizeof(path), "%s\\Steam\\config\\config.vdf", folder);
        ReadGamepadMappingFile(File::kAbsolute, path, true);
    }
    ReadGamepadMappingFile(File::kUserRoot, "SDLGamepad.config", false);
    // The existence test protects the user's edits, as the open below truncates. The new file
    // holds comment lines alone, so reading it later offers nothing to SDL.
    if (!createUserFile || File::ExistsAt(File::kUserRoot, "SDLGamepad.config"))
        return;
    File* file = File::Open("SDLGamepad.config", File::kUserRoot, File::kWrite | File::kCreate | File::kTruncate);
    if (!file)
        return;
    file->Write(GamepadMappings::GetUserFileHeader(), GamepadMappings::GetUserFileHeaderSize());
    delete file;
}
