/*
 * Checks the lens arithmetic and matrix caching on bare camera components, then the camera manager
 * and camera shakes on real entities. The lens tests need no handle table; the manager tests
 * create one each and collect their entities in a list that the teardown deletes. The manager is a
 * singleton and the rumble hook is static, so both are reset after each manager test. Expected
 * values are worked out by hand, and several checks depend on the state left by the ones before.
 */
#include "core/EntityHandleTable.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/control/CoController.h"
#include "sim/Entity.h"
#include "tests/input/CameraNoticeRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TEST(CameraLensTest, LensNumbers)
{
    CoCamera camera;
    // The positive distances come down to a power of two: 0.3 gives 0.25 and 3 gives 2. The row
    // order matters, because the last two rows expect the 2 left by the row for 3.
    const struct
    {
        float distance;
        float near;
    } kNear[] = {{0.3f, 0.25f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {3.0f, 2.0f}, {0.0f, 2.0f}, {-1.0f, 2.0f}};
    for (const auto& c : kNear)
    {
        SCOPED_TRACE(c.distance);
        camera.SetNearPlane(c.distance); // a plane at or behind the eye is ignored
        EXPECT_EQ(camera.GetNearPlane(), c.near);
    }

    camera.SetViewportSize(640, 480);
    EXPECT_EQ(camera.GetEffectiveFieldOfView(), 45.0f); // the vertical field is kept by default
    camera.SetKeepVerticalFieldOfView(false);
    // The horizontal field of a 16:9 view is kept instead: tan(22.5°) * (16/9) / (4/3) is about
    // 0.552, the tangent of 28.9°, which doubles to 57.8.
    EXPECT_NEAR(camera.GetEffectiveFieldOfView(), 57.8f, 0.05f);
    camera.SetViewportSize(1600, 1000);
    EXPECT_GT(camera.GetEffectiveFieldOfView(), 45.0f);
    camera.SetViewportSize(2520, 1080);
    // 2520 x 1080 is wider than 16:9, so the vertical field stays at 45; only narrower views, such
    // as 1600 x 1000, enlarge it.
    EXPECT_EQ(camera.GetEffectiveFieldOfView(), 45.0f);
    camera.SetViewportSize(0, 1080); // keeps the last aspect
    EXPECT_EQ(camera.GetViewportWidth(), 2520u);

    EXPECT_EQ(CoCamera::BlendFieldOfView(45.0f, 45.0f, 0.3f), 45.0f);
    EXPECT_FLOAT_EQ(CoCamera::BlendFieldOfView(0.0f, 60.0f, 0.5f), 30.0f);
    // The blend averages the cotangents of the half angles: 3.732 for 15° and 1 for 45° give
    // 2.366, a half angle of 22.9°. A plain average would be 60. A field of 0 has no finite
    // cotangent, and the check above expects a linear blend there.
    EXPECT_NEAR(CoCamera::BlendFieldOfView(30.0f, 90.0f, 0.5f), 45.8f, 0.05f);

    CoCamera dof;
    // The focus plane is kept half a unit inside both planes: 0.2 becomes 2.5 + 0.5 and 1000
    // becomes 800 - 0.5. In the last row the planes are too close for both margins, and the far
    // limit of 10.5 - 0.5 wins.
    const struct
    {
        float nearPlane, farPlane, value, expected;
    } kFocus[] = {{2.5f, 800.0f, 0.2f, 3.0f}, {2.5f, 800.0f, 1000.0f, 799.5f}, {10.0f, 10.5f, 5.0f, 10.0f}};
    for (const auto& c : kFocus)
    {
        dof.DOFNearPlane = c.nearPlane;
        dof.DOFFarPlane = c.farPlane;
        dof.SetDOFFocusPlane(c.value);
        EXPECT_EQ(dof.DOFFocusPlane, c.expected) << c.value;
    }
    dof.SetDOFBlurScale(12.0f);
    EXPECT_EQ(dof.DOFBlurScale, 8.0f);
    dof.SetDOFBlurScale(-1.0f);
    EXPECT_EQ(dof.DOFBlurScale, 0.0f);
}

TEST(CameraLensTest, MatricesAreRebuiltOnlyWhenTheChainOrTheLensChanged)
{
    CoTransform parent;
    CoCamera camera;
    camera.SetParent(&parent, nullptr);
    camera.UpdateMatrices();
    const u32 built = camera.GetRebuildCount();
    camera.UpdateMatrices();
    EXPECT_EQ(camera.GetRebuildCount(), built);
    // Only the parent moves, so the rebuild shows that the camera notices changes further up its
    // chain.
    parent.SetWorldPosition(vec3(1.0f, 2.0f, 3.0f));
    camera.UpdateMatrices();
    EXPECT_EQ(camera.GetRebuildCount(), built + 1);
    camera.SetFieldOfView(60.0f);
    camera.UpdateMatrices();
    EXPECT_EQ(camera.GetRebuildCount(), built + 2);
    // Detached while both locals are still alive, so neither is destroyed with the link in place.
    camera.SetParent(nullptr, nullptr);
}

using NoticeController = CameraNoticeRecorder;

// A camera controller whose shakes are switched on.
class ShakingController final : public CoCameraController
{
public:
    bool IsCameraShakeEnabled() const override { return enabled; }
    bool enabled = true;
};

class CameraManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { EntityHandleTable::Create(); }
    // The manager refers to the cameras, so it is shut down before they are deleted; the handle
    // table goes after the pending destroys are flushed.
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        RumbleData::SetPlayFunction(nullptr);
    }
    Entity* MakeCamera()
    {
        Entity* entity = new Entity;
        entity->AddComponent(new CoCamera);
        entity->AddComponent(new ShakingController);
        m_entities.push_back(entity);
        return entity;
    }
    std::vector<Entity*> m_entities;
};

