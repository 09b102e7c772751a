/*
 * Builds DDS files from a small image description or its text form. Parse fills the description,
 * Build puts the header and the texel data into a byte buffer, and Write stores that buffer in a
 * file. DataBytes is the common measure: Build checks supplied data against it and sizes its
 * generated pattern by it, and Parse uses it to spread a fill.
 */
#include "tools/DdsWriter.h"

#include "platform/gfx/D3DX.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
struct NamedFormat
{
    const char* name;
    u32 format;
};

const NamedFormat kNamedFormats[] = {
    {"A8R8G8B8", D3D9::D3DFMT_A8R8G8B8}, {"X8R8G8B8", D3D9::D3DFMT_X8R8G8B8}, {"A4R4G4B4", D3D9::D3DFMT_A4R4G4B4},
    {"R5G6B5", D3D9::D3DFMT_R5G6B5},     {"A8", D3D9::D3DFMT_A8},             {"L8", D3D9::D3DFMT_L8},
    {"A8L8", D3D9::D3DFMT_A8L8},         {"L16", D3D9::D3DFMT_L16},           {"R16F", D3D9::D3DFMT_R16F},
    {"A16B16G16R16F", D3D9::D3DFMT_A16B16G16R16F},                            {"R32F", D3D9::D3DFMT_R32F},
    {"DXT1", D3D9::D3DFMT_DXT1},         {"DXT3", D3D9::D3DFMT_DXT3},         {"DXT5", D3D9::D3DFMT_DXT5},
};

// A level's width or height; levels past the chain (however many a description asks for) are 1.
u32 LevelDimension(u32 size, u32 level)
{
    // Shifting a 32-bit value by 32 or more is undefined, so the level is tested first. A width of
    // 4 gives 4, 2, 1 and then 1 for every later level.
    return level < 32 && size >> level ? size >> level : 1;
}
} // namespace

// The faces of a cube have equal chains, so one is summed and multiplied: a 4x4 image of four-byte
// texels with three levels takes 64 + 16 + 4 = 84 bytes, as a cube 504.
std::size_t DdsWriter::DataBytes(const Image& image)
{
    std::size_t bytes = 0;
    for (u32 level = 0; level < image.mipCount; ++level)
        bytes += D3D9::DdsLevelBytes(image.format, LevelDimension(image.width, level),
                                     LevelDimension(image.height, level));
    return bytes * (image.cube ? 6 : 1);
}

bool DdsWriter::Build(const Image& image, std::vector<u8>& out, std::string& error)
{
    const std::size_t dataBytes = DataBytes(image);
    // No bytes means an unknown format or a mip count of 0; both are refused with the same
    // message.
    if (dataBytes == 0 || !D3D9::WriteDdsHeader(image.format, image.width, image.height, image.mipCount, image.cube, out))
    {
        error = "format " + std::to_string(image.format) + " has no DDS form";
        return false;
    }
    if (!image.data.empty() && image.data.size() != dataBytes)
    {
        error = "image data holds " + std::to_string(image.data.size()) + " bytes, the description " +
                std::to_string(dataBytes);
        return false;
    }
    if (image.data.empty())
    {
        // A generator seeded by the description, wrapping at 32 bits, so equal seeds give equal
        // images. The multiplier is odd, so different seeds start from different states.
        u32 state = image.seed * 2654435761u + 1;
        for (std::size_t i = 0; i < dataBytes; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            out.push_back(u8(state >> 24));
        }
    }
    else
        out.insert(out.end(), image.data.begin(), image.data.end());
    return true;
}

// Overwrites four bytes in place; the buffer must already reach offset + 4.
void DdsWriter::PatchWord(std::vector<u8>& bytes, std::size_t offset, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = u8(value >> (8 * i));
}

// Settings the text does not mention keep the values `image` came with, except the data, which is
// replaced.
bool DdsWriter::Parse(const std::string& text, Image& image, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<u8> texel;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        bool ok = true;
        if (key == "format")
        {
            std::string name;
            ok = bool(words >> name);
            bool found = false;
            for (const NamedFormat& f : kNamedFormats)
                if (name == f.name)
                {
                    image.format = f.format;
                    found = true;
                }
            // A name outside the table is read as a decimal format number, so formats without a
            // name here can still be asked for.
            if (ok && !found)
                ok = std::sscanf(name.c_str(), "%u", &image.format) == 1;
        }
        else if (key == "size")
            ok = bool(words >> image.width >> image.height);
        else if (key == "mips")
            ok = bool(words >> image.mipCount);
        else if (key == "cube")
        {
            int cube = 0;
            ok = bool(words >> cube);
            image.cube = cube != 0;
        }
        else if (key == "seed")
            ok = bool(words >> image.seed);
        else if (key == "fill")
        {
            std::string hex;
            ok = bool(words >> hex) && hex.size() % 2 == 0;
            // A later fill line replaces an earlier one. Each pair of digits is a byte in file
            // order: FF8000 gives FF, 80, 00.
            texel.clear();
            for (std::size_t i = 0; ok && i < hex.size(); i += 2)
            {
                unsigned value = 0;
                ok = std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) == 1;
                texel.push_back(u8(value));
            }
        }
        else
            ok = false;
        if (!ok)
        {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    // The fill is expanded only after the last line, because its length depends on format, size,
    // mips and cube, which may come in any order. Without a fill the data stays empty and Build
    // generates the seed's pattern.
    image.data.clear();
    if (!texel.empty())
    {
        const std::size_t bytes = DataBytes(image);
        for (std::size_t i = 0; i < bytes; ++i)
            image.data.push_back(texel[i % texel.size()]);
    }
    return true;
}

bool DdsWriter::Write(const std::string& path, const Image& image, std::string& error)
{
    std::vector<u8> bytes;
    if (!Build(image, bytes, error))
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
