#include "programs/ProgramDebugScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "physics/CoPhysics.h"
#include "render/SceneGraph.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimScriptArgs.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/DomainManager.h"
#include "world/Level.h"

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

const ScriptFunctionEntry kDebugEntries[] = {
    {"GetLevelName", &GetLevelName},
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
