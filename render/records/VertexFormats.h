#pragma once

#include "render/records/VertexLayout.h"

// The predefined vertex formats, numbered 0 to 32: each a list of elements built once at
// start-up from a constant table, then only read. The device builds a vertex declaration from
// a format's list the first time one is needed.
namespace VertexFormats
{
constexpr u32 kCount = 33;

// Element semantics (the first field of a VertexElement).
enum Semantic : u32
{
    kPosition = 1,
    kColor = 2,
    kNormal = 3,
    kTangent = 4,
    kTexCoord = 5,
    kBlendIndices = 6,
    kBlendWeight = 7,
    kBinormal = 8,
    kPositionT = 11,
};

// Builds every format's layout; later calls do nothing. Main thread, at start-up.
void Init();
// Frees the layouts' storage; Init builds them again.
void Shutdown();
// The format's layout; null for a number past the table or before Init.
const VertexLayout* Get(u32 format);
// Byte offset of element `index` within a vertex: the sizes of the elements before it.
u32 ElementOffset(const VertexLayout& layout, u32 index);
} // namespace VertexFormats
