#pragma once

#include "core/Types.h"
#include "platform/gfx/D3D11Types.h"

// The render states a draw wants (or the device context has), as the three descriptions of the
// immutable state objects and the stencil reference, with a 32-bit key per description (0: not
// computed yet). Callers edit it field by field through the setters, which clear the keys they
// touch; a shader permutation may overwrite it whole.
struct Dx11RenderStateBlock
{
    // kBLEND_* modes.
    static constexpr u32 kBlendDefault = 0;
    static constexpr u32 kBlendOpaque = 1;
    static constexpr u32 kBlendBinaryAlpha = 2;
    static constexpr u32 kBlendMaskedBlendBinaryAlpha = 3;
    static constexpr u32 kBlendAlpha = 4;
    static constexpr u32 kBlendAdditive = 5;
    static constexpr u32 kBlendMultiply = 6;
    static constexpr u32 kBlendSubtractive = 7;
    static constexpr u32 kBlendAlphaAllChannels = 8;
    static constexpr u32 kBlendMin = 9;
    // Cull kinds.
    static constexpr u32 kCullBack = 1;
    static constexpr u32 kCullFront = 2;
    static constexpr u32 kCullNone = 3;

    D3D11::D3D11_RASTERIZER_DESC rasterizer;
    D3D11::D3D11_DEPTH_STENCIL_DESC depthStencil;
    u32 stencilRef = 0;
    D3D11::D3D11_BLEND_DESC blend;
    u32 rasterizerKey = 0;
    u32 depthStencilKey = 0;
    u32 blendKey = 0;

    // The defaults: solid, back faces culled, depth test less with writes, no stencil, no blending.
    Dx11RenderStateBlock();

    static u32 RasterizerKey(const D3D11::D3D11_RASTERIZER_DESC& desc);
    // The stencil reference is not part of it.
    static u32 DepthStencilKey(const D3D11::D3D11_DEPTH_STENCIL_DESC& desc);
    static u32 BlendKey(const D3D11::D3D11_BLEND_DESC& desc);
    // Computes each key that is 0.
    void ComputeKeys();

    // 1 back, 2 front, 3 none; other kinds change nothing.
    void SetCullMode(u32 kind);
    // Less-or-equal when `inverted` equals whether the bound depth target is reversed, else
    // greater-or-equal; an equal function stays equal.
    void SetDepthFunction(bool inverted, bool depthReversed);
    // A kBLEND_* mode; 0 and modes past 9 change nothing.
    void SetBlendMode(u32 mode);
    // Modes 0 to 4 (off, write, test equal, increment, decrement); without a depth target the
    // mode is taken as 0; modes past 4 change nothing.
    void SetStencilMode(u32 mode, u32 reference, bool hasDepthTarget);
};
static_assert(sizeof(Dx11RenderStateBlock) == 372, "the render-state block keeps its layout");
