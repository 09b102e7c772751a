/*
 * Keeps the record of a Direct3D 9 texture in step with the device object behind it, from creation
 * through locking to release. Initialize stores a description, and CreateObject turns it into a
 * depth surface, texture or cube texture on the device of the registered TextureDeviceLayer. The
 * wrap methods then take ownership of that object and write its real size and level count back
 * into the record, so Upload, which fills levels through Lock and Unlock, must come after them.
 * The registered layer and the render frame counter are process-wide atomics. Objects of another
 * layer share the record but are locked through virtual calls.
 */
#include "render/records/Texture.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "platform/gfx/D3DX.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <new>

using namespace D3D9;

namespace
{
struct FormatPair
{
    u32 format;
    u32 device;
};
// Searched from the top in both directions, so the first row that matches decides; a format
// without a row has no device format.
const FormatPair kFormats[] = {
    {kTEXFMT_8888, D3DFMT_A8R8G8B8},
    {kTEXFMT_0888, D3DFMT_X8R8G8B8},
    {kTEXFMT_4444, D3DFMT_A4R4G4B4},
    {kTEXFMT_1555, D3DFMT_A1R5G5B5},
    {kTEXFMT_0555, D3DFMT_X1R5G5B5},
    {kTEXFMT_A16B16G16R16, D3DFMT_A16B16G16R16},
    {kTEXFMT_A8, D3DFMT_A8},
    {kTEXFMT_L8, D3DFMT_L8},
    {kTEXFMT_V16U16, D3DFMT_V16U16},
    {kTEXFMT_L16, D3DFMT_L16},
    {kTEXFMT_R16F, D3DFMT_R16F},
    {kTEXFMT_G16R16F, D3DFMT_G16R16F},
    {kTEXFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F},
    {kTEXFMT_R32F, D3DFMT_R32F},
    {kTEXFMT_A32B32G32R32F, D3DFMT_A32B32G32R32F},
    {kTEXFMT_A2R10G10B10, D3DFMT_A2R10G10B10},
    {kTEXFMT_D24X8, D3DFMT_D24X8},
    {kTEXFMT_D24S8, D3DFMT_D24S8},
    {kTEXFMT_D24FS8, D3DFMT_D24FS8},
    {kTEXFMT_DXT1, D3DFMT_DXT1},
    {kTEXFMT_DXT3, D3DFMT_DXT3},
    {kTEXFMT_DXT5, D3DFMT_DXT5},
};

// Bits per texel by format value; 0 where no format has the value.
u8 TexelBits(u32 format)
{
    static const u8 kBits[] = {32, 32, 16, 16, 16, 64, 8, 8, 32, 16, 32, 16, 32, 64, 64, 32, 128, 32, 32, 16, 32, 32, 32, 0, 16};
    static const u8 kCompressedBits[] = {4, 8, 8, 8, 4, 4, 4, 8, 8, 2, 2, 4, 4, 2, 4, 4, 4, 4, 8, 8}; // 65-84
    if (format < sizeof(kBits))
        return kBits[format];
    // The two tables cover 0 to 24 and 65 to 84, so 66 reads entry 1 and gives 8 bits. Values
    // between or beyond them give 0, which makes their computed sizes 0 as well.
    if (format >= 65 && format <= 84)
        return kCompressedBits[format - 65];
    return 0;
}

// Tells DataSize which formats to pad to whole 4x4 blocks. Formats 70 to 79 are left out, so
// DataSize counts their levels at the plain width and height.
bool IsRoundedToBlocks(u32 format)
{
    return (format >= 65 && format <= 69) || (format >= 80 && format <= 84);
}

// Points to a layer owned elsewhere. The release store in Set pairs with the acquire load in Get,
// so a thread that sees the pointer also sees what was written to the layer before it was
// registered.
std::atomic<TextureDeviceLayer*> s_textureDeviceLayer{nullptr};

IDirect3DDevice9* Device()
{
    return TextureDeviceLayer::CurrentDirect3D9Device();
}
} // namespace

