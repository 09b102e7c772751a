/*
 * Checks the index lists of a terrain patch, both the grid with its optional edge stitching and
 * the full list that adds skirts. BuildList runs the builder into a scratch buffer and keeps what
 * was written. One test pins exact indices for the smallest patch, while another uses DoubledArea
 * and Inside to test the tiling geometrically for sizes 2 to 64. The last one fixes where the
 * skirts begin and how they wind.
 */
#include "terrain/PatchIndices.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
std::vector<u16> BuildList(s32 n, u32 flags)
{
    // Six indices a cell is the unstitched length. The builder advances the cursor, so its final
    // distance from the start gives the list's real length.
    std::vector<u16> out(size_t(6 * n * n) + 16, 0xFFFF);
    u16* cursor = out.data();
    BuildPatchIndices(cursor, 0, 0, n, n + 1, flags);
    out.resize(size_t(cursor - out.data()));
    return out;
}

// Vertices are numbered row by row, here 0 to 8 in rows of three. The geometric test below accepts
// the triangles in any order, so these literals are what notices a reordered grid.
TEST(PatchIndicesTest, SmallestPatchListsAreExact)
{
    const std::vector<u16> plain = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    EXPECT_EQ(BuildList(2, 0), plain);
    // First row stitched: cell (0, 0) fans to vertices 0, 2 and 4; cell (0, 1) adds nothing.
    const std::vector<u16> firstRow = {0, 3, 4, 4, 2, 0, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    EXPECT_EQ(BuildList(2, kPatchEdgeFirstRow), firstRow);
}

// Twice the signed area of a triangle in (column, row) space.
s64 DoubledArea(s32 w, u16 a, u16 b, u16 c)
{
    const s64 ax = a % w, ay = a / w, bx = b % w, by = b / w, cx = c % w, cy = c / w;
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Either winding is accepted, as the three signs need only agree. A point on an edge gives a zero
// and counts as outside, so probes must avoid edges.
bool Inside(s32 w, u16 a, u16 b, u16 c, double px, double py)
{
    auto side = [w](u16 p, u16 q, double x, double y) {
        const double ax = p % w, ay = p / w, bx = q % w, by = q / w;
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    };
    const double d1 = side(a, b, px, py), d2 = side(b, c, px, py), d3 = side(c, a, px, py);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

// Every list, for every size and stitch set, tiles the square exactly once, turns one way, and
// leaves the odd vertices of each stitched edge unused.
TEST(PatchIndicesTest, EveryListCoversTheSquareOnceWithOneWindingAndEvenStitchedEdges)
{
    // Triangle edges run along the axes and the diagonals; these points lie on none of them.
    const double probes[][2] = {{0.2, 0.1}, {0.1, 0.6}, {0.6, 0.7}, {0.8, 0.4}};
    for (s32 n = 2; n <= 64; n *= 2)
    {
        const s32 w = n + 1;
        for (u32 flags = 0; flags < 16; ++flags)
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " flags " << flags);
            const std::vector<u16> list = BuildList(n, flags);
            ASSERT_EQ(list.size() % 3, 0u);
            if (flags != 0)
                EXPECT_LT(list.size(), size_t(6 * n * n));
            else
                EXPECT_EQ(list.size(), size_t(6 * n * n));

            // The corner, the vertex below it and the one to its right give -1, the doubled area
            // of half a cell. A full tiling therefore sums to -2 * n * n, or -8 for n = 2.
            const s64 reference = DoubledArea(w, 0, u16(w), 1);
            s64 total = 0;
            // One counter per cell and probe. The two diagonals cut a cell into quarters and each
            // quarter holds one probe, so a gap or overlap shows whichever way the cell is split.
            std::vector<int> hits(size_t(n * n) * 4, 0);
            std::set<u16> used(list.begin(), list.end());
            for (size_t t = 0; t < list.size(); t += 3)
            {
                const u16 a = list[t], b = list[t + 1], c = list[t + 2];
                // Checked before the vertices are decoded, since a leftover 0xFFFF would lead to
                // writes outside hits.
                ASSERT_LT(std::max({a, b, c}), w * w);
                const s64 area = DoubledArea(w, a, b, c);
                ASSERT_EQ(area > 0, reference > 0) << "triangle " << t / 3;
                // The reference is negative, so a zero area passes the sign comparison and needs
                // its own check.
                ASSERT_NE(area, 0);
                total += area;
                const s32 x0 = std::min({a % w, b % w, c % w}), x1 = std::max({a % w, b % w, c % w});
                const s32 y0 = std::min({a / w, b / w, c / w}), y1 = std::max({a / w, b / w, c / w});
                for (s32 y = y0; y < y1; ++y)
                    for (s32 x = x0; x < x1; ++x)
                        for (int p = 0; p < 4; ++p)
                            if (Inside(w, a, b, c, x + probes[p][0], y + probes[p][1]))
                                ++hits[size_t((y * n + x) * 4 + p)];
            }
            EXPECT_EQ(total, 2 * reference * n * n);
            for (size_t i = 0; i < hits.size(); ++i)
                ASSERT_EQ(hits[i], 1) << "cell " << i / 4 << " probe " << i % 4;

            for (s32 k = 1; k < n; k += 2)
            {
                if (flags & kPatchEdgeFirstRow)
                {
                    EXPECT_FALSE(used.count(u16(k)));
                }
                if (flags & kPatchEdgeLastRow)
                {
                    EXPECT_FALSE(used.count(u16(n * w + k)));
                }
                if (flags & kPatchEdgeFirstColumn)
                {
                    EXPECT_FALSE(used.count(u16(k * w)));
                }
                if (flags & kPatchEdgeLastColumn)
                {
                    EXPECT_FALSE(used.count(u16(k * w + n)));
                }
            }
        }
    }
}

TEST(PatchIndicesTest, FullListIsTheGridThenTheSkirts)
{
    std::vector<u16> full(kPatchFullIndexCount + 1, 0xABCD);
    BuildFullPatchIndices(full.data());
    // 6 * 64 * 64 = 24576 for the grid plus 4 * 64 * 6 = 1536 for the skirts.
    EXPECT_EQ(kPatchFullIndexCount, 26112u);
    EXPECT_EQ(full[kPatchFullIndexCount], 0xABCD);
    const std::vector<u16> grid = BuildList(64, 0);
    EXPECT_TRUE(std::equal(grid.begin(), grid.end(), full.begin()));

    // Skirts: edge 0 quad 0 is (t, b, t') and (t', b, b'), edge 1 the opposite winding.
    const u16* skirt = full.data() + kPatchGridIndexCount;
    const std::vector<u16> edge0(skirt, skirt + 6);
    EXPECT_EQ(edge0, (std::vector<u16>{4225, 4226, 4227, 4227, 4226, 4228}));
    const u16* edge1 = skirt + 6 * 64;
    // Skirt vertices follow the 65 * 65 = 4225 grid vertices, two for each edge vertex, so edge 1
    // starts 130 later, at 4355.
    const u16 t = 4225 + 2 * 65;
    EXPECT_EQ(std::vector<u16>(edge1, edge1 + 6), (std::vector<u16>{t, u16(t + 2), u16(t + 1), u16(t + 1), u16(t + 2), u16(t + 3)}));
    EXPECT_EQ(*std::max_element(full.begin(), full.begin() + kPatchFullIndexCount), 4225 + 4 * 65 * 2 - 1);
}
} // namespace
