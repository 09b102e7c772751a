/*
 * Passes the simulation's domain hooks straight on to the static DomainManager and creates Level
 * objects, so WorldSimPart keeps no state of its own. World_RegisterTypes gathers the world
 * layer's registrations: resource types, reflected types, enums and script functions. It also
 * gives the camera manager a callback for finding a domain.
 */
#include "world/WorldSimPart.h"

#include "input/camera/CameraManager.h"
#include "world/CoPlayerStart.h"
#include "world/CollisionShapeBundle.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelTileManager.h"
#include "world/Domain.h"
#include "world/ObjectDataRsMgr.h"
#include "world/ObjectScope.h"
#include "world/SaveData.h"
#include "world/TerrainRsMgr.h"
#include "world/TerrainTile.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/Climate.h"

bool WorldSimPart::InitDomains()
{
    DomainManager::Init();
    return true;
}

void WorldSimPart::ShutdownDomains()
{
    DomainManager::Shutdown();
}

void WorldSimPart::KillFixedDomainEntities()
{
    DomainManager::KillFixedDomainEntities();
}

void WorldSimPart::DeleteQueuedDomains()
{
    (void)DomainManager::FlushDeletedDomains();
}

ISimLevel* WorldSimPart::CreateLevel(const void* levelData, const vec3* start)
{
    if (levelData == nullptr)
        return nullptr;
    // The cast cannot check its input, so levelData has to point at a real RsRef<LevelData>. The
    // caller gets an object made with new.
    return new Level(*static_cast<const RsRef<LevelData>*>(levelData), start);
}

void World_RegisterTypes()
{
    LevelData::RegisterResourceType();
    (void)LevelData::StaticType();
    (void)TerrainTile::StaticType();
    ObjectDataRsMgr::RegisterResourceType();
    TerrainRsMgr::RegisterResourceTypes();
    CollisionShapeBundle::RegisterType();
    Climate::RegisterResourceType();
    AudioEnvironment::RegisterResourceType();
    SaveData::RegisterResourceType();
    Domain::StaticType();
    DomainManager::RegisterScriptFunctions();
    // The lambda captures nothing and asks DomainManager on each call, so the camera sees the
    // domain known at that moment.
    CameraManager::SetCameraDomainLookup(
        [](bool debug) { return DomainManager::GetKnownDomain(debug ? kKD_Debug : kKD_Player); });
    (void)ObjectScope::StaticType();
    ObjectScope::RegisterScriptFunctions();
    Level::RegisterTypes();
    LevelTileManager::RegisterScriptFunctions();
    DomainManager::RegisterEnums();
    (void)CoPlayerStart::StaticType();
}
