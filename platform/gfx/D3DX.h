#pragma once

#include "platform/gfx/D3D9Objects.h"

#include <cstdint>
#include <vector>

// The utility-library subset the device layer calls, over the software device: 2D and cube
// textures made from a DDS image in memory (the file's own size, format and level count), a
// texture saved to a DDS image in memory (loading it back gives the same bytes), and a surface
// copy with format conversion and linear scaling. Volume textures are refused, and so is an
// image whose levels and faces do not all fit in its bytes.
namespace D3D9
{
constexpr std::int32_t D3DX_DEFAULT = -1;
constexpr std::int32_t D3DX_DEFAULT_NONPOW2 = -2;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DXIFF_DDS = 4;
constexpr HRESULT D3DXERR_INVALIDDATA = HRESULT(0x88760B59u);

// Bytes the library hands out; Release frees them.
class ID3DXBuffer final
{
public:
    explicit ID3DXBuffer(std::vector<std::uint8_t> bytes) : m_bytes(static_cast<std::vector<std::uint8_t>&&>(bytes))
    {
    }
    void* GetBufferPointer() { return m_bytes.data(); }
    DWORD GetBufferSize() const { return DWORD(m_bytes.size()); }
    DWORD Release()
    {
        delete this;
        return 0;
    }

private:
    ~ID3DXBuffer() = default;
    std::vector<std::uint8_t> m_bytes;
};

// What a DDS image holds, as the library reads it.
struct DdsImageInfo
{
    DWORD format = D3DFMT_UNKNOWN;
    DWORD width = 0;
    DWORD height = 0;
    DWORD levels = 0;
    DWORD faces = 0; // 1, or 6 for a cube
};

// Reads the header and checks that every level of every face fits; false for anything else
// (not a DDS, a volume, a format the library has no device format for, short data).
bool ReadDdsImageInfo(const void* data, std::size_t size, DdsImageInfo& info);
// The 128-byte header of an image of that description; false for a format without a DDS form.
bool WriteDdsHeader(DWORD format, DWORD width, DWORD height, DWORD levels, bool cube, std::vector<std::uint8_t>& out);
// Bytes of one level of a format at a size (rows of texels, or of 4 x 4 blocks).
std::size_t DdsLevelBytes(DWORD format, DWORD width, DWORD height);

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, DWORD size,
                                            std::int32_t width, std::int32_t height, std::int32_t mipLevels,
                                            DWORD usage, DWORD format, DWORD pool, DWORD filter, DWORD mipFilter,
                                            DWORD colourKey, void* sourceInfo, void* palette,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, DWORD size,
                                                std::int32_t edge, std::int32_t mipLevels, DWORD usage, DWORD format,
                                                DWORD pool, DWORD filter, DWORD mipFilter, DWORD colourKey,
                                                void* sourceInfo, void* palette, IDirect3DCubeTexture9** texture);
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                                      const void* palette);
// Whole surfaces only (null rectangles); point or linear filtering when the sizes differ. Block
// formats copy only between equal formats and sizes.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const void* sourcePalette, const RECT* sourceRect,
                                   DWORD filter, DWORD colourKey);
} // namespace D3D9
