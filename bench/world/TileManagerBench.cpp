#include "world/TileManager.h"

#include "bench/PairedRun.h"
#include "sim/SpatialGrid.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

namespace
{
// The resource requests both sides make: one word per request, so neither can be dropped.
struct RequestSink
{
    u32 sum = 0;
    u32 count = 0;
    void Request(u32 row, u32 level)
    {
        sum += row * 31u + level;
        ++count;
    }
};

// Records stand for their two clumps by two requests each, and the spatial grid of the main
// world follows the origin.
struct RecentreTileSource final : ITileSource
{
    RequestSink* sink;
    SpatialGrid* grid;
    void CreateTile(TileRecord& record, const Name&, u32 level) override
    {
        sink->Request(u32(record.column) * 2u, level);
        sink->Request(u32(record.row) * 2u + 1u, level);
    }
    void ActivateTile(TileRecord&) override {}
    void DeactivateTile(TileRecord&) override {}
    void ReleaseTile(TileRecord&) override {}
    void RecentreSpatialIndex(const vec3& centre, s32, float) override { grid->Recentre(centre); }
};

// The peer: the same records as entries of a hash map, erased and inserted, with the same
// requests and the same grid recentre.
struct PeerRecord
{
    s32 column;
    s32 row;
};
struct PeerWindow
{
    absl::flat_hash_map<u32, PeerRecord*> records;
    void MoveTo(s32 column, s32 row, RequestSink& sink, SpatialGrid& grid, const vec3& centre)
    {
        for (auto& entry : records)
            delete entry.second;
        records.clear();
        // The 3 x 3 window, then the prefetch ring's column and row on the +x, +z side.
        for (s32 i = -1; i <= 2; ++i)
        {
            for (s32 j = -1; j <= 2; ++j)
            {
                const s32 c = column + i;
                const s32 r = row + j;
                auto* record = new PeerRecord{c, r};
                records.emplace((u32(c) << 16) | (u32(r) & 0xFFFFu), record);
                const u32 level = i <= 1 && j <= 1 ? 2u : 1u;
                sink.Request(u32(c) * 2u, level);
                sink.Request(u32(r) * 2u + 1u, level);
            }
        }
        grid.Recentre(centre);
    }
    ~PeerWindow()
    {
        for (auto& entry : records)
            delete entry.second;
    }
};

// A jump between two far tiles of the demo's size (512 units, a 3 x 3 window and 7 prefetched
// tiles): every record goes and 16 new ones come, 9 of them active, with their requests and the
// spatial grid's recentre.
void BM_TileManagerRecentre(benchmark::State& state)
{
    constexpr float kTile = 512.0f;
    const vec3 near(20.0f + 30.0f, 0.0f, 20.0f + 30.0f);
    const vec3 far(near.x + 10.0f * kTile, 0.0f, near.z + 10.0f * kTile);
    SpatialGrid oursGrid(0.0f, 0.0f, 3.0f * kTile);
    SpatialGrid peerGrid(0.0f, 0.0f, 3.0f * kTile);
    RequestSink oursSink;
    RequestSink peerSink;
    RecentreTileSource source;
    source.sink = &oursSink;
    source.grid = &oursGrid;
    TileManager manager(&source, vec3(kTile, 100.0f, kTile), vec3(), 1, 1, 2);
    manager.SetStartFocus(near);
    manager.SetFocus(near, true);
    PeerWindow peer;
    bool atFar = false;
    const PairedSide oursSide(
        [&]
        {
            atFar = !atFar;
            manager.SetFocus(atFar ? far : near, true);
        });
    bool peerFar = false;
    const PairedSide peerSide(
        [&]
        {
            peerFar = !peerFar;
            const s32 tile = peerFar ? 10 : 0;
            peer.MoveTo(tile, tile, peerSink, peerGrid, vec3(float(tile) * kTile, 0.0f, float(tile) * kTile));
        });

    // One jump each, compared before anything is timed: the same records and requests.
    oursSink = RequestSink();
    oursSide.pass();
    peerSink = RequestSink();
    peerSide.pass();
    if (manager.CachedCount() != 16 || manager.ActiveCount() != 9 || peer.records.size() != 16 ||
        oursSink.count != 32 || peerSink.count != 32 || oursSink.sum != peerSink.sum)
    {
        state.SkipWithError("the two windows disagree");
        return;
    }
    RunPaired(state, oursSide, peerSide, 16.0);
}

struct IdleTileSource final : ITileSource
{
    void CreateTile(TileRecord&, const Name&, u32) override {}
    void ActivateTile(TileRecord&) override {}
    void DeactivateTile(TileRecord&) override {}
    void ReleaseTile(TileRecord&) override {}
};

// The focus moves inside the centre tile's dead zone: no tile change, no side change.
void BM_TileManagerSetFocusNothingToDo(benchmark::State& state)
{
    IdleTileSource source;
    TileManager manager(&source, vec3(256.0f, 300.0f, 256.0f), vec3(), 0, 1, 2);
    manager.SetStartFocus(vec3(10.0f, 0.0f, 10.0f));
    manager.SetFocus(vec3(), true);
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > 10.0f ? -10.0f : x + 0.25f;
        manager.SetFocus(vec3(x, 0.0f, 5.0f), true);
        benchmark::ClobberMemory();
    }
    if (manager.GetRecentreCount() != 1)
        state.SkipWithError("the focus left the centre tile");
}
} // namespace

BENCHMARK(BM_TileManagerSetFocusNothingToDo);
BENCHMARK(BM_TileManagerRecentre)->Unit(benchmark::kMicrosecond);
