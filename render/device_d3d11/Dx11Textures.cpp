/*
 * Turns texture records into Direct3D 11 textures and views, and lets the CPU write their levels
 * through staging copies. The format functions look up one table for the resource format and then
 * adjust the view formats to the record's flags. Create and CreateAlias both end in MakeViews,
 * while Wrap only points at a target held elsewhere; TargetOf hides that difference from code that
 * binds. UnmapLevel finishes what MapLevel began and needs the same level, with m_mapped linking
 * the two calls.
 */
#include "render/device_d3d11/Dx11Textures.h"

#include "core/Log.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/records/GraphicsEnums.h"

namespace
{
using namespace D3D11;

struct FormatRow
{
    u32 engine;
    u32 view;
    u32 resource;
    u32 srgbView;
};

// One row per engine format the device has; any other has none (DXGI_FORMAT_UNKNOWN).
const FormatRow kFormatRows[] = {
    {0, 87, 90, 91},  {1, 88, 92, 93},  {3, 86, 86, 86},  {4, 85, 85, 85},  {5, 11, 9, 11},   {6, 65, 65, 65},
    {7, 61, 60, 61},  {8, 37, 37, 37},  {9, 56, 56, 56},  {10, 35, 33, 35}, {11, 54, 53, 54}, {12, 34, 34, 34},
    {13, 16, 16, 16}, {14, 10, 10, 10}, {15, 41, 41, 41}, {16, 2, 2, 2},    {17, 24, 23, 24}, {19, 49, 48, 49},
    {20, 46, 46, 46}, {21, 45, 44, 45}, {22, 20, 19, 20}, {23, 55, 53, 55}, {65, 71, 70, 72}, {66, 74, 73, 75},
    {67, 77, 76, 78}, {68, 83, 82, 83}, {69, 80, 79, 80},
};

const FormatRow* RowOf(u32 engineFormat)
{
    for (const FormatRow& row : kFormatRows)
        if (row.engine == engineFormat)
            return &row;
    return nullptr;
}

u32 SrgbOf(u32 view)
{
    static const u32 kPairs[][2] = {{28, 29}, {71, 72}, {74, 75}, {77, 78}, {87, 91}, {88, 93}, {98, 99}};
    for (const auto& pair : kPairs)
        if (pair[0] == view)
            return pair[1];
    return view;
}

// Counts on the depth formats being numbered in one run that ends at 23; one outside it needs flag
// 0x20 to get a depth view.
bool IsDepthFormat(u32 engineFormat)
{
    return engineFormat >= kTEXFMT_D24X8 && engineFormat <= 23;
}

template <typename Object>
void ReleaseObject(Object*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
} // namespace

namespace Dx11TextureFormats
{
u32 ResourceFormat(u32 engineFormat)
{
    const FormatRow* row = RowOf(engineFormat);
    return row ? row->resource : DXGI_FORMAT_UNKNOWN;
}

u32 ViewFormat(u32 engineFormat, u32 flags)
{
    const FormatRow* row = RowOf(engineFormat);
    if (!row)
        return DXGI_FORMAT_UNKNOWN;
    // Format 0 has view 87 and becomes 91 with the sRGB flag. Format 21 has view 45,
    // D24_UNORM_S8_UINT, and becomes the typeless 44 with the depth-target flag.
    u32 view = (flags & kFlagSrgb) ? SrgbOf(row->view) : row->view;
    // Sampling a depth target reads its depth through the typeless form.
    if (flags & kFlagDepthTarget)
        view = view == DXGI_FORMAT_D32_FLOAT_S8X24_UINT ? DXGI_FORMAT_R32G8X24_TYPELESS
               : view == DXGI_FORMAT_D24_UNORM_S8_UINT  ? DXGI_FORMAT_R24G8_TYPELESS
                                                        : view;
    return view;
}

u32 DepthViewFormat(u32 engineFormat)
{
    const FormatRow* row = RowOf(engineFormat);
    if (!row)
        return DXGI_FORMAT_UNKNOWN;
    // Format 11 has view 54, R16_FLOAT, which cannot serve as a depth view, so D16_UNORM takes its
    // place; the typeless resource 53 permits both.
    return row->view == DXGI_FORMAT_R16_FLOAT ? DXGI_FORMAT_D16_UNORM : row->view;
}

u32 ShaderViewFormat(u32 engineFormat, u32 flags)
{
    if (!(flags & kFlagRenderTarget) || !IsDepthFormat(engineFormat))
        return ViewFormat(engineFormat, flags);
    // Format 23 has resource 53, R16_TYPELESS, and is read as R16_UNORM. A resource format outside
    // the three typeless ones is used for the view unchanged.
    const u32 resource = ResourceFormat(engineFormat);
    return resource == DXGI_FORMAT_R32G8X24_TYPELESS ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS
           : resource == DXGI_FORMAT_R24G8_TYPELESS  ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS
           : resource == DXGI_FORMAT_R16_TYPELESS    ? DXGI_FORMAT_R16_UNORM
                                                     : resource;
}

// Not an exact inverse of the table: typeless, plain and sRGB forms fold into one engine format.
// 70, 71 and 72 all give 65, so the sRGB choice is lost here.
u32 EngineFormat(u32 dxgiFormat)
{
    static const u32 kPairs[][2] = {
        {2, 16},  {9, 5},   {11, 5},  {10, 14}, {16, 13}, {20, 22}, {23, 17}, {24, 17}, {33, 10}, {35, 10}, {34, 12},
        {37, 8},  {41, 15}, {45, 21}, {46, 20}, {48, 19}, {49, 19}, {53, 9},  {56, 9},  {54, 11}, {55, 23}, {60, 7},
        {61, 7},  {65, 6},  {70, 65}, {71, 65}, {72, 65}, {73, 66}, {74, 66}, {75, 66}, {76, 67}, {77, 67}, {78, 67},
        {79, 69}, {80, 69}, {82, 68}, {83, 68}, {85, 4},  {86, 3},  {88, 1},  {92, 1},  {93, 1},
    };
    for (const auto& pair : kPairs)
        if (pair[0] == dxgiFormat)
            return pair[1];
    return kTEXFMT_8888;
}

u32 Substitute(u32 engineFormat)
{
    if (engineFormat == kTEXFMT_4444)
        return kTEXFMT_8888;
    if (engineFormat == kTEXFMT_A2B10G10R10F)
        return kTEXFMT_A16B16G16R16F;
    return engineFormat;
}

bool IsBlockCompressed(u32 engineFormat)
{
    return engineFormat >= 64;
}

u32 RowPitch(u32 engineFormat, u32 width)
{
    // Sixteen texels of `bits` bits take bits * 2 bytes. At 4 bits a texel, a width of 10 gives 3
    // blocks of 8 bytes, 24 in all: a partial block counts as a whole one.
    const u64 bits = Texture::BitsPerTexel(engineFormat);
    // A block of 4 x 4 texels holds 16 of them.
    const u64 bytes = IsBlockCompressed(engineFormat) ? u64((width + 3) / 4) * bits * 2 : u64(width) * bits / 8;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}

u32 LevelBytes(u32 engineFormat, u32 width, u32 height)
{
    const u64 rows = IsBlockCompressed(engineFormat) ? (u64(height) + 3) / 4 : u64(height);
    const u64 bytes = rows * RowPitch(engineFormat, width);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}
} // namespace Dx11TextureFormats

Dx11TextureInternal::~Dx11TextureInternal()
{
    for (ID3D11Texture2D*& copy : m_staging)
        ReleaseObject(copy);
    ReleaseObject(owned.colourView);
    ReleaseObject(owned.depthView);
    ReleaseObject(owned.shaderView);
    ReleaseObject(owned.texture);
}

const Dx11GraphicsManager::Target* Dx11TextureInternal::TargetOf(const Texture* texture)
{
    if (!texture || !texture->internal || texture->internal->layer != kLayerD3D11)
        return nullptr;
    const Dx11TextureInternal* internal = static_cast<const Dx11TextureInternal*>(texture->internal);
    // A Create whose texture was refused leaves an object with an empty owned target, which counts
    // as no target. The result can point into the object, so it is good only while the record
    // keeps that object.
    return internal->borrowed ? internal->borrowed : (internal->owned.texture ? &internal->owned : nullptr);
}

void Dx11TextureInternal::Wrap(Texture& record, const Dx11GraphicsManager::Target* target)
{
    record.DropDeviceObject();
    Dx11TextureInternal* internal = Memory::New<Dx11TextureInternal>(MemoryTag::Texture);
    // Only the pointer is kept, so the target has to outlive its use through the record.
    // `lockable` and `owned` keep their defaults: MapLevel refuses such a record and the
    // destructor finds nothing to release.
    internal->borrowed = target;
    internal->isRenderTarget = true;
    record.internal = internal;
}

bool Dx11TextureInternal::Create(ID3D11Device* device, Texture& record, const TextureInitialData* initialData)
{
    using namespace Dx11TextureFormats;
    record.DropDeviceObject();
    if (!device || record.geometry > kTEXGEOM_Cubemap)
        return false;
    const u32 flags = record.flags;
    const bool depth = IsDepthFormat(record.format) || (flags & kFlagDepthTarget) != 0;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = record.width;
    desc.Height = record.height;
    desc.MipLevels = record.mipCount;
    desc.ArraySize = record.geometry == kTEXGEOM_Cubemap ? 6 : 1;
    desc.MiscFlags = record.geometry == kTEXGEOM_Cubemap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    desc.Format = ResourceFormat(record.format);
    desc.BindFlags = (flags & kFlagNoShaderInput) ? 0u : D3D11_BIND_SHADER_RESOURCE;
    // The render-target flag wins over the staging flag, and both over immutable data. A lockable
    // texture is kept from being immutable because UnmapLevel copies into it, which Direct3D
    // forbids for an immutable one.
    if (flags & kFlagRenderTarget)
        desc.BindFlags |= depth ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET;
    else if (flags & kFlagStaging)
    {
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        // Direct3D 11 allows no bind flags on a staging texture; the 0 also makes MakeViews skip
        // the shader view.
        desc.BindFlags = 0;
    }
    else if (initialData && initialData->immutable && !(flags & kFlagLockable))
        desc.Usage = D3D11_USAGE_IMMUTABLE;
    // One subresource a level of a face, the faces one after another, each level's rows one
    // after another.
    D3D11_SUBRESOURCE_DATA levels[6 * 16];
    const D3D11_SUBRESOURCE_DATA* data = nullptr;
    if (initialData && initialData->levelCount != 0)
    {
        // A mipCount of 0 asks Direct3D for the whole chain; 1 stands in for it here so that the
        // remainder below does not divide by zero.
        const u32 mips = record.mipCount ? record.mipCount : 1u;
        for (u32 i = 0; i < initialData->levelCount && i < desc.ArraySize * mips && i < 6 * 16; ++i)
        {
            // On a cube with 3 levels a face, i = 7 is level 1 of the third face.
            const u32 level = i % mips;
            const u32 pitch = RowPitch(record.format, record.width >> level ? record.width >> level : 1u);
            levels[i].pSysMem = initialData->levels[i];
            levels[i].SysMemPitch = pitch ? pitch : 1u;
        }
        data = levels;
    }

    Dx11TextureInternal* internal = Memory::New<Dx11TextureInternal>(MemoryTag::Texture);
    record.internal = internal;
    Dx11GraphicsManager::Target& target = internal->owned;
    target.format = record.format;
    target.flags = flags;
    target.width = record.width;
    target.height = record.height;
    internal->isRenderTarget = (flags & kFlagRenderTarget) != 0;
    internal->isSRGB = (flags & kFlagSrgb) != 0;
    internal->lockable = (flags & kFlagLockable) != 0;
    internal->m_device = device;
    if (Failed(device->CreateTexture2D(&desc, data, &target.texture)))
        return false;
    if (internal->lockable)
    {
        // The copies keep the texture's size, format, level count and array slices, so UnmapLevel
        // can use one subresource number on both sides. Only the usage, access, binding and cube
        // flags change.
        internal->stagingDesc = desc;
        internal->stagingDesc.Usage = D3D11_USAGE_STAGING;
        internal->stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        internal->stagingDesc.BindFlags = 0;
        internal->stagingDesc.MiscFlags = 0;
    }
    return MakeViews(device, record, target, desc.BindFlags);
}

bool Dx11TextureInternal::MakeViews(ID3D11Device* device, const Texture& record, Dx11GraphicsManager::Target& target,
                                    u32 bindFlags)
{
    using namespace Dx11TextureFormats;
    const u32 flags = record.flags;
    const bool depth = IsDepthFormat(record.format) || (flags & kFlagDepthTarget) != 0;
    bool made = true;
    const bool cube = record.geometry == kTEXGEOM_Cubemap;
    if ((flags & kFlagRenderTarget) && depth)
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC view;
        view.Format = DepthViewFormat(record.format);
        made = !Failed(device->CreateDepthStencilView(target.texture, &view, &target.depthView));
    }
    else if (flags & kFlagRenderTarget)
    {
        // A cube is drawn into as an array of its six faces at the top level.
        D3D11_RENDER_TARGET_VIEW_DESC view;
        view.Format = ViewFormat(record.format, flags & kFlagSrgb);
        view.ViewDimension = cube ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
        view.Texture2DArray.ArraySize = cube ? 6 : 0;
        made = !Failed(device->CreateRenderTargetView(target.texture, &view, &target.colourView));
    }
    // Tests the bindings the texture was made with, not the record's flags: the device refuses a
    // shader view without this binding, and an alias can carry flags that differ from its
    // source's.
    if (bindFlags & D3D11_BIND_SHADER_RESOURCE)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC view;
        view.Format = ShaderViewFormat(record.format, flags);
        view.ViewDimension = cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
        // The device call stands before `&& made` so that it runs even when the first view was
        // refused, while that refusal still makes the result false.
        made = !Failed(device->CreateShaderResourceView(target.texture, &view, &target.shaderView)) && made;
    }
    return made;
}

