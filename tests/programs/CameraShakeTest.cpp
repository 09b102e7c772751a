// The program in process on the demo level with the DemoShake session: past the skipped intro the
// session's DoGlobalCameraShake shakes the chase camera. The view the renderer builds from the
// render camera stands off the camera entity by the camera's shake offsets and turns by its shake
// rotation while the shake runs on the world's clock, and is back on the camera once it is over;
// the camera entity itself never moves with the shake. On the Direct3D 11 build the player's
// device is an XInput pad (a nudge of its stick makes it so), whose motors the shake's rumble runs
// once, stopping after it.

#include "TextCount.h"
#include "InProcessGame.h"

#include "app/LWApp.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#ifdef QUILL_IN_PROCESS_DX11
#include "platform/xinput/XInput.h"
#endif
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
// The intro cutscene, which holds the screen at the start, is skipped with Escape; then a tenth of a
// second of the pad's left stick makes the pad the player's device.
constexpr const char* kScript = "6.0 key 1 1\n6.5 key 1 0\n7.0 pad 100 20000\n7.1 pad 100 0\n";
constexpr double kShakeSeconds = 1.5;

float Distance(const vec3& a, const vec3& b)
{
    return (a - b).Length();
}

// Whether the player's pad runs a motor, and how often the motors started since the last call.
struct Motors
{
    bool running = false;
    u32 starts = 0;
    void Sample()
    {
#ifdef QUILL_IN_PROCESS_DX11
        const XInput::XINPUT_VIBRATION now = XInput::Control::Motors(0);
        const bool on = now.wLeftMotorSpeed != 0 || now.wRightMotorSpeed != 0;
        starts += on && !running ? 1u : 0u;
        running = on;
#endif
    }
};

TEST(CameraShakeTest, AGlobalShakeMovesTheDrawnViewWhileItRunsAndLeavesItAtRestAfter)
{
    InProcessGame game(kScript, "demoSession = \"Data/Config/DemoShake.lua\"");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period), nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_NE(world, nullptr);
    CameraManager& cameras = CameraManager::Get();

    // Until the session starts the shake, the view is drawn from the camera itself.
    double started = -1.0;
    Motors motors;
    for (int frame = 0; frame < 900 && started < 0.0; ++frame)
    {
        game.Frame(period);
        if (CountOccurrences(game.GetLog(), "demo shake: started") > 0)
            started = world->GetTime();
        else
            motors.Sample();
    }
    EXPECT_EQ(motors.starts, 0u) << "a motor ran before the shake";
    ASSERT_GE(started, 0.0) << game.GetLog();
    Entity* chase = cameras.GetRenderCamera();
    ASSERT_NE(chase, nullptr);
    EXPECT_FALSE(cameras.CutsceneCameraActive);

    u32 shakenFrames = 0, turnedFrames = 0, restFrames = 0;
    float largest = 0.0f;
    for (int frame = 0; frame < 300 && world->GetTime() < started + kShakeSeconds + 1.0; ++frame)
    {
        game.Frame(period);
        motors.Sample();
        ASSERT_EQ(cameras.GetRenderCamera(), chase);
        const RenderCamera* drawn = SceneGraph::Services().GetActiveCamera();
        ASSERT_NE(drawn, nullptr);
        SceneView view;
        SceneView::Build(view, *drawn, false);
        const CoCamera* lens = chase->GetComponent<CoCamera>();
        const Transform pose = chase->GetTransform()->GetWorldTransform();
        const vec3 restForward = quat::Rotate(pose.rotation, vec3(0.0f, 0.0f, -1.0f));
        const vec3 shakenForward =
            quat::Rotate(pose.rotation * lens->ShakeOffsetRotation, vec3(0.0f, 0.0f, -1.0f));
        // The drawn eye is the camera's position plus its shake offset, the drawn forward its
        // rotation turned by the shake rotation.
        EXPECT_LT(Distance(view.eye, pose.position + lens->ShakeOffsetPosition), 1e-4f);
        EXPECT_LT(Distance(view.forward, shakenForward), 1e-4f);
        const float off = Distance(view.eye, pose.position);
        const double since = world->GetTime() - started;
        if (since < kShakeSeconds - 0.2)
        {
            largest = std::fmax(largest, off);
            shakenFrames += off > 1e-3f ? 1u : 0u;
            turnedFrames += Distance(view.forward, restForward) > 1e-3f ? 1u : 0u;
        }
        else if (since > kShakeSeconds + 0.1)
        {
            ++restFrames;
            EXPECT_LT(off, 1e-6f) << "still shaken " << since << " s after the start";
            EXPECT_LT(Distance(view.forward, restForward), 1e-6f);
        }
    }
    // Strength 1 moves the eye by up to 1.5 tenths of the movement (0.5, 1, 0.5) units.
    EXPECT_GT(shakenFrames, 10u);
    EXPECT_GT(turnedFrames, 10u);
    EXPECT_GT(largest, 0.01f);
    EXPECT_LT(largest, 0.2f);
    EXPECT_GT(restFrames, 5u);
    EXPECT_EQ(CountOccurrences(game.GetLog(), "demo shake: started"), 1u);
#ifdef QUILL_IN_PROCESS_DX11
    // The pad times its rumble (0.3 s) on the system's clock, not the world's: the frames go on until
    // the motors stop, a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (motors.running && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        game.Frame(period);
        motors.Sample();
    }
    EXPECT_EQ(motors.starts, 1u) << "the shake's rumble did not play once";
    EXPECT_FALSE(motors.running) << "the rumble did not stop";
#endif
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
