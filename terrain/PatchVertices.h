#pragma once

#include "core/Types.h"

struct TileBorderSamples;

// Vertices of one terrain patch: a patch spans 64 x 64 cells of its tile's height samples at every
// level L (0 finest .. 5); the step s = 2^L only sets how many samples become vertices,
// v = 64 / s + 1 per side. Vertex (i, j) sits on tile sample (r0 + j s, c0 + i s).
//
// A vertex is 16 bytes: column index i and row index j (8 bits each), the raw 16-bit height high
// byte first, then the unit normal as three floats. Normals come from a Sobel filter over the
// full-resolution samples around each vertex, reaching through the tile's border samples where
// the patch touches a tile edge; heights stay raw, the vertex program scales them.

inline constexpr u32 kPatchVertexSize = 16;
inline constexpr u32 kPatchSkirtPairSize = 32;
inline constexpr u32 kPatchSpan = 64;

// Which tile edges the patch's sample window crosses decides where its rows and columns outside
// the tile come from. The first rule that holds, in this order, names the builder.
enum class PatchBuilder : u8
{
    Whole,       // all four edges: every border section
    TopLeft,     // sections 0, 3, 4
    TopRight,    // sections 0, 2, 5
    BottomLeft,  // sections 1, 3, 7
    BottomRight, // sections 1, 2, 6
    Top,         // section 0
    Bottom,      // section 1
    Right,       // section 2
    Left,        // section 3
    Interior,    // no border sample
};

// span = 64 + s: first row r0 == 0, last row r0 + span > N, first column c0 == 0, last column
// c0 + span > N.
PatchBuilder ChoosePatchBuilder(u32 N, u32 level, s32 c0, s32 r0);

// Writes the v x v grid at destination, front to back, and with `skirts` the 4v skirt pairs after
// it (at destination + v^2 * 16): the first vertex of each row, the last vertex of each row, the
// last row, the first row, each paired with a copy lowered to h - (h >> 4).
//
// The caller guarantees what the window reads: tile rows and columns r0 - 1 .. r0 + 65 and
// c0 - 1 .. c0 + 65 inside [0, N) come from `samples` (row pitch `pitch`), all others from
// `border`, whose side must be N. minHeight and maxHeight take the raw heights of the patch's own
// vertices (the caller starts them at 65535 and 0); the border samples read for normals do not
// count. H is the world height of the raw sample 65535.
void BuildPatchVertices(u32 N, u32 level, s32 c0, s32 r0, const u16* samples, u32 pitch,
                        const TileBorderSamples& border, float H, u8* destination, bool skirts, u16& minHeight,
                        u16& maxHeight);

// Vertices per side at a level, and the bytes the grid (and skirts) take.
inline u32 PatchVerticesPerSide(u32 level) { return (kPatchSpan >> level) + 1; }
inline u32 PatchGridBytes(u32 level)
{
    const u32 v = PatchVerticesPerSide(level);
    return v * v * kPatchVertexSize;
}

// x, y, z scaled by the two-step inverse square root estimate: (0, 1, 0) becomes (0, 0.9999957, 0)
// and a zero vector stays zero.
void FastNormalize(float& x, float& y, float& z);
