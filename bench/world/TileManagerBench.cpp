#include "world/TileManager.h"

#include <benchmark/benchmark.h>

namespace
{
struct IdleTileSource final : ITileSource
{
    void CreateTile(TileRecord&) override {}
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
