#pragma once

// The physics layer's "game" script functions: SetAbsPosition (with its snap to the ground),
// the angular velocity and the linear, point, angular and radial impulses, and
// GetEntitiesInRadius. Called once at start-up, before the game's Lua state opens.
namespace PhysicsScriptFunctions
{
void Register();
} // namespace PhysicsScriptFunctions
