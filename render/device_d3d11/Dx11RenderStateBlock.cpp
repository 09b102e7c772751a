/*
 * Holds a draw's render states as three D3D11 descriptions and hashes each into a 32-bit key. The
 * setters edit a description and zero its key, and ComputeKeys later hashes just the descriptions
 * whose key is 0, so an edit made without zeroing the key leaves a stale one behind. The stencil
 * reference travels beside the descriptions and enters no key.
 */
#include "render/device_d3d11/Dx11RenderStateBlock.h"

#include <initializer_list>

using namespace D3D11;

namespace
{
constexpr u32 kMix = 0x5bd1e995u;

// Fields f0..fn: h = fn * m, then for fn-1 down to f1 h = (h ^ fi * m ^ h >> 24) * m, and the key
// is f0 * m ^ h >> 24 ^ h.
u32 MixFields(std::initializer_list<u32> fields)
{
    const u32* f = fields.begin();
    // Needs at least two fields: with one, n - 1 would wrap to the largest size_t and the loop
    // would read out of bounds. Order counts: {1, 0} gives 0x5bd1e995, while {0, 1} gives
    // 0x5bd1e995 ^ 0x5b = 0x5bd1e9ce.
    const size_t n = fields.size() - 1;
    u32 h = f[n] * kMix;
    for (size_t i = n - 1; i >= 1; --i)
        h = (h ^ (f[i] * kMix) ^ (h >> 24)) * kMix;
    return (f[0] * kMix) ^ (h >> 24) ^ h;
}

// The range test is written negated so that NaN, which fails both comparisons, also gives 0.
// Otherwise 1.75 becomes 1, and -1.5 becomes -1, that is 0xFFFFFFFF.
u32 TruncatedFloat(float value)
{
    // Truncation towards zero of a value outside the 32-bit range would be undefined.
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return u32(s32(value));
}

u32 TargetKey(const D3D11_RENDER_TARGET_BLEND_DESC& t)
{
    return MixFields({u32(t.BlendEnable), t.SrcBlend, t.DestBlend, t.BlendOp, t.SrcBlendAlpha, t.DestBlendAlpha,
                      t.BlendOpAlpha, t.RenderTargetWriteMask});
}

// Both fail operations keep the stored value, so the stencil can change only where the stencil and
// depth tests both pass.
void SetFace(D3D11_DEPTH_STENCILOP_DESC& face, u32 pass, u32 function)
{
    face.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    face.StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    face.StencilPassOp = pass;
    face.StencilFunc = function;
}

// Uses one operation for colour and alpha and leaves the write mask alone. It also switches
// blending on, which SetBlendMode takes back for the modes up to 3.
void SetAllTargets(D3D11_BLEND_DESC& blend, u32 source, u32 dest, u32 op, u32 sourceAlpha, u32 destAlpha)
{
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget)
    {
        t.BlendEnable = 1;
        t.SrcBlend = source;
        t.DestBlend = dest;
        t.BlendOp = op;
        t.SrcBlendAlpha = sourceAlpha;
        t.DestBlendAlpha = destAlpha;
        t.BlendOpAlpha = op;
    }
}
} // namespace

Dx11RenderStateBlock::Dx11RenderStateBlock()
{
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.CullMode = D3D11_CULL_BACK;
    rasterizer.FrontCounterClockwise = 1;
    rasterizer.DepthClipEnable = 1;
    rasterizer.ScissorEnable = 1;

    depthStencil.DepthEnable = 1;
    depthStencil.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depthStencil.DepthFunc = D3D11_COMPARISON_LESS;
    depthStencil.StencilReadMask = 0xFF;
    depthStencil.StencilWriteMask = 0xFF;
    SetFace(depthStencil.FrontFace, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS);
    SetFace(depthStencil.BackFace, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS);

    for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget)
    {
        t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_ONE;
        t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_ZERO;
        t.BlendOp = t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
}

u32 Dx11RenderStateBlock::RasterizerKey(const D3D11_RASTERIZER_DESC& d)
{
    return MixFields({d.FillMode, d.CullMode, u32(d.FrontCounterClockwise), u32(d.DepthBias),
                      TruncatedFloat(d.DepthBiasClamp), TruncatedFloat(d.SlopeScaledDepthBias), u32(d.DepthClipEnable),
                      u32(d.ScissorEnable), u32(d.MultisampleEnable), u32(d.AntialiasedLineEnable)});
}

u32 Dx11RenderStateBlock::DepthStencilKey(const D3D11_DEPTH_STENCIL_DESC& d)
{
    const D3D11_DEPTH_STENCILOP_DESC& f = d.FrontFace;
    const D3D11_DEPTH_STENCILOP_DESC& b = d.BackFace;
    return MixFields({u32(d.DepthEnable), d.DepthWriteMask, d.DepthFunc, u32(d.StencilEnable), d.StencilReadMask,
                      d.StencilWriteMask, f.StencilFailOp, f.StencilDepthFailOp, f.StencilPassOp, f.StencilFunc,
                      b.StencilFailOp, b.StencilDepthFailOp, b.StencilPassOp, b.StencilFunc});
}

u32 Dx11RenderStateBlock::BlendKey(const D3D11_BLEND_DESC& d)
{
    // Each target is first hashed to one word, and all eight words enter the key even when
    // IndependentBlendEnable is 0.
    const D3D11_RENDER_TARGET_BLEND_DESC* t = d.RenderTarget;
    return MixFields({u32(d.AlphaToCoverageEnable), u32(d.IndependentBlendEnable), TargetKey(t[0]), TargetKey(t[1]),
                      TargetKey(t[2]), TargetKey(t[3]), TargetKey(t[4]), TargetKey(t[5]), TargetKey(t[6]),
                      TargetKey(t[7])});
}

