#include "world/TileManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace
{
// Counts what streaming asked for each tile; tiles with a negative column have no description.
struct CountingTileSource final : ITileSource
{
    struct Counts
    {
        int creates = 0;
        int activates = 0;
        int deactivates = 0;
        int releases = 0;
        u32 level = 0;
    };
    std::map<std::pair<s32, s32>, Counts> tiles;
    int objects = 0;
    int nearAdded = 0;
    int nearRemoved = 0;

    Counts& Of(const TileRecord& r) { return tiles[{r.column, r.row}]; }
    void CreateTile(TileRecord& r, const Name&, u32 level) override
    {
        ++Of(r).creates;
        Of(r).level = level;
    }
    void ActivateTile(TileRecord& r) override
    {
        ++Of(r).activates;
        if (r.column >= 0)
        {
            r.object = &tiles;
            ++objects;
        }
    }
    void DeactivateTile(TileRecord& r) override
    {
        ++Of(r).deactivates;
        if (r.object)
            --objects;
    }
    void ReleaseTile(TileRecord& r) override { ++Of(r).releases; }
    void NearTileChanged(s32, s32, bool added) override { ++(added ? nearAdded : nearRemoved); }
    void BeginRecentre() override { calls += "begin;"; }
    void RecentreSpatialIndex(const vec3& centre, s32 cells, float cellSize) override
    {
        calls += "index;";
        indexCentre = centre;
        indexCells = cells;
        indexCellSize = cellSize;
    }
    void EndRecentre() override { calls += "end;"; }
    void RequestCachedTileObjects() override { calls += "cached;"; }
    std::string calls;
    vec3 indexCentre;
    s32 indexCells = -1;
    float indexCellSize = 0.0f;
    int Creates(s32 c, s32 w) { return tiles[{c, w}].creates; }
    // The physics world's frame: a body's local position moves by every applied shift.
    vec3 ShiftOrigin(const vec3& wanted) override
    {
        body += wanted;
        return wanted;
    }
    vec3 body;
};

// Tiles of 100 units with tile (0, 0) centred on the world origin: borders at -50 and 50.
std::unique_ptr<TileManager> MakeManager(CountingTileSource& source, s32 radius, const vec3& start)
{
    auto manager = std::make_unique<TileManager>(&source, vec3(100.0f, 300.0f, 100.0f), vec3(), 0, radius,
                                                 radius > 0 ? radius + 1 : 0);
    manager->SetStartFocus(start);
    manager->SetFocus(vec3(), false);
    return manager;
}

TEST(TileManagerTest, RecentresATenthOfATilePastTheBorder)
{
    CountingTileSource source;
    auto manager = MakeManager(source, 1, vec3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(manager->GetMode(), 1u); // the start focus follows, whatever the constructor said
    EXPECT_EQ(manager->GetCentreColumn(), 0);
    EXPECT_EQ(manager->ActiveCount(), 9u);
    const u32 recentres = manager->GetRecentreCount();

    struct Step
    {
        float x;
        s32 centre;
    };
    const Step steps[] = {{55.0f, 0}, {59.99f, 0}, {60.0f, 1}, {45.0f, 1}, {40.0f, 0}, {260.0f, 3}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.x);
        manager->SetFocus(vec3(s.x, 0.0f, 0.0f), true);
        EXPECT_EQ(manager->GetCentreColumn(), s.centre);
        EXPECT_EQ(manager->ActiveCount(), 9u);
        EXPECT_LE(manager->CachedCount() - manager->ActiveCount(), 7u);
    }
    EXPECT_EQ(manager->GetRecentreCount(), recentres + 3); // the last step jumped two tiles at once
    EXPECT_EQ(manager->GetOriginOffset(), vec3(300.0f, 0.0f, 0.0f));
    // A body placed at world (310, 0, 5) before a shift keeps its world position after it.
    source.body = manager->WorldToLocal(vec3(310.0f, 0.0f, 5.0f));
    manager->SetFocus(vec3(360.0f, 0.0f, 0.0f), true);
    EXPECT_EQ(manager->GetOriginOffset(), vec3(400.0f, 0.0f, 0.0f));
    EXPECT_EQ(manager->LocalToWorld(source.body), vec3(310.0f, 0.0f, 5.0f));

    // Tile coordinates: the centre of tile c lies at 100 c; a border belongs to the tile below it.
    const std::pair<float, s32> coords[] = {{-50.0f, -1}, {-49.0f, 0}, {49.0f, 0}, {50.6f, 1}, {149.4f, 1}, {-150.6f, -2}};
    for (const auto& [x, expected] : coords)
    {
        s32 column = 0;
        s32 row = 0;
        manager->GetTileCoord(vec3(x, 0.0f, x), column, row);
        EXPECT_EQ(column, expected) << x;
        EXPECT_EQ(row, expected) << x;
    }
}

TEST(TileManagerTest, TilesBehindAreKeptOneColumnAndComeBackWithoutALoad)
{
    CountingTileSource source;
    auto manager = MakeManager(source, 1, vec3(230.0f, 0.0f, 0.0f));
    ASSERT_EQ(manager->GetCentreColumn(), 2);
    // Into tile 3 a tenth of a tile past the border: the focus is on the -x side of the new
    // centre, so column 1 stays cached (deactivated), not released.
    manager->SetFocus(vec3(260.0f, 0.0f, 0.0f), true);
    ASSERT_EQ(manager->GetCentreColumn(), 3);
    ASSERT_NE(manager->FindRecord(1, 0), nullptr);
    EXPECT_FALSE(manager->FindRecord(1, 0)->IsActive());
    EXPECT_EQ(manager->GetTile(1, 0), nullptr); // cached tiles have no tile object

    // Back into tile 2: column 1 is active again without a second load.
    manager->SetFocus(vec3(240.0f, 0.0f, 0.0f), true);
    ASSERT_EQ(manager->GetCentreColumn(), 2);
    EXPECT_TRUE(manager->FindRecord(1, 0)->IsActive());
    EXPECT_EQ(source.Creates(1, 0), 1);
    EXPECT_EQ((source.tiles[{1, 0}].activates), 2);

    // Forward again and on past the dead zone: the keep window turns to +x and the tile two
    // columns behind the centre goes.
    manager->SetFocus(vec3(260.0f, 0.0f, 0.0f), true);
    manager->SetFocus(vec3(330.0f, 0.0f, 0.0f), true);
    EXPECT_EQ(manager->GetCentreColumn(), 3);
    EXPECT_EQ(manager->FindRecord(1, 0), nullptr);
    EXPECT_EQ((source.tiles[{1, 0}].releases), 1);
    EXPECT_NE(manager->FindRecord(5, 0), nullptr); // prefetched ahead
    EXPECT_LE(manager->CachedCount() - manager->ActiveCount(), 7u);
    EXPECT_GT(source.nearAdded, 0);

    // Everything goes with the manager.
    manager.reset();
    int creates = 0;
    int releases = 0;
    for (const auto& [tile, counts] : source.tiles)
    {
        creates += counts.creates;
        releases += counts.releases;
    }
    EXPECT_EQ(creates, releases);
    EXPECT_EQ(source.objects, 0);
}

TEST(TileManagerTest, WindowSizeZeroAndLockedWindows)
{
    CountingTileSource source;
    auto manager = MakeManager(source, 0, vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(manager->ActiveCount(), 1u);
    manager->SetFocus(vec3(0.0f, 0.0f, 30.0f), true);
    EXPECT_EQ(manager->CachedCount(), 1u); // nothing prefetched
    manager->SetFocus(vec3(0.0f, 0.0f, 160.0f), true);
    EXPECT_EQ(manager->GetCentreRow(), 2);
    EXPECT_EQ(manager->GetMode(), 1u);

    // A pending focus moves the window there and locks it.
    manager->SetPendingFocus(vec3(-500.0f, 0.0f, 0.0f));
    manager->SetFocus(vec3(), true);
    EXPECT_EQ(manager->GetCentreColumn(), -5);
    EXPECT_EQ(manager->GetMode(), 0u);
    EXPECT_EQ(manager->GetTile(-5, 0), nullptr); // no description: no object
    manager->SetFocus(vec3(900.0f, 0.0f, 0.0f), true);
    EXPECT_EQ(manager->GetCentreColumn(), -5);
    EXPECT_EQ(manager->GetOriginOffset(), vec3(-500.0f, 0.0f, 0.0f));
    // A locked window moved by a new pending focus keeps the origin where it was.
    manager->SetPendingFocus(vec3(0.0f, 0.0f, 0.0f));
    manager->SetFocus(vec3(), true);
    EXPECT_EQ(manager->GetCentreColumn(), 0);
    EXPECT_EQ(manager->GetOriginOffset(), vec3(-500.0f, 0.0f, 0.0f));

    manager->EmptyTileCache();
    EXPECT_EQ(manager->CachedCount(), 0u);
    EXPECT_EQ(manager->ActiveCount(), 0u);
    manager->RefillTileCache();
    EXPECT_EQ(manager->ActiveCount(), 1u);
}

TEST(TileManagerTest, NegativeRadiusCountsAsZero)
{
    CountingTileSource source;
    TileManager manager(&source, vec3(100.0f, 1.0f, 100.0f), vec3(), 1, -3, -1);
    EXPECT_EQ(manager.GetActiveRadius(), 0);
    EXPECT_EQ(manager.GetOuterRadius(), 0);
}
// What a record holds through its life, from the manager's side: the clump level it was created
// at, its flags and what the source was asked.
TEST(TileManagerTest, RecordsAreRequestedByPlaceAndActivatedOnce)
{
    CountingTileSource source;
    // Crossing to the +x, +z side of tile (0, 0): the prefetch ring becomes column 2 and row 2.
    auto manager = MakeManager(source, 1, vec3(-30.0f, 0.0f, -30.0f));
    manager->SetFocus(vec3(30.0f, 0.0f, 30.0f), true);
    struct Case
    {
        s32 column;
        s32 row;
        u32 level;
        u32 flags;
        u8 visualRequested;
        int activates;
    };
    const Case cases[] = {
        {0, 0, 2, TileRecord::kActive | TileRecord::kObjectsPending, 1, 1},
        {-1, 1, 2, TileRecord::kActive | TileRecord::kObjectsPending, 1, 1}, // no description: no object
        {2, 0, 1, TileRecord::kObjectsPending, 0, 0},
        {2, 2, 1, TileRecord::kObjectsPending, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        const TileRecord* record = manager->FindRecord(c.column, c.row);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ((source.tiles[{c.column, c.row}].level), c.level);
        EXPECT_EQ(record->flags, c.flags);
        EXPECT_EQ(record->visualRequested, c.visualRequested);
        EXPECT_EQ((source.tiles[{c.column, c.row}].activates), c.activates);
        EXPECT_EQ(record->object != nullptr, c.activates != 0 && c.column >= 0);
    }
    EXPECT_EQ(manager->CachedCount(), 9u + 7u);

    TileRecord* centre = manager->FindRecord(0, 0);
    manager->ActivateTile(*centre);
    EXPECT_EQ((source.tiles[{0, 0}].activates), 1) << "an active record is left alone";
    manager->DeactivateTile(*centre);
    EXPECT_EQ(centre->flags, 0u);
    EXPECT_EQ(centre->object, nullptr);
    manager->ActivateTile(*centre);
    EXPECT_EQ((source.tiles[{0, 0}].activates), 2);
    EXPECT_EQ(source.Creates(0, 0), 1) << "re-activation makes no new record";
    EXPECT_EQ(centre->flags, TileRecord::kActive | TileRecord::kObjectsPending);
}

// Packed keys hold 16 bits of each coordinate: tiles 65536 rows apart would share a record.
TEST(TileManagerTest, LoadTileMakesOneInactiveRecordInsideTheKeysRange)
{
    CountingTileSource source;
    auto manager = MakeManager(source, 1, vec3());
    EXPECT_TRUE(manager->LoadTile(vec3(600.0f, 0.0f, 0.0f)));
    const TileRecord* loaded = manager->FindRecord(6, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->IsActive());
    EXPECT_EQ((source.tiles[{6, 0}].level), 1u);
    EXPECT_FALSE(manager->LoadTile(vec3(600.0f, 0.0f, 0.0f))) << "a cached tile is not loaded again";
    EXPECT_EQ(source.Creates(6, 0), 1);

    const u32 cached = manager->CachedCount();
    EXPECT_TRUE(manager->LoadTile(vec3(0.0f, 0.0f, 3276700.0f)));   // row 32767
    EXPECT_FALSE(manager->LoadTile(vec3(0.0f, 0.0f, 3276800.0f)));  // row 32768
    EXPECT_FALSE(manager->LoadTile(vec3(0.0f, 0.0f, -3277000.0f))); // row -32769
    EXPECT_EQ(manager->CachedCount(), cached + 1);
    EXPECT_EQ(manager->CreateTileRecord(0, 65536, true), nullptr);
    EXPECT_EQ(manager->FindRecord(0, 65536), nullptr) << "no alias of tile (0, 0)";
}

// A recentre is bracketed for the source in every mode: the spatial index follows the origin
// offset with the window's side, and the time of the recentre is kept.
TEST(TileManagerTest, EveryRecentreIsBracketedAndCentresTheIndexOnTheOrigin)
{
    CountingTileSource source;
    auto manager = MakeManager(source, 1, vec3(230.0f, 0.0f, 0.0f));
    // The constructor's locked mode holds until the first focus, which then follows: the cached
    // objects are asked for once the window is in place.
    EXPECT_EQ(source.calls, "begin;index;end;cached;");
    EXPECT_EQ(source.indexCentre, manager->GetOriginOffset());
    EXPECT_EQ(source.indexCells, 1);
    EXPECT_EQ(source.indexCellSize, 100.0f);
    const u64 first = manager->GetLastRecentreTime();
    EXPECT_NE(first, 0u);
    manager->SetFocus(vec3(260.0f, 0.0f, 0.0f), true);
    EXPECT_EQ(source.indexCentre, vec3(300.0f, 0.0f, 0.0f));
    EXPECT_EQ(source.indexCentre, manager->GetOriginOffset());

    // Locked at a pending focus, then moved again while locked: the origin stays, the bracket
    // still runs.
    manager->SetPendingFocus(vec3(-500.0f, 0.0f, 0.0f));
    manager->SetFocus(vec3(), true);
    EXPECT_EQ(source.indexCentre, vec3(-500.0f, 0.0f, 0.0f));
    source.calls.clear();
    manager->SetPendingFocus(vec3(0.0f, 0.0f, 0.0f));
    manager->SetFocus(vec3(), true);
    EXPECT_EQ(manager->GetCentreColumn(), 0);
    EXPECT_EQ(source.calls, "begin;index;end;");
    EXPECT_EQ(source.indexCentre, vec3(-500.0f, 0.0f, 0.0f));
    EXPECT_GE(manager->GetLastRecentreTime(), first);

    // Following again: the locked window's cached objects are asked for first, once.
    source.calls.clear();
    manager->SetStreamingMode(1);
    manager->SetStreamingMode(1);
    manager->SetStreamingMode(0);
    EXPECT_EQ(source.calls, "cached;");
}
} // namespace
