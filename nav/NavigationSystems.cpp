/*
 * Forwards the simulation's navigation hooks to the static entry points of obstacle avoidance,
 * navigation and the obstruction table, keeping no state of its own.
 */
#include "nav/NavigationSystems.h"

#include "nav/CoNavigation.h"
#include "nav/CoObstacleAvoidance.h"
#include "nav/Navigation.h"
#include "nav/ObstructionManager.h"

void NavigationSystems::BeforeObstacleAvoidance(SimWorld& world)
{
    CoObstacleAvoidance::BeginClassTick(world);
}

void NavigationSystems::AfterObstacleAvoidance(SimWorld& world)
{
    CoObstacleAvoidance::EndClassTick(world);
}

void NavigationSystems::UpdateNavigation(SimWorld& world, const Array<Component*>& navigation, float dt)
{
    CoNavigation::RunNavigationPass(world, navigation, dt);
}

void NavigationSystems::DeliverNavigationTasks(SimWorld& world)
{
    (void)world;
    Navigation::DeliverGraphResults();
}

void NavigationSystems::ProcessNavigationWork(SimWorld& world)
{
    (void)world;
    if (Navigation::IsSetUp() && !Navigation::IsPathFindingDisabled())
    {
        // Goes first so that the region updates and searches below work on patches that already
        // carry the queued obstruction changes.
        ObstructionManager::Get().Process();
        Navigation::UpdatePendingRegions();
        Navigation::UpdateRouteRequests();
        Navigation::DispatchGraphRequests();
    }
    // Stands outside the condition, so it also runs while path finding is disabled.
    Navigation::DeliverRouteResults();
}
