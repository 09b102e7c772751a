#pragma once

#include "core/Types.h"

class RenderContext;
class Texture;

// The fixed table of named shader variables: every pass and binder sets variables by row. The
// row's index selects the variable's slot in a render context's effect state; offsets lay the
// rows out in one packed block (matrices and the matrix arrays start on 16 bytes).
namespace ShaderVars
{
constexpr u32 kCount = 475;
constexpr u32 kBlockSize = 8048;

enum Type : u8
{
    kBool = 0,
    kFloat = 1,
    kTexture = 2,
    kInt = 3,
};

struct Row
{
    const char* name;
    u16 index;
    u8 type;
    u16 offset;
    u16 size;
};

// Rows the device layer sets itself.
enum KnownRow : u32
{
    kCamWorldToProject = 0,
    kModelToCamWorld = 24,
    kCompressedToCamWorld = 25,
    kSubsetCenter = 26,
    kSubsetRange = 27,
    kSkinningMatrices = 28,
    kScreenSize = 88,
    kWindowSize = 89,
};

// Null past the table.
const Row* Get(u32 index);
// The row of a name, or -1 for a name the table does not have.
s32 Find(const char* name);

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
} // namespace ShaderVars