void Dx11RenderStateBlock::ComputeKeys()
{
    // 0 doubles as the mark for not computed, so a description whose hash happens to be 0 is
    // hashed again on each call, with the same result.
    if (rasterizerKey == 0)
        rasterizerKey = RasterizerKey(rasterizer);
    if (depthStencilKey == 0)
        depthStencilKey = DepthStencilKey(depthStencil);
    if (blendKey == 0)
        blendKey = BlendKey(blend);
}

void Dx11RenderStateBlock::SetCullMode(u32 kind)
{
    switch (kind)
    {
    case kCullBack:
        rasterizer.CullMode = D3D11_CULL_BACK;
        break;
    case kCullFront:
        rasterizer.CullMode = D3D11_CULL_FRONT;
        break;
    case kCullNone:
        rasterizer.CullMode = D3D11_CULL_NONE;
        break;
    default:
        return;
    }
    // Reached only for a known kind: the default case returns first, so an ignored call keeps the
    // key.
    rasterizerKey = 0;
}

void Dx11RenderStateBlock::SetDepthFunction(bool inverted, bool depthReversed)
{
    depthStencilKey = 0;
    if (depthStencil.DepthFunc == D3D11_COMPARISON_EQUAL)
        return;
    // Not inverted on a normal target and inverted on a reversed one both give less-or-equal; when
    // just one of the two holds, the comparison turns round.
    depthStencil.DepthFunc = inverted == depthReversed ? D3D11_COMPARISON_LESS_EQUAL : D3D11_COMPARISON_GREATER_EQUAL;
}

void Dx11RenderStateBlock::SetBlendMode(u32 mode)
{
    if (mode < kBlendOpaque || mode > kBlendMin)
        return;
    blendKey = 0;
    depthStencilKey = 0;
    // Depth testing comes back on whatever the state was before. Modes 1 to 3 also write depth,
    // while modes 4 to 9 only test it.
    depthStencil.DepthEnable = 1;
    depthStencil.DepthWriteMask =
        mode <= kBlendMaskedBlendBinaryAlpha ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    switch (mode)
    {
    case kBlendOpaque:
        SetAllTargets(blend, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ONE);
        break;
    case kBlendBinaryAlpha:
    case kBlendMaskedBlendBinaryAlpha:
        break;
    case kBlendAlpha:
    case kBlendAlphaAllChannels:
        // With a source alpha of 0.25 the colour becomes source * 0.25 + dest * 0.75.
        SetAllTargets(blend, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                      D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
        // 7 is red 1, green 2 and blue 4, so plain alpha blending leaves the target's own alpha as
        // it was.
        for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget)
            t.RenderTargetWriteMask = mode == kBlendAlpha ? 7 : D3D11_COLOR_WRITE_ENABLE_ALL;
        break;
    case kBlendAdditive:
        SetAllTargets(blend, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_ALPHA,
                      D3D11_BLEND_ONE);
        break;
    case kBlendMultiply:
        // Gives dest * source, since the source's own term is multiplied by zero.
        SetAllTargets(blend, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_OP_ADD, D3D11_BLEND_ZERO,
                      D3D11_BLEND_SRC_ALPHA);
        break;
    case kBlendSubtractive:
        // Reverse subtract takes the source away from the target: dest - source * source alpha.
        SetAllTargets(blend, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_SRC_ALPHA,
                      D3D11_BLEND_ONE);
        break;
    case kBlendMin:
        SetAllTargets(blend, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_MIN, D3D11_BLEND_ONE, D3D11_BLEND_ONE);
        break;
    default:
        break;
    }
    // Only the blending rows turn blending on.
    if (mode <= kBlendMaskedBlendBinaryAlpha)
        for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget)
            t.BlendEnable = 0;
}

void Dx11RenderStateBlock::SetStencilMode(u32 mode, u32 reference, bool hasDepthTarget)
{
    // Comes before the range check, so a mode such as 9 without a depth target turns the stencil
    // off instead of being ignored.
    if (!hasDepthTarget)
        mode = 0;
    if (mode > 4)
        return;
    depthStencilKey = 0;
    D3D11_DEPTH_STENCIL_DESC& d = depthStencil;
    d.StencilEnable = mode != 0;
    d.StencilReadMask = 0xFF;
    // Mode 2 only tests, so nothing drawn with it may change the stored values.
    d.StencilWriteMask = mode == 2 ? 0 : 0xFF;
    u32 pass = D3D11_STENCIL_OP_KEEP;
    u32 function = D3D11_COMPARISON_ALWAYS;
    stencilRef = 0;
    switch (mode)
    {
    case 1:
        pass = D3D11_STENCIL_OP_REPLACE;
        // Stencil values have eight bits: a reference of 0x1FF becomes 0xFF.
        stencilRef = reference & 0xFF;
        break;
    case 2:
        function = D3D11_COMPARISON_EQUAL;
        stencilRef = reference & 0xFF;
        break;
    case 3:
        // This operation wraps, taking 255 to 0; the decrement below takes 0 to 255.
        pass = D3D11_STENCIL_OP_INCR;
        break;
    case 4:
        pass = D3D11_STENCIL_OP_DECR;
        break;
    default:
        break;
    }
    SetFace(d.FrontFace, pass, function);
    SetFace(d.BackFace, pass, function);
}
