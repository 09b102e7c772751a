#pragma once

#include "anim/verlet/Verlet.h"

// The secondary-motion simulations' wind: the climate runtime's current blend of the level's
// environment manager, none while no manager exists. Registered at start-up; read by the
// simulation tasks without locks while the main thread is waiting for them.
class EnvironmentWind final : public Verlet::Environment
{
public:
    vec3 GetWindVector() const override;

    static void Register();
    // Back to no wind.
    static void Unregister();
};
