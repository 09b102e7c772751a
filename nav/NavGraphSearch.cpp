/*
 * Supplies the forms of a graph search that take no positions, and turns a finished record list
 * into a point path. Those forms look up the two nodes' positions and call the virtual overloads,
 * so a concrete search implements one version of each. BuildPath allocates the point array through
 * Memory, and the result's destructor gives it back there.
 */
#include "nav/NavGraphSearch.h"

#include "core/Memory.h"
#include "nav/NavigationGraph.h"

#include <new>

PathPoints::~PathPoints()
{
    if (points)
        Memory::Free(points);
}

void NavGraphSearch::NodePoints(u32 start, u32 goal, vec3& outStart, vec3& outGoal) const
{
    // A node outside the graph has no position; the search itself then refuses it.
    const NavigationGraph* graph = GetGraph();
    outStart = vec3();
    outGoal = vec3();
    if (start < graph->NodeCount())
        graph->NodePosition(outStart, start);
    if (goal < graph->NodeCount())
        graph->NodePosition(outGoal, goal);
}

PathPoints* NavGraphSearch::FindPath(u32 start, u32 goal, const NavGraphCostModifier* modifier)
{
    vec3 startPoint;
    vec3 goalPoint;
    NodePoints(start, goal, startPoint, goalPoint);
    return FindPath(start, goal, startPoint, goalPoint, modifier);
}

bool NavGraphSearch::Begin(u32 start, u32 goal, const NavGraphCostModifier* modifier)
{
    vec3 startPoint;
    vec3 goalPoint;
    NodePoints(start, goal, startPoint, goalPoint);
    return Begin(start, goal, startPoint, goalPoint, modifier);
}

bool NavGraphSearch::FindCost(u32 start, u32 goal, const NavGraphCostModifier* modifier, s32& outCost)
{
    vec3 startPoint;
    vec3 goalPoint;
    NodePoints(start, goal, startPoint, goalPoint);
    return FindCost(start, goal, startPoint, goalPoint, modifier, outCost);
}

PathPoints* NavGraphSearch::BuildPath(const NavigationGraph& graph, const Array<const SearchRecord*>& records,
                                      const vec3& startPoint, const vec3& goalPoint, MemoryTag tag)
{
    const u32 n = records.Count();
    if (n == 0)
        return nullptr;
    PathPoints* path = new PathPoints;
    path->graph = &graph;
    path->count = n;
    path->points = static_cast<PathPoint*>(Memory::Alloc(sizeof(PathPoint) * n, tag));
    for (u32 j = 0; j < n; ++j)
    {
        // Alloc returns raw memory, so the point is constructed in place. The cost is the record's
        // g, the sum up to that node and not the price of its last step.
        PathPoint* point = new (&path->points[j]) PathPoint{records[j]->node, vec3(), records[j]->g};
        graph.NodePosition(point->position, point->node);
    }
    path->points[0].position = startPoint;
    // Written after the start: with a single record both lines hit the same point, and the goal
    // position is the one that stays.
    path->points[n - 1].position = goalPoint;
    return path;
}
