// Reads a navigation system graph from the input and walks a follower over it: a goal at the
// first node's place, then a player at each node's place in turn.

#include "nav/NavSystemFollower.h"
#include "nav/NavigationSystemGraph.h"
#include "world/BinaryCursor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    NavigationSystemGraph graph;
    BinaryReadCursor in(data, size);
    graph.Read(in);
    if (graph.GetTotalNodeCount() == 0)
        return 0;
    NavSystemFollower follower(&graph);
    const NavSystemNode* first = nullptr;
    for (const Array<NavSystemNode>& segment : graph.segments)
        if (first == nullptr && segment.Count() != 0)
            first = &segment[0];
    follower.SetGoal(first->position);
    u32 visited = 0;
    for (const Array<NavSystemNode>& segment : graph.segments)
        for (const NavSystemNode& node : segment)
            if (visited++ < 64)
                follower.Update(node.position + vec3(0.0f, 0.0f, 5.0f * float(visited & 1u)));
    follower.ClearGoal();
    return 0;
}
