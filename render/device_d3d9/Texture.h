#pragma once

#include "core/Array.h"
#include "core/Types.h"

namespace D3D9
{
class IUnknownObject;
class IDirect3DSurface9;
class IDirect3DBaseTexture9;
} // namespace D3D9

// Texture formats (the graphics enumeration TextureFormat).
enum TextureFormat : u32
{
    kTEXFMT_8888 = 0,
    kTEXFMT_0888 = 1,
    kTEXFMT_4444 = 2,
    kTEXFMT_1555 = 3,
    kTEXFMT_0555 = 4,
    kTEXFMT_A16B16G16R16 = 5,
    kTEXFMT_A8 = 6,
    kTEXFMT_L8 = 7,
    kTEXFMT_V16U16 = 8,
    kTEXFMT_L16 = 9,
    kTEXFMT_G16R16 = 10,
    kTEXFMT_R16F = 11,
    kTEXFMT_G16R16F = 12,
    kTEXFMT_G32R32F = 13,
    kTEXFMT_A16B16G16R16F = 14,
    kTEXFMT_R32F = 15,
    kTEXFMT_A32B32G32R32F = 16,
    kTEXFMT_A2R10G10B10 = 17,
    kTEXFMT_A2B10G10R10F = 18,
    kTEXFMT_G8R8 = 19,
    kTEXFMT_D24X8 = 20,
    kTEXFMT_D24S8 = 21,
    kTEXFMT_D24FS8 = 22,
    kTEXFMT_L8A8 = 24,
    kTEXFMT_DXT1 = 65,
    kTEXFMT_DXT3 = 66,
    kTEXFMT_DXT5 = 67,
};

enum TextureGeometry : u32
{
    kTEXGEOM_Bitmap = 0,
    kTEXGEOM_Cubemap = 1,
};

enum TextureFlags : u32
{
    kTEXFLAG_Surface = 0x1,
    kTEXFLAG_RenderTarget = 0x2,
    kTEXFLAG_Alias = 0x4,
    kTEXFLAG_NoRestore = 0x8,
    kTEXFLAG_DepthStencil = 0x20,
    kTEXFLAG_KeepAccessA = 0x40,
    kTEXFLAG_KeepAccessB = 0x80,
    kTEXFLAG_SystemMemory = 0x100,
    kTEXFLAG_NoData = 0x200,
    kTEXFLAG_CubeTarget = 0x800,
    kTEXFLAG_Dynamic = 0x8000,
    kTEXFLAG_sRGB = 0x10000,
    kTEXFLAG_Msaa2x = 0x20000,
    kTEXFLAG_Msaa4x = 0x40000,
    kTEXFLAG_ExtraWord = 0x800000,
    kTEXFLAG_KeepFormat = 0x1000000,
    kTEXFLAG_Placeholder = 0x2000000,
};

// The device object behind a texture; destroying it releases the object.
struct TextureInternal
{
    D3D9::IUnknownObject* object = nullptr; // a texture, cube texture or surface
    s32 lockedPitch = 0;
    void* lockedBits = nullptr;
    bool isRenderTarget = false;
    bool isSRGB = false;

    TextureInternal() = default;
    TextureInternal(const TextureInternal&) = delete;
    TextureInternal& operator=(const TextureInternal&) = delete;
    virtual ~TextureInternal();
};

// The engine's record of one texture, render target or depth surface: its description and the
// device object behind it. Records belong to the graphics manager's texture pool.
class Texture final
{
public:
    // Direct3D format of a texture format (0 for the formats the device has none for), and back
    // (formats without an entry read back as kTEXFMT_8888).
    static u32 ToDeviceFormat(u32 format);
    static u32 FromDeviceFormat(u32 deviceFormat);
    static bool IsDepthFormat(u32 format) { return format >= kTEXFMT_D24X8 && format <= 23; }

    void Initialize(u32 flags, u32 width, u32 height, u32 format, u32 mipCount, u32 geometry, bool createNow,
                    const void* const* initialData);
    // Creates the device object from the description; false when the device refuses.
    bool CreateDeviceObject(const void* const* initialData);
    void WrapSurface(D3D9::IDirect3DSurface9* surface, u32 flags);
    void WrapDeviceTexture(D3D9::IDirect3DBaseTexture9* deviceTexture, u32 geometry, u32 flags);
    void ResetAccess();
    // Releases the device object; the description stays (a lost device).
    void DropDeviceObject();
    // Unbinds from every render context and frees everything; the record is left empty.
    void Destroy();

    // The surface to bind as a target: the wrapped surface, or level 0 of the texture. No
    // reference is added.
    D3D9::IDirect3DSurface9* TargetSurface() const;
    D3D9::IUnknownObject* DeviceObject() const { return internal ? internal->object : nullptr; }

    TextureInternal* internal = nullptr;
    s32 handle = -16;
    u32 format = 0;
    u32 geometry = 0;
    u32 flags = 0;
    u16 width = 0;
    u16 height = 0;
    u8 mipCount = 0;
    u8 reserved = 0;
    u8 accessA = 0;
    u8 accessB = 0;
    u32 lockCount = 0;
};

// The graphics manager's texture pool: live records, and the two-stage deferred release.
struct TexturePool
{
    Array<Texture*> textures{MemoryTag::Texture};
    Array<Texture*> deferred{MemoryTag::Texture};
    Array<Texture*> freeing{MemoryTag::Texture};

    TexturePool() = default;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    ~TexturePool(); // frees every record of the three lists
};
