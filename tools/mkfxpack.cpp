// mkfxpack: writes a compiled effect pack from its text form.
//
//   mkfxpack <input.fx.txt> <output.fxo>
//
// One declaration a line; blank lines and lines beginning with '#' are ignored:
//   sampler NAME [addressU=N addressV=N addressW=N border=N mag=N min=N mip=N aniso=N srgb=N]
//   variable NAME bool|float|texture|int REGISTERS [SAMPLERSTATE]
//   vshader LABEL [c:VARIABLE:REGISTER ...] [s:VARIABLE:REGISTER:SAMPLERSTATE ...]   ("-" for none)
//   pshader LABEL ...
//   pass NAME VERTEXSHADER PIXELSHADER [wN=VALUE ...]   (render-state word N of the pass)
//   technique NAME FIRSTPASS [SWITCHVARIABLE ...]       (owns 2^switches passes from FIRSTPASS)

#include "tools/FxPackWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkfxpack <input.fx.txt> <output.fxo>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input)
    {
        std::fprintf(stderr, "mkfxpack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    FxPackWriter::Pack pack;
    std::string error;
    if (!FxPackWriter::Parse(text.str(), pack, error) || !FxPackWriter::Write(argv[2], pack, error))
    {
        std::fprintf(stderr, "mkfxpack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
