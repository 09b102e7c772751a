/*
 * Gives the obstacle avoidance callbacks that report an entity's team side and pass make-way
 * requests to its controller agent. Register hands them over as one set, and Unregister replaces
 * that set with a default one. The three controller callbacks share one filter, so a player's
 * agent looks the same to them as no agent.
 */
#include "game/characters/AvoidanceAgents.h"

#include "game/rules/CoTeam.h"
#include "input/control/CoController.h"
#include "nav/CoObstacleAvoidance.h"
#include "sim/Entity.h"

namespace
{
// The controller agent that may be asked to make way: any but a player's.
CoControllerAgent* AskableAgentOf(const Entity* entity)
{
    CoControllerAgent* agent = entity != nullptr ? CoControllerAgent::Find(entity) : nullptr;
    // The cast also matches classes derived from CoControllerPlayer, so those are left out too.
    return agent != nullptr && DynamicCast<CoControllerPlayer>(agent) == nullptr ? agent : nullptr;
}
} // namespace

void AvoidanceAgents::Register()
{
    CoObstacleAvoidance::AgentHooks hooks;
    hooks.teamSide = &TeamSide;
    hooks.hasControllerAgent = &HasControllerAgent;
    hooks.isMakingWayFor = &IsMakingWayFor;
    hooks.makeWayFor = &MakeWayFor;
    CoObstacleAvoidance::SetAgentHooks(hooks);
}

void AvoidanceAgents::Unregister()
{
    CoObstacleAvoidance::SetAgentHooks(CoObstacleAvoidance::AgentHooks());
}

s32 AvoidanceAgents::TeamSide(const Entity* entity)
{
    const CoTeam* team = entity != nullptr ? CoTeam::Find(entity) : nullptr;
    if (team == nullptr)
        return -1;
    const s32 side = s32(team->GetTeam());
    return side >= 0 && side < kTeamCount ? side : -1;
}

bool AvoidanceAgents::HasControllerAgent(const Entity* entity)
{
    return AskableAgentOf(entity) != nullptr;
}

bool AvoidanceAgents::IsMakingWayFor(Entity* agent, Entity* asker)
{
    CoControllerAgent* controller = AskableAgentOf(agent);
    return controller != nullptr && controller->IsMakingWayFor(asker);
}

void AvoidanceAgents::MakeWayFor(Entity* agent, Entity* asker)
{
    // A null asker is ignored. The agent's answer is dropped here; IsMakingWayFor can be asked
    // afterwards.
    if (CoControllerAgent* controller = asker != nullptr ? AskableAgentOf(agent) : nullptr)
        (void)controller->MakeWayFor(asker);
}