void Dx11TextureInternal::NameDeviceObject(const char* name)
{
    const Dx11GraphicsManager::Target& target = borrowed ? *borrowed : owned;
    if (target.texture)
        target.texture->SetDebugName(name);
}

bool Dx11TextureInternal::CreateAlias(ID3D11Device* device, Texture& record, const Texture& source)
{
    using namespace Dx11TextureFormats;
    record.DropDeviceObject();
    const Dx11GraphicsManager::Target* shared = TargetOf(&source);
    if (!device || !shared || !shared->texture)
        return false;
    D3D11_TEXTURE2D_DESC desc;
    shared->texture->GetDesc(&desc);
    Dx11TextureInternal* internal = Memory::New<Dx11TextureInternal>(MemoryTag::Texture);
    record.internal = internal;
    Dx11GraphicsManager::Target& target = internal->owned;
    target.texture = shared->texture;
    // Balances the release in the destructor, so the source and the alias can go in either order.
    target.texture->AddRef();
    target.format = record.format;
    target.flags = record.flags;
    target.width = record.width;
    target.height = record.height;
    internal->isRenderTarget = (record.flags & kFlagRenderTarget) != 0;
    internal->isSRGB = (record.flags & kFlagSrgb) != 0;
    internal->m_device = device;
    return MakeViews(device, record, target, desc.BindFlags);
}