TEST_F(CameraManagerTest, TheCustomSlotChangesTheTopCameraAndNotifiesTheController)
{
    Entity* player = new Entity;
    m_entities.push_back(player);
    NoticeController* controller = new NoticeController;
    player->AddComponent(controller);
    Entity* chase = MakeCamera();
    Entity* battle = MakeCamera();
    CameraManager& manager = CameraManager::Get();
    PlayerCameraSet* set = manager.AddPlayer(player, chase, MakeCamera(), MakeCamera());
    EXPECT_EQ(manager.GetCameraEntity(player), chase);
    // Adding the player may send notices of its own, so the expected list starts from here.
    controller->notices.clear();

    EXPECT_EQ(manager.EnableCustomCamera(player), nullptr); // nothing in the slot yet
    EXPECT_EQ(manager.GetCameraEntity(player), chase);
    manager.SetCustomCamera(*set, battle);
    EXPECT_EQ(manager.GetCameraEntity(player), battle);
    manager.DisableCustomCamera(player);
    EXPECT_EQ(manager.GetCameraEntity(player), chase);
    EXPECT_EQ(manager.EnableCustomCamera(player), battle);
    EXPECT_EQ(manager.ClearCustomCamera(*set), battle);
    EXPECT_EQ(manager.GetCameraEntity(player), chase);
    using N = NoticeController::Notice;
    // Filling the slot sends only the added notice, though the top camera changes, and clearing it
    // sends only the removed one. Disable and enable each send an active-changed notice with the
    // camera now on top; enabling the empty slot sent nothing.
    const std::vector<N> expected = {{1, battle, 3}, {3, chase, 0}, {3, battle, 3}, {2, battle, 3}};
    EXPECT_EQ(controller->notices, expected);

    EXPECT_EQ(manager.GetCameraOfType(player, kCAMERA_Chase), chase);
    EXPECT_EQ(manager.GetCameraOfType(player, 4), nullptr);
    EXPECT_EQ(manager.GetCameraOfType(player, -1), nullptr);
    EXPECT_EQ(manager.GetPlayerOfCamera(chase), player);
    manager.SetScreenSize(800, 600);
    manager.SetScreenSize(0, 600); // a minimised window changes nothing
    EXPECT_EQ(chase->GetComponent<CoCamera>()->GetViewportWidth(), 800u);
    EXPECT_EQ(chase->GetComponent<CoCamera>()->GetViewportHeight(), 600u);
    EXPECT_EQ(battle->GetComponent<CoCamera>()->GetViewportHeight(), 720u); // no longer in a set

    Entity* cutscene = MakeCamera();
    manager.SetCutsceneCamera(cutscene);
    manager.CutsceneCameraActive = true;
    EXPECT_EQ(manager.GetCameraEntity(player), cutscene);
    Array<Entity*> active;
    // While the cutscene is active its camera replaces those of the player, so it is the only one
    // collected.
    manager.CollectActiveCameras(active);
    ASSERT_EQ(active.Count(), 1u);
    EXPECT_EQ(active[0], cutscene);
}

