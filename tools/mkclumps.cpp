// mkclumps: writes a clump list from its text form.
//
//   mkclumps <input.txt> <output.Clumps>
//
// The text holds one clump per "clump <name>" line, followed by its resources, one
// "<resource name>:<Type>" per line. Blank lines and lines beginning with '#' are ignored.

#include "tools/ClumpListWriter.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    const size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkclumps <input.txt> <output.Clumps>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mkclumps: cannot read %s\n", argv[1]);
        return 1;
    }
    ClumpListWriter list;
    std::string clump;
    std::vector<u32> members;
    auto finish = [&]()
    {
        if (!clump.empty())
            list.AddClump(clump, members);
        members.clear();
    };
    std::string line;
    for (u32 number = 1; std::getline(input, line); ++number)
    {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("clump ", 0) == 0)
        {
            finish();
            clump = Trim(line.substr(6));
            continue;
        }
        const size_t colon = line.rfind(':');
        if (clump.empty() || colon == std::string::npos || colon == 0 || colon + 1 == line.size())
        {
            std::fprintf(stderr, "mkclumps: %s:%u: expected \"clump <name>\" or \"<name>:<Type>\"\n", argv[1], number);
            return 1;
        }
        members.push_back(list.AddResource(line.substr(0, colon), line.substr(colon + 1)));
    }
    finish();
    std::string error;
    if (!list.Write(argv[2], error))
    {
        std::fprintf(stderr, "mkclumps: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
