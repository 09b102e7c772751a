/*
 * Keeps one table of callbacks for the whole process, which subsystems fill in parts and level
 * code reads. Registrations merge member by member, and where two supply the same member the later
 * one wins. Readers get a reference to the live table, so a later change shows through it. Nothing
 * here takes a lock.
 */
#include "world/LevelServices.h"

namespace
{
LevelServices s_levelServices;

// Null means "not supplied", so registering a set with only beginScene leaves an earlier
// beginTerrain in place. Only Reset can clear a member.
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
    // Each member needs its own line here: one without it would stay null whatever a subsystem
    // registers.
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
    KeepSet(s.isPlacementGone, services.isPlacementGone);
    KeepSet(s.addPathTile, services.addPathTile);
    KeepSet(s.removePathTile, services.removePathTile);
    KeepSet(s.suspendNavigation, services.suspendNavigation);
    KeepSet(s.resumeNavigation, services.resumeNavigation);
    KeepSet(s.isNavigationSuspended, services.isNavigationSuspended);
    KeepSet(s.addTerrainTile, services.addTerrainTile);
    KeepSet(s.attachTileAmbient, services.attachTileAmbient);
    KeepSet(s.detachTileAmbient, services.detachTileAmbient);
    KeepSet(s.addStaticMeshes, services.addStaticMeshes);
    KeepSet(s.removeStaticMeshes, services.removeStaticMeshes);
    KeepSet(s.setFarStaticMesh, services.setFarStaticMesh);
    KeepSet(s.attachPlacedEffect, services.attachPlacedEffect);
    KeepSet(s.attachPlacedLight, services.attachPlacedLight);
    KeepSet(s.playPlacedSound, services.playPlacedSound);
    KeepSet(s.stopPlacedSound, services.stopPlacedSound);
}

void LevelServicesRegistry::Reset()
{
    s_levelServices = LevelServices();
}

const LevelServices& LevelServicesRegistry::Get()
{
    return s_levelServices;
}
