#include "nav/SpecificPath.h"

#include "nav/NavGraphSearch.h"

SpecificPath::SpecificPath(MovementPathOwner* owner, const Array<vec3>& points) : MovementPath(owner)
{
    if (points.Count() < 2)
        return;
    for (const vec3& point : points)
        AddPoint(point);
    ExtendFrontier(m_last);
    // Every node is known, but the last one is left as it is (set only after the extension).
    m_allNodesKnown = 1;
    m_finished = 1;
    if (m_last)
        m_endDistance = m_last->distance;
}

void SpecificPath::OnSegmentResult(s32 id, PathPoints* points)
{
    (void)id;
    delete points; // a specific path issues no searches
}

PathNode* SpecificPath::GetEndNode()
{
    PathNode* node = m_current;
    while (node && node->next)
        node = node->next;
    return node;
}

void SpecificPath::AddPoint(const vec3& position)
{
    AppendNode(position, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f);
}
