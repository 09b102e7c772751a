#pragma once

#include "core/Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"

class Dx11RenderContext;

// What the post-processing targets of the Direct3D 11 build ask of the device: the identity
// colour-grading table, the screen-depth copy (the depth target cannot be sampled while it is
// bound) and whole-target copies.
namespace Dx11ScreenTargets
{
using Texture = Dx11GraphicsManager::Target;

constexpr u32 kGradingWidth = 256;
constexpr u32 kGradingHeight = 16;
// Row y, column 16 x i + j holds the bytes (17 i, 17 y, 17 j, 255), written a row of 1024 bytes
// at a time `rowPitch` apart (at least 1024).
void FillColourGradingTable(u8* data, u32 rowPitch);
// Copies the context's depth target whole into the screen-depth texture, then binds that as
// g_txScreenDepth and `depthColour` as g_txScreenDepthColor. Without a bound depth target (or a
// screen-depth texture) nothing is copied; the textures are bound all the same.
void BindScreenDepth(Dx11RenderContext& context, const Texture* screenDepth, const Texture* depthColour);
// The whole of `from` into `to` (sub-resource 0 at the origin).
void CopyTarget(Dx11RenderContext& context, const Texture* to, const Texture* from);
} // namespace Dx11ScreenTargets