TextureDeviceLayer* TextureDeviceLayer::Get()
{
    return s_textureDeviceLayer.load(std::memory_order_acquire);
}

// Asks the layer anew on each call, so a device that comes or goes is noticed; callers must handle
// null.
IDirect3DDevice9* TextureDeviceLayer::CurrentDirect3D9Device()
{
    const TextureDeviceLayer* layer = Get();
    return layer ? layer->Direct3D9Device() : nullptr;
}

void TextureDeviceLayer::Set(TextureDeviceLayer* layer)
{
    s_textureDeviceLayer.store(layer, std::memory_order_release);
}

// Gives back the one reference the wrap methods took over from whoever created the object.
TextureInternal::~TextureInternal()
{
    if (object)
        object->Release();
}

void TextureInternal::NameDeviceObject(const char* name)
{
    if (object)
        object->SetDebugName(name);
}

u32 Texture::ToDeviceFormat(u32 value)
{
    for (const FormatPair& pair : kFormats)
        if (pair.format == value)
            return pair.device;
    return 0;
}

u32 Texture::BitsPerTexel(u32 value)
{
    return TexelBits(value);
}

// Rounds partial blocks up: format 65 at 10x6 is 3 by 2 blocks of 8 bytes, 48 in all. The u64
// arithmetic keeps ordinary products from wrapping before the clamp at the end.
u32 Texture::LevelSize(u32 value, u32 w, u32 h)
{
    const u64 bw = (u64(w) + 3) / 4;
    const u64 bh = (u64(h) + 3) / 4;
    u64 bytes = 0;
    switch (value)
    {
    case 65: case 69: case 70: case 71: case 80: case 81: case 82: case 79:
        bytes = bw * bh * 8;
        break;
    case 66: case 67: case 68: case 72: case 73: case 83: case 84:
        bytes = bw * bh * 16;
        break;
    // These formats have a smallest stored size: at 2 bits per texel a 4x4 level counts as 16x8,
    // which is 32 bytes.
    case 74: case 75:
        bytes = (2 * u64(w > 16 ? w : 16) * (h > 8 ? h : 8) + 7) / 8;
        break;
    case 76: case 77:
        bytes = (4 * u64(w > 8 ? w : 8) * (h > 8 ? h : 8) + 7) / 8;
        break;
    // Blocks here are 8 texels wide and 4 high, with 8 bytes each.
    case 78:
        bytes = ((u64(w) + 7) / 8) * bh * 8;
        break;
    default:
        bytes = u64(w) * TexelBits(value) * h / 8;
        break;
    }
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}

// Adds up bits and divides once at the end, so small levels do not each lose a fraction of a byte.
// An 8x8 texture of format 65 with 4 levels counts 256 + 64 + 64 + 64 bits, which is 56 bytes.
u32 Texture::DataSize() const
{
    u64 bits = 0;
    for (u32 i = 0; i < mipCount; ++i)
    {
        // Levels smaller than one texel count as one, as in a mip chain whose sides differ.
        u64 w = (width >> i) ? (width >> i) : 1;
        u64 h = (height >> i) ? (height >> i) : 1;
        if (IsRoundedToBlocks(format))
        {
            w = (w + 3) & ~u64(3);
            h = (h + 3) & ~u64(3);
        }
        bits += w * h * TexelBits(format);
    }
    return u32(bits / 8);
}

// An unknown device format gives the same answer as a real A8R8G8B8, so the result alone cannot
// show that a format is unsupported.
u32 Texture::FromDeviceFormat(u32 deviceFormat)
{
    // A2R10G10B10 has a device format but is not read back as itself.
    for (const FormatPair& pair : kFormats)
        if (pair.device == deviceFormat && pair.format != kTEXFMT_A2R10G10B10)
            return pair.format;
    return kTEXFMT_8888;
}

