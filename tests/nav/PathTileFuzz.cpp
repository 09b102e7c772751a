// Reads a path tile's low-level chunk from the input (the first byte picks the byte order and the
// tile's size in squares); a chunk it accepts is placed, linked and searched in every square.

#include "nav/NavGraphSearch.h"
#include "nav/NavMeshGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "world/BinaryCursor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22))
        return 0;
    const u32 side = 32u * (1u + ((data[0] >> 1) & 3u));
    PathTileNavData tile(1, side, side);
    BinaryReadCursor in(data + 1, size - 1, (data[0] & 1) != 0);
    if (!tile.Read(in))
        return 0;
    tile.SetTileOrigin(vec3(), 0, 0);
    tile.Connect();
    for (u32 i = 0; i < tile.GetTerrainCount(); ++i)
    {
        TerrainGraph* graph = tile.GetTerrainGraph(i);
        NavGraphSearch* search = graph->CreateSearch();
        std::unique_ptr<PathPoints> path(search->FindPath(0, 1023, nullptr));
        graph->ReleaseSearch(search);
        s32 clearance = 0;
        vec2 direction;
        (void)graph->ObstacleDirection(vec3(), 33, clearance, direction);
    }
    for (u32 i = 0; i < tile.GetMeshCount() && i < 4; ++i)
    {
        NavMeshGraph* mesh = tile.GetMeshGraph(i);
        if (mesh->NodeCount() == 0)
            continue;
        NavGraphSearch* search = mesh->CreateSearch();
        std::unique_ptr<PathPoints> path(search->FindPath(0, mesh->NodeCount() - 1, nullptr));
        mesh->ReleaseSearch(search);
    }
    Patch* patch = nullptr;
    u32 node = 0;
    (void)tile.FindNodeAt(5, 5, vec3(5.5f, 0.0f, 5.5f), patch, node);
    tile.Disconnect();
    return 0;
}
