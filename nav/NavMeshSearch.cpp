/*
 * Runs path searches over a triangle mesh, with costs that depend on the agent's radius and
 * obstacle falloff. A search first stores the world end points, their mesh-local ground positions
 * and the cost modifier. The A* policy then reads these back through the owner pointer in its cell
 * as it expands triangles. Path building needs the stored world points too, so a reset has to come
 * after it.
 */
#include "nav/NavMeshSearch.h"

bool NavMeshCostModifier::NodeCost(const NavigationGraph& graph, u32 node, s32& outCost) const
{
    // The kind test guards the static_cast below. On refusal outCost is left untouched.
    if (node == NavMeshGraph::kNone || graph.GraphKind() != NavigationGraph::kKindMesh || node >= graph.NodeCount())
        return false;
    outCost = static_cast<const NavMeshGraph&>(graph).TriangleCost(node, m_radius, m_falloff);
    return true;
}

bool NavMeshCostModifier::EdgeCost(const NavigationGraph& graph, u32 dir, u32 node, s32& outCost) const
{
    if (graph.GraphKind() != NavigationGraph::kKindMesh || node >= graph.NodeCount() || dir >= 3)
        return false;
    const NavMeshEdge& edge = static_cast<const NavMeshGraph&>(graph).Triangle(node).edges[dir];
    // A radius equal to the width still passes: 0.5 fits through an edge of width 0.5, 0.6 does
    // not.
    if (m_radius > edge.width)
        return false;
    outCost = edge.cost;
    return true;
}

bool AStarPolicy<NavMeshGraph>::StartCost(AStarSearch<NavMeshGraph>& search, u32 start, u32 goal, s32& outG) const
{
    const NavMeshGraph& graph = *search.GetGraph();
    if (start >= graph.NodeCount() || goal >= graph.NodeCount())
        return false;
    const NavMeshCostModifier& modifier = search.GetModifier()->owner->GetCurrentModifier();
    // The start triangle's own entry cost counts towards the total.
    outG = graph.TriangleCost(start, modifier.GetRadius(), modifier.GetFalloff());
    return true;
}

bool AStarPolicy<NavMeshGraph>::StepCost(AStarSearch<NavMeshGraph>& search, u32 node, u32 edge, u32& outNext,
                                         s32& outCost)
{
    const NavMeshGraph& graph = *search.GetGraph();
    const NavMeshEdge& e = graph.Triangle(node).edges[edge];
    if (e.neighbour == NavMeshGraph::kNone)
        return false;
    const NavMeshSearch& owner = *search.GetModifier()->owner;
    const NavMeshCostModifier& modifier = owner.GetCurrentModifier();
    const float radius = modifier.GetRadius();
    const u32 next = e.neighbour;
    s32 crossing = 0;
    // The first step is measured from the agent's real position, not the centroid, so the same
    // edge can cost differently or be refused depending on where the agent stands.
    if (node == search.GetStart())
    {
        if (!graph.StraightCost(node, next, owner.GetLocalStart(), graph.LocalCentre(next), radius, crossing))
            return false;
    }
    else if (next == search.GetGoal())
    {
        if (!graph.StraightCost(node, next, graph.LocalCentre(node), owner.GetLocalGoal(), radius, crossing))
            return false;
    }
    else
    {
        if (e.width < radius)
            return false;
        crossing = e.cost;
    }
    outNext = next;
    outCost = crossing + graph.TriangleCost(next, radius, modifier.GetFalloff());
    return true;
}

// The base is built before this class's members, so the cell may only hold the pointer at this
// stage; the modifier and end points behind it do not exist yet.
NavMeshSearch::NavMeshSearch(NavMeshGraph* graph)
    : NavGraphSearchOf(graph, new NavMeshSearchCell{this}, graph->NodeCount(), graph->NodeCount())
{
}

void NavMeshSearch::Store(const vec3& startPoint, const vec3& goalPoint, const NavGraphCostModifier* modifier)
{
    const NavMeshCostModifier* mesh = dynamic_cast<const NavMeshCostModifier*>(modifier);
    // A null modifier or one of another type falls back to radius 0 and falloff 8. The pointer is
    // borrowed, so the caller's modifier must outlive a search started with Begin.
    m_modifier = mesh ? mesh : &m_defaultModifier;
    m_startPoint = startPoint;
    m_goalPoint = goalPoint;
    const vec3& origin = m_search.GetGraph()->GetOrigin();
    // World x 105 with origin x 100 gives local 5. Moving the mesh afterwards leaves these values
    // stale until the next Store.
    m_localStart = vec2(startPoint.x - origin.x, startPoint.z - origin.z);
    m_localGoal = vec2(goalPoint.x - origin.x, goalPoint.z - origin.z);
}

void NavMeshSearch::Reset()
{
    m_search.Reset();
    m_modifier = &m_defaultModifier;
    m_startPoint = vec3();
    m_goalPoint = vec3();
    m_localStart = vec2();
    m_localGoal = vec2();
}

PathPoints* NavMeshSearch::FindPath(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                                    const NavGraphCostModifier* modifier)
{
    Store(startPoint, goalPoint, modifier);
    PathPoints* path = nullptr;
    if (m_search.Search(start, goal, nullptr))
        path = MakePath();
    // Drops the borrowed modifier on success and failure alike.
    Reset();
    return path;
}

bool NavMeshSearch::Begin(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                          const NavGraphCostModifier* modifier)
{
    Store(startPoint, goalPoint, modifier);
    return m_search.Begin(start, goal, nullptr);
}

PathPoints* NavMeshSearch::MakePath()
{
    if (!m_search.Succeeded())
        return nullptr;
    return BuildPath(*m_search.GetGraph(), m_search.GetPath(), m_startPoint, m_goalPoint, MemoryTag::TitleMisc);
}

bool NavMeshSearch::FindCost(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                             const NavGraphCostModifier* modifier, s32& outCost)
{
    Store(startPoint, goalPoint, modifier);
    if (!m_search.Search(start, goal, nullptr))
        return false;
    // Written only on success; no path is built.
    outCost = m_search.GetCost();
    return true;
}
