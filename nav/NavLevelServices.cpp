#include "nav/NavLevelServices.h"

#include "nav/CoNavigation.h"
#include "nav/CoObstacleAvoidance.h"
#include "nav/CoPathObstruction.h"
#include "nav/CoSpline.h"
#include "nav/MovementActions.h"
#include "nav/Navigation.h"
#include "nav/NavigationMessages.h"
#include "nav/NavSystemFollower.h"
#include "nav/NavigationStates.h"
#include "nav/NavigationSystemGraph.h"
#include "nav/PathTileData.h"
#include "nav/PathTileNavData.h"
#include "nav/PathTileInputs.h"
#include "nav/TerrainRegionRebuild.h"
#include "physics/CoPhysics.h"
#include "physics/PhysicsWorld.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoLocomotion.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/LevelServices.h"

namespace
{
// A path tile the level entered into the grid: its resource row stays acquired until removed.
struct PlacedPathTile
{
    u32 row;
    PathTileData* tile;
};

RsTypeDescriptor* PathTileType()
{
    return &Rs_BuiltinType(RsBuiltinType::PathTileData);
}

void NavClearGrid()
{
    Navigation::ReleaseAll();
    // Ranges that hold no tile: no grid until the next level sets one.
    Navigation::SetGrid(vec3(), vec3(), 0, -1, 0, -1);
}

void* NavAddPathTile(RsHandle handle, s32 column, s32 row, const vec3& corner, const LWSampledHeightFieldShape* ground,
                     const Entity* terrainEntity)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    auto* tile = static_cast<PathTileData*>(rows->AcquireBlocking(handle.GetRow(), PathTileType()));
    // The ground goes in before the tile connects, which hands it to the terrain graphs.
    if (tile != nullptr && tile->navigation != nullptr)
    {
        tile->navigation->SetGround(ground);
        tile->navigation->SetTerrainEntity(terrainEntity);
    }
    if (tile == nullptr || tile->navigation == nullptr ||
        !Navigation::AddPathTile(tile->navigation.get(), column, row, corner))
    {
        if (tile != nullptr && tile->navigation != nullptr)
        {
            tile->navigation->SetGround(nullptr);
            tile->navigation->SetTerrainEntity(nullptr);
        }
        rows->Release(handle.GetRow(), PathTileType());
        return nullptr;
    }
    return new PlacedPathTile{handle.GetRow(), tile};
}

void NavRemovePathTile(void* added)
{
    auto* placed = static_cast<PlacedPathTile*>(added);
    Navigation::RemovePathTile(placed->tile->navigation.get());
    placed->tile->navigation->SetTerrainEntity(nullptr);
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->Release(placed->row, PathTileType());
    delete placed;
}
// The level's region rebuilds sweep the main world's static bodies and block the ground below
// the world's floor.
void NavBeginNavigation()
{
    const SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation ? simulation->GetWorld(0) : nullptr;
    auto* physics = world ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    if (physics)
        Navigation::SetRebuildWorld(physics, physics->GetLevelHeight());
    Navigation::LevelStart();
}

void NavEndNavigation()
{
    Navigation::LevelEnd();
    Navigation::SetRebuildWorld(nullptr, NavRebuildWorld().levelHeight);
}

// The braking limit a locomotion slows down with before a stop or a turn: its physics' deceleration
// limit (negative; a character's maximum deceleration), 0 without physics.
float DecelerationLimitOf(const Entity* entity)
{
    const CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    return physics ? physics->GetDecelerationLimit(1.0f) : 0.0f;
}
} // namespace

void Navigation_RegisterTypes()
{
    CoLocomotion::SetAccelerationLimitQuery(&DecelerationLimitOf);
    PathTileData::RegisterResourceType();
    // The path tiles' reflected identity and the build inputs' records, by their attribute lists.
    (void)PathTileData::GetAttributes();
    (void)TileDataLite::GetAttributes();
    (void)PathInput::GetAttributes();
    NavigationSystemGraph::RegisterResourceTypes();
    // The component, its states, the movement actions and the messages are made by class name.
    CoNavigation::StaticType();
    CoObstacleAvoidance::StaticType();
    CoObstacle::StaticType();
    CoPathObstruction::StaticType();
    CoPathObstruction::RegisterScriptFunctions();
    CoSpline::StaticType();
    CoNavWaypoint::StaticType();
    NavSystemFollower::RegisterScriptFunctions();
    Navigation::RegisterScriptFunctions();
    CoNavigation::Idle::StaticType();
    CoNavigation::GetBackOnPath::StaticType();
    CoNavigation::MoveToPointState::StaticType();
    CoNavigation::MoveToEntityState::StaticType();
    CoNavigation::PathToPointState::StaticType();
    CoNavigation::PathToEntityState::StaticType();
    CoNavigation::FollowSpecificPathState::StaticType();
    CoNavigation::FollowInFormationState::StaticType();
    NavCore::FollowPathAction::StaticType();
    NavCore::MoveToPointAction::StaticType();
    NavCore::MoveToEntityAction::StaticType();
    NavCore::PathToPointAction::StaticType();
    NavCore::PathToEntityAction::StaticType();
    NavCore::GetBackOnPathAction::StaticType();
    NavigationEndMessage::StaticType();
    StuckEntityMessage::StaticType();
    UpdateFormationMessage::StaticType();
    LevelServices services;
    services.setNavigationGrid = &Navigation::SetGrid;
    services.clearNavigationGrid = &NavClearGrid;
    services.beginNavigation = &NavBeginNavigation;
    services.endNavigation = &NavEndNavigation;
    services.addPathTile = &NavAddPathTile;
    services.removePathTile = &NavRemovePathTile;
    services.suspendNavigation = &Navigation::Suspend;
    services.resumeNavigation = &Navigation::Init;
    services.isNavigationSuspended = &Navigation::IsSuspended;
    LevelServicesRegistry::Register(services);
}
