// The program in process on the demo level: a match that a script ends with a result joins the
// profile's match history with what the game wrote while it ran, the session's match time and the
// script's own "WinningTeam" among it beside the rules' players, and the history library reads them back once the
// game is over.

#include "InProcessGame.h"
#include "LuaEval.h"

#include "app/LWApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/GameRules.h"
#include "net/game/GameSession.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
TEST(MatchHistoryKeptTest, AMatchEndedWithAResultKeepsItsTimeAndTheScriptsWinner)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period, 400), nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_NE(world, nullptr);
    lua_State* state = Lua::GetGameState();
    ASSERT_NE(state, nullptr);
    ProfileSaves* saves = ProfileSaves::GetActive();
    ASSERT_NE(saves, nullptr);
    const u32 kept = saves->GetHistory().Count();

    EXPECT_EQ(Eval(state, "game.SetStat('WinningTeam', 2) return game.GetFloatStat('WinningTeam')"), "2");
    const double start = world->GetTime();
    for (int frame = 0; frame < 2000 && world->GetTime() < start + 3.0; ++frame)
        game.Frame(period);
    ASSERT_GE(world->GetTime(), start + 3.0);
    const GameSession* session = GameSession::GetCurrent();
    ASSERT_NE(session, nullptr);
    const float played = session->GetMatchTime();
    ASSERT_GE(played, 1.0f);
    EXPECT_EQ(Eval(state, "return setup.endGame(1)"), "true");
    for (int frame = 0; frame < 2000 && GameRules::GetCurrent() != nullptr; ++frame)
        game.Frame(period);
    ASSERT_EQ(GameRules::GetCurrent(), nullptr) << "the game did not end";
    ASSERT_EQ(saves->GetHistory().Count(), kept + 1);

    GetScriptTable(ScriptLibrary::History).Register(state);
    lua_pop(state, 1);
    // Team 2 counted from 0, and the session's clock at the end in whole seconds.
    EXPECT_EQ(Eval(state, "return history.GetWinner(0)"), "1");
    EXPECT_EQ(Eval(state, "return history.getMatchTime(0)"), std::to_string(s32(played)));
    // The rules' own values sit in the same record: the local player on the first team, no opponent.
    EXPECT_EQ(Eval(state, "return history.getPlayerID(0, 0, 0)"), "0");
    EXPECT_EQ(Eval(state, "return history.getAIOpponent(0)"), "true");
    // The map's name is the level list's name line for the setup's level.
    EXPECT_EQ(Eval(state, "return history.GetMapName(0)"), "The Hollow");
    lua_pushnil(state);
    lua_setglobal(state, "history");
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
