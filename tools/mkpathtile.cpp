// Writes a path tile file from its text description (see tools/PathTileText.h).
// Usage: mkpathtile IN.txt OUT

#include "tools/PathTileText.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkpathtile IN.txt OUT\n");
        // Wrong use exits with 2, any later failure with 1.
        return 2;
    }
    std::ifstream text(argv[1], std::ios::binary);
    if (!text)
    {
        std::fprintf(stderr, "mkpathtile: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream all;
    all << text.rdbuf();
    Array<u8> bytes;
    std::string error;
    if (!PathTileText::Write(all.str(), bytes, error))
    {
        std::fprintf(stderr, "mkpathtile: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The output is opened only after the whole text has been converted, so a faulty description
    // leaves an existing file as it was.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.Data()), std::streamsize(bytes.Count()));
    // A failed open shows up here too, since writing to a stream that never opened sets its fail
    // state.
    if (!out)
    {
        std::fprintf(stderr, "mkpathtile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
