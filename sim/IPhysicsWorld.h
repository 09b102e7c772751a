#pragma once

#include "core/Types.h"

// The physics world of a simulation world, as the world's tick drives it. The physics subsystem
// implements it; a world without physics has none.
class IPhysicsWorld
{
public:
    virtual ~IPhysicsWorld() = default;
    // One step of the dynamics world: the time step, at most `maxSubSteps` sub-steps of `fixedStep`.
    virtual void StepSimulation(float dt, s32 maxSubSteps, float fixedStep) = 0;
    // Releases the tile streaming and the dynamics world before the world is deleted.
    virtual void Release() = 0;
    // Re-centres the tile streaming on the local player after a tick.
    virtual void RecentreTiles() {}

    // Set while the world steps.
    bool IsStepping() const { return m_stepping; }
    void SetStepping(bool stepping) { m_stepping = stepping; }

private:
    bool m_stepping = false;
};
