/*
 * Samples a reference path at a fixed step, displaces the samples by the formation offsets and
 * links those that fit on the navigation graphs. Build drives this through MakeNode and Append and
 * can be called again as the reference grows. A sample that does not fit opens a gap; the next one
 * that is linked closes it and requests a route. OnRouteResult turns that route into intermediate
 * nodes and segment searches, and OnSegmentResult splices their points in. Rebuild moves the
 * frontier forward after these changes, but not past a gap that is still waiting.
 */
#include "nav/SubPath.h"

#include "nav/HLGCostModifier.h"
#include "nav/MovementPathOwner.h"
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr s32 kBaseCostLimit = 16384;

// The perpendicular (to the right of t) of a direction on the ground plane.
vec3 Side(const vec3& t)
{
    return vec3(t.z, 0.0f, -t.x);
}
} // namespace

SubPath::SubPath(MovementPathOwner* owner, const vec3& offsets)
    : MovementPath(owner), m_lateralOffset(offsets.x), m_verticalOffset(offsets.y), m_longitudinalOffset(offsets.z),
      m_clearance((owner ? owner->GetMovementRadius() : 0.0f) + 2.0f)
{
    m_currentOffset = -1.0f;
}

// Requests naming this object are cancelled before its members go. The gaps own the routes stored
// in them by OnRouteResult.
SubPath::~SubPath()
{
    Navigation::CancelRequests(this);
    for (PathGap& gap : m_gaps)
        FreeRoute(gap.route);
}

bool SubPath::OffsetsZero() const
{
    return m_lateralOffset == 0.0f && m_verticalOffset == 0.0f && m_longitudinalOffset == 0.0f;
}

PathGap* SubPath::FindGap(s32 routeRequestId)
{
    for (PathGap& gap : m_gaps)
        if (gap.routeRequestId == routeRequestId)
            return &gap;
    return nullptr;
}

// The strict form asks for the movement radius plus 2 and, inside a gap, for a node within the
// cost limit. The lenient form asks for the bare radius and ignores cost.
PathNode* SubPath::MakeNode(const vec3& candidate, float referenceDistance, bool lenient)
{
    Patch* patch = Navigation::FindPatchAt(candidate);
    NavigationGraph* graph = patch ? patch->GetGraph() : nullptr;
    u32 node = 0;
    if (!graph || !graph->FindNode(candidate, node))
        return nullptr;
    const float radius = lenient ? (m_owner ? m_owner->GetMovementRadius() : 0.0f) : m_clearance;
    if (!graph->FitsOnNode(candidate, radius, node))
        return nullptr;
    // With the limit at 16384, a node costing 30000 is refused twice while the limit rises to
    // 24576 and then 32768, and passes on the third try.
    if (!lenient && m_openGap >= 0 && graph->NodeCost(node) > m_costLimit)
    {
        // Each refusal inside a gap lets a dearer node through next time.
        m_costLimit += 8192;
        return nullptr;
    }
    const float ground = graph->HeightAt(node, candidate);
    // Stops a sample from snapping to a surface at another level: a candidate at height 10 over
    // ground at 45 is refused, while a difference of exactly 30 still passes.
    if (std::fabs(ground - candidate.y) > 30.0f)
        return nullptr;
    return NewNode(vec3(candidate.x, ground, candidate.z), patch->GetIdentity(), graph->NodeIndex(node),
                   referenceDistance);
}

