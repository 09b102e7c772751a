#pragma once

#include "core/Types.h"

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
} // namespace ShaderVars
