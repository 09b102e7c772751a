#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

// Builds DDS images: the 128-byte header of a device format and the image data of every face
// (6 for a cube) and level, level 0 first, tightly packed. Tests patch header words to make the
// images a reader must refuse.
class DdsWriter final
{
public:
    struct Image
    {
        u32 format = 21; // a Direct3D 9 format number (A8R8G8B8)
        u32 width = 4;
        u32 height = 4;
        u32 mipCount = 1;
        bool cube = false;
        std::vector<u8> data; // every face and level; empty: filled by a pattern of `seed`
        u32 seed = 1;
    };

    // Bytes of the data an image of this description carries (0 for an unknown format).
    static std::size_t DataBytes(const Image& image);
    // False (with a message) for a format without a DDS form or data of the wrong size.
    static bool Build(const Image& image, std::vector<u8>& out, std::string& error);
    // Header field at a byte offset, little-endian.
    static void PatchWord(std::vector<u8>& bytes, std::size_t offset, u32 value);

    // Text form, one setting a line ('#' comments): "format NAME|NUMBER", "size W H", "mips N",
    // "cube 0|1", "fill HEXBYTES" (one texel's bytes repeated over every level) or "seed N".
    static bool Parse(const std::string& text, Image& image, std::string& error);
    static bool Write(const std::string& path, const Image& image, std::string& error);
};
