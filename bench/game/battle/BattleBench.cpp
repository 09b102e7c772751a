// The battle's hot paths beside their bare equivalents: a call of an empty battle script method
// through the bridge beside the raw look-up and protected call; the process-wide generator beside
// libstdc++'s Mersenne Twister loaded with the same state; switching 1,000 entities with a disabler
// listener off and on again, as a battle's start and reset do through the disabler volumes; a
// "battle" library call (GetActorType) from a Lua loop beside a bare C function doing the same slot
// read, registered with lua_register.

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "core/Random.h"
#include "game/battle/Battle.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/BattleScript.h"
#include "game/world/CoEntityDisablerListener.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <random>
#include <sstream>
#include <string>

namespace
{
constexpr int kCallsPerPass = 1000;
constexpr int kDrawsPerPass = 4096;
constexpr int kDisabledEntities = 1000;

void BM_BridgeCall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    (void)luaL_dostring(lua, "gBattleManager = { internalCallback = function(self, name, nothing) end }");
    Lua::SetGameState(lua);
    BattleScript::Init();
    RunPaired(
        state,
        PairedSide([] {
            for (int i = 0; i < kCallsPerPass; ++i)
                benchmark::DoNotOptimize(BattleScript::InternalCallback("onStart"));
        }),
        PairedSide([lua] {
            for (int i = 0; i < kCallsPerPass; ++i)
            {
                lua_getglobal(lua, "gBattleManager");
                lua_getfield(lua, -1, "internalCallback");
                lua_pushvalue(lua, -2);
                lua_pushstring(lua, "onStart");
                lua_pushboolean(lua, 1);
                benchmark::DoNotOptimize(lua_pcall(lua, 3, 2, 0));
                lua_settop(lua, 0);
            }
        }),
        kCallsPerPass);
    BattleScript::Shutdown();
    Lua::SetGameState(nullptr);
    lua_close(lua);
}

// GetActorType's work without the library's conventions around it: the slot, the record's actor,
// its type as an integer script value (0 for an empty slot).
int BareGetActorType(lua_State* lua)
{
    const CoBattleActor* actor = Battle::GetActor(s32(lua_tonumber(lua, 1)) - 1);
    Lua::PushIntToken(lua, actor != nullptr ? s32(actor->GetActorType()) : 0);
    return 1;
}

void BM_LibraryCall(benchmark::State& state)
{
    Battle::RegisterScriptFunctions();
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    GetScriptTable(ScriptLibrary::Battle).Register(lua);
    lua_settop(lua, 0);
    lua_register(lua, "BareGetActorType", &BareGetActorType);
    const auto loop = [](const char* function) {
        return std::string("local f = ") + function + " local r for i = 1, " + std::to_string(kCallsPerPass) +
               " do r = f(4) end return r";
    };
    const std::string ours = loop("battle.GetActorType");
    const std::string peer = loop("BareGetActorType");
    // Both answer the same value for the empty slot.
    (void)luaL_dostring(lua, ours.c_str());
    const s32 oursValue = Lua::GetInt(lua, -1);
    (void)luaL_dostring(lua, peer.c_str());
    if (oursValue != Lua::GetInt(lua, -1) || !lua_islightuserdata(lua, -1))
        state.SkipWithError("the two calls disagree");
    lua_settop(lua, 0);
    RunPaired(
        state,
        PairedSide([lua, &ours] {
            benchmark::DoNotOptimize(luaL_dostring(lua, ours.c_str()));
            lua_settop(lua, 0);
        }),
        PairedSide([lua, &peer] {
            benchmark::DoNotOptimize(luaL_dostring(lua, peer.c_str()));
            lua_settop(lua, 0);
        }),
        kCallsPerPass);
    lua_close(lua);
}

// A std::mt19937 holding the state words of a fresh generator of that start value, at position 0,
// so that both give the same sequence: the words are read one draw at a time through PeekWord.
std::mt19937 LoadedTwister(u32 start)
{
    std::mt19937 twister;
    std::stringstream text;
    RandomGenerator probe(start);
    u32 words[RandomGenerator::kStateWords];
    for (u32 i = 0; i < RandomGenerator::kStateWords; ++i)
    {
        words[i] = probe.PeekWord();
        (void)probe.NextUInt32();
    }
    for (u32 word : words)
        text << word << ' ';
    text << 0;
    text >> twister;
    return twister;
}

void BM_RandomNextUInt32(benchmark::State& state)
{
    RandomGenerator generator(20261218);
    std::mt19937 twister = LoadedTwister(generator.GetStartValue());
    for (int i = 0; i < 3 * int(RandomGenerator::kStateWords); ++i)
        if (generator.NextUInt32() != u32(twister()))
        {
            state.SkipWithError("the generators differ");
            return;
        }
    RunPaired(
        state,
        PairedSide([&generator] {
            u32 sum = 0;
            for (int i = 0; i < kDrawsPerPass; ++i)
                sum += generator.NextUInt32();
            benchmark::DoNotOptimize(sum);
        }),
        PairedSide([&twister] {
            u32 sum = 0;
            for (int i = 0; i < kDrawsPerPass; ++i)
                sum += u32(twister());
            benchmark::DoNotOptimize(sum);
        }),
        kDrawsPerPass);
}

void BM_DisablerSwitch(benchmark::State& state)
{
    SimRegistration::Register();
    EntityHandleTable::Create();
    SimWorld* world = new SimWorld(0, nullptr);
    world->Initialize();
    Array<CoEntityDisablerListener*> listeners;
    for (int i = 0; i < kDisabledEntities; ++i)
    {
        Entity* entity = Entity::Create(Name::Intern(""), world, nullptr);
        entity->AddComponent(new CoTransform());
        auto* listener = new CoEntityDisablerListener();
        entity->AddComponent(listener);
        listeners.Add(listener);
    }
    for (auto _ : state)
    {
        for (CoEntityDisablerListener* listener : listeners)
            listener->SetEntityEnabled(false);
        for (CoEntityDisablerListener* listener : listeners)
            listener->SetEntityEnabled(true);
    }
    state.SetItemsProcessed(state.iterations() * kDisabledEntities);
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace

BENCHMARK(BM_BridgeCall)->Iterations(200);
BENCHMARK(BM_LibraryCall)->Iterations(200);
BENCHMARK(BM_RandomNextUInt32)->Iterations(200);
BENCHMARK(BM_DisablerSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
