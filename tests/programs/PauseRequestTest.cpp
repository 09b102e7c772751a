// The program in process on the demo level: a pause asked for from inside the simulation (the
// player's HUD, as the start press while interacting does) reaches the frame, which opens the pause
// state and stops the world.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "app/QuillApp.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/GameEnums.h"
#include "game/rules/QuillRules.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
TEST(PauseRequestTest, TheRulesPauseRequestOpensThePauseStateAndStopsTheWorld)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start()) << game.GetLog();
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period, 300);
    ASSERT_NE(player, nullptr) << game.GetLog();
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_NE(world, nullptr);
    // Past the level's black screen and its loading screen, which hold a pause screen back.
    const QuillApp* app = QuillApp::GetQuill();
    ASSERT_NE(app, nullptr);
    for (int frame = 0; frame < 2000 && (world->GetTime() < 2.0 || app->IsLoadingScreenShowing()); ++frame)
    {
        game.Frame(period);
        // The loading screen's pictures show for seconds of the real clock, which a fast build's
        // frames here do not take.
        if (app->IsLoadingScreenShowing())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app->IsLoadingScreenShowing()) << game.GetLog();

    // The player's HUD asks the rules for the pause screen; the next frame opens the pause state.
    QuillRules* rules = QuillRules::GetCurrentQuill();
    ASSERT_NE(rules, nullptr);
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->GetHud(), nullptr);
    EXPECT_EQ(rules->GetInGameGuiState(), s32(kInGameModalGUIState_Hidden));
    controller->GetHud()->OpenPauseScreen();
    game.Frame(period);
    EXPECT_EQ(rules->GetInGameGuiState(), s32(kInGameModalGUIState_Pause)) << game.GetLog();
    game.Frame(period); // a step already under way ends
    const double paused = world->GetTime();
    for (int frame = 0; frame < 60; ++frame)
        game.Frame(period);
    EXPECT_EQ(world->GetTime(), paused) << "the world stands still under the pause state";
}
} // namespace