namespace
{
// Relaxed order is enough because the counter only supplies a number; it does not publish other
// data between threads.
std::atomic<u32> s_renderFrame{0};
} // namespace

u32 Texture::RenderFrame()
{
    return s_renderFrame.load(std::memory_order_relaxed);
}

void Texture::AdvanceRenderFrame()
{
    s_renderFrame.fetch_add(1, std::memory_order_relaxed);
}

void Texture::ResetRenderFrame()
{
    s_renderFrame.store(0, std::memory_order_relaxed);
}

// Overwrites the description but leaves internal, envData and prepared as they are. The result of
// the creation is dropped here, so a caller that passes createNow must check DeviceObject to learn
// whether it worked.
void Texture::Initialize(u32 newFlags, u32 newWidth, u32 newHeight, u32 newFormat, u32 newMipCount, u32 newGeometry,
                         bool createNow, const TextureInitialData* initialData)
{
    // The stamp lies 0x10000000 frames back in wrapping unsigned arithmetic: at frame 5 it is
    // 0xF0000005, and current minus stamp still gives 0x10000000.
    for (UsageRecord& record : usage)
        record = UsageRecord{0x80000000u, RenderFrame() - 0x10000000u};
    handle = -16;
    format = newFormat;
    geometry = newGeometry;
    flags = newFlags;
    width = u16(newWidth);
    height = u16(newHeight);
    mipCount = u8(newMipCount);
    reserved = 0;
    accessA = (newFlags & kTEXFLAG_KeepAccessA) ? 1 : 0;
    accessB = (newFlags & kTEXFLAG_KeepAccessB) ? 1 : 0;
    lockCount = 0;
    if (createNow)
        (void)CreateDeviceObject(initialData);
}

// True means that the object exists; levels that Upload had to skip are not reported.
bool Texture::CreateDeviceObject(const TextureInitialData* initialData)
{
    if (!CreateObject())
        return false;
    if (initialData)
        Upload(*initialData);
    return true;
}

bool Texture::CreateObject()
{
    IDirect3DDevice9* device = Device();
    if (!device)
        return false;
    const u32 deviceFormat = ToDeviceFormat(format);
    // A depth target becomes a plain surface, not a texture, so it takes another path and carries
    // kTEXFLAG_Surface afterwards.
    if (geometry == kTEXGEOM_Bitmap && IsDepthFormat(format) && (flags & kTEXFLAG_RenderTarget))
    {
        const u32 samples = (flags & kTEXFLAG_Msaa4x) ? 4 : (flags & kTEXFLAG_Msaa2x) ? 2 : 0;
        u32 w = width;
        u32 h = height;
        // An alias shrinks the surface so that its samples match the texels asked for: 1024x512
        // becomes 512x256 with 4 samples, or 512x512 with 2. The record then takes the smaller
        // size from the surface.
        if (flags & kTEXFLAG_Alias)
        {
            w = samples == 4 || samples == 2 ? w / 2 : w;
            h = samples == 4 ? h / 2 : h;
        }
        IDirect3DSurface9* surface = nullptr;
        if (Failed(device->CreateDepthStencilSurface(w, h, deviceFormat, samples, 0, 0, &surface, nullptr)))
            return false;
        WrapSurface(surface, flags);
        return true;
    }
    u32 deviceUsage = 0;
    if (flags & kTEXFLAG_RenderTarget)
        deviceUsage = (flags & kTEXFLAG_DepthStencil) ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    if (flags & kTEXFLAG_Dynamic)
        deviceUsage |= D3DUSAGE_DYNAMIC;
    // Direct3D 9 accepts render targets and dynamic textures only outside the managed pool, so
    // those flags are tested first and win over kTEXFLAG_SystemMemory.
    u32 pool = D3DPOOL_MANAGED;
    if (flags & (kTEXFLAG_RenderTarget | kTEXFLAG_Dynamic))
        pool = D3DPOOL_DEFAULT;
    else if (flags & kTEXFLAG_SystemMemory)
        pool = D3DPOOL_SYSTEMMEM;
    // A count of 13 asks for the full chain, which Direct3D 9 expresses as 0 levels.
    // WrapDeviceTexture later replaces the 13 with the number of levels really made.
    const u32 levels = mipCount == 13 ? 0 : mipCount;
    IDirect3DBaseTexture9* created = nullptr;
    if (geometry == kTEXGEOM_Bitmap)
    {
        IDirect3DTexture9* texture = nullptr;
        if (Failed(device->CreateTexture(width, height, levels, deviceUsage, deviceFormat, pool, &texture, nullptr)))
            return false;
        created = texture;
    }
    else if (geometry == kTEXGEOM_Cubemap)
    {
        // The width alone gives the edge length of a cube; the height is not used.
        IDirect3DCubeTexture9* cube = nullptr;
        if (Failed(device->CreateCubeTexture(width, levels, deviceUsage, deviceFormat, pool, &cube, nullptr)))
            return false;
        created = cube;
    }
    else
        return false;
    WrapDeviceTexture(created, geometry, flags);
    return true;
}

