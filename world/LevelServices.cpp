#include "world/LevelServices.h"

namespace
{
LevelServices s_levelServices;

template <class F>
void KeepSet(F& slot, F value)
{
    if (value != nullptr)
        slot = value;
}
} // namespace

void LevelServicesRegistry::Register(const LevelServices& services)
{
    LevelServices& s = s_levelServices;
    KeepSet(s.setNavigationGrid, services.setNavigationGrid);
    KeepSet(s.clearNavigationGrid, services.clearNavigationGrid);
    KeepSet(s.beginNavigation, services.beginNavigation);
    KeepSet(s.endNavigation, services.endNavigation);
    KeepSet(s.beginScene, services.beginScene);
    KeepSet(s.endScene, services.endScene);
    KeepSet(s.prepareScene, services.prepareScene);
    KeepSet(s.beginTerrain, services.beginTerrain);
    KeepSet(s.endTerrain, services.endTerrain);
    KeepSet(s.onLevelObjectsCreated, services.onLevelObjectsCreated);
    KeepSet(s.addPathTile, services.addPathTile);
    KeepSet(s.removePathTile, services.removePathTile);
}

void LevelServicesRegistry::Reset()
{
    s_levelServices = LevelServices();
}

const LevelServices& LevelServicesRegistry::Get()
{
    return s_levelServices;
}
