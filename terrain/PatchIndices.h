#pragma once

#include "core/Types.h"

// Triangle lists of a square terrain patch of (n + 1) x (n + 1) vertices stored row after row,
// rows along world z, columns along world x. Vertex (r, c) is index r * w + c.
//
// Edge flags, one bit per edge whose neighbour has half this patch's resolution: along such an
// edge every second vertex is left out and the triangles fan to the even ones, so the edge
// matches the coarser neighbour's exactly.
enum PatchEdgeFlag : u32
{
    kPatchEdgeFirstRow = 1,    // lower z
    kPatchEdgeLastRow = 2,     // higher z
    kPatchEdgeLastColumn = 4,  // higher x
    kPatchEdgeFirstColumn = 8, // lower x
};

// Cells per side of the patch lists, LOD 0 (64) down to LOD 5 (2).
inline constexpr u32 kPatchLodCount = 6;
inline constexpr u32 kPatchMaxCells = 64;
// Indices of the unstitched 64 x 64 list followed by its four skirt strips.
inline constexpr u32 kPatchGridIndexCount = 6 * kPatchMaxCells * kPatchMaxCells;
inline constexpr u32 kPatchFullIndexCount = kPatchGridIndexCount + 24 * kPatchMaxCells;
// The order in which the stitched lists of one LOD are built (each is kept at its flags' slot).
inline constexpr u8 kPatchEdgeFlagOrder[16] = {0, 1, 2, 4, 8, 12, 5, 13, 9, 3, 7, 11, 6, 14, 10, 15};

// Emits the triangles of the size x size cells starting at cell (row0, col0) in recursive Z order
// and advances the cursor. size is a power of two; called as (cursor, 0, 0, n, n + 1, flags) for
// a whole patch, which writes at most 6 n^2 indices.
void BuildPatchIndices(u16*& cursor, s32 row0, s32 col0, s32 size, s32 w, u32 flags);

// The triangles of cell (r, c): none for the odd cells along a stitched edge, whose area the even
// cell before them covers.
void EmitPatchCell(u16*& cursor, s32 r, s32 c, s32 w, u32 flags);

// The four skirt strips of a v-vertex side whose skirt vertices start at base: 24 (v - 1) indices.
// Returns the position after the last one.
u16* BuildSkirtIndices(u16* out, u32 base, u32 v);

// The shared full-resolution list: the unstitched 64 x 64 grid, then the skirts of its 65-vertex
// sides starting at vertex 4225. Writes kPatchFullIndexCount indices.
void BuildFullPatchIndices(u16* out);
