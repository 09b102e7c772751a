/*
 * Derives cost modifiers and walking radii from an entity's CoNavigation, with the graph's
 * defaults where there is none, and answers IsLineWalkable through WalkLine.
 */
#include "nav/NavigationGraph.h"

#include "nav/CoNavigation.h"
#include "nav/NavGraphCostModifier.h"

NavGraphCostModifier* NavigationGraph::CreateAgentCostModifier(const CoNavigation* navigation) const
{
    if (!navigation)
        return CreateCostModifier(kDefaultRadius, kDefaultFalloff);
    // CreateCostModifier is virtual, so a terrain graph and a mesh graph each return their own
    // kind here.
    return CreateCostModifier(navigation->GetMovementRadius(), navigation->GetObstacleFalloff());
}

NavGraphCostModifier* NavigationGraph::CreateOwnerCostModifier(const Entity* owner) const
{
    // The null passed for a missing owner selects the defaults in CreateAgentCostModifier.
    return CreateAgentCostModifier(owner ? CoNavigation::Find(owner) : nullptr);
}

float NavigationGraph::AgentRadius(const Entity* agent)
{
    const CoNavigation* navigation = agent ? CoNavigation::Find(agent) : nullptr;
    return navigation ? navigation->GetMovementRadius() : kDefaultRadius;
}

bool NavigationGraph::IsLineWalkable(const vec3& from, const vec3& to, const Entity* agent, u32 flag) const
{
    s32 cost = 0;
    vec3 reached;
    return WalkLine(from, to, agent, cost, reached, flag);
}
