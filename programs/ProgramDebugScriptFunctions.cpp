#include "programs/ProgramDebugScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "physics/CoPhysics.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneGraph.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimScriptArgs.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"
#include "world/TerrainTile.h"

#include <lua.hpp>

#include <cctype>

namespace
{
constexpr u32 kLayerBits = 31;

SimWorld* MainWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(0) : nullptr;
}

// The resource name of the current level, lower-cased with "/" separators; nothing without one.
int GetLevelName(lua_State* state)
{
    SimulationManager* manager = SimulationManager::Get();
    const Level* level = manager != nullptr ? dynamic_cast<const Level*>(manager->GetLevel()) : nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (level == nullptr || rows == nullptr || !level->GetHandle().IsValid())
        return 0;
    const char* name = rows->GetResourceName(level->GetHandle().GetRow());
    if (name == nullptr)
        return 0;
    luaL_Buffer text;
    luaL_buffinit(state, &text);
    for (const char* c = name; *c != 0; ++c)
        luaL_addchar(&text, *c == '\\' ? '/' : char(std::tolower(u8(*c))));
    luaL_pushresult(&text);
    return 1;
}

CoPhysics* PhysicsArg(lua_State* state)
{
    Entity* entity = SimScript::EntityArg(state, 1, true);
    return entity != nullptr ? entity->GetComponent<CoPhysics>() : nullptr;
}

// GCL(entity): the low 5 bits of the physics component's collision word, 0 without one.
int GetCollisionLayer(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const CoPhysics* physics = PhysicsArg(state);
    lua_pushnumber(state, physics != nullptr ? double(physics->GetCollisionWord() & kLayerBits) : 0.0);
    return 1;
}

// SCL(entity, layer): the word's low 5 bits become the layer; a changed word is marked pending.
int SetCollisionLayer(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoPhysics* physics = PhysicsArg(state);
    if (physics == nullptr)
        return 0;
    const u32 layer = u32(Lua::IntegerArg(state, 2)) & kLayerBits;
    physics->SetCollisionWord((physics->GetCollisionWord() & ~kLayerBits) | layer);
    return 0;
}

// The entity TestEnt made last; its handle keeps the slot until the next TestEnt.
EntityRef s_testEntity;

// TestEnt(): a "Testing" entity in the main world and the "Debug" domain, queued for destruction
// at once, which exercises creation, naming and the deferred delete.
int TestEnt(lua_State*)
{
    SimWorld* world = MainWorld();
    if (world == nullptr)
        return 0;
    Entity* entity = Entity::Create(Name::Intern("Testing"), world, DomainManager::GetKnownDomain(kKD_Debug));
    s_testEntity.Release();
    if (entity == nullptr)
        return 0;
    EntityRef::FromObject(entity, s_testEntity);
    entity->Destroy();
    return 0;
}

// Locked, the main world takes one tick a frame and the scene graph draws every frame it is given.
void LockToFrameRate(bool locked)
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->Options().frameReplacement = locked ? 0 : 1;
    if (SimWorld* world = MainWorld())
        world->SetSingleTick(locked);
}

int LockSimToFramerate(lua_State*)
{
    LockToFrameRate(true);
    return 0;
}

int UnlockSimFromFramerate(lua_State*)
{
    LockToFrameRate(false);
    return 0;
}

// The current level's terrain tile whose cell holds the point, or null.
TerrainTile* TerrainAt(const vec3& point)
{
    SimulationManager* manager = SimulationManager::Get();
    const Level* level = manager != nullptr ? dynamic_cast<const Level*>(manager->GetLevel()) : nullptr;
    const LevelTileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    if (tiles == nullptr)
        return nullptr;
    s32 column = 0;
    s32 row = 0;
    tiles->GetTiles().GetTileCoord(point, column, row);
    return tiles->FindTerrain(column, row);
}

vec3 PointArg(lua_State* state)
{
    return vec3(float(lua_tonumber(state, 1)), float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)));
}

// (x, y, z): the tile's highest post; nil when no tile covers the point.
int ComputeMaxHeightAt(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const TerrainTile* tile = TerrainAt(PointArg(state));
    if (tile == nullptr)
        lua_pushnil(state);
    else
        lua_pushnumber(state, double(tile->GetMaxHeight()));
    return 1;
}

// The main world's ground height under the point (query word 21), false when none is found.
bool GroundHeight(const vec3& point, bool skipRay, float& height)
{
    SimWorld* world = MainWorld();
    auto* physics = world != nullptr ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    return physics != nullptr && physics->GetGroundHeight(point, height, skipRay, 21);
}

// (x, y, z): the ground height, nil when none is found.
int GetHeightAt(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    float height = 0.0f;
    if (GroundHeight(PointArg(state), false, height))
        lua_pushnumber(state, double(height));
    else
        lua_pushnil(state);
    return 1;
}

// (x, y, z [, skip ray]): x, the ground height (y when none is found), z.
int GetGroundPos(lua_State* state)
{
    if (lua_gettop(state) < 3 || lua_gettop(state) > 4)
        return 0;
    const vec3 point = PointArg(state);
    float height = point.y;
    if (!GroundHeight(point, lua_gettop(state) == 4 && lua_toboolean(state, 4) != 0, height))
        height = point.y;
    lua_pushnumber(state, double(point.x));
    lua_pushnumber(state, double(height));
    lua_pushnumber(state, double(point.z));
    return 3;
}

// (x, y, z): the tile cell's material index (0..25; 0 for a stored value past them), 2 (dirt)
// when no tile covers the point or the tile has no material data.
int GetMaterial(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const vec3 point = PointArg(state);
    const TerrainTile* tile = TerrainAt(point);
    const u32 material = tile != nullptr ? tile->GetSurfaceMaterial(point) : u32(kPMT_Dirt);
    lua_pushnumber(state, material >= 26 ? 0.0 : double(material));
    return 1;
}

const ScriptFunctionEntry kDebugEntries[] = {
    {"GetLevelName", &GetLevelName},
    {"ComputeMaxHeightAt", &ComputeMaxHeightAt},
    {"GetHeightAt", &GetHeightAt},
    {"GetGroundPos", &GetGroundPos},
    {"GetMaterial", &GetMaterial},
    {"GCL", &GetCollisionLayer},
    {"SCL", &SetCollisionLayer},
    {"TestEnt", &TestEnt},
};

const ScriptFunctionEntry kAppEntries[] = {
    {"LockSimToFramerate", &LockSimToFramerate},
    {"UnlockSimFromFramerate", &UnlockSimFromFramerate},
};
} // namespace

void RegisterProgramDebugScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugEntries);
    AppendScriptFunctions(ScriptLibrary::App, kAppEntries);
}
