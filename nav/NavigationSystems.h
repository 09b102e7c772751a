#pragma once

#include "core/Array.h"

class Component;
class SimWorld;

// The navigation part of the simulation's hooks, for the main world: the executables' composite
// forwards the navigation hooks of ISimSystems here.
namespace NavigationSystems
{
// The start and end of the obstacle avoidance class's tick: its prediction batches.
void BeforeObstacleAvoidance(SimWorld& world);
void AfterObstacleAvoidance(SimWorld& world);
// After the avoidance: every navigation component with pending work takes its locomotion step.
void UpdateNavigation(SimWorld& world, const Array<Component*>& navigation, float dt);
// After the rules' tick: finished graph searches reach their listeners (waits for the worker).
void DeliverNavigationTasks(SimWorld& world);
// At the end of the step: the route searches' budget, new graph searches to the worker, then the
// finished routes to their listeners.
void ProcessNavigationWork(SimWorld& world);
} // namespace NavigationSystems
