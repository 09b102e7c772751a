/*
 * Packs a texture image into a header part and a body, and joins or splits the two for a staged
 * file. Build takes the format number from a fixed table and the image bytes from DdsWriter; Stage
 * puts the header part's length in front so that Unstage can find where the body begins. Length
 * and header words are written low byte first.
 */
#include "tools/StoredTextureWriter.h"

#include "platform/gfx/D3DX.h"

namespace
{
void PutStoredWord(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

u32 ReadStagedWord(const std::vector<u8>& in)
{
    return u32(in[0]) | u32(in[1]) << 8 | u32(in[2]) << 16 | u32(in[3]) << 24;
}

// The engine's texture format of a device format; false for one it has no name for.
bool TextureFormatOf(u32 device, u32& format)
{
    // Each pair is a device format and the engine's number for it. A format without a pair makes
    // Build fail before any image is made.
    static const u32 kPairs[][2] = {
        {D3D9::D3DFMT_A8R8G8B8, 0}, {D3D9::D3DFMT_X8R8G8B8, 1},       {D3D9::D3DFMT_A4R4G4B4, 2},
        {D3D9::D3DFMT_A8, 6},       {D3D9::D3DFMT_L8, 7},             {D3D9::D3DFMT_L16, 9},
        {D3D9::D3DFMT_A8L8, 24},    {D3D9::D3DFMT_A16B16G16R16F, 14}, {D3D9::D3DFMT_R32F, 15},
        {D3D9::D3DFMT_DXT1, 65},    {D3D9::D3DFMT_DXT3, 66},          {D3D9::D3DFMT_DXT5, 67},
    };
    for (const auto& pair : kPairs)
        if (pair[0] == device)
        {
            format = pair[1];
            return true;
        }
    return false;
}
} // namespace

bool StoredTextureWriter::Build(const DdsWriter::Image& image, std::vector<u8>& header, std::vector<u8>& body,
                                std::string& error)
{
    u32 format = 0;
    if (!TextureFormatOf(image.format, format))
    {
        error = "format " + std::to_string(image.format) + " has no texture format";
        return false;
    }
    // Built into a local buffer, so a failure leaves the caller's header and body untouched.
    std::vector<u8> dds;
    if (!DdsWriter::Build(image, dds, error))
        return false;
    header.clear();
    for (u32 word : {0u, image.cube ? 1u : 0u, format, 0u, image.width, image.height, image.mipCount, 0x54787472u})
        PutStoredWord(header, word);
    body.clear();
    // The length counts the DDS bytes alone, without these four.
    PutStoredWord(body, u32(dds.size()));
    body.insert(body.end(), dds.begin(), dds.end());
    return true;
}

void StoredTextureWriter::Stage(const std::vector<u8>& header, const std::vector<u8>& body, std::vector<u8>& staged)
{
    staged.clear();
    PutStoredWord(staged, u32(header.size()));
    staged.insert(staged.end(), header.begin(), header.end());
    staged.insert(staged.end(), body.begin(), body.end());
}

bool StoredTextureWriter::Unstage(const std::vector<u8>& staged, std::vector<u8>& header, std::vector<u8>& body)
{
    if (staged.size() < 4)
        return false;
    const u64 length = ReadStagedWord(staged);
    // Subtracting is fine once four bytes are known to exist: a staged file of 10 bytes can
    // announce a header part of at most 6, which leaves an empty body.
    if (length > staged.size() - 4)
        return false;
    header.assign(staged.begin() + 4, staged.begin() + 4 + std::ptrdiff_t(length));
    body.assign(staged.begin() + 4 + std::ptrdiff_t(length), staged.end());
    return true;
}
