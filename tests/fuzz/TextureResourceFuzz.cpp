// Reads the input as a staged texture resource (the header part's length, the header part, then
// the body: the image length and the DDS image) through the checks a load makes before the
// device sees the image: nothing may be read past the bytes given.

#include "platform/gfx/D3DX.h"
#include "render/records/DDS.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint64_t headerSize = std::uint64_t(data[0]) | std::uint64_t(data[1]) << 8 |
                                     std::uint64_t(data[2]) << 16 | std::uint64_t(data[3]) << 24;
    if (headerSize > size - 4)
        return 0;
    const std::uint8_t* header = data + 4;
    const std::uint8_t* body = header + headerSize;
    StoredTextureHeader stored;
    if (!ReadStoredTextureHeader(header, headerSize, stored))
        return 0;
    // The environment section the reader hands out lies inside the header part.
    if (stored.envData && stored.envData + Texture::kEnvDataSize > header + headerSize)
        std::abort();
    const std::uint8_t* image = nullptr;
    std::uint32_t length = 0;
    if (!ReadStoredTextureImage(body, size - 4 - headerSize, image, length))
        return 0;
    if (image + length > data + size)
        std::abort();
    DDSInfo info;
    (void)DDS::ParseHeader(image, length, info);
    D3D9::DdsImageInfo layout;
    (void)D3D9::ReadDdsImageInfo(image, length, layout);
    return 0;
}
