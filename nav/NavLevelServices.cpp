#include "nav/NavLevelServices.h"

#include "nav/Navigation.h"
#include "world/LevelServices.h"

namespace
{
void NavClearGrid()
{
    Navigation::ReleaseAll();
    // Ranges that hold no tile: no grid until the next level sets one.
    Navigation::SetGrid(vec3(), vec3(), 0, -1, 0, -1);
}
} // namespace

void Navigation_RegisterLevelServices()
{
    LevelServices services;
    services.setNavigationGrid = &Navigation::SetGrid;
    services.clearNavigationGrid = &NavClearGrid;
    services.beginNavigation = &Navigation::LevelStart;
    services.endNavigation = &Navigation::LevelEnd;
    LevelServicesRegistry::Register(services);
}
