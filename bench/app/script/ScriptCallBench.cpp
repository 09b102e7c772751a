#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/Vector.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// A pass runs one chunk of a thousand calls. Before timing, both chunks of a pair start from the
// same object and must answer alike and leave the object alike.
template <class Chunks>
void BM_Paired(benchmark::State& bench)
{
    using OursPath = typename Chunks::OursPath;
    using PeerPath = typename Chunks::PeerPath;
    BenchState s;
    const int ours = s.Compile(Chunks::kOurs);
    const int peer = s.Compile(Chunks::kPeer);
    const vec3 start(1.0f, 2.0f, 4.0f);
    s.body->Position = start;
    const double oursAnswer = s.Run<OursPath>(ours);
    const vec3 oursEnd = s.body->Position;
    s.body->Position = start;
    const double peerAnswer = s.Run<PeerPath>(peer);
    if (oursAnswer != peerAnswer || oursEnd != s.body->Position || !Chunks::Expected(oursAnswer, oursEnd))
    {
        bench.SkipWithError("the two chunks differ or do the wrong thing");
        return;
    }
    RunPaired(
        bench, [&] { benchmark::DoNotOptimize(s.Run<OursPath>(ours)); },
        [&] { benchmark::DoNotOptimize(s.Run<PeerPath>(peer)); }, kCallsPerRun);
}

// The engine's functions over the bare ones in a table.
struct MoveChunks
{
    using OursPath = Ours;
    using PeerPath = Bare;
    static constexpr const char* kOurs = Ours::kMove;
    static constexpr const char* kPeer = Bare::kMove;
    static bool Expected(double, const vec3& end)
    {
        return end == vec3(1.0f + kCallsPerRun, 2.0f + 2 * kCallsPerRun, 4.0f);
    }
};
struct GetChunks
{
    using OursPath = Ours;
    using PeerPath = Bare;
    static constexpr const char* kOurs = Ours::kGet;
    static constexpr const char* kPeer = Bare::kGet;
    static bool Expected(double answer, const vec3&) { return answer == 7.0; }
};
struct SetChunks
{
    using OursPath = Ours;
    using PeerPath = Bare;
    static constexpr const char* kOurs = Ours::kSet;
    static constexpr const char* kPeer = Bare::kSet;
    static bool Expected(double, const vec3& end) { return end == vec3(float(kCallsPerRun), 2.0f, 3.0f); }
};

// What the table fetch costs: the bare functions as fields of a table over the same as globals.
struct GetTableOverGlobal
{
    using OursPath = Bare;
    using PeerPath = BareGlobal;
    static constexpr const char* kOurs = Bare::kGet;
    static constexpr const char* kPeer = BareGlobal::kGet;
    static bool Expected(double answer, const vec3& end) { return GetChunks::Expected(answer, end); }
};
struct SetTableOverGlobal
{
    using OursPath = Bare;
    using PeerPath = BareGlobal;
    static constexpr const char* kOurs = Bare::kSet;
    static constexpr const char* kPeer = BareGlobal::kSet;
    static bool Expected(double answer, const vec3& end) { return SetChunks::Expected(answer, end); }
};
} // namespace

BENCHMARK_TEMPLATE(BM_Paired, MoveChunks);
BENCHMARK_TEMPLATE(BM_Paired, GetChunks);
BENCHMARK_TEMPLATE(BM_Paired, SetChunks);
BENCHMARK_TEMPLATE(BM_Paired, GetTableOverGlobal);
BENCHMARK_TEMPLATE(BM_Paired, SetTableOverGlobal);
BENCHMARK_MAIN();
