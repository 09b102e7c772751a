/*
 * Straightens a route where it crosses from patch to patch. SmoothRoute lists the start, one point
 * per crossing and the end; StraightenCrossings slides the points along their portals onto
 * straight lines; SettleCrossing then checks each against the default crossing's cost and writes
 * accepted nodes back into the two steps. The crossings are settled in route order because each
 * cost is measured from the previous settled point.
 */
#include "nav/RouteSmoothing.h"

#include "nav/HLGCostModifier.h"
#include "nav/HighLevelGraph.h"
#include "nav/NavGraphCostModifier.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr u32 kPatchIndexMask = (1u << 20) - 1;
constexpr u32 kMaxWindow = 6;
constexpr float kParallel = 0.00001f;
constexpr float kEndMargin = 0.001f;
constexpr float kMissingCost = 16384000.0f;

float Cross2D(float ax, float az, float bx, float bz)
{
    return ax * bz - az * bx;
}

float GroundDistance(const vec3& a, const vec3& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

const vec3& TileOrigin(const BorderPortal& portal)
{
    // Static because the function returns a reference, which must outlive the call.
    static const vec3 kNone;
    return portal.patch && portal.patch->GetTile() ? portal.patch->GetTile()->GetOrigin() : kNone;
}

// The portal of a high-level node, stored with its tile at the node's index.
const BorderPortal* PortalOf(const HLGNode* node)
{
    if (!node || !node->patch || !node->patch->GetTile())
        return nullptr;
    const PathTileNavData& tile = *node->patch->GetTile();
    const u32 index = node->identity & kPatchIndexMask;
    return index < tile.GetNodeCount() ? &tile.GetPortal(index) : nullptr;
}

// Where the ground line through a and b crosses the portal, as its parameter; false when the
// line runs parallel to it or crosses it too near (or beyond) an end.
bool CrossPortal(const vec3& a, const vec3& b, const BorderPortal& portal, float& outT)
{
    const vec3& origin = TileOrigin(portal);
    const vec3 s0 = origin + portal.start;
    const vec3 s1 = origin + portal.end;
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float ex = s1.x - s0.x;
    const float ez = s1.z - s0.z;
    const float denom = Cross2D(dx, dz, ex, ez);
    if (std::fabs(denom) <= kParallel)
        return false;
    // For a line from (0, 0) to (0, 10) in x and z and a portal from (-1, 5) to (3, 5), denom is
    // -40 and the numerator -10, so v = 0.25: one unit along a portal of length 4.
    const float v = Cross2D(s0.x - a.x, s0.z - a.z, dx, dz) / denom;
    const float length = std::sqrt(ex * ex + ez * ez);
    const float along = v * length;
    // The margin is measured in world units, not as a share of the portal. A portal of zero length
    // never gets here, since its denom is 0, so the division below is sound.
    if (along < kEndMargin || length - along < kEndMargin)
        return false;
    outT = along / length;
    return true;
}

// Tries to pull all points between a and b onto the line joining those two, then tries a longer
// window by calling itself with b + 1. Only the longest window that works writes its points. If b
// = 2 and b = 3 work from a = 0 but b = 4 doesn't, the call for 3 moves points 1 and 2 and the
// call for 2 writes nothing.
bool Straighten(Array<CrossingPoint>& points, u32 a, u32 b)
{
    // The limit also bounds ts: a window of 6 has five points in between.
    if (b >= points.Count() || b - a > kMaxWindow)
        return false;
    float ts[kMaxWindow];
    for (u32 j = a + 1; j < b; ++j)
    {
        const BorderPortal* portal = points[j].portal;
        if (!portal || portal->kind == 8 || portal->kind == 9)
            return false;
        if (!CrossPortal(points[a].position, points[b].position, *portal, ts[j - a - 1]))
            return false;
    }
    if (!Straighten(points, a, b + 1))
    {
        for (u32 j = a + 1; j < b; ++j)
        {
            points[j].t = ts[j - a - 1];
            points[j].position = PortalPoint(*points[j].portal, TileOrigin(*points[j].portal), points[j].t);
        }
    }
    return true;
}

// The graph node half a cell inside the portal's patch from a point on the portal, stepping by
// the border the portal lies on (0 low z, 2 high x, 4 high z, 6 low x; others no offset).
bool PortalNode(const NavigationGraph& graph, const BorderPortal& portal, const vec3& position, u32& outNode)
{
    float x = position.x;
    float z = position.z;
    // A point on a portal lies on the line between two cells, so the half step picks the one on
    // this patch's side: at x = 32 on a high x border it looks at 31.5.
    switch (portal.kind)
    {
    case 0:
        z += 0.5f;
        break;
    case 2:
        x -= 0.5f;
        break;
    case 4:
        z -= 0.5f;
        break;
    case 6:
        x += 0.5f;
        break;
    default:
        break;
    }
    return graph.FindNode2D(x, z, outNode);
}

using ModifierPtr = std::unique_ptr<NavGraphCostModifier>;

bool NodeCostOf(const NavGraphCostModifier* modifier, const NavigationGraph& graph, u32 node, s32& outCost)
{
    // A negative cost counts as no cost. outCost may have been overwritten even when the result is
    // false.
    return modifier && modifier->NodeCost(graph, node, outCost) && outCost >= 0;
}

// Keeps a straightened crossing between steps A and B only where it costs no more than the
// default crossing; returns the position accepted, else the default point.
vec3 SettleCrossing(RouteStep& stepA, RouteStep& stepB, const CrossingPoint& point, const vec3& prev,
                    const HLGCostModifier* modifier)
{
    const BorderPortal* portalA = PortalOf(stepA.toNode);
    const BorderPortal* portalB = PortalOf(stepB.fromNode);
    if (!portalA || !portalB)
        return point.position;
    const vec3 fallback = PortalPoint(*portalA, TileOrigin(*portalA), portalA->defaultPosition);
    Patch* patchA = Navigation::ResolvePatch(stepA.patchId);
    Patch* patchB = Navigation::ResolvePatch(stepB.patchId);
    if (!patchA || !patchB || !patchA->GetGraph() || !patchB->GetGraph())
        return fallback;
    const NavigationGraph& graphA = *patchA->GetGraph();
    const NavigationGraph& graphB = *patchB->GetGraph();
    // Without a modifier no node has a cost, so the loop below accepts nothing and the default
    // point is returned.
    ModifierPtr modA(modifier ? modifier->CloneFor(graphA) : nullptr);
    ModifierPtr modB(modifier ? modifier->CloneFor(graphB) : nullptr);

    s32 costA = 0;
    s32 costB = 0;
    // Used when the default crossing has no known cost: it makes that crossing look very dear, so
    // candidates with known costs compare well.
    float unit = 2.0f * kMissingCost;
    if (NodeCostOf(modA.get(), graphA, stepA.exitNode, costA) && NodeCostOf(modB.get(), graphB, stepB.entryNode, costB))
        unit = float(costA) + float(costB);
    const float reference = unit / float(NavigationGraph::kStepCost) * GroundDistance(prev, fallback);

    vec3 q = point.position;
    vec3 direction = fallback - q;
    const float distance = direction.Length();
    if (distance >= 0.00001f)
        direction = direction / distance;
    // Candidates start at the straightened point and move one unit at a time towards the default.
    // A distance of 3.7 gives 2 tries; anything under 2 gives none, so a small shift goes back to
    // the default.
    const s32 tries = std::max(s32(std::floor(distance)), 1) - 1;
    for (s32 i = 0; i < tries; ++i, q += direction)
    {
        u32 nodeA = 0;
        u32 nodeB = 0;
        if (!PortalNode(graphA, *portalA, q, nodeA) || !PortalNode(graphB, *portalB, q, nodeB))
            continue;
        if (!NodeCostOf(modA.get(), graphA, nodeA, costA) || !NodeCostOf(modB.get(), graphB, nodeB, costB))
            continue;
        const float candidate =
            (float(costA) + float(costB)) / float(NavigationGraph::kStepCost) * GroundDistance(prev, q);
        // The first candidate that costs no more than the default wins, which favours staying near
        // the straight line over finding the cheapest crossing.
        if (candidate > reference)
            continue;
        // Both steps change together, so the exit and the entry stay on the same crossing. When no
        // candidate is accepted, the steps keep their nodes.
        stepA.exitNode = nodeA;
        stepB.entryNode = nodeB;
        graphA.NodePosition(stepA.exitPoint, nodeA);
        graphB.NodePosition(stepB.entryPoint, nodeB);
        return q;
    }
    return fallback;
}
} // namespace