// Takes over the node, which is either linked or deleted here, so the caller must not use it
// afterwards. Null means that the sample found no place.
void SubPath::Append(PathNode* node, bool lenient)
{
    if (!node)
    {
        // Failures in a row share one gap. Before the first node there is nothing to bridge from,
        // so the path simply starts later.
        if (m_openGap < 0 && m_first)
        {
            PathGap gap;
            gap.from = m_last;
            m_openGap = s32(m_gaps.Add(gap));
            m_costLimit = kBaseCostLimit;
        }
        return;
    }
    // Advanced even if the node is dropped below, so the next Build goes on behind it. A null
    // sample does not advance it: after a last node at 10 with step 2, failed samples at 12 and 14
    // are tried again by the next Build.
    m_lastReferenceDistance = node->referenceDistance;
    if (m_last)
    {
        const vec3 delta = node->position - m_last->position;
        if (std::fabs(delta.x) + std::fabs(delta.y) + std::fabs(delta.z) < 0.001f)
        {
            DeleteNode(node);
            return;
        }
        // On the inside of a tight bend the displaced samples can run backwards. Up to four such
        // nodes in a row are dropped; a fifth is linked, so that a real reversal of the path gets
        // through.
        if (!lenient && m_last->prev && m_rejectedCount <= 3 && Dot(delta, m_last->position - m_last->prev->position) < 0.0f)
        {
            DeleteNode(node);
            ++m_rejectedCount;
            return;
        }
    }
    m_rejectedCount = 0;
    LinkLast(node);
    if (m_openGap >= 0)
    {
        PathGap& gap = m_gaps[u32(m_openGap)];
        gap.to = node;
        // The modifier is deleted here only when no request was made or the request was refused;
        // otherwise it stays with the request.
        HLGCostModifier* modifier = m_owner ? m_owner->CreateRouteCostModifier() : nullptr;
        gap.routeRequestId = modifier ? Navigation::RequestRoute(this, gap.from->position, node->position, modifier) : -1;
        m_openGap = -1;
        m_costLimit = kBaseCostLimit;
        if (gap.routeRequestId < 0)
        {
            delete modifier;
            Fail(); // the gap could never be bridged
        }
    }
}

bool SubPath::EndHandling(const MovementPath& reference, bool offsetForm)
{
    if (!reference.AllNodesKnown() || !reference.IsFinished())
        return true; // the reference is still growing: later
    const PathNode* last = reference.GetLast();
    // A last sample within 0.1 of the reference's end already stands for the end point.
    if (last && last->distance > m_lastReferenceDistance + 0.1f)
    {
        vec3 candidate = last->position;
        if (offsetForm)
        {
            vec3 h = last->tangent;
            h.y = 0.0f;
            // A specific path's end keeps a zero tangent: its last chord gives the heading instead,
            // or the offset would be lost and the place put on the leader's own end point.
            if (h.x * h.x + h.z * h.z < 0.00001f && last->prev)
                h = last->prev->segment.direction;
            // The chord taken above may bring a height component back, so it is cleared a second
            // time before normalising.
            h.y = 0.0f;
            vec3::Normalize(h);
            candidate = candidate + h * m_longitudinalOffset + Side(h) * m_lateralOffset;
        }
        if (!m_last || vec3::NotEqual(m_last->position, candidate))
        {
            PathNode* node = nullptr;
            if (offsetForm)
            {
                // Three places are tried in turn: the exact formation point with full clearance, a
                // navigable position near it, and the reference's own end point. The last two need
                // only the movement radius.
                node = MakeNode(candidate, last->distance, false);
                if (!node)
                {
                    vec3 nearby;
                    candidate = Navigation::FindNearbyNavigablePosition(candidate, last->position, nearby, m_clearance, 1.0f)
                                    ? nearby
                                    : last->position;
                    node = MakeNode(candidate, last->distance, true);
                }
            }
            else
                node = MakeNode(candidate, last->distance, true);
            if (!node)
                return false;
            Append(node, true);
        }
    }
    // From here on Build returns at once. The path is finished below only if the frontier reached
    // the last node; a gap still waiting for its route or searches holds it back.
    m_allNodesKnown = 1;
    Rebuild();
    if (m_frontier && m_frontier == m_last && !m_finished)
    {
        FinaliseLast();
        m_finished = 1;
    }
    return true;
}

