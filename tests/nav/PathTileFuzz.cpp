// Reads a path tile from the input: the first byte picks the byte order and either a whole file
// (bit 3) or a low-level chunk followed by a high-level one (bits 1-2 give the tile's size in
// squares). A tile it accepts is placed, linked and searched in every square.

#include "nav/NavGraphSearch.h"
#include "nav/NavMeshGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileContainer.h"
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
    BinaryReadCursor in(data + 1, size - 1, (data[0] & 1) != 0);
    std::unique_ptr<PathTileNavData> read;
    if ((data[0] & 8u) != 0)
    {
        PathTileHeader header;
        read = PathTileContainer::Read(in, header);
    }
    else
    {
        const u32 side = 32u * (1u + ((data[0] >> 1) & 3u));
        read = std::make_unique<PathTileNavData>(1, side, side);
        // The high-level chunk is optional here so that low-level seeds stay whole inputs.
        if (!read->Read(in) || (!in.AtEnd() && !read->ReadHLG(in)))
            read.reset();
    }
    if (!read)
        return 0;
    PathTileNavData& tile = *read;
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
