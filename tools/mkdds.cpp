// mkdds: writes a DDS image from its text form (see DdsWriter::Parse).
//
//   mkdds <input.dds.txt> <output.dds>

#include "tools/DdsWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Exits with 2 on a wrong argument count and with 1 when reading, parsing or writing fails.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkdds <input.dds.txt> <output.dds>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mkdds: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    DdsWriter::Image image;
    std::string error;
    // The short-circuit keeps Write from running on a half-parsed image; both calls report through
    // the same error string, printed after the input's path.
    if (!DdsWriter::Parse(text.str(), image, error) || !DdsWriter::Write(argv[2], image, error))
    {
        std::fprintf(stderr, "mkdds: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
