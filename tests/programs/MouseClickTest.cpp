// The program in process on the demo level with the move stick's up direction bound to the left
// mouse button, as a player who rebinds it has it: the simulation takes a click once, with the
// ticks of the first frame that ticks after it, so a click held for half a second is a step where
// the stick's down direction (S) held as long walks the player on.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "input/Input.h"
#include "input/InputIds.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace
{
// Escape (1) skips the opening cutscene; "mouse 3 1" presses the left button, "key 31 1" S: the
// button held from 8 s to 8.5 s, S from 10 s to 10.5 s.
constexpr const char* kScript = "6.0 key 1 1\n"
                                "6.5 key 1 0\n"
                                "8.0 mouse 3 1\n"
                                "8.5 mouse 3 0\n"
                                "10.0 key 31 1\n"
                                "10.5 key 31 0\n";

struct Sample
{
    double time = 0.0;
    vec3 player;
};

TEST(MouseClickTest, TheSimulationTakesAClickOnce)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_LT(world->GetTime(), 7.0) << "the mouse button goes down at 8 s";

    ASSERT_TRUE(
        game.RebindKeyboard([](ControllerConfig& config) { config.StickInputs[kSI_Move].Up = kINPUT_MouseButton0; }));

    std::vector<Sample> samples;
    for (int frame = 0; frame < 900 && world->GetTime() < 12.0; ++frame)
    {
        game.Frame(period);
        samples.push_back({world->GetTime(), player->GetTransform()->GetWorldPosition()});
    }
    ASSERT_GE(samples.back().time, 11.9) << "the main world did not run";
    const auto at = [&](double time)
    {
        for (const Sample& sample : samples)
            if (sample.time >= time - 1e-6)
                return sample.player;
        return samples.back().player;
    };
    const auto walked = [&](double from, double to)
    {
        vec3 d = at(to) - at(from);
        d.y = 0.0f;
        return d.Length();
    };
    const float click = walked(7.9, 9.5);
    const float key = walked(9.9, 11.5);
    std::printf("held click walked %.3f m, held S %.3f m\n", click, key);
    EXPECT_GT(key, 0.5f) << "S held for half a second did not walk the player";
    EXPECT_GT(click, 0.005f) << "the click did not reach the simulation";
    EXPECT_LT(click, key * 0.25f) << "the ticks of later frames read the click again";
}
} // namespace
