// mkanim: builds the animation formats from their text forms.
//   mkanim rig  <rig.txt>  <out>   the " rig" chunk
//   mkanim anim <clip.txt> <out> [<params>]   the "anim" chunk with its compressed block
//   mkanim block <clip.txt> <out> [<params>]  the compressed block alone
//   mkanim ucsa <clip.txt> <out>              the "anim" chunk with the clip uncompressed
//   mkanim path <path.txt> <out>   a camera path: its frame count, then the clip in its stored form
//   mkanim seed-rig|seed-anim|seed-block|seed-path ...  the same behind one byte (0, 1, 2, 3) naming the kind,
//   the input form of the animation readers' fuzz target
// <params> is the text of an AnimCompressionParams block: the encodings and tolerances to use.
// Chunk files hold the header stream's byte count, the header stream and the data block.

#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "anim/data/CameraPath.h"
#include "anim/data/Rig.h"
#include "tools/AnimText.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
std::vector<u8> ToVector(const AnimStreamWriter& w)
{
    return std::vector<u8>(w.Bytes().begin(), w.Bytes().end());
}

bool ReadTextFile(const char* path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: mkanim rig|anim|block|ucsa|path <text> <out> [<params>]\n");
        return 2;
    }
    std::string mode = argv[1];
    const bool seed = mode.rfind("seed-", 0) == 0;
    if (seed)
        mode = mode.substr(5);
    std::string text;
    std::string params;
    for (int i = 2; i < argc; i += 2) // the input text and the parameters
        if (!ReadTextFile(argv[i], i == 2 ? text : params))
        {
            std::fprintf(stderr, "mkanim: cannot read %s\n", argv[i]);
            return 1;
        }
    std::string error;
    AnimEncodeOptions options;
    const bool fixed = mode == "rig" || mode == "path" || mode == "ucsa";
    if (argc == 5 && (fixed || !AnimText::ParseParams(params, options, error)))
    {
        std::fprintf(stderr, "mkanim: %s: %s\n", argv[4],
                     fixed ? "a rig, path or uncompressed clip takes no parameters" : error.c_str());
        return 1;
    }
    std::vector<u8> bytes;
    if (mode == "rig")
    {
        Rig rig;
        if (!AnimText::ParseRig(text, rig, error))
        {
            std::fprintf(stderr, "mkanim: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        AnimStreamWriter header, data;
        rig.Write(header, data);
        bytes = AnimText::PackStreams(ToVector(header), ToVector(data));
    }
    else if (mode == "anim" || mode == "block" || mode == "ucsa")
    {
        AnimText::Clip clip;
        AnimResource res;
        const bool built = AnimText::ParseClip(text, clip, error) &&
                           (mode == "ucsa" ? AnimText::BuildUncompressedResource(clip, res, error)
                                           : AnimText::BuildResource(clip, options, res, error));
        if (!built)
        {
            std::fprintf(stderr, "mkanim: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        AnimStreamWriter header, data;
        res.Write(header, data);
        bytes = mode == "block" ? ToVector(data) : AnimText::PackStreams(ToVector(header), ToVector(data));
    }
    else if (mode == "path")
    {
        AnimText::Clip clip;
        CameraPath path;
        if (!AnimText::ParseClip(text, clip, error) || !AnimText::BuildPath(clip, path, error))
        {
            std::fprintf(stderr, "mkanim: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        AnimStreamWriter header, data;
        path.Write(header, data);
        bytes = AnimText::PackStreams(ToVector(header), ToVector(data));
    }
    else
    {
        std::fprintf(stderr, "mkanim: unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (seed)
        bytes.insert(bytes.begin(), u8(mode == "rig"                      ? 0
                                       : mode == "anim" || mode == "ucsa" ? 1
                                       : mode == "block"                  ? 2
                                                                          : 3));
    if (!WriteFile(argv[3], bytes))
    {
        std::fprintf(stderr, "mkanim: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