void Texture::Upload(const TextureInitialData& data)
{
    // The object is already wrapped at this point, so mipCount is the device's real count and not
    // the request for a full chain.
    const u32 levels = data.levelCount < mipCount ? data.levelCount : mipCount;
    for (u32 i = 0; i < levels; ++i)
    {
        const u8* source = static_cast<const u8*>(data.levels[i]);
        const u32 w = (width >> i) ? u32(width >> i) : 1u;
        const u32 h = (height >> i) ? u32(height >> i) : 1u;
        void* bits = nullptr;
        s32 pitch = 0;
        // A null level is skipped before it is locked, so it needs no Unlock; a refused lock skips
        // just that level.
        if (!source || !Lock(i, bits, pitch))
            continue;
        // Rows of texels; a block-compressed level's rows are rows of blocks, since a texel row
        // of the level's size would run past the locked bytes.
        const u32 rows = format >= 64 ? (h + 3) / 4 : h;
        // For format 65 at 16x16 this is 128 bytes over 4 block rows, so 32 each. The source is
        // packed at this width while the destination moves by the pitch, which may be larger.
        const u32 rowBytes = LevelSize(format, w, h) / rows;
        u8* destination = static_cast<u8*>(bits);
        for (u32 row = 0; row < rows; ++row)
        {
            std::memcpy(destination, source, rowBytes);
            source += rowBytes;
            destination += pitch;
        }
        Unlock(i);
    }
}

// Locks may overlap, for instance on two levels, and lockCount tracks them; lockedBits and
// lockedPitch describe just the latest one. Each success needs an Unlock of the same level.
bool Texture::Lock(u32 level, void*& bits, s32& pitch)
{
    accessA = 1;
    accessB = 1;
    if (internal && internal->layer != TextureInternal::kLayerD3D9)
    {
        if (!internal->MapLevel(level, bits, pitch))
            return false;
        ++lockCount;
        internal->lockedBits = bits;
        internal->lockedPitch = pitch;
        return true;
    }
    if (!internal || !internal->object)
        return false;
    D3DLOCKED_RECT locked;
    HRESULT result = D3DERR_INVALIDCALL;
    // The stored object pointer has no type of its own, so kTEXFLAG_Surface and geometry choose
    // the cast. They must describe the object actually held, here and in Unlock.
    if (flags & kTEXFLAG_Surface)
        result = static_cast<IDirect3DSurface9*>(internal->object)->LockRect(&locked, nullptr, 0);
    else if (geometry == kTEXGEOM_Cubemap)
        result = static_cast<IDirect3DCubeTexture9*>(internal->object)->LockRect(0, level, &locked, nullptr, 0);
    else
        result = static_cast<IDirect3DTexture9*>(internal->object)->LockRect(level, &locked, nullptr, 0);
    if (Failed(result))
        return false;
    ++lockCount;
    internal->lockedBits = locked.pBits;
    internal->lockedPitch = locked.Pitch;
    bits = locked.pBits;
    pitch = locked.Pitch;
    return true;
}

