#pragma once

#include "nav/NavGraphCostModifier.h"
#include "nav/NavGraphSearch.h"
#include "nav/NavMeshGraph.h"

// The mesh form of a cost modifier: an agent radius and an obstacle falloff distance.
class NavMeshCostModifier final : public NavGraphCostModifier
{
public:
    NavMeshCostModifier(float radius, float falloff) : m_radius(radius), m_falloff(falloff) {}

    bool NodeCost(const NavigationGraph& graph, u32 node, s32& outCost) const override;
    bool EdgeCost(const NavigationGraph& graph, u32 dir, u32 node, s32& outCost) const override;
    NavGraphCostModifier* Clone() const override { return new NavMeshCostModifier(m_radius, m_falloff); }

    float GetRadius() const { return m_radius; }
    float GetFalloff() const { return m_falloff; }

private:
    float m_radius;
    float m_falloff;
};

class NavMeshSearch;

// The mesh search's A* reaches the current modifier and the end points through its owner.
struct NavMeshSearchCell
{
    NavMeshSearch* owner;
};

// The mesh instance of the search: triangles are nodes, the neighbours are those across edges
// 0, 1, 2; a step costs the crossing plus the entered triangle's cost; no heuristic.
template <>
struct AStarPolicy<NavMeshGraph>
{
    using Modifier = NavMeshSearchCell;

    static u32 SlotCount(const NavMeshGraph& graph) { return graph.NodeCount(); }
    static u32 NodeIndex(const NavMeshGraph&, u32 node) { return node; }
    void Prepare(AStarSearch<NavMeshGraph>&, u32, u32) {}
    bool StartCost(AStarSearch<NavMeshGraph>& search, u32 start, u32 goal, s32& outG) const;
    s32 Heuristic(AStarSearch<NavMeshGraph>&, u32) const { return 0; }

    template <class Visit>
    void ForEachNeighbour(AStarSearch<NavMeshGraph>& search, u32 node, Visit&& visit) const
    {
        for (u32 edge = 0; edge < 3; ++edge)
        {
            s32 cost = 0;
            u32 next = 0;
            if (StepCost(search, node, edge, next, cost))
                visit(next, cost);
        }
    }

    // Crossing cost of the edge plus the entry cost of the triangle behind it; false when the
    // edge is refused.
    static bool StepCost(AStarSearch<NavMeshGraph>& search, u32 node, u32 edge, u32& outNext, s32& outCost);
};

// A search over one navigation mesh. Each mesh keeps its own pool of them.
class NavMeshSearch final : public NavGraphSearchOf<NavMeshGraph>
{
public:
    explicit NavMeshSearch(NavMeshGraph* graph);

    using NavGraphSearch::FindPath;
    // Leaves the search reset, whatever the outcome.
    PathPoints* FindPath(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                         const NavGraphCostModifier* modifier) override;
    void Reset() override;
    using NavGraphSearch::Begin;
    bool Begin(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
               const NavGraphCostModifier* modifier) override;
    PathPoints* MakePath() override;
    using NavGraphSearch::FindCost;
    bool FindCost(u32 start, u32 goal, const vec3& startPoint, const vec3& goalPoint,
                  const NavGraphCostModifier* modifier, s32& outCost) override;

    const NavMeshCostModifier& GetCurrentModifier() const { return *m_modifier; }
    const vec2& GetLocalStart() const { return m_localStart; }
    const vec2& GetLocalGoal() const { return m_localGoal; }

private:
    void Store(const vec3& startPoint, const vec3& goalPoint, const NavGraphCostModifier* modifier);

    NavMeshCostModifier m_defaultModifier{0.0f, 8.0f};
    const NavMeshCostModifier* m_modifier = &m_defaultModifier;
    vec3 m_startPoint;
    vec3 m_goalPoint;
    vec2 m_localStart;
    vec2 m_localGoal;
};
