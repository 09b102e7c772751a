// mkheightfield: writes a height-field file from text.
//
//   mkheightfield samples.txt out.hf
//
// The text holds the side, then side x side samples (0 .. 65535) row after row; '#' starts a
// comment. The file holds the side, then the samples, all little-endian.

#include "physics/Heightfield.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkheightfield samples.txt out.hf\n");
        return 2;
    }
    std::ifstream text(argv[1]);
    std::stringstream words;
    std::string line;
    while (std::getline(text, line))
        words << line.substr(0, line.find('#')) << '\n';
    u32 side = 0;
    if (!text.eof() || !(words >> side) || side == 0 || side > 4096)
    {
        std::fprintf(stderr, "mkheightfield: %s: no side from 1 to 4096\n", argv[1]);
        return 1;
    }
    std::vector<u16> samples(size_t(side) * side);
    for (u16& sample : samples)
    {
        u32 value = 0;
        if (!(words >> value) || value > 65535)
        {
            std::fprintf(stderr, "mkheightfield: %s: needs %u samples from 0 to 65535\n", argv[1], side * side);
            return 1;
        }
        sample = u16(value);
    }
    std::vector<u8> file(Heightfield::FileSize(side));
    Heightfield::Write(samples.data(), side, file.data());
    FILE* out = std::fopen(argv[2], "wb");
    const bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out != nullptr)
        std::fclose(out);
    if (!written)
    {
        std::fprintf(stderr, "mkheightfield: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
