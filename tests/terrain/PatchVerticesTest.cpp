/*
 * Builds patch vertices from analytic height tiles and compares the raw bytes with values worked
 * out independently. Build allocates a buffer with guard bytes and calls the builder, and
 * ReadVertex decodes single 16-byte records from the result. The tests cover heights, normals and
 * the height range, then which samples each builder may read, then the exact float arithmetic and
 * the skirt layout. Samples and border can be swapped for altered copies, which is how the poison
 * test works.
 */
#include "terrain/PatchVertices.h"

#include "TerrainFixtures.h"
#include "core/MathUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// Decoded form of one record: column and row within the patch, raw height, then the normal.
struct Vertex
{
    u32 i, j;
    u16 h;
    float n[3];
};

Vertex ReadVertex(const u8* p)
{
    // The height is stored high byte first, so bytes 0x01 0x02 read as 258, while the normal's
    // floats are copied in the machine's own byte order.
    Vertex v{p[0], p[1], u16((p[2] << 8) | p[3]), {}};
    std::memcpy(v.n, p + 4, 12);
    return v;
}

struct Built
{
    std::vector<u8> bytes;
    // The range starts inverted so that the first vertex replaces both ends; the builder narrows
    // it through the references it is given.
    u16 minHeight = 65535;
    u16 maxHeight = 0;
};

Built Build(const AnalyticTile& t, u32 level, s32 c0, s32 r0, float H, bool skirts = false,
            const u16* samples = nullptr, const TileBorderSamples* border = nullptr)
{
    const u32 v = PatchVerticesPerSide(level);
    Built b;
    // Room for the grid, for skirts of 4 edges * 2 vertices * 16 bytes = 128 bytes per side
    // vertex, and for 64 guard bytes. The 0xEE fill makes a write past the expected end visible.
    b.bytes.assign(size_t(v) * v * 16 + size_t(v) * 128 + 64, 0xEE);
    BuildPatchVertices(t.side, level, c0, r0, samples ? samples : t.samples.data(), t.side,
                       border ? *border : t.border, H, b.bytes.data(), skirts, b.minHeight, b.maxHeight);
    return b;
}

constexpr float kHeightScale = 256.0f;

// Heights sit on the samples the level steps over, normals follow the surface, and the running
// minimum and maximum come from the vertices alone; in every patch of a tile that has interior,
// edge and corner patches, and in a tile of one patch.
TEST(PatchVerticesTest, VerticesFollowTheAnalyticSurfaceAtEveryLevel)
{
    // For small angles 1 - cos is half the angle squared, so 2e-5 allows about 0.36 degrees and
    // 1e-6 about 0.08.
    const struct
    {
        const char* name;
        AnalyticTile::HeightFunction f;
        double tolerance; // of 1 - cos(angle to the analytic normal)
    } fields[] = {{"plane", PlaneHeight, 1e-6}, {"ramp", RampHeight, 2e-5}, {"bump", BumpHeight, 2e-5}};
    for (const auto& field : fields)
        for (u32 n : {64u, 192u})
        {
            // A side of 64 gives one patch touching all four tile edges; 192 gives 3 x 3 patches,
            // with a true interior one in the middle.
            const AnalyticTile tile(n, field.f);
            for (u32 level = 0; level <= 5; ++level)
                for (s32 r0 = 0; r0 < s32(n); r0 += 64)
                    for (s32 c0 = 0; c0 < s32(n); c0 += 64)
                    {
                        SCOPED_TRACE(testing::Message() << field.name << " N " << n << " level " << level << " at "
                                                        << c0 << "," << r0);
                        const Built b = Build(tile, level, c0, r0, kHeightScale);
                        const u32 v = PatchVerticesPerSide(level), step = 1u << level;
                        u16 lo = 65535, hi = 0;
                        for (u32 k = 0; k < v * v; ++k)
                        {
                            const Vertex x = ReadVertex(b.bytes.data() + k * 16);
                            ASSERT_EQ(x.i, k % v);
                            ASSERT_EQ(x.j, k / v);
                            // The last vertex can lie one past the tile: with N 192, c0 128 and
                            // level 3, column 8 maps to sample 192 while the tile's own samples
                            // end at 191. Such heights have to come from the border.
                            const s32 r = r0 + s32(x.j * step), c = c0 + s32(x.i * step);
                            ASSERT_EQ(x.h, tile.Raw(r, c));
                            lo = std::min(lo, x.h);
                            hi = std::max(hi, x.h);
                            double want[3];
                            tile.Normal(r, c, kHeightScale, want);
                            // The estimate's length is 1 within 5e-6; the direction is what the
                            // filter is held to.
                            const double length =
                                std::sqrt(double(x.n[0]) * x.n[0] + double(x.n[1]) * x.n[1] + double(x.n[2]) * x.n[2]);
                            ASSERT_NEAR(length, 1.0, 5e-6) << "vertex " << k;
                            // Dividing by the length keeps the estimate's small scale error out of
                            // the direction check.
                            const double dot = (x.n[0] * want[0] + x.n[1] * want[1] + x.n[2] * want[2]) / length;
                            ASSERT_NEAR(dot, 1.0, field.tolerance) << "vertex " << k;
                        }
                        EXPECT_EQ(b.minHeight, lo);
                        EXPECT_EQ(b.maxHeight, hi);
                        // A skirt record would begin with a column number, which is at most 64 and
                        // so cannot be mistaken for 0xEE.
                        EXPECT_EQ(b.bytes[size_t(v) * v * 16], 0xEE) << "nothing past the grid without skirts";
                    }
        }
}

