// Builds an archive index from the input and asks it what the file layer asks. The input is
// text, one command per line: "+<path> <offset> <size>" lists a file, "?<path>" finds a file and
// tests the path, "*<folder> <pattern>" lists a folder (the pattern may be left out). Every path
// comes from outside: lengths, separators and case must all be handled safely.

#include "core/String.h"
#include "resources/ArchiveIndex.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The text up to the first blank, and what follows it.
void Split(const std::string& line, std::string& first, std::string& rest)
{
    const size_t blank = line.find(' ');
    first = line.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ArchiveIndex index;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        std::string path;
        std::string rest;
        Split(line.substr(1), path, rest);
        switch (line[0])
        {
        case '+':
        {
            char* next = nullptr;
            const u64 offset = std::strtoull(rest.c_str(), &next, 10);
            const u64 length = std::strtoull(next, nullptr, 10);
            (void)index.AddFile(path.c_str(), offset, length);
            break;
        }
        case '?':
            (void)index.FindFile(path.c_str());
            (void)index.HasPath(path.c_str());
            break;
        case '*':
        {
            Array<String> names;
            (void)index.ListFolder(names, path.c_str(), rest.empty() ? nullptr : rest.c_str());
            names.Free();
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
