#include "sim/SimScript.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "core/MathUtil.h"
#include "sim/SimScriptArgs.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

// The "debug" functions over the simulation's clock, its pending destructions, the debug entity
// registry and the entity handle table, and the global slomo. Each checks its own argument count and does nothing
// outside it.

namespace
{
constexpr float kShortestPeriod = 0.0005f;
constexpr float kLongestPeriod = 1.0f;
// The step-scale layer of SimulationManager::SetWorldTimeParameter is the time effects'; the
// speed layer is the script's.
constexpr u32 kSpeedParameter = 1;

SimWorld* WorldAt(s32 index)
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr && index >= 0 ? manager->GetWorld(u32(index)) : nullptr;
}

// SetSimulationPeriod(period, world = 0): a world the manager lacks is left alone.
int SetSimulationPeriod(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 1, 2))
        return 0;
    SimWorld* world = WorldAt(Lua::IsArgGiven(state, 2) ? Lua::IntegerArg(state, 2) : 0);
    if (world == nullptr)
        return 0;
    // NaN takes the shortest period.
    world->SetFixedStep(Clamp(float(lua_tonumber(state, 1)), kShortestPeriod, kLongestPeriod));
    return 0;
}

// slomo(factor = 1): a factor not above 0 runs at normal speed; applied at each world's next tick.
int Slomo(lua_State* state)
{
    SimulationManager* manager = SimulationManager::Get();
    if (!Lua::ArgCountIn(state, 0, 2) || manager == nullptr)
        return 0;
    const float factor = Lua::OptionalNumberArg(state, 1, 1.0f);
    manager->SetWorldTimeParameter(kSpeedParameter, factor > 0.0f ? factor : 1.0f);
    return 0;
}

// Deletes what worlds 0 and 1 queued for destruction. Inside a tick the tick's own flush follows,
// so nothing is deleted under the components still running.
int GarbageCollect(lua_State*)
{
    for (s32 index : {0, 1})
    {
        SimWorld* world = WorldAt(index);
        if (world != nullptr && !world->IsInsideTick())
            world->FlushPendingDestroys();
    }
    return 0;
}

// RegisterEntity(entity): tracked by the debug entity registry whatever its category.
int RegisterEntity(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    SimulationManager::TrackEntity(SimScript::EntityArg(state, 1, true), true);
    return 0;
}

int DeregisterEntity(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Entity* entity = SimScript::EntityArg(state, 1, true))
        SimulationManager::UntrackEntity(entity);
    return 0;
}

int DebugEntitySetGroupEnabled(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    SimulationManager::SetTrackCategory(u32(Lua::IntegerArg(state, 1)), lua_toboolean(state, 2) != 0);
    return 0;
}

// Bit (group mod 32) of the registry's category mask.
int DebugEntityGetGroupEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const u32 bit = u32(Lua::IntegerArg(state, 1)) & 31u;
    lua_pushboolean(state, (SimulationManager::GetTrackCategoryMask() >> bit) & 1u);
    return 1;
}

// No player is ever reported stuck.
int IsPlayerStuck(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    (void)SimScript::EntityArg(state, 1, true);
    lua_pushboolean(state, 0);
    return 1;
}

int TestEntityHandles(lua_State*)
{
    if (EntityHandleTable* table = EntityHandleTable::Get())
        table->UpdateUsageStatistics();
    return 0;
}

// Walks the free list under the table's lock; there is nothing to report it to here.
int DumpEntityHandles(lua_State*)
{
    if (const EntityHandleTable* table = EntityHandleTable::Get())
        (void)table->CountFreeSlots();
    return 0;
}

const ScriptFunctionEntry kSimDebugEntries[] = {
    {"SetSimulationPeriod", &SetSimulationPeriod},
    {"GarbageCollect", &GarbageCollect},
    {"RegisterEntity", &RegisterEntity},
    {"DeregisterEntity", &DeregisterEntity},
    {"DebugEntity_SetGroupEnabled", &DebugEntitySetGroupEnabled},
    {"DebugEntity_GetGroupEnabled", &DebugEntityGetGroupEnabled},
    {"IsPlayerStuck", &IsPlayerStuck},
    {"TestEntityHandles", &TestEntityHandles},
    {"DumpEntityHandles", &DumpEntityHandles},
};
} // namespace

void Sim_RegisterDebugScriptFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Debug, kSimDebugEntries);
    AppendScriptFunction(ScriptLibrary::GlobalDebug, "slomo", &Slomo);
}
