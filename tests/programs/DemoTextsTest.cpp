// The program in process on the demo level: the texts the scripts show a player come from the
// demo's string table. The controls screen's list names every remappable input by its alias's
// text, one entry per input in the aliases' order, and the level the game plays on is named and
// described by its level list row.

#include "InProcessGame.h"
#include "LuaEval.h"

#include "app/LWApp.h"
#include "app/script/ScriptLibraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
TEST(DemoTextsTest, TheRemappableInputsAndTheLevelHaveTheirTexts)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    ASSERT_NE(game.WaitForLocalPlayer(LWApp::GetStepPeriod(), 400), nullptr);
    lua_State* state = Lua::GetGameState();
    ASSERT_NE(state, nullptr);

    // UI/Input/Aliases: Walk (order 0), Jump (1; Confirm is the same input again), Back (3), Look (4).
    EXPECT_EQ(Eval(state, "return game.GetRemappableInputs()"),
              "kSI_Move,Walk|kBI_Accept,Jump|kBI_Cancel,Back|kSI_Look,Look around");
    // The demo's configuration starts level 1 of the level list.
    EXPECT_EQ(Eval(state, "return setup.getMapName(1), setup.getMapDescription(1)"),
              "The Hollow|A night walk from the lanterns by the talker to the ruin above the sea.");
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