// The first call starts from the owner's position; later calls go on one step behind the last node
// handed to Append. True also covers the cases where the reference is too short for now and a
// later call has to carry on.
bool SubPath::Build(const MovementPath& reference, float maxDistance, float step)
{
    if (m_allNodesKnown)
        return true;
    if (!reference.GetFirst() || !reference.GetFrontier() || step <= 0.0f)
        return true;
    float d = 0.0f;
    if (m_lastReferenceDistance == -1.0f)
    {
        PathNode* node = nullptr;
        float offset = 0.0f;
        const vec3 position = m_owner ? m_owner->GetPathAgentPosition() : vec3();
        if (!reference.Project(position, reference.GetFirst(), 0.0f, 0.0f, node, offset))
            return true;
        vec3 p;
        vec3 t;
        if (!reference.PointAt(node->distance + offset, p) || !reference.DirectionAt(node->distance + offset, t))
            return true;
        // Chooses a start that does not place the first sample behind the agent. With the agent
        // abreast of distance 20 and a longitudinal offset of -5, e is 5 and sampling starts at
        // 25, whose displaced point lies at 20 again. A negative e is ignored.
        const float e = -m_longitudinalOffset - Dot(t, p - position);
        d = std::max(node->distance + offset + std::max(e, 0.0f), 0.0f);
    }
    else
        d = m_lastReferenceDistance + step;

    const bool zero = OffsetsZero();
    while (d <= maxDistance)
    {
        const float frontier = reference.GetFrontier()->distance;
        if (zero)
        {
            // Samples keep 4 units clear of the frontier: with the frontier at 100 a sample at 95
            // is placed, and 96 goes to EndHandling, which waits if the reference is still
            // growing.
            if (frontier <= d + 4.0f)
                return EndHandling(reference, false);
            vec3 p;
            if (!reference.PointAt(d, p))
                break;
            PathNode* node = MakeNode(p, d, true);
            // With zero offsets a failed sample ends the build instead of opening a gap.
            if (!node)
                return false;
            Append(node, true);
        }
        else
        {
            // Sampling at the displaced distance makes the lateral offset follow the bend where
            // the follower is, not where the leader is.
            const float q = d + m_longitudinalOffset;
            if (frontier <= d + 2.0f)
                return EndHandling(reference, true);
            if (q > frontier && !reference.IsFinished())
                break;
            vec3 p;
            vec3 t;
            vec3 candidate;
            // Outside the usable stretch the point is extended in a straight line from d. With a
            // longitudinal offset of -5 and d = 3, q is -2, so the sample lies 5 units back along
            // the heading at 3.
            if (q < 0.0f || q > maxDistance || q >= frontier)
            {
                if (!reference.PointAt(d, p) || !reference.DirectionAt(d, t))
                    break;
                t.y = 0.0f;
                vec3::Normalize(t);
                candidate = p + t * m_longitudinalOffset + Side(t) * m_lateralOffset;
            }
            else
            {
                if (!reference.PointAt(q, p) || !reference.DirectionAt(q, t))
                    break;
                // Flattened before normalising, or a slope would shorten the sideways
                // displacement.
                t.y = 0.0f;
                vec3::Normalize(t);
                candidate = p + Side(t) * m_lateralOffset;
            }
            Append(MakeNode(candidate, d, false), false);
        }
        d += step;
    }
    Rebuild();
    return true;
}

