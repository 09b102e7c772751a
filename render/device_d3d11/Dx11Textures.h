#pragma once

#include "core/Types.h"
#include "platform/gfx/D3D11Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/records/Texture.h"

namespace D3D11
{
class ID3D11Device;
class ID3D11Texture2D;
} // namespace D3D11

// The engine formats of the texture records and the DXGI formats of this device: the format of
// a texture's resource, of its render-target and shader-resource views (the sRGB variant with
// flag 0x10000, the typeless depth form with flag 0x20) and of its depth-stencil view, and the
// engine format of a DXGI format when an existing texture is wrapped.
namespace Dx11TextureFormats
{
constexpr u32 kFlagRenderTarget = 0x2;
constexpr u32 kFlagPooled = 0x4;
constexpr u32 kFlagNoShaderInput = 0x8;
constexpr u32 kFlagDepthTarget = 0x20;
constexpr u32 kFlagStaging = 0x100;
constexpr u32 kFlagLockable = 0x8000;
constexpr u32 kFlagSrgb = 0x10000;
constexpr u32 kFlagPlaceholder = 0x2000000;

u32 ResourceFormat(u32 engineFormat);
u32 ViewFormat(u32 engineFormat, u32 flags);
u32 DepthViewFormat(u32 engineFormat);
// The shader-resource view: a render target of a depth format reads its depth channel through
// the typeless form of its resource format.
u32 ShaderViewFormat(u32 engineFormat, u32 flags);
// Formats without an entry read back as 0 (kTEXFMT_8888).
u32 EngineFormat(u32 dxgiFormat);
// 4444 is made as 8888 and A2B10G10R10F as A16B16G16R16F.
u32 Substitute(u32 engineFormat);
bool IsBlockCompressed(u32 engineFormat);
// Bytes of one row of texels (of 4 x 4 blocks for a block-compressed format) and of one level,
// for a level `width` x `height` texels.
u32 RowPitch(u32 engineFormat, u32 width);
u32 LevelBytes(u32 engineFormat, u32 width, u32 height);
} // namespace Dx11TextureFormats

// The device object of a texture record of this layer: a target with its texture and views
// (which render contexts bind) and, for a lockable texture, the description of its staging
// copies. A record that only wraps a texture it does not own (the swap chain's back buffer)
// borrows the manager's target instead.
class Dx11TextureInternal final : public TextureInternal
{
public:
    Dx11TextureInternal() { layer = kLayerD3D11; }
    ~Dx11TextureInternal() override;

    // A lock writes into a staging copy: the first of the copies that is not busy, else a new
    // one, which the unlock copies into the texture. Only a lockable texture (flag 0x8000) has
    // copies; any other refuses the lock with a log line.
    bool MapLevel(u32 level, void*& bits, s32& pitch) override;
    void UnmapLevel(u32 level) override;
    void NameDeviceObject(const char* name) override;
    u32 StagingCount() const { return m_staging.Count(); }

    // The target render contexts bind for a record of this layer; null for a record of another
    // layer or one without a device object.
    static const Dx11GraphicsManager::Target* TargetOf(const ::Texture* texture);

    // Makes the record's texture and views from its description (Initialize), with the initial
    // data of its levels; false when the device refuses the texture or a view.
    static bool Create(D3D11::ID3D11Device* device, ::Texture& record, const TextureInitialData* initialData);
    // A second record of the source's texture (taking a reference to it) with views of its own,
    // made for the record's format and flags (Initialize); false when the source has no texture
    // or the device refuses a view.
    static bool CreateAlias(D3D11::ID3D11Device* device, ::Texture& record, const ::Texture& source);
    // The record borrows a target the manager owns; it releases nothing.
    static void Wrap(::Texture& record, const Dx11GraphicsManager::Target* target);

    Dx11GraphicsManager::Target owned;
    const Dx11GraphicsManager::Target* borrowed = nullptr;
    bool lockable = false;
    // The description of the staging copies: the texture's, for the CPU to write.
    D3D11::D3D11_TEXTURE2D_DESC stagingDesc;

private:
    // The target's depth-stencil or render-target view (render targets) and its shader view
    // (with the shader-resource binding); false when one is refused.
    static bool MakeViews(D3D11::ID3D11Device* device, const ::Texture& record, Dx11GraphicsManager::Target& target,
                          u32 bindFlags);

    Array<D3D11::ID3D11Texture2D*> m_staging{MemoryTag::Texture};
    D3D11::ID3D11Texture2D* m_mapped = nullptr;
    D3D11::ID3D11Device* m_device = nullptr;
};