// The memory handed out holds what the staging copy held before, not the texture's texels, and
// UnmapLevel copies the whole level; the caller must therefore write every texel. One lock can be
// open at a time, as m_mapped remembers a single copy. `level` serves as a subresource number.
bool Dx11TextureInternal::MapLevel(u32 level, void*& bits, s32& pitch)
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    ID3D11DeviceContext* context = manager ? manager->Device().context : nullptr;
    if (!lockable || !owned.texture || !context || !m_device)
    {
        Log::Get().Printf(kLogAlways, kLogError, "Texture lock refused: texture %ux%u has no staging copies",
                          owned.width, owned.height);
        return false;
    }
    m_mapped = nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // A copy the GPU still has to read after an earlier unlock fails this map at once instead of
    // stalling, and the next copy is tried.
    for (ID3D11Texture2D* copy : m_staging)
        if (!Failed(context->Map(copy, level, D3D11_MAP_WRITE, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped)))
        {
            m_mapped = copy;
            break;
        }
    if (!m_mapped)
    {
        ID3D11Texture2D* copy = nullptr;
        if (Failed(m_device->CreateTexture2D(&stagingDesc, nullptr, &copy)))
            return false;
        // Stored before the map is tried, so the destructor releases it even if the map fails.
        m_staging.Add(copy);
        if (Failed(context->Map(copy, level, D3D11_MAP_WRITE, 0, &mapped)))
            return false;
        m_mapped = copy;
    }
    bits = mapped.pData;
    // The driver's pitch can be larger than RowPitch, so the caller has to step from row to row by
    // this value.
    pitch = s32(mapped.RowPitch);
    return true;
}

void Dx11TextureInternal::UnmapLevel(u32 level)
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    ID3D11DeviceContext* context = manager ? manager->Device().context : nullptr;
    if (!context || !m_mapped)
        return;
    // A mapped resource cannot take part in a copy, so the unmap comes first. The copy is only
    // queued: the staging texture stays busy until the GPU has run it, which is what MapLevel's
    // loop probes for.
    context->Unmap(m_mapped, level);
    context->CopySubresourceRegion(owned.texture, level, 0, 0, 0, m_mapped, level, nullptr);
    m_mapped = nullptr;
}
