// mktexture: writes a staged texture resource ("X.Txtr") from the text form of its image (see
// DdsWriter::Parse); the pack folder turns it into an entry with the header part as its tail.
//
//   mktexture <input.tex.txt> <output.Txtr>

#include "tools/StoredTextureWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mktexture <input.tex.txt> <output.Txtr>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mktexture: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    DdsWriter::Image image;
    std::string error;
    std::vector<u8> header, body, staged;
    if (!DdsWriter::Parse(text.str(), image, error) || !StoredTextureWriter::Build(image, header, body, error))
    {
        std::fprintf(stderr, "mktexture: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    StoredTextureWriter::Stage(header, body, staged);
    std::ofstream output(argv[2], std::ios::binary);
    output.write(reinterpret_cast<const char*>(staged.data()), std::streamsize(staged.size()));
    if (!output)
    {
        std::fprintf(stderr, "mktexture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
