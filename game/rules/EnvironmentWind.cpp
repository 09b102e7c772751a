/*
 * Feeds the level's climate wind to the secondary-motion simulations: Register hands them the
 * single static s_wind, which looks the climate runtime up on every query, so it needs no new
 * registration when the level changes.
 */
#include "game/rules/EnvironmentWind.h"

#include "game/rules/EnvironmentManager.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
EnvironmentWind s_wind;
} // namespace

vec3 EnvironmentWind::GetWindVector() const
{
    const EnvironmentManager* manager = EnvironmentManager::Get();
    const ClimateRuntime* runtime = manager != nullptr ? manager->GetClimateRuntime() : nullptr;
    return runtime != nullptr ? runtime->GetWindVector() : vec3();
}

void EnvironmentWind::Register()
{
    Verlet::SetEnvironment(&s_wind);
}

void EnvironmentWind::Unregister()
{
    Verlet::SetEnvironment(nullptr);
}