struct RumbleCall
{
    Entity* player;
    float low, high, duration, priority;
};
// The play function is a lambda without captures, so it records into this file-level list, which
// the test clears first.
std::vector<RumbleCall> s_rumbles;

TEST_F(CameraManagerTest, OnlyTheStrongestShakeDrivesTheOffsetAndItsRumblePlaysOnce)
{
    Entity* player = new Entity;
    m_entities.push_back(player);
    Entity* chase = MakeCamera();
    CameraManager::Get().AddPlayer(player, chase, nullptr, nullptr);
    s_rumbles.clear();
    RumbleData::SetPlayFunction([](Entity* p, float low, float high, float duration, float priority)
                                {
                                    s_rumbles.push_back({p, low, high, duration, priority});
                                    return true;
                                });
    ShakingController* controller = chase->GetComponent<ShakingController>();
    ASSERT_NE(controller, nullptr);

    CameraShakeData weak;
    weak.Strength = 1.0f;
    weak.Duration = 2.0f;
    weak.FadeOutTime = 0.0f;
    CameraShakeData strong = weak;
    strong.Strength = 2.0f;
    strong.Duration = 0.5f;
    strong.RangeMin = 10.0f;
    strong.RangeMax = 30.0f;
    strong.ControllerRumble.Duration = 0.4f;
    strong.ControllerRumble.LowFrequencyStrength = 0.8f;
    strong.ControllerRumble.HighFrequencyStrength = 0.6f;

    controller->StartCameraShake(weak);
    const u32 noise = controller->GetNoiseStart();
    // At 20 units the falloff halves the strength and the rumble.
    controller->StartCameraShakeAt(strong, vec3(0.0f, 0.0f, 20.0f));
    EXPECT_EQ(controller->GetNoiseStart(), noise); // a shake joining a running one keeps the pattern
    EXPECT_EQ(controller->GetStrongestShake(), 0); // equal strengths: the earlier wins
    // (30 - 20) / (30 - 10) is 0.5, so the strength of 2 falls to 1 and the rumble of 0.8 and 0.6
    // to 0.4 and 0.3. The duration is not scaled. The weak shake sets no rumble, hence a single
    // call.
    ASSERT_EQ(s_rumbles.size(), 1u);
    EXPECT_EQ(s_rumbles[0].player, player);
    EXPECT_FLOAT_EQ(s_rumbles[0].low, 0.4f);
    EXPECT_FLOAT_EQ(s_rumbles[0].high, 0.3f);
    EXPECT_FLOAT_EQ(s_rumbles[0].duration, 0.4f);

    controller->StartCameraShakeAt(strong, vec3(0.0f, 0.0f, 5.0f)); // inside the full-strength range
    EXPECT_EQ(controller->GetStrongestShake(), 2);
    // The falloff reaches 0 here, so the shake is not added and the count stays at 3.
    controller->StartCameraShakeAt(strong, vec3(0.0f, 0.0f, 30.0f)); // at the range end: nothing
    EXPECT_EQ(controller->GetShakeCount(), 3u);

    for (int step = 0; step < 3; ++step)
        controller->UpdateCameraShakes(0.1f);
    EXPECT_EQ(controller->GetStrongestShake(), 2);
    vec3 position;
    quat rotation;
    controller->GetShakeOffset(position, rotation);
    EXPECT_NE(position, vec3());
    // Six steps make 0.6 seconds, past the strong shakes' 0.5 but within the weak one's 2, so the
    // index of the strongest returns to 0.
    for (int step = 0; step < 3; ++step)
        controller->UpdateCameraShakes(0.1f);
    EXPECT_EQ(controller->GetShakeCount(), 1u); // the strong ones ended; the weak one drives now
    EXPECT_EQ(controller->GetStrongestShake(), 0);
    EXPECT_NEAR(controller->GetShakeTime(), 0.6f, 1e-5f);
    EXPECT_EQ(s_rumbles.size(), 2u); // played once per started shake, never renewed

    controller->enabled = false;
    controller->StartCameraShake(weak);
    // Disabling shakes refuses the new one but leaves the running one in place.
    EXPECT_EQ(controller->GetShakeCount(), 1u);
}
} // namespace
