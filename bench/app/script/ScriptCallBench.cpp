#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/Vector.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The cost of the engine's script paths against a bare C function registered with
// lua_pushcfunction doing the same work on a light userdata: a call with three arguments that
// moves an object, and reading and writing a vec3 attribute by name. The engine's attribute
// functions are fields of the "rtti" table, so the bare ones compared with them are fields of a
// table too ("bare"); the same bare functions reached as globals are the extra rows that show
// what the table fetch itself costs.

namespace
{
class Body final : public RTTIObject
{
    QUILL_RTTI(Body)
public:
    vec3 Position;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(Body, Position)));
    }
};
QUILL_RTTI_DEFINE(Body, RTTIObject, MemoryTag::Object, RTTICreate<Body>, &Body::DeclareAttributes, nullptr)

constexpr int kCallsPerRun = 1000;

// The engine's script function: the object through the argument reader, numbers through the getters.
int MoveOurs(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, Body::StaticType(), true);
    if (object == nullptr)
        return 0;
    Body* body = static_cast<Body*>(object);
    body->Position.x += Lua::GetFloat(state, 2);
    body->Position.y += Lua::GetFloat(state, 3);
    return 0;
}

int MoveBare(lua_State* state)
{
    Body* body = static_cast<Body*>(lua_touserdata(state, 1));
    body->Position.x += float(lua_tonumber(state, 2));
    body->Position.y += float(lua_tonumber(state, 3));
    return 0;
}

int GetBare(lua_State* state)
{
    const Body* body = static_cast<const Body*>(lua_touserdata(state, 1));
    lua_createtable(state, 3, 0);
    lua_pushnumber(state, body->Position.x);
    lua_rawseti(state, -2, 1);
    lua_pushnumber(state, body->Position.y);
    lua_rawseti(state, -2, 2);
    lua_pushnumber(state, body->Position.z);
    lua_rawseti(state, -2, 3);
    return 1;
}

int SetBare(lua_State* state)
{
    Body* body = static_cast<Body*>(lua_touserdata(state, 1));
    body->Position = vec3(float(lua_tonumber(state, 3)), float(lua_tonumber(state, 4)), float(lua_tonumber(state, 5)));
    lua_pushboolean(state, 1);
    return 1;
}

struct Ours
{
    static constexpr const char* kMove = "local o = ... for i = 1, 1000 do move(o, 1, 2) end";
    static constexpr const char* kGet = "local o, t = ... for i = 1, 1000 do t = rtti.GetAttribute(o, 'Position') end "
                                        "return t[1] + t[2] + t[3]";
    static constexpr const char* kSet =
        "local o = ... for i = 1, 1000 do rtti.SetAttribute(o, 'Position', i, 2, 3) end";
    static void PushObject(lua_State* state, Body* body) { Lua::PushRTTIObject(state, body); }
};

struct Bare
{
    static constexpr const char* kMove = "local o = ... for i = 1, 1000 do move_bare(o, 1, 2) end";
    static constexpr const char* kGet = "local o, t = ... for i = 1, 1000 do t = bare.get(o, 'Position') end "
                                        "return t[1] + t[2] + t[3]";
    static constexpr const char* kSet = "local o = ... for i = 1, 1000 do bare.set(o, 'Position', i, 2, 3) end";
    static void PushObject(lua_State* state, Body* body) { lua_pushlightuserdata(state, body); }
};

// The same bare functions as globals, without the table fetch.
struct BareGlobal
{
    static constexpr const char* kGet = "local o, t = ... for i = 1, 1000 do t = get_bare(o, 'Position') end "
                                        "return t[1] + t[2] + t[3]";
    static constexpr const char* kSet = "local o = ... for i = 1, 1000 do set_bare(o, 'Position', i, 2, 3) end";
    static void PushObject(lua_State* state, Body* body) { lua_pushlightuserdata(state, body); }
};

int LoadGlue(const char* path, lua_State* state)
{
    const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
    return luaL_loadfile(state, file.c_str());
}

// A game state with the engine's libraries, the glue script and both sets of functions.
struct BenchState
{
    BenchState()
    {
        Script_RegisterFunctions();
        state = Lua::NewState();
        Lua::RunOpeners(state, Lua::GetGameOpeners());
        RTTIObject::SetChunkLoader(&LoadGlue);
        RTTIObject::InitLuaGlue(state);
        lua_register(state, "move", &MoveOurs);
        lua_pushcfunction(state, &MoveBare);
        lua_setglobal(state, "move_bare");
        lua_pushcfunction(state, &GetBare);
        lua_setglobal(state, "get_bare");
        lua_pushcfunction(state, &SetBare);
        lua_setglobal(state, "set_bare");
        lua_createtable(state, 0, 2);
        lua_pushcfunction(state, &GetBare);
        lua_setfield(state, -2, "get");
        lua_pushcfunction(state, &SetBare);
        lua_setfield(state, -2, "set");
        lua_setglobal(state, "bare");
    }
    ~BenchState()
    {
        delete body;
        RTTIObject::ShutdownLuaGlue();
        lua_close(state);
    }

