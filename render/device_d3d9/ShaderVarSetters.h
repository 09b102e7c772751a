#pragma once

#include "core/Types.h"
#include "render/records/ShaderVars.h"

class RenderContext;
class Texture;
struct SHEnvironment;

// The Direct3D 9 render context's side of the shader-variable table.
namespace ShaderVars
{
// Setters of a context's variables. They never call the device: each stores the value and marks
// the slot changed for both stages only when a stored word differs. A float or int slot without
// storage (no loaded effect uses the variable) ignores the write; a row past the table is
// ignored too.
void SetBool(RenderContext& context, u32 row, bool value);
void SetIntAsFloat(RenderContext& context, u32 row, s32 value);
void SetFloat(RenderContext& context, u32 row, float value);
void SetFloat2(RenderContext& context, u32 row, float x, float y);
void SetVector(RenderContext& context, u32 row, float x, float y, float z);
// Copies the smaller of `wordCount` and the slot's 4 words a register.
void SetFloatArray(RenderContext& context, u32 row, const float* words, u32 wordCount);
// Sixteen floats; the camera matrix goes through the context, which keeps it and uploads it
// with its depth bias.
void SetMatrix(RenderContext& context, u32 row, const float* matrix);
// Entry i = palette[bones[i]] (3 x 4 floats each) when that index is inside the palette, else the
// identity; at most one entry per three registers of the slot. Always marks the slot changed.
void SetSkinningMatrices(RenderContext& context, const float* palette, u32 paletteSize, const u16* bones,
                         u32 boneCount);
// Texture slots only; null binds nothing.
void SetTexture(RenderContext& context, u32 row, const Texture* texture);
// The seven irradiance constants of an environment's spherical harmonics; null sets them to 0.
void SetEnvironmentLighting(RenderContext& context, const SHEnvironment* environment);
} // namespace ShaderVars
