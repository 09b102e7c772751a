#include "render/AmbientWindow.h"
#include "render/SceneChangeQueue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A tile description as these tests write it: origin, extent and the ambient data handle.
struct Description
{
    vec3 origin;
    vec3 extent;
    u32 handle;
};

// One kind per cell: draw distance 30, fade range 10; the cells lie at heights 5..15.
struct Data
{
    static inline bool loaded = true;
    static inline int held = 0;
    static inline int resolves = 0;
    static inline const int marker = 0;

    static bool Describe(const vec3& position, const u8* description, AmbientTileInfo& out)
    {
        (void)position;
        Description d;
        std::memcpy(&d, description, sizeof(d));
        out.origin = d.origin;
        out.extent = d.extent;
        out.dataHandle = d.handle;
        return true;
    }
    static void Hold(u32 handle, bool on)
    {
        (void)handle;
        held += on ? 1 : -1;
    }
    static const void* Resolve(u32 handle)
    {
        (void)handle;
        ++resolves;
        return loaded ? &marker : nullptr;
    }
    static bool FindCell(const void* data, u32 column, u32 row, AmbientCellInfo& out)
    {
        (void)data, (void)column, (void)row;
        out.entry = &marker;
        out.kindCount = 1;
        out.minY = 5.0f;
        out.maxY = 15.0f;
        return true;
    }
    static AmbientKindInfo Kind(const void* data, const void* entry, u32 k)
    {
        (void)data, (void)entry, (void)k;
        AmbientKindInfo kind;
        kind.enabled = true;
        kind.drawDistance = 30.0f;
        kind.fadeRange = 10.0f;
        return kind;
    }
};

class AmbientWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Data::loaded = true;
        Data::held = Data::resolves = 0;
        AmbientWindow::SetDataHooks(
            {&Data::Describe, &Data::Hold, &Data::Resolve, &Data::FindCell, &Data::Kind});
    }
    void TearDown() override { AmbientWindow::SetDataHooks({}); }

    // A 640-unit tile whose minimum corner is the origin: 20 x 20 cells.
    void AddTile(AmbientWindow& window, u32 id, u32 handle = (9u << 4) | 1u)
    {
        TerrainTileEntry entry;
        entry.id[0] = id;
        const Description d{vec3(320.0f, 0.0f, 320.0f), vec3(640.0f, 100.0f, 640.0f), handle};
        std::memcpy(entry.description, &d, sizeof(d));
        window.AddTile(entry.position, entry.description, &entry);
    }
};

TEST(AmbientRanges, KindFlagsDensityAndTheXZHelpers)
{
    // Draw distance 30 and fade 10: D is raised to 48, in range below 58, near below 43.4.
    const struct
    {
        float nearest, far;
        u8 flags;
        bool fully;
    } ranges[] = {
        {57.0f, 80.0f, AmbientWindow::kInRange | AmbientWindow::kFading, false},
        {58.0f, 80.0f, 0, false},
        {43.0f, 60.0f, AmbientWindow::kInRange | AmbientWindow::kFading | AmbientWindow::kNear, false},
        {0.0f, 47.0f, AmbientWindow::kInRange | AmbientWindow::kNear, true},
    };
    for (const auto& r : ranges)
    {
        bool fully = false;
        EXPECT_EQ(AmbientWindow::KindFlagsFor(r.nearest, r.far, 30.0f, 10.0f, fully), r.flags) << r.nearest;
        EXPECT_EQ(fully, r.fully) << r.nearest;
    }
    // A draw distance past 48 is its own: the whole cell lies within 200.
    bool fully = false;
    EXPECT_EQ(AmbientWindow::KindFlagsFor(100.0f, 150.0f, 200.0f, 10.0f, fully),
              AmbientWindow::kInRange | AmbientWindow::kNear);
    EXPECT_TRUE(fully);

    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.5f), 3u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.1f), 1u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.0f), 1u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 1.0f), 7u);

    const Box3 box(vec3(0.0f, 0.0f, 0.0f), vec3(10.0f, 5.0f, 10.0f));
    EXPECT_FLOAT_EQ(AmbientWindow::DistanceXZ(vec3(13.0f, 50.0f, 14.0f), box), 5.0f);
    EXPECT_FLOAT_EQ(AmbientWindow::DistanceXZ(vec3(5.0f, -9.0f, 5.0f), box), 0.0f);
    const vec3 corner = AmbientWindow::FarCornerXZ(vec3(5.0f, 0.0f, 1.0f), box); // tie in x: the maximum
    EXPECT_EQ(corner.x, 10.0f);
    EXPECT_EQ(corner.z, 10.0f);
}

