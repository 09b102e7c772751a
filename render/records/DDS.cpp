/*
 * Checks a DDS header, maps its pixel format to the engine's, and has D3DX build a managed device
 * texture from the whole file. ParseHeader is the gate for CreateTexture and relies on
 * ParsePixelFormat for the format rules. Acceptance and format are separate answers: some layouts
 * are accepted while the format stays as it was. CreateTexture uses only the geometry and, for
 * flat textures, the level count; D3DX reads the rest from the file itself.
 */
#include "render/records/DDS.h"

#include "platform/gfx/D3D9Device.h"
#include "platform/gfx/D3DX.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"

using namespace D3D9;

namespace
{
u32 ReadDdsWord(const u8* p, u32 offset)
{
    return u32(p[offset]) | u32(p[offset + 1]) << 8 | u32(p[offset + 2]) << 16 | u32(p[offset + 3]) << 24;
}

// The first character lands in the low byte, matching what ReadDdsWord reads from the file: DXT1
// is 0x31545844. It must stay constexpr to serve as a case label.
constexpr u32 Code(char a, char b, char c, char d)
{
    return u32(u8(a)) | u32(u8(b)) << 8 | u32(u8(c)) << 16 | u32(u8(d)) << 24;
}

// 32-bit colour: red mask 0xFF keeps the format, any other red mask is 8888.
bool ThirtyTwoBitRule(u32 red, u32& format)
{
    // A red mask of 0x00FF0000 gives 8888; with 0xFF the caller's value stays, which is 0 when
    // ParseHeader calls.
    if (red != 0xFF)
        format = kTEXFMT_8888;
    return true;
}
} // namespace