// A call without an open lock does nothing, so the count cannot fall below zero. With two levels
// locked, the first Unlock leaves the access states at 1 and the second resets them.
void Texture::Unlock(u32 level)
{
    if (internal && internal->layer != TextureInternal::kLayerD3D9 && lockCount != 0)
    {
        internal->UnmapLevel(level);
        if (--lockCount == 0)
            ResetAccess();
        return;
    }
    if (!internal || !internal->object || lockCount == 0)
        return;
    if (flags & kTEXFLAG_Surface)
        (void)static_cast<IDirect3DSurface9*>(internal->object)->UnlockRect();
    else if (geometry == kTEXGEOM_Cubemap)
        (void)static_cast<IDirect3DCubeTexture9*>(internal->object)->UnlockRect(0, level);
    else
        (void)static_cast<IDirect3DTexture9*>(internal->object)->UnlockRect(level);
    if (--lockCount == 0)
        ResetAccess();
}

bool Texture::CopySurface(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC to;
    D3DSURFACE_DESC from;
    destination->GetDesc(&to);
    source->GetDesc(&from);
    D3DDEVICE_CREATION_PARAMETERS creation;
    IDirect3DDevice9* device = source->Device();
    const bool hardware = device && !Failed(device->GetCreationParameters(&creation)) &&
                          creation.DeviceType == D3DDEVTYPE_HAL;
    // GetRenderTargetData neither converts, scales nor resolves samples, so each of its conditions
    // is tested first; whatever fails one goes through D3DX.
    if (hardware && to.Pool == D3DPOOL_SYSTEMMEM && from.Pool == D3DPOOL_DEFAULT && from.MultiSampleType == 0 &&
        to.Width == from.Width && to.Height == from.Height && to.Format == from.Format)
        return !Failed(device->GetRenderTargetData(source, destination));
    return !Failed(D3DXLoadSurfaceFromSurface(destination, nullptr, nullptr, source, nullptr, nullptr,
                                              D3DX_FILTER_LINEAR, 0));
}

// Takes over the caller's reference without adding one, so the caller must not release the surface
// afterwards. Size and format come from the surface, not from the earlier description.
void Texture::WrapSurface(IDirect3DSurface9* surface, u32 newFlags)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    DropDeviceObject();
    internal = new (Memory::Alloc(sizeof(TextureInternal), MemoryTag::Texture)) TextureInternal();
    internal->object = surface;
    internal->isRenderTarget = (newFlags & kTEXFLAG_RenderTarget) || IsDepthFormat(FromDeviceFormat(desc.Format));
    internal->isSRGB = (newFlags & kTEXFLAG_sRGB) != 0;
    geometry = kTEXGEOM_Bitmap;
    format = FromDeviceFormat(desc.Format);
    width = u16(desc.Width);
    height = u16(desc.Height);
    mipCount = 1;
    flags = newFlags | kTEXFLAG_Surface;
}

// Takes over the caller's reference like WrapSurface. The flags are stored as given, so they must
// not contain kTEXFLAG_Surface, or later casts would treat the texture as a surface.
void Texture::WrapDeviceTexture(IDirect3DBaseTexture9* deviceTexture, u32 newGeometry, u32 newFlags)
{
    const IDirect3DSurface9* level0 = deviceTexture->Surface(0, 0);
    const D3DSURFACE_DESC& desc = level0->Desc();
    DropDeviceObject();
    internal = new (Memory::Alloc(sizeof(TextureInternal), MemoryTag::Texture)) TextureInternal();
    internal->object = deviceTexture;
    internal->isRenderTarget = (newFlags & kTEXFLAG_RenderTarget) || IsDepthFormat(format);
    internal->isSRGB = (newFlags & kTEXFLAG_sRGB) != 0;
    geometry = newGeometry;
    flags = newFlags;
    mipCount = u8(deviceTexture->GetLevelCount());
    // Reading the format back can change it, for example A2R10G10B10 to kTEXFMT_8888;
    // kTEXFLAG_KeepFormat preserves the one the record was described with.
    if (!(newFlags & kTEXFLAG_KeepFormat))
        format = FromDeviceFormat(desc.Format);
    width = u16(desc.Width);
    height = u16(desc.Height);
}

