#include "sim/SimScript.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "core/Random.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimScriptArgs.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

// The "game" functions of the simulation itself: the gameplay random numbers, the main world's
// clock and tick limit, and prototypes applied to entities.

namespace
{
SimWorld* MainWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(0) : nullptr;
}

// low + u mod (high - low + 1) in unsigned 32-bit arithmetic. A range that wraps to 0 (high =
// low - 1) spans every 32-bit value: low + u, with no division.
int ScriptRand(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 0, 2))
        return 0;
    const u32 low = u32(Lua::IsArgGiven(state, 1) ? Lua::IntegerArg(state, 1) : 0);
    const u32 high = u32(Lua::IsArgGiven(state, 2) ? Lua::IntegerArg(state, 2) : 2147483646);
    const u32 size = high - low + 1u;
    const u32 u = GetGeneralRandomGenerator().NextUInt32();
    lua_pushnumber(state, double(s32(low + (size != 0 ? u % size : u))));
    return 1;
}

// low + (high - low) u / 2^32, in double so that the largest draw stays below high.
int ScriptFRand(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 0, 2))
        return 0;
    const double low = Lua::OptionalNumberArg(state, 1, 0.0f);
    const double high = Lua::OptionalNumberArg(state, 2, 3.4028235e38f);
    const double u = GetGeneralRandomGenerator().NextUInt32();
    lua_pushnumber(state, low + (high - low) * (1.0 / 4294967296.0) * u);
    return 1;
}

int ScriptGetGameTime(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    SimWorld* world = MainWorld();
    lua_pushnumber(state, world != nullptr ? world->GetTime() : 0.0);
    return 1;
}

// 0 stores -1, which the world's unsigned comparison reads as no limit.
int ScriptSetMaxTicks(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const s32 limit = Lua::IntegerArg(state, 1);
    if (SimWorld* world = MainWorld())
        world->SetTickLimit(limit == 0 ? -1 : limit);
    return 0;
}

int ScriptGetMaxTicks(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    SimWorld* world = MainWorld();
    if (world == nullptr)
        return 0;
    lua_pushnumber(state, double(world->GetTickLimit()));
    return 1;
}

// The prototype's components join the entity at scale 1. Nothing is placed: the entity's own
// transform is among the components an apply places, and placing it would send a live entity to
// the world's origin.
int ScriptApplyPrototype(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = SimScript::EntityArg(state, 1, true);
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 2);
    if (entity != nullptr && prototype != nullptr)
        (void)prototype->Instantiate(entity, false, vec3(), quat(), 1.0f);
    return 0;
}

int ScriptDestroyCompiledPrototypes(lua_State*)
{
    Prototype::FreeCompiledPrototypes();
    return 0;
}

// The first entity of the main world made from the prototype, in handle order.
int ScriptGetEntityOfType(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 1);
    if (prototype == nullptr)
        return 0;
    const RTTIType* type = prototype->GetOwnType();
    SimWorld* world = MainWorld();
    EntityHandleTable* table = EntityHandleTable::Get();
    Entity* found = nullptr;
    if (type != nullptr && world != nullptr && table != nullptr)
    {
        const s32 last = table->HighWater();
        for (s32 slot = 0; slot <= last && found == nullptr; ++slot)
        {
            Entity* entity = table->GetEntity(slot);
            if (entity != nullptr && entity->GetWorld() == world && !entity->IsDestroyPending() &&
                entity->GetPrototypeName() == type->GetName())
                found = entity;
        }
    }
    Lua::PushRTTIObject(state, found);
    return 1;
}

const ScriptFunctionEntry kSimGameEntries[] = {
    {"Rand", &ScriptRand},
    {"FRand", &ScriptFRand},
    {"ApplyPrototype", &ScriptApplyPrototype},
    {"DestroyCompiledPrototypes", &ScriptDestroyCompiledPrototypes},
    {"GetEntityOfType", &ScriptGetEntityOfType},
    {"GetGameTime", &ScriptGetGameTime},
    {"SetMaxTicks", &ScriptSetMaxTicks},
    {"GetMaxTicks", &ScriptGetMaxTicks},
};
} // namespace

void Sim_RegisterGameScriptFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Game, kSimGameEntries);
}