    // Runs the chunk once with the object; answers its numeric result (0 without one).
    template <class Path>
    double Run(int chunkRef)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, chunkRef);
        Path::PushObject(state, body);
        if (lua_pcall(state, 1, 1, 0) != 0)
        {
            std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
            std::abort();
        }
        const double result = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return result;
    }

    int Compile(const char* chunk)
    {
        if (luaL_loadstring(state, chunk) != 0)
            std::abort();
        return luaL_ref(state, LUA_REGISTRYINDEX);
    }

    lua_State* state = nullptr;
    Body* body = new Body();
};

template <class Path>
void BM_CallThreeArguments(benchmark::State& bench)
{
    BenchState s;
    const int chunk = s.Compile(Path::kMove);
    s.Run<Path>(chunk);
    if (s.body->Position.x != kCallsPerRun || s.body->Position.y != 2 * kCallsPerRun)
        bench.SkipWithError("the calls did not move the object");
    for (auto _ : bench)
        benchmark::DoNotOptimize(s.Run<Path>(chunk));
    bench.SetItemsProcessed(bench.iterations() * kCallsPerRun);
}

template <class Path>
void BM_GetVec3Attribute(benchmark::State& bench)
{
    BenchState s;
    s.body->Position = vec3(1.0f, 2.0f, 4.0f);
    const int chunk = s.Compile(Path::kGet);
    if (s.Run<Path>(chunk) != 7.0)
        bench.SkipWithError("the value read is wrong");
    for (auto _ : bench)
        benchmark::DoNotOptimize(s.Run<Path>(chunk));
    bench.SetItemsProcessed(bench.iterations() * kCallsPerRun);
}

template <class Path>
void BM_SetVec3Attribute(benchmark::State& bench)
{
    BenchState s;
    const int chunk = s.Compile(Path::kSet);
    s.Run<Path>(chunk);
    if (s.body->Position != vec3(float(kCallsPerRun), 2.0f, 3.0f))
        bench.SkipWithError("the value written is wrong");
    for (auto _ : bench)
        benchmark::DoNotOptimize(s.Run<Path>(chunk));
    bench.SetItemsProcessed(bench.iterations() * kCallsPerRun);
}
// The engine's chunk and the bare one in turn within one loop, each run of a thousand calls
// timed on its own: a busy machine slows both sides alike, and the median ratio of the pairs
// drops the runs a preemption hit. The counter "ratio" is the engine's time over the bare time;
// which side runs first alternates.
struct MoveChunks
{
    static constexpr const char* kOurs = Ours::kMove;
    static constexpr const char* kBare = Bare::kMove;
};
struct GetChunks
{
    static constexpr const char* kOurs = Ours::kGet;
    static constexpr const char* kBare = Bare::kGet;
};
struct SetChunks
{
    static constexpr const char* kOurs = Ours::kSet;
    static constexpr const char* kBare = Bare::kSet;
};

template <class Path>
double TimeRun(BenchState& s, int chunk)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.Run<Path>(chunk));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Chunks>
void BM_OursOverBare(benchmark::State& bench)
{
    BenchState s;
    const int ours = s.Compile(Chunks::kOurs);
    const int bare = s.Compile(Chunks::kBare);
    // From the same object, both chunks answer alike and leave the object alike.
    const vec3 start(1.0f, 2.0f, 4.0f);
    s.body->Position = start;
    const double oursAnswer = s.Run<Ours>(ours);
    const vec3 oursEnd = s.body->Position;
    s.body->Position = start;
    const double bareAnswer = s.Run<Bare>(bare);
    if (oursAnswer != bareAnswer || oursEnd != s.body->Position)
        bench.SkipWithError("the two chunks differ");
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : bench)
    {
        double oursTime = 0.0;
        double bareTime = 0.0;
        if (oursFirst)
        {
            oursTime = TimeRun<Ours>(s, ours);
            bareTime = TimeRun<Bare>(s, bare);
        }
        else
        {
            bareTime = TimeRun<Bare>(s, bare);
            oursTime = TimeRun<Ours>(s, ours);
        }
        oursFirst = !oursFirst;
        ratios.push_back(oursTime / bareTime);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    bench.counters["ratio"] = ratios[ratios.size() / 2];
}
} // namespace

BENCHMARK_TEMPLATE(BM_CallThreeArguments, Ours);
BENCHMARK_TEMPLATE(BM_CallThreeArguments, Bare);
BENCHMARK_TEMPLATE(BM_GetVec3Attribute, Ours);
BENCHMARK_TEMPLATE(BM_GetVec3Attribute, Bare);
BENCHMARK_TEMPLATE(BM_GetVec3Attribute, BareGlobal);
BENCHMARK_TEMPLATE(BM_SetVec3Attribute, Ours);
BENCHMARK_TEMPLATE(BM_SetVec3Attribute, Bare);
BENCHMARK_TEMPLATE(BM_SetVec3Attribute, BareGlobal);
BENCHMARK_TEMPLATE(BM_OursOverBare, MoveChunks);
BENCHMARK_TEMPLATE(BM_OursOverBare, GetChunks);
BENCHMARK_TEMPLATE(BM_OursOverBare, SetChunks);
BENCHMARK_MAIN();