TEST_F(AmbientWindowTest, TheWindowFillsAroundTheCameraAndScrollsOneColumnFor40Units)
{
    AmbientWindow window;
    window.Update(vec3(336.0f, 10.0f, 336.0f));
    EXPECT_FALSE(window.IsSetUp()); // nothing without tiles
    AddTile(window, 1);
    AddTile(window, 1); // the same ids once
    EXPECT_EQ(window.Tiles().Count(), 1u);
    EXPECT_EQ(Data::held, 1);

    window.Update(vec3(336.0f, 10.0f, 336.0f));
    ASSERT_TRUE(window.IsSetUp());
    EXPECT_EQ(Data::resolves, 121);
    const AmbientWindow::Cell& centre = window.CellAt(5, 5);
    EXPECT_EQ(centre.column, 10u);
    EXPECT_EQ(centre.row, 10u);
    EXPECT_TRUE(centre.resolved);
    EXPECT_TRUE(centre.hasKinds);
    EXPECT_EQ(centre.box, Box3(vec3(320.0f, 5.0f, 320.0f), vec3(352.0f, 15.0f, 352.0f)));
    EXPECT_EQ(window.CellAt(0, 0).column, 5u);

    // Within its cell the camera changes nothing; 40 units on, one new column of 11 is filled.
    window.Update(vec3(350.0f, 10.0f, 340.0f));
    EXPECT_EQ(Data::resolves, 121);
    window.Update(vec3(376.0f, 10.0f, 336.0f));
    EXPECT_EQ(Data::resolves, 132);
    EXPECT_EQ(window.CellAt(5, 5).column, 11u);
    EXPECT_EQ(&window.CellAt(5, 4), &centre); // kept, one place over
    EXPECT_EQ(window.CellAt(5, 10).column, 16u);

    // Ranges: the camera's cell is wholly in range and near, two columns on it fades, three is out.
    window.ComputeRanges(vec3(368.0f, 10.0f, 336.0f), vec3(368.0f, 0.0f, 336.0f));
    const struct
    {
        u32 column;
        u8 flags;
        bool fully, player;
    } cells[] = {
        {5, AmbientWindow::kInRange | AmbientWindow::kNear, true, true},
        {7, AmbientWindow::kInRange | AmbientWindow::kFading, false, false},
        {8, 0, false, false},
    };
    for (const auto& c : cells)
    {
        const AmbientWindow::Cell& cell = window.CellAt(5, c.column);
        EXPECT_EQ(cell.kindFlags[0], c.flags) << c.column;
        EXPECT_EQ(cell.fullyInRange, c.fully) << c.column;
        EXPECT_EQ(cell.anyInRange, c.flags != 0) << c.column;
        EXPECT_EQ(cell.playerInside, c.player) << c.column;
    }

    // The tile leaving lets go of its data and unresolves its cells; a reset starts over.
    const u32 id[2] = {1, 0};
    window.RemoveTile(id);
    EXPECT_EQ(Data::held, 0);
    EXPECT_EQ(window.Tiles().Count(), 0u);
    EXPECT_FALSE(window.CellAt(5, 5).resolved);
    window.Reset();
    EXPECT_FALSE(window.IsSetUp());
    EXPECT_EQ(&window.CellAt(5, 5), &centre);
    EXPECT_FALSE(centre.resolved);
}

TEST_F(AmbientWindowTest, CellsOfDataStillLoadingResolveOnALaterFrameAndCellsOffTheTilesStayEmpty)
{
    AmbientWindow window;
    Data::loaded = false;
    AddTile(window, 1);
    window.Update(vec3(16.0f, 10.0f, 16.0f)); // the tile's corner cell: half the window is off it
    const AmbientWindow::Cell& corner = window.CellAt(5, 5);
    EXPECT_FALSE(corner.resolved);
    EXPECT_FALSE(corner.hasKinds);
    const AmbientWindow::Cell& off = window.CellAt(0, 0);
    EXPECT_FALSE(off.resolved);
    EXPECT_TRUE(off.hasKinds);
    EXPECT_EQ(off.box.min.x, 16.0f - 160.0f - 500.0f);

    window.ComputeRanges(vec3(16.0f, 10.0f, 16.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(corner.anyInRange);
    Data::loaded = true;
    window.ComputeRanges(vec3(16.0f, 10.0f, 16.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(corner.resolved);
    EXPECT_TRUE(corner.anyInRange);
    EXPECT_FALSE(off.anyInRange);
}
} // namespace
