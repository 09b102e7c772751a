// The program in process on the demo level: the player placed south of the ruin's north wall piece
// so that the chase camera, following from the start's side at its distance, would stand inside the
// wall; its probe stops the camera on the player's side of the wall instead.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "input/camera/CameraManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace
{
// The ruin's wall piece at (32, 1.5, -28): 6 wide along x, 3 high, its faces at z = -28.25 and
// -27.75. From the start's side the chase camera looks at a player placed here along about
// (0.72, -0.67) from 5 units away: without the wall it would stand at about (31, 0.9, -28), inside it.
constexpr float kWallSouthFace = -28.25f;
const vec3 kBesideTheWall(34.6f, 0.05f, -31.35f);

TEST(ChaseCameraWallTest, TheChaseCameraStopsOnThePlayersSideOfTheRuinsWall)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    Entity* camera = CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase);
    ASSERT_NE(camera, nullptr);
    while (world->GetTime() < 2.0)
        game.Frame(period);
    // Away from the wall the camera keeps its distance behind the player.
    const float free =
        vec3::Distance(camera->GetTransform()->GetWorldPosition(), player->GetTransform()->GetWorldPosition());
    ASSERT_GT(free, 2.0f);

    player->GetTransform()->SetWorldPosition(kBesideTheWall);
    // Placed there, the camera follows from the start's side, into the wall.
    float nearest = 1e9f;
    for (int frame = 0; frame < 60; ++frame)
    {
        game.Frame(period);
        const vec3 at = camera->GetTransform()->GetWorldPosition();
        if (frame >= 30)
        {
            EXPECT_LT(at.z, kWallSouthFace) << "the camera stands in or beyond the wall at frame " << frame;
            nearest = std::min(nearest, vec3::Distance(at, player->GetTransform()->GetWorldPosition()));
        }
    }
    EXPECT_LT(nearest, free - 0.2f) << "the wall did not shorten the camera's distance";
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
