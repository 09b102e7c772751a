#include "nav/NavigationGraph.h"

#include "nav/NavGraphCostModifier.h"

NavGraphCostModifier* NavigationGraph::CreateOwnerCostModifier(const Entity*) const
{
    // Agents carry no navigation component yet, so every owner walks with the default width.
    return CreateCostModifier(0.0f, 8.0f);
}

bool NavigationGraph::IsLineWalkable(const vec3& from, const vec3& to, const Entity* agent, u32 flag) const
{
    s32 cost = 0;
    vec3 reached;
    return WalkLine(from, to, agent, cost, reached, flag);
}