// The resting state is 2, or 1 where the keep flag is set; the value 0 is given only by
// Initialize.
void Texture::ResetAccess()
{
    accessA = (flags & kTEXFLAG_KeepAccessA) ? 1 : 2;
    accessB = (flags & kTEXFLAG_KeepAccessB) ? 1 : 2;
}

void Texture::DropDeviceObject()
{
    if (!internal)
        return;
    // The block comes from Memory::Alloc with placement new, so the destructor is called by hand
    // before the free. It is virtual, which lets an object of another layer clean up in its own
    // way.
    internal->~TextureInternal();
    Memory::Free(internal);
    internal = nullptr;
}

// A field added to the record must join the exchange below (or be one the record keeps).
static_assert(sizeof(Texture) == 72, "Texture::SwapContents exchanges each field of the contents");

void Texture::SwapContents(Texture& other)
{
    // The handle and the usage records belong to the record (its row and the render cache's
    // holders of it), not to the contents. They are left untouched rather than swapped back: the
    // main thread steps the usage counts under the cache's lock while the render thread swaps in
    // loaded contents, and a copy written back would lose its steps.
    std::swap(internal, other.internal);
    std::swap(format, other.format);
    std::swap(geometry, other.geometry);
    std::swap(flags, other.flags);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(mipCount, other.mipCount);
    std::swap(reserved, other.reserved);
    std::swap(accessA, other.accessA);
    std::swap(accessB, other.accessB);
    // The lock count travels with the device object and its access states, because Unlock needs
    // all of them to belong together.
    std::swap(lockCount, other.lockCount);
    std::swap(envData, other.envData);
    std::swap(prepared, other.prepared);
}

// Unbinds first, while the device object still exists, so that no context is left holding a
// released one. The handle, usage records and access states keep their values, and a repeated call
// finds nothing more to free.
void Texture::Destroy()
{
    if (TextureDeviceLayer* layer = TextureDeviceLayer::Get())
        layer->UnbindTexture(this);
    DropDeviceObject();
    if (envData)
        Memory::Free(envData);
    envData = nullptr;
    DropPrepared();
    flags = 0;
    format = 0;
    geometry = 0;
    lockCount = 0;
    width = 0;
    height = 0;
    mipCount = 0;
}

void Texture::DropPrepared()
{
    if (!prepared)
        return;
    prepared->~TexturePrepared();
    Memory::Free(prepared);
    prepared = nullptr;
}

// The result is borrowed and lives no longer than the device object. For a cube it is face 0.
IDirect3DSurface9* Texture::TargetSurface() const
{
    if (!internal || !internal->object)
        return nullptr;
    if (flags & kTEXFLAG_Surface)
        return static_cast<IDirect3DSurface9*>(internal->object);
    return static_cast<IDirect3DBaseTexture9*>(internal->object)->Surface(0, 0);
}

TexturePool::~TexturePool()
{
    // The alias table holds plain pointers to records, so it is emptied before the records go.
    aliases.Clear();
    // A record must stand in just one of these lists, and once, since every entry found is freed.
    for (Array<Texture*>* list : {&textures, &deferred, &freeing})
    {
        for (Texture* texture : *list)
        {
            // Destroy has to run before the destructor: the record keeps raw pointers, and
            // ~Texture releases none of what they own.
            texture->Destroy();
            texture->~Texture();
            Memory::Free(texture);
        }
        list->Free();
    }
}