// Each builder reads only its window: tile rows and columns r0 - 1 .. r0 + 65 and c0 - 1 .. c0 + 65
// inside the tile, and only the border sections its edges need.
TEST(PatchVerticesTest, PoisonOutsideEachBuildersWindowChangesNothing)
{
    // Indexed by the builder's enum value, so the rows must stay in the enum's order. The first
    // row needs the whole border and the last one none of it.
    const std::vector<int> sectionsOf[] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {0, 3, 4}, {0, 2, 5}, {1, 3, 7}, {1, 2, 6}, {0}, {1}, {2}, {3}, {},
    };
    std::set<PatchBuilder> seen;
    for (u32 n : {64u, 192u})
    {
        const AnalyticTile tile(n, BumpHeight);
        // The border is one line before the tile and two after it on both axes, which makes 6 * N
        // + 9 samples, 393 for N = 64. Section 7 is stored ahead of section 6, so the starts do
        // not ascend and the ends need a table of their own.
        const size_t sectionStart[9] = {0, n, 3 * size_t(n), 5 * size_t(n), 6 * size_t(n), 6 * size_t(n) + 1,
                                        6 * size_t(n) + 5, 6 * size_t(n) + 3, 6 * size_t(n) + 9};
        const size_t sectionEnd[8] = {n, 3 * size_t(n), 5 * size_t(n), 6 * size_t(n), 6 * size_t(n) + 1,
                                      6 * size_t(n) + 3, 6 * size_t(n) + 9, 6 * size_t(n) + 5};
        for (u32 level = 0; level <= 5; ++level)
            for (s32 r0 = 0; r0 < s32(n); r0 += 64)
                for (s32 c0 = 0; c0 < s32(n); c0 += 64)
                {
                    const PatchBuilder builder = ChoosePatchBuilder(n, level, c0, r0);
                    seen.insert(builder);
                    SCOPED_TRACE(testing::Message() << "N " << n << " level " << level << " builder "
                                                    << int(builder) << " at " << c0 << "," << r0);
                    std::vector<u16> samples(tile.samples.size(), 0xDEAD);
                    // For r0 = 64 in a 192 tile this restores rows 63 to 129: the vertices reach
                    // 128 and their normals look one sample further. The clamps keep the copy
                    // inside the tile, as anything beyond belongs to the border.
                    for (s32 r = std::max(0, r0 - 1); r <= std::min(s32(n) - 1, r0 + 65); ++r)
                        for (s32 c = std::max(0, c0 - 1); c <= std::min(s32(n) - 1, c0 + 65); ++c)
                            samples[size_t(r) * n + c] = tile.samples[size_t(r) * n + c];
                    std::vector<u16> block(tile.borderBlock.size(), 0xBEEF);
                    for (int s : sectionsOf[int(builder)])
                        for (size_t k = sectionStart[s]; k < sectionEnd[s]; ++k)
                            block[k] = tile.borderBlock[k];
                    TileBorderSamples border;
                    border.Attach(block.data(), n);

                    const Built clean = Build(tile, level, c0, r0, kHeightScale);
                    const Built poisoned = Build(tile, level, c0, r0, kHeightScale, false, samples.data(), &border);
                    // The whole buffer is compared, guard bytes included. A read outside the
                    // window would bring in poison and change a height or a normal.
                    ASSERT_EQ(clean.bytes, poisoned.bytes);
                    EXPECT_EQ(clean.minHeight, poisoned.minHeight);
                    EXPECT_EQ(clean.maxHeight, poisoned.maxHeight);
                }
    }
    // Nine positions in the 192 tile and the lone patch of the 64 tile, so every row of sectionsOf
    // has been exercised.
    EXPECT_EQ(seen.size(), 10u);
}

