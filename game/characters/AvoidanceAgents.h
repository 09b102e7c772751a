#pragma once

#include "core/Types.h"

class Entity;

// The obstacle avoidance's view of the game's teams and controllers: an entity's side is its team
// component's team, and its controller agent, unless it is a player's, may be asked to make way
// (the player is never asked). Registered at start-up.
class AvoidanceAgents
{
public:
    static void Register();
    // Back to no sides and no friend agents.
    static void Unregister();

    // 0..3, or -1 without a team component or for a team outside the four.
    static s32 TeamSide(const Entity* entity);
    static bool HasControllerAgent(const Entity* entity);
    static bool IsMakingWayFor(Entity* agent, Entity* asker);
    static void MakeWayFor(Entity* agent, Entity* asker);
};
