#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/EntityHandleTable.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimScript.h"
#include "sim/SimWorld.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

// game.GetAbsPosition, the engine's reading of an entity's world position from a script, against
// a bare C function registered with lua_register that takes the transform from a light userdata
// and pushes its three numbers. Ours gets the entity's script object, as scripts hold entities;
// both functions are fetched once into a local, so the pass times the calls alone.

namespace
{
constexpr int kCallsPerPass = 1000;

int GetPositionBare(lua_State* state)
{
    CoTransform* transform = static_cast<CoTransform*>(lua_touserdata(state, 1));
    const vec3 position = transform->GetWorldPosition();
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    lua_pushnumber(state, position.z);
    return 3;
}

int LoadGlue(const char* path, lua_State* state)
{
    const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
    return luaL_loadfile(state, file.c_str());
}

// The game's Lua state with the entity glue, one world and one entity with a transform, as the
// global "e" (its script object) and "t" (its transform's address).
struct BenchWorld
{
    BenchWorld()
    {
        Script_RegisterFunctions();
        Sim_RegisterScriptFunctions();
        EntityHandleTable::Create();
        world = new SimWorld(0, nullptr);
        world->Initialize();
        state = Lua::NewState();
        Lua::RunOpeners(state, Lua::GetGameOpeners());
        Lua::SetGameState(state);
        Lua::StartGlueScripts(state, &LoadGlue);
        lua_register(state, "get_position_bare", &GetPositionBare);
        Entity* entity = Entity::Create(Name(), world, nullptr);
        transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(vec3(1.0f, 2.0f, 4.0f));
        Lua::PushRTTIObject(state, entity);
        lua_setglobal(state, "e");
        lua_pushlightuserdata(state, transform);
        lua_setglobal(state, "t");
    }
    ~BenchWorld()
    {
        Lua::StopGlueScripts();
        Lua::SetGameState(nullptr);
        lua_close(state);
        delete world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    int Compile(const char* chunk)
    {
        if (luaL_loadstring(state, chunk) != 0)
            std::abort();
        return luaL_ref(state, LUA_REGISTRYINDEX);
    }

    double Run(int chunk)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(state, 0, 1, 0) != 0)
        {
            std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
            std::abort();
        }
        const double result = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return result;
    }

    SimWorld* world = nullptr;
    CoTransform* transform = nullptr;
    lua_State* state = nullptr;
};

void BM_GetAbsPosition(benchmark::State& bench)
{
    BenchWorld w;
    const int ours = w.Compile("local get, o, s = game.GetAbsPosition, e, 0 "
                               "for i = 1, 1000 do local x, y, z = get(o) s = s + x + y + z end return s");
    const int peer = w.Compile("local get, o, s = get_position_bare, t, 0 "
                               "for i = 1, 1000 do local x, y, z = get(o) s = s + x + y + z end return s");
    const double expected = 7.0 * kCallsPerPass;
    if (w.Run(ours) != expected || w.Run(peer) != expected)
    {
        bench.SkipWithError("the two chunks differ or read the wrong position");
        return;
    }
    RunPaired(
        bench, [&] { benchmark::DoNotOptimize(w.Run(ours)); }, [&] { benchmark::DoNotOptimize(w.Run(peer)); },
        kCallsPerPass);
}
} // namespace

BENCHMARK(BM_GetAbsPosition);
BENCHMARK_MAIN();
