#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Types.h"
#include "render/records/GraphicsEnums.h"

namespace D3D9
{
class IUnknownObject;
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DBaseTexture9;
} // namespace D3D9

class Texture;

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

// Texel data for the first levels of a new texture, level 0 first: each level's rows lie one after
// another, with no padding between them. Meant for uncompressed formats; a cube gets them on face 0.
struct TextureInitialData
{
    u32 levelCount = 0;
    const void* const* levels = nullptr;
    // The levels are all the texture ever holds (a stored texture): a device that can keeps it
    // read-only.
    bool immutable = false;
};

// An image made ready for a target platform, in its own format, that the texture-resource writer
// stores in place of the device texture's DDS file and then drops. `extraWord` is stored with it
// when the texture carries kTEXFLAG_ExtraWord.
struct TexturePrepared
{
    u32 format = 0;
    u32 extraWord = 0;
    Array<u8> bytes{MemoryTag::Texture};
};

// The device object behind a texture; destroying it releases the object.
struct TextureInternal
{
    D3D9::IUnknownObject* object = nullptr; // a texture, cube texture or surface
    s32 lockedPitch = 0;
    void* lockedBits = nullptr;
    bool isRenderTarget = false;
    bool isSRGB = false;
    // The device layer whose object this is: records of both layers share this type.
    static constexpr u8 kLayerD3D9 = 0;
    static constexpr u8 kLayerD3D11 = 1;
    u8 layer = kLayerD3D9;
    // The lock of an object of another layer, which the record cannot reach itself: a level (of
    // face 0 for a cube) mapped for writing; false when nothing was mapped.
    virtual bool MapLevel(u32 level, void*& bits, s32& pitch) { return (void)level, (void)bits, (void)pitch, false; }
    virtual void UnmapLevel(u32 level) { (void)level; }
    // Names the device object after the record's resource, as the device's own tools show it.
    virtual void NameDeviceObject(const char* name);

    TextureInternal() = default;
    TextureInternal(const TextureInternal&) = delete;
    TextureInternal& operator=(const TextureInternal&) = delete;
    virtual ~TextureInternal();
};

// What the records of textures, vertex and index buffers, vertex declarations and the device heap
// ask of the device layer whose graphics manager stands (the Direct3D 9 manager registers itself
// while it exists; the Direct3D 11 layer makes its objects itself and registers nothing): the
// device that records make their own objects on,
// the unbinding of a record that is being destroyed, the purge of textures nothing uses and
// whether the calling thread owns the device.
class TextureDeviceLayer
{
public:
    virtual ~TextureDeviceLayer() = default;

    // Null while no layer is registered.
    static TextureDeviceLayer* Get();
    static void Set(TextureDeviceLayer* layer);
    // The registered layer's device; null without a layer or a device.
    static D3D9::IDirect3DDevice9* CurrentDirect3D9Device();

    // Null without a device.
    virtual D3D9::IDirect3DDevice9* Direct3D9Device() const = 0;
    // Takes the record out of every render context and device stage that holds it.
    virtual void UnbindTexture(Texture* texture) = 0;
    virtual void PurgeUnusedTextures() = 0;
    virtual bool IsDeviceOwnerThread() const = 0;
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
                    const TextureInitialData* initialData);
    // Creates the device object from the description and uploads the initial data (null: none);
    // false when the device refuses.
    bool CreateDeviceObject(const TextureInitialData* initialData);
    // Locks a level (of face 0 for a cube; a surface locks itself): both access states become 1 and
    // the lock count grows. False, with the count unchanged, when the device refuses.
    bool Lock(u32 level, void*& bits, s32& pitch);
    // Ends a lock of Lock; the access states rest again once the last lock ended.
    void Unlock(u32 level);
    // Copies a whole surface into another: a read-back of a default-pool target into system memory
    // of the same size and format on a hardware device, else a filtered copy that converts and scales.
    static bool CopySurface(D3D9::IDirect3DSurface9* destination, D3D9::IDirect3DSurface9* source);
    void WrapSurface(D3D9::IDirect3DSurface9* surface, u32 flags);
    void WrapDeviceTexture(D3D9::IDirect3DBaseTexture9* deviceTexture, u32 geometry, u32 flags);
    void ResetAccess();
    // Releases the device object; the description stays (a lost device).
    void DropDeviceObject();
    // Unbinds from every render context and frees everything; the record is left empty.
    void Destroy();
    // Frees the prepared image, if any.
    void DropPrepared();

    // The surface to bind as a target: the wrapped surface, or level 0 of the texture. No
    // reference is added.
    D3D9::IDirect3DSurface9* TargetSurface() const;
    D3D9::IUnknownObject* DeviceObject() const { return internal ? internal->object : nullptr; }
    // The device object takes the name of the resource the record was loaded from.
    void NameDeviceObject(const char* name)
    {
        if (internal)
            internal->NameDeviceObject(name);
    }

    // A residency count and the render frame it was last needed in, kept for the render side's
    // residency cache: the count starts with its unreferenced bit, the stamp long ago.
    struct UsageRecord
    {
        u32 count = 0x80000000u;
        u32 stamp = 0u - 0x10000000u;
    };
    // The render frame number of the residency cache (the frames the render thread finished
    // drawing the world in); usage stamps are taken from it.
    static u32 RenderFrame();
    static void AdvanceRenderFrame();
    static void ResetRenderFrame();
    // Stamps the second usage record with the render frame number.
    void MarkUsed() { usage[1].stamp = RenderFrame(); }

    TextureInternal* internal = nullptr;
    UsageRecord usage[2];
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
    TexturePrepared* prepared = nullptr; // owned, or null

    static constexpr u32 kEnvDataSize = 108;
    // Exchanges everything but the handle and the usage records (the render cache counts its
    // holders of the record itself) with another record.
    void SwapContents(Texture& other);

private:
    bool CreateObject();
    void Upload(const TextureInitialData& data);
};

// The graphics manager's texture pool: live records, the aliases (alias -> the texture whose device
// object it shares), and the two-stage deferred release.
struct TexturePool
{
    Array<Texture*> textures{MemoryTag::Texture};
    HashTable<Texture*, Texture*> aliases{MemoryTag::Container};
    Array<Texture*> deferred{MemoryTag::Texture};
    Array<Texture*> freeing{MemoryTag::Texture};
    // The two high-mip switches the scripts set (ForceTextureHighMips); (1, 0) when not forced.
    u8 mipSwitches[2] = {1, 0};

    TexturePool() = default;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    ~TexturePool(); // frees every record of the three lists and the alias table
};
