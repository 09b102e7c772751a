/*
 * Builds 16-bit triangle lists for a square grid patch and the skirt around it. BuildPatchIndices
 * visits the cells quadrant by quadrant and EmitPatchCell writes each one's triangles, merging
 * cells in pairs along flagged edges. The cursor moves on with each triangle, so the parts follow
 * one another in one buffer, which the caller must make large enough.
 */
#include "terrain/PatchIndices.h"

namespace
{
inline void PutTriangle(u16*& cursor, s32 a, s32 b, s32 c)
{
    // Vertex numbers are cut to 16 bits, so they must not exceed 65535.
    cursor[0] = u16(a);
    cursor[1] = u16(b);
    cursor[2] = u16(c);
    cursor += 3;
}
} // namespace

void BuildPatchIndices(u16*& cursor, s32 row0, s32 col0, s32 size, s32 w, u32 flags)
{
    // Three quadrants recurse and the loop goes on with the fourth. Size 2 gives cells (0,0),
    // (0,1), (1,0), then (1,1) after the loop. The size must be a power of two: 3 halves to 1 and
    // would cover only four cells.
    while (size > 1)
    {
        size >>= 1;
        BuildPatchIndices(cursor, row0, col0, size, w, flags);
        BuildPatchIndices(cursor, row0, col0 + size, size, w, flags);
        BuildPatchIndices(cursor, row0 + size, col0, size, w, flags);
        row0 += size;
        col0 += size;
    }
    EmitPatchCell(cursor, row0, col0, w, flags);
}

void EmitPatchCell(u16*& cursor, s32 r, s32 c, s32 w, u32 flags)
{
    // With w vertices in a row the last cell is w - 2: for w = 5 that is cell 3, and the last pair
    // starts at cell 2.
    const s32 last = w - 2;
    const bool top = r == 0 && (flags & kPatchEdgeFirstRow);
    const bool bottom = r == last && (flags & kPatchEdgeLastRow);
    const bool bottom2 = r == last - 1 && (flags & kPatchEdgeLastRow);
    const bool left = c == 0 && (flags & kPatchEdgeFirstColumn);
    const bool right = c == last && (flags & kPatchEdgeLastColumn);
    const bool right2 = c == last - 1 && (flags & kPatchEdgeLastColumn);
    auto V = [w](s32 row, s32 column) { return row * w + column; };

    // On a flagged edge the even cell draws for itself and the next one, leaving out the edge
    // vertex between them, and the odd cell draws nothing. This needs an even number of cells.
    if (top && (c & 1) == 0)
    {
        if (!left)
            PutTriangle(cursor, V(r, c), V(r + 1, c), V(r + 1, c + 1));
        PutTriangle(cursor, V(r + 1, c + 1), V(r, c + 2), V(r, c));
        if (!right2)
            PutTriangle(cursor, V(r, c + 2), V(r + 1, c + 1), V(r + 1, c + 2));
    }
    if (bottom && (c & 1) == 0)
    {
        if (!left)
            PutTriangle(cursor, V(r, c), V(r + 1, c), V(r, c + 1));
        PutTriangle(cursor, V(r + 1, c), V(r + 1, c + 2), V(r, c + 1));
        if (!right2)
            PutTriangle(cursor, V(r + 1, c + 2), V(r, c + 2), V(r, c + 1));
    }
    // Where two flagged edges meet, each drops its corner triangle and the large ones share the
    // diagonal. For w = 5 at the first corner these are 6, 2, 0 and 0, 10, 6.
    if (left && (r & 1) == 0)
    {
        if (!top)
            PutTriangle(cursor, V(r, c), V(r + 1, c + 1), V(r, c + 1));
        PutTriangle(cursor, V(r, c), V(r + 2, c), V(r + 1, c + 1));
        if (!bottom2)
            PutTriangle(cursor, V(r + 2, c), V(r + 2, c + 1), V(r + 1, c + 1));
    }
    if (right && (r & 1) == 0)
    {
        if (!top)
            PutTriangle(cursor, V(r, c), V(r + 1, c), V(r, c + 1));
        PutTriangle(cursor, V(r, c + 1), V(r + 1, c), V(r + 2, c + 1));
        if (!bottom2)
            PutTriangle(cursor, V(r + 1, c), V(r + 2, c), V(r + 2, c + 1));
    }
    if (!top && !bottom && !left && !right)
    {
        PutTriangle(cursor, V(r, c), V(r + 1, c), V(r, c + 1));
        PutTriangle(cursor, V(r, c + 1), V(r + 1, c), V(r + 1, c + 1));
    }
}

u16* BuildSkirtIndices(u16* out, u32 base, u32 v)
{
    for (u32 edge = 0; edge < 4; ++edge)
    {
        for (u32 q = 0; q + 1 < v; ++q)
        {
            // Each edge has v vertex pairs of its own, corners repeated. With base 25 and v = 5,
            // edge 1 starts at 25 + 2 * 5 = 35, and its first quad uses 35 to 38.
            const s32 t = s32(base + 2 * (edge * v + q));
            const s32 b = t + 1;
            const s32 t2 = t + 2;
            const s32 b2 = t + 3;
            // Edges 0 and 2 run the other way round the patch from 1 and 3, so they wind oppositely.
            if (edge == 0 || edge == 2)
            {
                PutTriangle(out, t, b, t2);
                PutTriangle(out, t2, b, b2);
            }
            else
            {
                PutTriangle(out, t, t2, b);
                PutTriangle(out, b, t2, b2);
            }
        }
    }
    return out;
}

void BuildFullPatchIndices(u16* out)
{
    // Entries the builders do not reach stay 0 and form triangles without area.
    for (u32 i = 0; i < kPatchFullIndexCount; ++i)
        out[i] = 0;
    u16* cursor = out;
    BuildPatchIndices(cursor, 0, 0, s32(kPatchMaxCells), s32(kPatchMaxCells + 1), 0);
    // Skirt vertices are numbered straight after the grid's.
    BuildSkirtIndices(cursor, (kPatchMaxCells + 1) * (kPatchMaxCells + 1), kPatchMaxCells + 1);
}