void SubPath::Rebuild()
{
    PathNode* target = m_last;
    for (const PathGap& gap : m_gaps)
    {
        // Nodes behind an unbridged gap stay off the frontier, as the stretch leading to them is
        // not known yet.
        if (!gap.route || gap.pendingSearches > 0)
        {
            target = gap.from;
            break;
        }
    }
    const float oldFrontier = m_frontier ? m_frontier->distance : 0.0f;
    ExtendFrontier(target);
    // Nodes spliced into a bridged gap take reference distances spread along their segments.
    for (const PathGap& gap : m_gaps)
    {
        if (!gap.from || !gap.from->onPath || gap.from->distance < oldFrontier)
            continue;
        const PathNode* to = gap.to;
        if (to && to->onPath && m_frontier && to->distance <= m_frontier->distance && to->distance > gap.from->distance)
        {
            // If the reference distance runs from 40 to 50 while the path runs from 100 to 120,
            // the rate is 0.5 and a segment of length 6 adds 3. The nodes are visited front to
            // back because each builds on its predecessor's value.
            const float rate =
                (to->referenceDistance - gap.from->referenceDistance) / (to->distance - gap.from->distance);
            for (PathNode* n = gap.from->next; n && n != to; n = n->next)
                n->referenceDistance = n->prev->referenceDistance + rate * n->prev->segment.length;
        }
        break;
    }
}

// Takes over the route in the payload: it is stored in the gap, which frees it later, or freed at
// once.
void SubPath::OnRouteResult(PathResult& result)
{
    PathGap* gap = FindGap(result.requestId);
    Route* route = static_cast<Route*>(result.payload);
    if (!gap || !gap->from || !gap->to)
    {
        FreeRoute(route);
        return;
    }
    if (!result.success || !route || route->Count() == 0)
    {
        FreeRoute(route);
        Fail();
        return;
    }
    gap->route = route;
    gap->pendingSearches = 0;
    // The key is kept so that the gap can be looked up again after the calls below, instead of
    // trusting the pointer across them.
    const s32 key = gap->routeRequestId;
    PathNode* gapTo = gap->to;
    if (route->Count() == 1)
    {
        if (RequestSegmentSearch(key, gap->from, gapTo))
            ++FindGap(key)->pendingSearches;
        return;
    }
    PathNode* n = gap->from;
    const u32 count = route->Count();
    s32 pending = 0;
    // The gap's own ends serve as the entry of the first step and the exit of the last. Three
    // steps that each cross their patch give four new nodes (exit, entry, exit, entry) and three
    // searches. A step whose entry and exit node are the same needs no search.
    for (u32 i = 0; i < count; ++i)
    {
        const RouteStep* step = (*route)[i];
        if (!step)
            continue;
        const bool crosses = step->entryNode != step->exitNode;
        if (i == 0)
        {
            if (!crosses)
                continue;
            PathNode* exit = InsertNodeAfter(n, step->exitPoint, step->patchId, step->exitNode, -1.0f);
            if (exit && RequestSegmentSearch(key, n, exit))
                ++pending;
            if (exit)
                n = exit;
        }
        else if (i + 1 < count)
        {
            PathNode* entry = InsertNodeAfter(n, step->entryPoint, step->patchId, step->entryNode, -1.0f);
            if (!entry)
                continue;
            n = entry;
            if (!crosses)
                continue;
            PathNode* exit = InsertNodeAfter(n, step->exitPoint, step->patchId, step->exitNode, -1.0f);
            if (exit && RequestSegmentSearch(key, n, exit))
                ++pending;
            if (exit)
                n = exit;
        }
        else if (crosses)
        {
            PathNode* entry = InsertNodeAfter(n, step->entryPoint, step->patchId, step->entryNode, -1.0f);
            if (entry && RequestSegmentSearch(key, entry, gapTo))
                ++pending;
        }
    }
    if (PathGap* again = FindGap(key))
        again->pendingSearches += pending;
}

// The points are deleted on all paths. A result without a gap, or a second one for a finished
// record, changes nothing.
void SubPath::OnSegmentResult(s32 id, PathPoints* points)
{
    PathSearchRecord* record = FindSearch(id);
    PathGap* gap = record ? FindGap(record->key) : nullptr;
    if (!record || record->done || !gap)
    {
        delete points;
        return;
    }
    InsertSearchResult(*points, record->from, 0, points->count - 1);
    // Has to come before Rebuild, which stops at a gap whose count is above zero.
    --gap->pendingSearches;
    record->done = 1;
    Rebuild();
    delete points;
}
