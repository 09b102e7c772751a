// The program in process on the demo level: the level load makes the cutscene camera and the
// player's three cameras; the demo flyby played on the cutscene camera while the cutscene holds
// it is what the renderer draws from, ending on its last frame placed by the origin; letting go
// draws from the chase camera again; a level request makes every camera anew.

#include "TextCount.h"
#include "InProcessGame.h"

#include "anim/data/CameraPath.h"
#include "app/LWApp.h"
#include "app/QuillApp.h"
#include "game/rules/GameRules.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoScriptCameraController.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The intro cutscene, which holds the screen at the start, is skipped with Escape.
constexpr const char* kScript = "6.0 key 1 1\n6.5 key 1 0\n";

vec3 DrawnFrom()
{
    const RenderCamera* camera = SceneGraph::Services().GetActiveCamera();
    return camera ? camera->position : vec3(-1e9f, -1e9f, -1e9f);
}

TEST(CameraSetsTest, LevelLoadsBuildEveryCameraAndTheCutsceneCameraPlaysTheFlyby)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
    const float period = LWApp::GetStepPeriod();
    auto localPlayer = []() -> Entity*
    {
        GameRules* rules = GameRules::GetCurrent();
        return rules ? rules->GetLocalPlayer() : nullptr;
    };
    Entity* player = nullptr;
    for (int frame = 0; frame < 200 && player == nullptr; ++frame)
    {
        game.Frame(period);
        player = localPlayer();
    }
    ASSERT_NE(player, nullptr);
    CameraManager& cameras = CameraManager::Get();
    const std::string log = game.GetLog();
    EXPECT_EQ(CountOccurrences(log, "cutscene camera made in the \"Player\" domain"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "cameras made (chase yes, kill-shot yes, scripted yes)"), 1u) << log;
    Entity* cutscene = cameras.GetCutsceneCamera();
    ASSERT_NE(cutscene, nullptr);
    // Its viewport is the window's.
    EXPECT_EQ(s32(cutscene->GetComponent<CoCamera>()->GetViewportWidth()), LWApp::Get()->clientWidth);
    EXPECT_EQ(s32(cutscene->GetComponent<CoCamera>()->GetViewportHeight()), LWApp::Get()->clientHeight);
    Entity* chase = cameras.GetCameraOfType(player, kCAMERA_Chase);
    ASSERT_NE(chase, nullptr);
    // The chase camera's lens comes from the "GameCamera" prototype's data.
    EXPECT_FLOAT_EQ(chase->GetComponent<CoCamera>()->DOFFocusedRange, 1.0f);
    EXPECT_FLOAT_EQ(cutscene->GetComponent<CoCamera>()->DOFFocusedRange, 0.75f);

    // Past the skipped intro, nothing holds the cutscene camera.
    SimWorld* world = manager->GetWorld(0);
    ASSERT_NE(world, nullptr);
    for (int frame = 0; frame < 900 && world->GetTime() < 8.0; ++frame)
        game.Frame(period);
    ASSERT_GE(world->GetTime(), 8.0);
    EXPECT_FALSE(cameras.CutsceneCameraActive);
    EXPECT_EQ(cameras.GetRenderCamera(), chase);

    const RsRef<CameraPath> flyby{
        RsHandle(RsHandleWord::FromName("Anim/DemoFlyby.CmPth", &Rs_BuiltinType(RsBuiltinType::CameraPath)))};
    ASSERT_TRUE(flyby.IsValid());
    auto* script = cutscene->GetComponent<CoScriptCameraController>();
    ASSERT_NE(script, nullptr);
    mat4 origin;
    origin.SetRow(3, vec3(5.0f, 0.0f, -5.0f), 1.0f);
    script->PlayPath(flyby, origin, 0.0f);
    EXPECT_FLOAT_EQ(script->GetDuration(), 3.0f);
    script->SetIdle(false);
    cameras.CutsceneCameraActive = true;
    const double start = world->GetTime();
    float widestAux = 1.0f;
    for (int frame = 0; frame < 300 && !script->IsIdle(); ++frame)
    {
        game.Frame(period);
        ASSERT_EQ(cameras.GetRenderCamera(), cutscene);
        EXPECT_EQ(DrawnFrom(), cutscene->GetTransform()->GetWorldPosition());
        // The path's aux channel, rising from 1 to 1.2, reaches the render camera.
        const float aux = SceneGraph::Services().GetActiveCamera()->auxScale;
        EXPECT_EQ(aux, cutscene->GetComponent<CoCamera>()->AuxScale);
        widestAux = std::max(widestAux, aux);
    }
    ASSERT_TRUE(script->IsIdle());
    EXPECT_GT(widestAux, 1.15f);
    EXPECT_NEAR(world->GetTime() - start, 3.0, 0.1);
    const vec3 last = cutscene->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(last.x, 45.0f, 0.05f);
    EXPECT_NEAR(last.y, 20.0f, 0.05f);
    EXPECT_NEAR(last.z, -5.0f, 0.05f);
    game.Frame(period); // idle: it holds its last frame
    EXPECT_EQ(cutscene->GetTransform()->GetWorldPosition(), last);
    EXPECT_NEAR(cutscene->GetComponent<CoCamera>()->GetFieldOfView(), 50.0f, 0.05f);

    cameras.CutsceneCameraActive = false;
    game.Frame(period);
    EXPECT_EQ(cameras.GetRenderCamera(), chase);
    EXPECT_EQ(DrawnFrom(), chase->GetTransform()->GetWorldPosition());

    // A level request: every camera of the old level goes, the new level makes its own.
    std::vector<EntityRef> old(5);
    Entity* made[5] = {cutscene, chase, cameras.GetCameraOfType(player, kCAMERA_KillShot),
                       cameras.GetCameraOfType(player, kCAMERA_Scripted), player};
    for (int i = 0; i < 5; ++i)
        EntityRef::FromObject(made[i], old[size_t(i)]);
    QuillApp* app = QuillApp::GetQuill();
    ASSERT_NE(app, nullptr);
    app->loadLevelRequested = 1;
    app->RequestLevel("Worlds/Demo/Demo.LevelData", nullptr);
    Entity* next = nullptr;
    for (int frame = 0; frame < 600 && next == nullptr; ++frame)
    {
        game.Frame(period);
        Entity* candidate = localPlayer();
        next = candidate != nullptr && old[4].Get() == nullptr ? candidate : nullptr;
    }
    ASSERT_NE(next, nullptr) << "no new player after the level request";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(old[size_t(i)].Get(), nullptr) << "camera " << i << " of the old level lives on";
    EXPECT_NE(cameras.GetCutsceneCamera(), nullptr);
    EXPECT_NE(cameras.GetCameraOfType(next, kCAMERA_Chase), nullptr);
    EXPECT_EQ(cameras.GetRenderCamera(), cameras.GetCameraOfType(next, kCAMERA_Chase));
    // The player input table was emptied with the old worlds: it holds the streams the new level's
    // rules set and only the new player.
    PlayerInputTable* table = PlayerInputTable::GetCurrent();
    ASSERT_NE(table, nullptr);
    EXPECT_NE(dynamic_cast<GatewayInputStream*>(table->GetStream(0)), nullptr);
    for (u32 index = 1; index < PlayerInputTable::kWorldCount; ++index)
        EXPECT_NE(dynamic_cast<RealtimeInputStream*>(table->GetStream(index)), nullptr) << index;
    ASSERT_EQ(table->GetPlayerCount(0), 1u);
    EXPECT_EQ(table->GetControlledEntity(0, 0), next);
    const std::string after = game.GetLog();
    EXPECT_EQ(CountOccurrences(after, "cutscene camera made in the \"Player\" domain"), 2u);
    EXPECT_EQ(CountOccurrences(after, "cameras made (chase yes, kill-shot yes, scripted yes)"), 2u);
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