namespace DDS
{
// Reads up to byte 107, so the caller must have checked the size. Offsets count from the start of
// the file, the 4-byte magic included. `format` is left unwritten by several accepted cases and
// must be initialised by the caller.
bool ParsePixelFormat(const u8* header, u32& format)
{
    const u32 flags = ReadDdsWord(header, 80);
    const u32 code = ReadDdsWord(header, 84);
    const u32 bits = ReadDdsWord(header, 88);
    const u32 red = ReadDdsWord(header, 92), green = ReadDdsWord(header, 96), blue = ReadDdsWord(header, 100);
    const u32 alpha = ReadDdsWord(header, 104);
    // The four-character-code bit decides alone: once it is set the colour masks are not used, and
    // an unlisted code is refused.
    if (flags & 0x4)
    {
        switch (code)
        {
        case Code('D', 'X', 'T', '1'): format = kTEXFMT_DXT1; return true;
        case Code('D', 'X', 'T', '3'): format = kTEXFMT_DXT3; return true;
        case Code('D', 'X', 'T', '5'): format = kTEXFMT_DXT5; return true;
        case Code('A', 'T', 'I', '1'): format = kTEXFMT_DXT5A; return true;
        // The bit-count word holds a second code here; without A2XY in it the file is accepted
        // with the format left alone.
        case Code('A', 'T', 'I', '2'):
            if (bits == Code('A', '2', 'X', 'Y'))
                format = kTEXFMT_DXN;
            return true;
        case Code('A', '2', 'X', 'Y'): format = kTEXFMT_DXN; return true;
        case Code('E', 'T', 'C', '1'): format = kTEXFMT_ETC1; return true;
        case Code('A', 'T', 'I', 'C'): format = kTEXFMT_ATC_RGBA; return true;
        // For this code the bit-count word carries the engine's format number itself.
        case Code('P', 'V', 'R', 'T'): format = bits; return true;
        // This and the numbers below are D3DFORMAT values stored in place of characters; 36 is
        // accepted without setting a format.
        case 36: return true;
        case 113: format = kTEXFMT_A16B16G16R16F; return true;
        case 114: format = kTEXFMT_R32F; return true;
        case 116: format = kTEXFMT_A32B32G32R32F; return true;
        default: return false;
        }
    }
    // The whole flags word must match, not single bits, so 0x42 falls to the default and is
    // refused.
    switch (flags)
    {
    case 0x41:
        if (bits == 32)
            return ThirtyTwoBitRule(red, format);
        if (bits == 16)
        {
            // Only this exact mask set is 4444; any other 16-bit layout with alpha is accepted
            // with the format unchanged.
            if (alpha == 0xF000 && red == 0x0F00 && green == 0x00F0 && blue == 0x000F)
                format = kTEXFMT_4444;
            return true;
        }
        return false;
    case 0x40:
        if (bits == 32)
            return ThirtyTwoBitRule(red, format);
        if (bits == 24)
        {
            if (red != 0xFF)
                format = kTEXFMT_0888;
            return true;
        }
        return bits == 16;
    case 0x2:
        if (bits == 8 && alpha == 0xFF)
        {
            format = kTEXFMT_A8;
            return true;
        }
        return false;
    case 0x20001:
        if (bits == 16)
        {
            format = kTEXFMT_L8A8;
            return true;
        }
        return false;
    case 0x20000:
        if (bits == 16 || bits == 8)
        {
            format = bits == 16 ? kTEXFMT_L16 : kTEXFMT_L8;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool ParseHeader(const u8* file, u64 size, DDSInfo& info)
{
    info = DDSInfo{};
    // The header is read up to its last word: a shorter file is refused before any of it.
    if (!file || size < kHeaderSize || ReadDdsWord(file, 0) != Code('D', 'D', 'S', ' '))
        return false;
    // 0x200 marks a cube map and 0x200000 a volume. A cube with all six faces has 0xFE00, which
    // contains 0x200.
    const u32 caps2 = ReadDdsWord(file, 112);
    info.geometry = (caps2 & 0x200) ? kTEXGEOM_Cubemap : kTEXGEOM_Bitmap;
    if (caps2 & 0x200000)
        return false;
    if (!ParsePixelFormat(file, info.format))
        return false;
    info.height = ReadDdsWord(file, 12);
    info.width = ReadDdsWord(file, 16);
    const u32 mips = ReadDdsWord(file, 28);
    // A stored count of 0 becomes 1, and this also matters to D3DX, where 0 levels would ask for a
    // full chain.
    info.mipCount = mips < 1 ? 1 : mips;
    return true;
}

bool CreateTexture(Texture& texture, const u8* file, u64 size, u32 flags)
{
    DDSInfo info;
    const TextureDeviceLayer* layer = TextureDeviceLayer::Get();
    IDirect3DDevice9* device = layer ? layer->Direct3D9Device() : nullptr;
    // D3DX takes a 32-bit size, so larger files are refused: cast to DWORD, 0x100000080 would
    // become 0x80.
    if (!device || !ParseHeader(file, size, info) || size > 0xFFFFFFFFu)
        return false;
    IDirect3DBaseTexture9* created = nullptr;
    if (info.geometry == kTEXGEOM_Cubemap)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (Failed(D3DXCreateCubeTextureFromFileInMemoryEx(device, file, DWORD(size), D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DWORD(D3DX_DEFAULT),
                                                           DWORD(D3DX_DEFAULT), 0, nullptr, nullptr, &cube)))
            return false;
        created = cube;
    }
    else
    {
        IDirect3DTexture9* flat = nullptr;
        // The NONPOW2 defaults keep the file's own size; D3DX_DEFAULT would round 100 x 60 up to
        // 128 x 64. Textures in the managed pool survive a device reset without being recreated.
        if (Failed(D3DXCreateTextureFromFileInMemoryEx(device, file, DWORD(size), D3DX_DEFAULT_NONPOW2,
                                                       D3DX_DEFAULT_NONPOW2, s32(info.mipCount), 0, D3DFMT_UNKNOWN,
                                                       D3DPOOL_MANAGED, DWORD(D3DX_DEFAULT), DWORD(D3DX_DEFAULT), 0,
                                                       nullptr, nullptr, &flat)))
            return false;
        created = flat;
    }
    // Reached only once the device texture exists, which is why each failure above leaves
    // `texture` as it was. The reference held in `created` is not released here.
    texture.WrapDeviceTexture(created, info.geometry, flags);
    return true;
}
} // namespace DDS
