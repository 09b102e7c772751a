/*
 * Turns the records of a finished high-level search into a route of heap-allocated steps, and
 * frees such routes. BuildRoute gathers one RouteNode per record, drops the nodes in the middle of
 * a run through one patch, then reads the remaining nodes in pairs, one pair per step. FillStep
 * writes a pair into the route, and SmoothRoute runs last because it works on the complete chain
 * of steps. The finished route belongs to the caller, who gives it back through FreeRoute.
 */
#include "nav/RouteStep.h"

#include "core/Memory.h"
#include "nav/HighLevelGraph.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/RouteSmoothing.h"

#include <new>

// Built by placement new in a tagged block, so it has to go back through FreeRoute rather than
// plain delete.
Route* NewRoute()
{
    void* block = Memory::Alloc(sizeof(Route), MemoryTag::HLG);
    return block ? new (block) Route(MemoryTag::HLG) : nullptr;
}

RouteStep* AddRouteStep(Route& route)
{
    void* block = Memory::Alloc(sizeof(RouteStep), MemoryTag::HLG);
    RouteStep* step = block ? new (block) RouteStep : nullptr;
    if (step)
        route.Add(step);
    return step;
}

void FreeRoute(Route* route)
{
    if (!route)
        return;
    for (RouteStep* step : *route)
    {
        // Null entries are legal: FillStep adds one when a step cannot be allocated, which keeps
        // the later steps at their index.
        if (!step)
            continue;
        step->~RouteStep();
        Memory::Free(step);
    }
    route->~Route();
    Memory::Free(route);
}

namespace
{
struct RouteNode
{
    u32 id;
    const HLGNode* node;
    Patch* patch;
    s32 g;
};

vec3 GraphNodePosition(const RouteNode& n)
{
    vec3 p;
    if (n.patch)
        n.patch->GetGraph()->NodePosition(p, n.node->graphNode);
    return p;
}

u32 PatchIdOf(const Patch* patch)
{
    return patch ? patch->GetIdentity() : 0xFFFFFFFFu;
}

void FillStep(Route& route, u32 patchId, const RouteNode& from, const RouteNode& to, u32 entryNode, u32 exitNode,
              const vec3& entryPoint, const vec3& exitPoint, s32 cost)
{
    RouteStep* step = AddRouteStep(route);
    if (!step)
    {
        route.Add(nullptr); // the out-of-memory callback has run; the step is missing
        return;
    }
    step->patchId = patchId;
    step->fromNode = from.node;
    step->toNode = to.node;
    step->entryNode = entryNode;
    step->exitNode = exitNode;
    step->entryPoint = entryPoint;
    step->exitPoint = exitPoint;
    step->cost = cost;
}
} // namespace

Route* BuildRoute(HLGSearch& search)
{
    if (!search.Succeeded())
        return nullptr;
    const HighLevelGraph& graph = *search.GetGraph();
    const Array<const SearchRecord*>& records = search.GetPath();
    Array<RouteNode> nodes(MemoryTag::HLG);
    nodes.Reserve(records.Count());
    for (const SearchRecord* record : records)
    {
        RouteNode n{record->node, graph.FindNode(record->node), nullptr, record->g};
        if (!n.node)
            return nullptr;
        if (record->node == HighLevelGraph::kStartNode)
            n.patch = search.startPatch;
        else if (record->node == HighLevelGraph::kGoalNode)
            n.patch = search.goalPatch;
        else
            n.patch = n.node->patch;
        nodes.Add(n);
    }
    // A patch left and entered again at once needs no crossing of its own.
    for (u32 i = 0; i + 2 < nodes.Count();)
    {
        // With patches A A A B B the second node goes, leaving A A B B, which makes two steps. The
        // index stays put after a removal, so a longer run shrinks to its two ends.
        if (nodes[i].patch == nodes[i + 2].patch)
            nodes.RemoveAt(i + 1);
        else
            ++i;
    }
    if (nodes.Count() < 2 || !search.startPatch || !search.goalPatch)
        return nullptr;

    vec3 startPoint;
    vec3 goalPoint;
    search.startPatch->GetGraph()->ProjectOnNode(startPoint, search.startGraphNode, search.startPoint);
    search.goalPatch->GetGraph()->ProjectOnNode(goalPoint, search.goalGraphNode, search.goalPoint);

    Route* route = NewRoute();
    if (!route)
        return nullptr;
    const u32 count = nodes.Count();
    // Start and goal share one patch here, so there is no crossing to smooth.
    if (count == 2)
    {
        FillStep(*route, PatchIdOf(search.startPatch), nodes[0], nodes[1], search.startGraphNode, search.goalGraphNode,
                 startPoint, goalPoint, nodes[1].g);
        return route;
    }
    // Entries and exits alternate with the crossings between patches, which get no step.
    FillStep(*route, PatchIdOf(search.startPatch), nodes[0], nodes[1], search.startGraphNode, nodes[1].node->graphNode,
             startPoint, GraphNodePosition(nodes[1]), nodes[1].g);
    // Nodes 2 and 3 form the second step, 4 and 5 the third. With six nodes the loop runs once and
    // the last pair is filled after it, using the goal's own graph node and point. Costs are
    // differences of running totals: g of 300 at the entry and 450 at the exit gives 150. What g
    // gains between nodes 1 and 2, the crossing itself, is put into no step.
    u32 k = 2;
    for (; k + 2 < count; k += 2)
        FillStep(*route, PatchIdOf(nodes[k].patch), nodes[k], nodes[k + 1], nodes[k].node->graphNode,
                 nodes[k + 1].node->graphNode, GraphNodePosition(nodes[k]), GraphNodePosition(nodes[k + 1]),
                 nodes[k + 1].g - nodes[k].g);
    if (k + 1 < count)
        FillStep(*route, PatchIdOf(search.goalPatch), nodes[k], nodes[k + 1], nodes[k].node->graphNode,
                 search.goalGraphNode, GraphNodePosition(nodes[k]), goalPoint, nodes[k + 1].g - nodes[k].g);
    SmoothRoute(*route, search.GetModifier());
    return route;
}
