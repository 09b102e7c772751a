#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "render/device_d3d9/GraphicsEnums.h"

namespace D3D9
{
class IUnknownObject;
class IDirect3DSurface9;
class IDirect3DBaseTexture9;
} // namespace D3D9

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
    // Bits per texel used for sizes (0 for a value that is no format).
    static u32 BitsPerTexel(u32 format);
    // Bytes of one level of a format at a size (blocks, PVR minimum sizes).
    static u32 LevelSize(u32 format, u32 width, u32 height);
    // Bytes of every level of one face.
    u32 DataSize() const;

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
    u8* envData = nullptr; // kEnvDataSize bytes of lighting-environment data, or null

    static constexpr u32 kEnvDataSize = 108;
    // Exchanges everything but the handle with another record.
    void SwapContents(Texture& other);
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
