#include "nav/NavigationSystems.h"

#include "nav/Navigation.h"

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
        Navigation::UpdateRouteRequests();
        Navigation::DispatchGraphRequests();
    }
    Navigation::DeliverRouteResults();
}