// Four-wide and one-at-a-time rows give the filter's normal through the two-step estimate exactly.
TEST(PatchVerticesTest, NormalsAreTheFilterThroughTheEstimateBitForBit)
{
    const AnalyticTile tile(64, BumpHeight);
    for (u32 level : {0u, 1u})
    {
        const Built b = Build(tile, level, 0, 0, kHeightScale);
        const u32 v = PatchVerticesPerSide(level), step = 1u << level;
        // A slope of one height unit per sample gives gx = 2 * 2 + 2 + 2 = 8, and 524280 is 8 *
        // 65535, so the factor undoes the filter's gain and the 16-bit height range together.
        const float c = -kHeightScale / 524280.0f;
        for (u32 k = 0; k < v * v; ++k)
        {
            const Vertex x = ReadVertex(b.bytes.data() + k * 16);
            const s32 r = s32(x.j * step), col = s32(x.i * step);
            // Neighbours are one sample away at every level: at level 1 the vertex in column 1
            // sits on sample 2 and reads samples 1 and 3.
            auto h = [&](s32 dr, s32 dc) { return s32(tile.Raw(r + dr, col + dc)); };
            const s32 gx = 2 * (h(0, 1) - h(0, -1)) + (h(-1, 1) - h(-1, -1)) + (h(1, 1) - h(1, -1));
            const s32 gz = 2 * (h(1, 0) - h(-1, 0)) + (h(1, -1) - h(-1, -1)) + (h(1, 1) - h(-1, 1));
            const float nx = c * float(gx), nz = c * float(gz);
            // Equality is exact here, so the order of these float operations matters; regrouping
            // the sum could change the last bit.
            const float scale = FastInvSqrt(nx * nx + 1.0f * 1.0f + nz * nz);
            ASSERT_EQ(x.n[0], nx * scale) << "level " << level << " vertex " << k;
            ASSERT_EQ(x.n[1], 1.0f * scale) << "level " << level << " vertex " << k;
            ASSERT_EQ(x.n[2], nz * scale) << "level " << level << " vertex " << k;
        }
    }
}

