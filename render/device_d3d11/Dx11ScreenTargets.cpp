/*
 * Fills the bytes of a lookup table, and issues the copies and texture bindings that
 * post-processing needs. BindScreenDepth goes through CopyTarget before it sets the texture
 * variables.
 */
#include "render/device_d3d11/Dx11ScreenTargets.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/records/ShaderVars.h"

#include <utility>

namespace Dx11ScreenTargets
{
void FillColourGradingTable(u8* data, u32 rowPitch)
{
    // With a smaller pitch the 1024 bytes of one row would run into the next.
    if (!data || rowPitch < kGradingWidth * 4)
        return;
    for (u32 y = 0; y < kGradingHeight; ++y)
    {
        u8* row = data + u64(y) * rowPitch;
        for (u32 i = 0; i < 16; ++i)
            for (u32 j = 0; j < 16; ++j)
            {
                u8* texel = row + (i * 16 + j) * 4;
                // 17 spreads 0..15 over 0..255: in row 1, column 35 (i = 2, j = 3) becomes (34,
                // 17, 51, 255).
                texel[0] = u8(17 * i);
                texel[1] = u8(17 * y);
                texel[2] = u8(17 * j);
                texel[3] = 255;
            }
    }
}

void CopyTarget(Dx11RenderContext& context, const Texture* to, const Texture* from)
{
    if (context.DeviceContext() && to && from && to->texture && from->texture)
        context.DeviceContext()->CopySubresourceRegion(to->texture, 0, 0, 0, 0, from->texture, 0, nullptr);
}

void BindScreenDepth(Dx11RenderContext& context, const Texture* screenDepth, const Texture* depthColour)
{
    // CopyTarget skips a null on either side, so an unbound depth target needs no check here.
    CopyTarget(context, screenDepth, context.DepthTarget());
    for (const auto& [name, texture] : {std::pair<const char*, const Texture*>{"g_txScreenDepth", screenDepth},
                                        std::pair<const char*, const Texture*>{"g_txScreenDepthColor", depthColour}})
    {
        const u32 row = u32(ShaderVars::Find(name));
        // A texture that is already bound is not set again.
        if (context.Vars().TextureAt(row) != texture)
            context.Vars().SetTexture(row, texture);
    }
}
} // namespace Dx11ScreenTargets
