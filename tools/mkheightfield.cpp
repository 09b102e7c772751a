// mkheightfield: writes a height-field file from text.
//
//   mkheightfield samples.txt out.hf
//
// The text lists the samples or gives the formula that makes them (HeightfieldText). The file
// holds the side, then the samples, all little-endian.

#include "physics/Heightfield.h"
#include "tools/HeightfieldText.h"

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
    std::ifstream input(argv[1]);
    std::stringstream text;
    text << input.rdbuf();
    u32 side = 0;
    std::vector<u16> samples;
    std::string error;
    if (!input || !HeightfieldText::Read(text.str(), side, samples, error))
    {
        std::fprintf(stderr, "mkheightfield: %s: %s\n", argv[1], input ? error.c_str() : "cannot read");
        return 1;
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