TEST(PatchVerticesTest, FlatFieldNormalsAreNegativeZeroUp)
{
    const AnalyticTile tile(64, [](double, double) { return 1234.0; });
    const Built b = Build(tile, 0, 0, 0, kHeightScale);
    for (u32 k = 0; k < 65 * 65; ++k)
    {
        const Vertex x = ReadVertex(b.bytes.data() + k * 16);
        ASSERT_EQ(x.n[0], 0.0f);
        // Negative zero compares equal to 0.0f, so the sign needs its own check. It comes from the
        // negative filter factor multiplied by a zero gradient.
        ASSERT_TRUE(std::signbit(x.n[0]));
        ASSERT_TRUE(std::signbit(x.n[2]));
        // The two-step estimate of 1 / sqrt(1), 0.99999565, bit for bit.
        ASSERT_EQ(x.n[1], FastInvSqrt(1.0f));
        ASSERT_NEAR(x.n[1], 0.9999957f, 1e-7f);
    }
}

// Border samples lower and higher than every vertex leave the running values to the vertices.
TEST(PatchVerticesTest, MinimumAndMaximumCountOnlyThePatchVertices)
{
    AnalyticTile tile(64, [](double, double) { return 1000.0; });
    // Rows and columns -1 and N + 1 are read for normals only; row and column N are vertices.
    TileBorderSamples::Fill(tile.borderBlock.data(), 64, [](s32 r, s32 c) -> u16 {
        // The remainder of a negative odd sum is -1, which still counts as true, so the 0 and
        // 65535 pattern alternates across the corners too.
        if (r == -1 || c == -1 || r == 65 || c == 65)
            return (r + c) % 2 ? 0 : 65535;
        return 1000;
    });
    for (size_t k = 0; k < tile.samples.size(); ++k)
        if (k % 64 == 63 || k / 64 == 63)
            tile.samples[k] = 5; // read for the normals at level 1, never a vertex there
    // Sample 0 is the patch's first vertex, so this maximum has to be picked up while the 5s and
    // the outer ring are ignored.
    tile.samples[0] = 2000;
    const Built b = Build(tile, 1, 0, 0, kHeightScale);
    EXPECT_EQ(b.minHeight, 1000);
    EXPECT_EQ(b.maxHeight, 2000);
}

TEST(PatchVerticesTest, SkirtsPairEveryEdgeVertexWithALoweredCopy)
{
    // Height 16 along the first row, 15 along the rest.
    const AnalyticTile tile(64, [](double, double z) { return z == 64.0 ? 16.0 : 15.0; });
    for (u32 level : {0u, 5u})
    {
        const u32 v = PatchVerticesPerSide(level);
        const Built b = Build(tile, level, 0, 0, kHeightScale, true);
        const u8* pairs = b.bytes.data() + v * v * 16;
        EXPECT_EQ(b.bytes[v * v * 16 + v * 128], 0xEE);
        if (level == 0)
        {
            EXPECT_EQ(v * v * 16 + v * 128, 75920u); // 4225 vertices, then 260 pairs
        }
        // Each edge lists all v of its vertices, so a corner appears in two edges. At level 0
        // record 70 is edge 1, q = 5: column 64, row 5, a copy of grid vertex 5 * 65 + 64 = 389.
        for (u32 k = 0; k < 4 * v; ++k)
        {
            SCOPED_TRACE(testing::Message() << "level " << level << " record " << k);
            const Vertex top = ReadVertex(pairs + k * 32), low = ReadVertex(pairs + k * 32 + 16);
            const u32 edge = k / v, q = k % v;
            const u32 wantI = edge == 0 ? 0 : edge == 1 ? v - 1 : q;
            const u32 wantJ = edge == 2 ? v - 1 : edge == 3 ? 0 : q;
            EXPECT_EQ(top.i, wantI);
            EXPECT_EQ(top.j, wantJ);
            EXPECT_EQ(0, std::memcmp(pairs + k * 32, b.bytes.data() + (wantJ * v + wantI) * 16, 16));
            EXPECT_EQ(low.i, top.i);
            EXPECT_EQ(low.j, top.j);
            EXPECT_EQ(0, std::memcmp(low.n, top.n, 12));
            // The lowered copy drops by one along the first row and stays level with its top
            // vertex elsewhere.
            EXPECT_EQ(low.h, 15) << "16 and 15 both lower to 15";
        }
    }
}
} // namespace