vec3 PortalPoint(const BorderPortal& portal, const vec3& origin, float t)
{
    return origin + portal.start + (portal.end - portal.start) * t;
}

void StraightenCrossings(Array<CrossingPoint>& points)
{
    // Written as i + 2 < Count because the count is unsigned and subtracting from a short list
    // would wrap. Going left to right, each window starts from a point that earlier windows may
    // already have moved.
    for (u32 i = 0; i + 2 < points.Count(); ++i)
        Straighten(points, i, i + 2);
}

void SmoothRoute(Route& route, const HLGCostModifier* modifier)
{
    const u32 steps = route.Count();
    if (steps < 2)
        return;
    for (const RouteStep* step : route)
        if (!step)
            return; // a step was lost to the allocator; leave the route as built
    Array<CrossingPoint> points(MemoryTag::HLG);
    points.Reserve(steps + 1);
    // Point k is the crossing between steps k - 1 and k. Three steps give four points: the entry,
    // two crossings and the exit; the first and last have no portal and stay put.
    points.Add(CrossingPoint{nullptr, 0.0f, route[0]->entryPoint});
    for (u32 s = 0; s + 1 < steps; ++s)
    {
        CrossingPoint point;
        point.portal = PortalOf(route[s]->toNode);
        if (point.portal)
        {
            point.t = point.portal->defaultPosition;
            point.position = PortalPoint(*point.portal, TileOrigin(*point.portal), point.t);
        }
        else
            point.position = route[s]->exitPoint;
        points.Add(point);
    }
    points.Add(CrossingPoint{nullptr, 0.0f, route[steps - 1]->exitPoint});
    StraightenCrossings(points);

    vec3 prev = points[0].position;
    for (u32 k = 1; k + 1 < points.Count(); ++k)
        prev = SettleCrossing(*route[k - 1], *route[k], points[k], prev, modifier);
}
