// The program in process on the demo level with the keyboard's look stick bound to the mouse's
// movement, as a player who rebinds it has it: one push of the mouse to the right, from the
// scripted input at 8 s, turns the chase camera, and the camera stops turning once the mouse has
// stopped, on the world's clock.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "input/Input.h"
#include "input/InputIds.h"
#include "input/camera/CameraManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Escape (1) skips the opening cutscene; "mouse 0 N" moves the mouse N counts along x: ten pushes
// to the right, a tenth of a second apart, from 8 s.
constexpr const char* kScript = "6.0 key 1 1\n"
                                "6.5 key 1 0\n"
                                "8.0 mouse 0 2000\n"
                                "8.1 mouse 0 2000\n"
                                "8.2 mouse 0 2000\n"
                                "8.3 mouse 0 2000\n"
                                "8.4 mouse 0 2000\n"
                                "8.5 mouse 0 2000\n"
                                "8.6 mouse 0 2000\n"
                                "8.7 mouse 0 2000\n"
                                "8.8 mouse 0 2000\n"
                                "8.9 mouse 0 2000\n";

struct Sample
{
    double time = 0.0;
    float yaw = 0.0f; // of the camera's view along the ground, degrees
};

TEST(MouseLookTest, AMouseThatStopsStopsTurningTheCamera)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_LT(world->GetTime(), 7.0) << "the mouse moves at 8 s";
    Entity* camera = CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase);
    ASSERT_NE(camera, nullptr);

    // The keyboard's look stick follows the mouse's movement.
    ASSERT_TRUE(game.RebindKeyboard(
        [](ControllerConfig& config)
        {
            config.StickInputs[kSI_Look] =
                AxisInputs(kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove);
        }));

    std::vector<Sample> samples;
    for (int frame = 0; frame < 900 && world->GetTime() < 11.0; ++frame)
    {
        game.Frame(period);
        const vec3 forward = -camera->GetTransform()->GetWorldZAxis();
        samples.push_back({world->GetTime(), std::atan2(forward.x, forward.z) * 57.29578f});
    }
    ASSERT_GE(samples.back().time, 10.9) << "the main world did not run";
    const auto yawAt = [&](double time)
    {
        for (const Sample& sample : samples)
            if (sample.time >= time - 1e-6)
                return sample.yaw;
        return samples.back().yaw;
    };
    const auto turned = [&](double from, double to)
    {
        float most = 0.0f;
        for (const Sample& sample : samples)
            if (sample.time >= from && sample.time <= to)
                most = std::max(most, std::fabs(std::remainder(sample.yaw - yawAt(from), 360.0f)));
        return most;
    };
    EXPECT_LT(turned(7.0, 7.9), 0.5f) << "the camera turned before the mouse moved";
    EXPECT_GT(turned(7.9, 9.2), 1.0f) << "the mouse's pushes did not turn the camera";
    EXPECT_LT(turned(9.5, 11.0), 0.2f) << "the camera turned on after the mouse had stopped";
}
} // namespace
