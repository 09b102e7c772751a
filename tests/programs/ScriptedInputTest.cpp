// The program in process on the demo level: once Escape has skipped the intro, a chunk in the
// game's Lua state gives the main world a Lua input stream that pushes the move stick forward for
// every human player, which walks the player along the chase camera's view; the gateway stream put
// back stops it. The input functions and globals answer scripts as they run in the game.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "game/rules/GameRules.h"
#include "input/camera/CameraManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>
#include <string>

namespace
{
// Escape (scan code 1) skips the opening cutscene.
constexpr const char* kScript = "6.0 key 1 1\n6.5 key 1 0\n";

// The chunk's results joined by commas, or "error: ...".
std::string RunChunk(lua_State* state, const std::string& chunk)
{
    const int top = lua_gettop(state);
    if (luaL_loadstring(state, chunk.c_str()) != 0 || lua_pcall(state, 0, LUA_MULTRET, 0) != 0)
    {
        std::string error = "error: " + std::string(lua_tostring(state, -1));
        lua_settop(state, top);
        return error;
    }
    std::string results;
    for (int i = top + 1; i <= lua_gettop(state); ++i)
    {
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        results += (i > top + 1 ? "," : "") + std::string(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_settop(state, top);
    return results;
}

vec3 FlatForward(Entity* camera)
{
    vec3 forward = -camera->GetTransform()->GetWorldZAxis();
    forward.y = 0.0f;
    vec3::Normalize(forward);
    return forward;
}

TEST(ScriptedInputTest, ALuaStreamWalksThePlayerAndTheGatewayStreamStopsIt)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
    const float period = LWApp::GetStepPeriod();
    Entity* player = nullptr;
    for (int frame = 0; frame < 200 && player == nullptr; ++frame)
    {
        game.Frame(period);
        if (GameRules* rules = GameRules::GetCurrent())
            player = rules->GetLocalPlayer();
    }
    ASSERT_NE(player, nullptr);
    SimWorld* world = manager->GetWorld(0);
    ASSERT_NE(world, nullptr);
    auto runUntil = [&](double time)
    {
        for (int frame = 0; frame < 1200 && world->GetTime() < time; ++frame)
            game.Frame(period);
        return world->GetTime() >= time;
    };
    ASSERT_TRUE(runUntil(8.0));
    ASSERT_FALSE(CameraManager::Get().CutsceneCameraActive) << "the intro was not skipped";
    Entity* chase = CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase);
    ASSERT_NE(chase, nullptr);

    lua_State* state = Lua::GetGameState();
    ASSERT_NE(state, nullptr);
    Lua::PushRTTIObject(state, player);
    lua_setglobal(state, "player");
    EXPECT_EQ(RunChunk(state, "return type(kINPUT_None), type(BUTTON_A), tostring(kINPUT_Finger0)"),
              "userdata,number,nil");
    EXPECT_EQ(RunChunk(state, "return game.GetInteractor(player)"), "nil");
    EXPECT_EQ(RunChunk(state, "return select('#', game.GetInteractor(player))"), "1");

    // Toward a point ahead of the chase camera, the stick points straight up.
    const vec3 start = player->GetTransform()->GetWorldPosition();
    const vec3 forward = FlatForward(chase);
    const vec3 ahead = start + forward * 20.0f;
    char direction[160];
    std::snprintf(direction, sizeof(direction),
                  "local u, v = test.GetInputDirection(player, %.6f, %.6f, %.6f) "
                  "return math.abs(u) < 0.01, v",
                  double(ahead.x), double(ahead.y), double(ahead.z));
    EXPECT_EQ(RunChunk(state, direction), "true,1");

    // Every human player's move stick forward, for two seconds.
    EXPECT_EQ(RunChunk(state, "asked = 0 test.SetInputStreamType(0, INPUTSTREAM_LuaAll, function(p) asked = asked + 1 "
                              "return {joysticks = {[2] = {[0] = 0, [1] = 1}}} end)"),
              "");
    const double walkStart = world->GetTime();
    ASSERT_TRUE(runUntil(walkStart + 2.0));
    const vec3 walked = player->GetTransform()->GetWorldPosition() - start;
    const float along = walked.x * forward.x + walked.z * forward.z;
    const float across = walked.x * forward.z - walked.z * forward.x;
    EXPECT_GE(along, 4.0f) << "walked (" << walked.x << ", " << walked.z << ")";
    EXPECT_LT(across < 0.0f ? -across : across, 0.2f * along);
    EXPECT_NE(RunChunk(state, "return asked"), "0");

    // The lock-step gateway's stream again: the local keyboard holds nothing, the player stops.
    EXPECT_EQ(RunChunk(state, "test.SetInputStreamType(0, INPUTSTREAM_Deterministic) asked = 0"), "");
    ASSERT_TRUE(runUntil(world->GetTime() + 0.5));
    EXPECT_EQ(RunChunk(state, "return asked"), "0") << "the Lua stream is gone";
    const vec3 stopped = player->GetTransform()->GetWorldPosition();
    ASSERT_TRUE(runUntil(world->GetTime() + 1.0));
    const vec3 later = player->GetTransform()->GetWorldPosition();
    EXPECT_LT(vec3::Distance(stopped, later), 0.01f);

    lua_pushnil(state);
    lua_setglobal(state, "player");
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
