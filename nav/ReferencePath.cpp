/*
 * Turns a route into a chain of path nodes and refines it piece by piece as the follower advances.
 * RefineAhead requests a search for each patch crossed within reach; OnSegmentResult splices the
 * points in, and Rebuild then extends the usable path up to the first stretch still unsolved.
 * m_refineNode and m_routeIndex move together, one route step at a time.
 */
#include "nav/ReferencePath.h"

#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"

ReferencePath::ReferencePath(MovementPathOwner* owner, s32 routeKey, Route* route)
    : MovementPath(owner), m_routeKey(routeKey), m_route(route)
{
    if (m_route)
    {
        for (const RouteStep* step : *m_route)
        {
            if (!step)
                continue;
            // A step that enters and leaves at the same node adds one path node, not two.
            if (step->entryNode != step->exitNode)
                AppendNode(step->entryPoint, step->patchId, step->entryNode, -1.0f);
            AppendNode(step->exitPoint, step->patchId, step->exitNode, -1.0f);
        }
    }
    BuildSegments(m_first, nullptr);
    FinaliseLast();
    m_allNodesKnown = 1;
    if (m_count == 1)
        m_finished = 1;
    else
        m_refineNode = m_first;
    m_current = m_first;
    m_currentOffset = 0.0f;
}

ReferencePath::~ReferencePath()
{
    Navigation::CancelRequests(this);
    FreeRoute(m_route);
}

void ReferencePath::UpdatePosition(const vec3& position)
{
    MovementPath::UpdatePosition(position);
    RefineAhead(kLookAhead);
}

void ReferencePath::RefineAhead(float lookAhead)
{
    if (!m_refineNode)
        return;
    // With the current node at distance 40 and an offset of 5, a look-ahead of 100 refines nodes
    // that lie before 145.
    const float reach = (m_current ? m_current->distance + m_currentOffset : 0.0f) + lookAhead;
    while (m_refineNode && reach > m_refineNode->distance)
    {
        if (!m_route || m_routeIndex >= s32(m_route->Count()))
            break;
        const RouteStep* step = (*m_route)[u32(m_routeIndex)];
        if (!step || !Navigation::ResolvePatch(step->patchId))
        {
            Fail();
            return;
        }
        PathNode* n = m_refineNode;
        PathNode* m = n->next;
        if (m && m->patchId == n->patchId && m->nodeIndex != n->nodeIndex)
        {
            // On failure neither the node nor the index has moved, so the next update tries the
            // same step again.
            if (!RequestSegmentSearch(m_routeKey, n, m))
                return;
            m_refineNode = m->next;
        }
        else
        {
            m_refineNode = m;
            Rebuild();
        }
        ++m_routeIndex;
    }
}

void ReferencePath::Rebuild()
{
    PathNode* target = nullptr;
    const PathSearchRecord* pending = nullptr;
    for (const PathSearchRecord& record : m_searches)
    {
        if (!record.done)
        {
            pending = &record;
            break;
        }
    }
    if (pending)
        target = pending->from->prev;
    else if (m_refineNode)
        target = m_refineNode->prev;
    else
        target = m_last;
    ExtendFrontier(target);
}

void ReferencePath::OnSegmentResult(s32 id, PathPoints* points)
{
    PathSearchRecord* record = FindSearch(id);
    // A late or repeated result is dropped; the points are owned here and must be freed on this
    // way out too.
    if (!record || record->done)
    {
        delete points;
        return;
    }
    PathNode* from = record->from;
    InsertSearchResult(*points, from, 0, points->count - 1);
    record->done = 1;
    record->from = nullptr;
    // The entry point coincides with the previous step's exit point.
    if (from->prev)
    {
        // Moved on first, so that it never refers to the removed node.
        if (m_refineNode == from)
            m_refineNode = from->next;
        RemoveNode(from);
    }
    Rebuild();
    delete points;
}
