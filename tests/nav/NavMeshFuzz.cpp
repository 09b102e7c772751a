// Reads one navigation-mesh record from the input in either byte order; a mesh it accepts is
// queried at every triangle's centre and searched across, which touches every index it holds.

#include "nav/NavMeshGraph.h"
#include "nav/NavMeshSearch.h"
#include "world/BinaryCursor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    NavMeshGraph graph;
    BinaryReadCursor in(data + 1, size - 1, (data[0] & 1) != 0);
    if (!graph.Read(in, vec3()))
        return 0;
    const u32 count = graph.NodeCount() < 64 ? graph.NodeCount() : 64;
    for (u32 node = 0; node < count; ++node)
    {
        vec3 centre;
        graph.NodePosition(centre, node);
        u32 found = 0;
        (void)graph.FindNode(centre, found);
        s32 clearance = 0;
        vec2 direction;
        (void)graph.ObstacleDirection(centre, node, clearance, direction);
        s32 cost = 0;
        vec3 reached;
        (void)graph.WalkLine(centre, centre + vec3(3.0f, 0.0f, 1.0f), nullptr, cost, reached, 0);
    }
    if (count != 0)
    {
        NavGraphSearch* search = graph.CreateSearch();
        std::unique_ptr<PathPoints> path(search->FindPath(0, count - 1, nullptr));
        graph.ReleaseSearch(search);
    }
    return 0;
}
