#include "game/characters/AvoidanceAgents.h"

#include "game/characters/CoControllerAI.h"
#include "game/rules/CoTeam.h"
#include "nav/CoObstacleAvoidance.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

namespace
{
CoControllerAI* AIControllerOf(const Entity* entity)
{
    CoController* controller = entity != nullptr ? CoController::Find(entity) : nullptr;
    return controller != nullptr ? DynamicCast<CoControllerAI>(controller) : nullptr;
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
    return entity != nullptr && CoController::Find(entity) != nullptr;
}

bool AvoidanceAgents::IsMakingWayFor(Entity* agent, Entity* asker)
{
    CoControllerAI* ai = AIControllerOf(agent);
    return ai != nullptr && ai->IsMakingWayFor(asker);
}

void AvoidanceAgents::MakeWayFor(Entity* agent, Entity* asker)
{
    CoControllerAI* ai = AIControllerOf(agent);
    if (ai == nullptr || asker == nullptr)
        return;
    const SimWorld* world = agent->GetWorld();
    (void)ai->MakeWayFor(asker, world != nullptr ? world->GetTickCounter() : 0);
}
