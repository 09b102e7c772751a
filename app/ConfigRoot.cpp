/*
 * Finds the LWCONFIG file, reads the two paths it can give and turns a configured path into a root
 * folder. FindFile makes up to three upward searches, from the working folder, the program's path
 * and a project folder worked out from that path, and the first hit wins. The other functions keep
 * no state and work only on the text or file passed in. Output buffers must hold kMaxPath
 * characters.
 */
#include "app/ConfigRoot.h"

#include "core/Array.h"
#include "resources/File.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kFileName = "LWCONFIG";

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

char* LastSeparator(char* text)
{
    char* found = nullptr;
    for (char* p = text; *p; ++p)
        if (IsSeparator(*p))
            found = p;
    return found;
}

// Tries base/LWCONFIG, then one folder higher each time, until no separator is left.
bool SearchUpward(const char* base, char* out)
{
    // The copy is cut at its last separator each round, which ends the loop; what follows that
    // separator is ignored. "/a/b/game" tries "/a/b/LWCONFIG", "/a/LWCONFIG", then "/LWCONFIG".
    char text[ConfigRoot::kMaxPath];
    std::snprintf(text, sizeof(text), "%s", base);
    while (char* separator = LastSeparator(text))
    {
        const size_t head = size_t(separator - text) + 1;
        // Strictly less leaves room for the terminator; a folder too long for the buffer is passed
        // over and the search goes on above it.
        if (head + std::strlen(kFileName) < sizeof(text))
        {
            char candidate[ConfigRoot::kMaxPath];
            std::memcpy(candidate, text, head);
            std::strcpy(candidate + head, kFileName);
            if (File::Exists(candidate))
            {
                std::snprintf(out, ConfigRoot::kMaxPath, "%s", candidate);
                return true;
            }
        }
        *separator = '\0';
    }
    return false;
}

// The third base: the program's path with its "/Common/" part replaced; false when it has none.
bool ProjectBase(const char* programPath, const char* projectVariable, char* out)
{
    char text[ConfigRoot::kMaxPath];
    std::snprintf(text, sizeof(text), "%s", programPath);
    for (char* p = text; *p; ++p)
        if (*p == '\\')
            *p = '/';
    char* common = std::strstr(text, "/Common/");
    if (!common)
        return false;
    // "/x/Common/bin/game" gives "/x/Tessera/". A non-empty projectVariable is used instead, but
    // only once the program's path has shown its "/Common/" part.
    int length = 0;
    if (projectVariable && *projectVariable)
        length = std::snprintf(out, ConfigRoot::kMaxPath, "%s/", projectVariable);
    else
    {
        *common = '\0';
        length = std::snprintf(out, ConfigRoot::kMaxPath, "%s/Tessera/", text);
    }
    return length > 0 && length < int(ConfigRoot::kMaxPath); // a cut path would name another folder
}

// The value after a line's key: leading white space skipped, up to the next white space.
String ValueAfter(const char* line, size_t keyLength, const char* end)
{
    const char* p = line + keyLength;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* begin = p;
    // Stopping at any white space also drops the line end that fgets keeps. The cast is needed
    // because isspace is undefined for negative char values.
    while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return String::FromText(MemoryTag::App, begin, s32(p - begin));
}
} // namespace

namespace ConfigRoot
{
bool FindFile(const char* workingFolder, const char* programPath, const char* projectVariable, char* out)
{
    char base[kMaxPath];
    // The added slash makes the search try the working folder itself first; without it the search
    // would begin one folder higher.
    std::snprintf(base, sizeof(base), "%s/", workingFolder);
    if (SearchUpward(base, out))
        return true;
    if (programPath && *programPath)
    {
        if (SearchUpward(programPath, out))
            return true;
        if (ProjectBase(programPath, projectVariable, base) && SearchUpward(base, out))
            return true;
    }
    // On failure out still names a path, LWCONFIG in the working folder, and only the result tells
    // that no search found it.
    std::snprintf(out, kMaxPath, "%s/%s", workingFolder, kFileName);
    return false;
}

// A file that does not open, or that lacks a key, leaves the matching string as the caller set it;
// when a key is repeated, its last line wins.
void ReadPaths(const char* file, String& readPath, String& writePath)
{
    std::FILE* stream = std::fopen(file, "rb");
    if (!stream)
        return;
    char line[1024];
    while (std::fgets(line, sizeof(line), stream))
    {
        const char* end = line + std::strlen(line);
        if (std::strncmp(line, "read_path_pc", 12) == 0)
            readPath = ValueAfter(line, 12, end);
        else if (std::strncmp(line, "write_path_pc", 13) == 0)
            writePath = ValueAfter(line, 13, end);
    }
    std::fclose(stream);
}

String FolderOf(const char* path)
{
    const char* separator = nullptr;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p))
            separator = p;
    if (!separator)
        return String(".");
    return String::FromText(MemoryTag::App, path, s32(separator - path));
}

String MakeRoot(const char* configured, const char* configRoot)
{
    if (!configured || !*configured)
        return String(configRoot);
    if (File::IsAbsolutePath(configured) || (configured[0] == '/' && configured[1] == '/'))
        return String(configured);
    return String::FromFormat("%s%c%s", configRoot, '/', configured);
}
} // namespace ConfigRoot
