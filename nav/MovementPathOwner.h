#pragma once

#include "core/Vector.h"

class Entity;
class HLGCostModifier;
class MovementPath;

// What a movement path needs of the navigating entity it serves (the navigation component): the
// agent for straight walks and cost modifiers, its width, and where a failed path is reported.
class MovementPathOwner
{
public:
    virtual ~MovementPathOwner() = default;

    // The navigating entity; null when it has none (straight walks then use no agent).
    virtual const Entity* GetPathAgent() const = 0;
    virtual float GetMovementRadius() const = 0;
    virtual vec3 GetPathAgentPosition() const = 0;
    // A new route modifier for the agent's width; the caller owns it.
    virtual HLGCostModifier* CreateRouteCostModifier() const = 0;
    // A search or route of the path failed: the owner's current navigation state sends its
    // cancelled notification and the owner returns to its default state. The path may not be
    // destroyed during the call.
    virtual void OnPathFailed(MovementPath& path) = 0;
    // The path is being destroyed: an owner that follows it lets go of it.
    virtual void OnPathDestroyed(MovementPath& path) = 0;
};
