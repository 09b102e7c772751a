// The game camera's own tick: following a target, hints, the ground-slope pitch and its cache.

#include "core/EntityHandleTable.h"
#include "core/Quat.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Ground everywhere at the asked height with one normal, nothing to collide with; counts queries.
struct SlopedGround final : ICameraCollision
{
    vec3 normal{0.0f, 1.0f, 0.0f};
    bool OverlapSphere(const vec3&, float) override { return false; }
    bool SweepSphere(const vec3&, const vec3&, float, float&) override { return false; }
    bool GroundPoint(const vec3& from, vec3& n, float& height) override
    {
        n = normal;
        height = from.y - 12.0f;
        return true;
    }
};

class GameCameraChaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        (void)CoTransform::StaticType();
        (void)CoCamera::StaticType();
        Entity::ForgetKnownClasses(); // so that the entities cache their transforms
        m_target = new Entity;
        m_target->AddComponent(new CoTransform);
        m_cameraEntity = new Entity;
        m_camera = new CoCamera;
        m_cameraEntity->AddComponent(m_camera);
        m_controller = new CoGameCameraController;
        m_cameraEntity->AddComponent(m_controller);
        m_controller->SetCollision(&m_ground);
    }
    void TearDown() override
    {
        delete m_cameraEntity;
        delete m_target;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    void Follow(const CameraSettings& settings)
    {
        ASSERT_EQ(m_controller->AddSettingsOverride(&settings, kCP_Exploration, m_target, true), kCP_Exploration);
        m_controller->SnapToIdeal();
    }
    vec3 TargetPosition() { return m_target->GetTransform()->GetWorldPosition(); }
    vec3 CameraPosition() { return m_camera->GetWorldPosition(); }
    vec3 CameraForward() { return quat::Rotate(m_camera->GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f)); }

    SlopedGround m_ground;
    Entity* m_target = nullptr;
    Entity* m_cameraEntity = nullptr;
    CoCamera* m_camera = nullptr;
    CoGameCameraController* m_controller = nullptr;
};

TEST_F(GameCameraChaseTest, TheCameraSnapsBehindItsTargetAndFollowsItOnItsOwn)
{
    m_target->GetTransform()->SetWorldPosition(vec3(2.0f, 0.0f, 3.0f));
    Follow(CameraSettings());
    // Behind the target (which faces +Z), 5 away, 10 degrees above, looking at it.
    const vec3 offset = CameraPosition() - TargetPosition();
    EXPECT_NEAR(offset.Length(), 5.0f, 1e-3f);
    EXPECT_NEAR(offset.x, 0.0f, 1e-3f);
    EXPECT_LT(offset.z, 0.0f);
    EXPECT_NEAR(std::asin(offset.y / 5.0f) * 57.29578f, 10.0f, 0.01f);
    EXPECT_NEAR(Dot(CameraForward(), vec3::GetNormalized(-offset)), 1.0f, 1e-4f);

    // The target walks away along +Z at 3 units a second; the camera trails it at its distance,
    // still looking at it, without being placed by anyone else.
    for (int step = 0; step < 90; ++step)
    {
        m_target->GetTransform()->SetWorldPosition(TargetPosition() + vec3(0.0f, 0.0f, 0.1f));
        m_controller->GetStateMachine()->Update(1.0f / 30.0f);
    }
    const vec3 trailing = CameraPosition() - TargetPosition();
    EXPECT_NEAR(trailing.Length(), 5.0f, 0.25f);
    EXPECT_LT(trailing.z, -4.0f);
    EXPECT_NEAR(Dot(CameraForward(), vec3::GetNormalized(-trailing)), 1.0f, 1e-3f);

    // Standing still with every ideal off, no springs and no input, the pose does not change.
    CameraSettings still;
    for (IdealSpherical& ideal : still.NaturalIdealSettings)
        ideal.Enabled = false;
    for (CameraSpring& spring : still.SphericalSprings)
        spring.Enabled = false;
    still.EnableHeavyMetalDisc = false;
    m_controller->AddSettingsOverride(&still, kCP_Death, m_target, false);
    m_controller->ChaseStep(0.1f);
    const CoGameCameraController::Pose before = m_controller->GetPose();
    m_controller->ChaseStep(0.35f);
    EXPECT_NEAR(m_controller->GetPose().radius, before.radius, 1e-4f);
    EXPECT_NEAR(m_controller->GetPose().azimuth, before.azimuth, 1e-3f);
    EXPECT_NEAR(m_controller->GetPose().altitude, before.altitude, 1e-3f);
}

TEST_F(GameCameraChaseTest, ALookTowardHintEndsOnceItsPoseIsReached)
{
    CameraSettings settings;
    settings.EnableHeavyMetalDisc = false;
    Follow(settings);
    // Look toward a point off to the side: the camera swings round behind the target, looking
    // over it at the point, and the hint ends by itself.
    m_controller->SetCameraHint(nullptr, vec3(10.0f, 0.0f, 0.0f), vec3(), false, false, 0.0f, false);
    ASSERT_TRUE(m_controller->IsHintActive());
    int steps = 0;
    while (m_controller->IsHintActive() && steps < 600)
    {
        m_controller->ChaseStep(1.0f / 30.0f);
        ++steps;
    }
    EXPECT_LT(steps, 600);
    // Camera on the far side of the target from the point: azimuth near -90.
    EXPECT_NEAR(m_controller->GetPose().azimuth, -90.0f, m_controller->CameraHintAzimuthTolerance);

    // Settings that refuse hints ignore them.
    CameraSettings refusing = settings;
    refusing.AllowCameraHint = false;
    m_controller->AddSettingsOverride(&refusing, kCP_Scripted, m_target, false);
    m_controller->SetCameraHint(nullptr, vec3(-10.0f, 0.0f, 0.0f), vec3(), false, false, 0.0f, false);
    EXPECT_FALSE(m_controller->IsHintActive());
}

// A hint seen from a point becomes a hint view once the camera snaps to its ideal; its view-from
// point reads back while it is active, and a look-toward hint has none.
TEST_F(GameCameraChaseTest, AHintViewCountsOnceTheCameraSnapsToIt)
{
    CameraSettings settings;
    settings.EnableHeavyMetalDisc = false;
    Follow(settings);
    const vec3 from(0.0f, 3.0f, -6.0f);
    EXPECT_EQ(m_controller->GetHintViewFromPosition(), vec3());
    m_controller->SetCameraHint(nullptr, vec3(10.0f, 0.0f, 0.0f), from, false, true, 0.0f, false);
    ASSERT_TRUE(m_controller->IsHintActive());
    EXPECT_FALSE(m_controller->IsHintViewActive());
    EXPECT_EQ(m_controller->GetHintViewFromPosition(), from);
    m_controller->SnapToIdeal();
    EXPECT_TRUE(m_controller->IsHintViewActive());
    m_controller->ClearCameraHint();
    EXPECT_FALSE(m_controller->IsHintViewActive());
    EXPECT_EQ(m_controller->GetHintViewFromPosition(), vec3());

    m_controller->SetCameraHint(nullptr, vec3(10.0f, 0.0f, 0.0f), from, false, false, 0.0f, false);
    EXPECT_EQ(m_controller->GetHintViewFromPosition(), vec3());
    m_controller->SnapToIdeal();
    EXPECT_FALSE(m_controller->IsHintViewActive());
}

// A hint that took the place of a primary target without an entity: clearing it snaps the target
// to where the hint framed and glides it back to its own point, rather than leaving it there.
TEST_F(GameCameraChaseTest, ClearingAReplacingHintGlidesATargetWithoutEntityBackToItsPoint)
{
    CameraSettings settings;
    settings.EnableHeavyMetalDisc = false;
    ASSERT_EQ(m_controller->AddSettingsOverride(&settings, kCP_Exploration, nullptr, true), kCP_Exploration);
    CameraTarget& primary = m_controller->GetTarget(kTARGET_Primary);
    primary.SetTargetPosition(vec3(2.0f, 0.0f, 3.0f), true);
    m_controller->SnapToIdeal();
    ASSERT_EQ(primary.GetTargetEntity(), nullptr);

    m_controller->SetCameraHint(nullptr, vec3(20.0f, 0.0f, 0.0f), vec3(), true, false, 0.0f, false);
    m_controller->SnapToIdeal();
    const vec3 framed = m_controller->GetCurrentTarget().GetFinalPosition();
    m_controller->ClearCameraHint();
    EXPECT_EQ(primary.GetFinalPosition(), framed); // the glide starts where the hint framed
    EXPECT_EQ(primary.GetPosition(), vec3(2.0f, 0.0f, 3.0f));
}

// A view left by another camera (a from-position hint that replaces the target, no entity): the
// camera holds the view, and the point it frames, which the depth of field focuses on, sits on
// its view axis at the player's depth and follows the player nearer, not at the far look-at point.
TEST_F(GameCameraChaseTest, AHeldHintViewFramesThePlayersDepthOnItsViewAxis)
{
    CameraSettings settings;
    settings.EnableHeavyMetalDisc = false;
    settings.TargetOffsets[kTARGET_Primary] = vec3();
    Follow(settings);
    const vec3 from(0.0f, 0.0f, -6.0f);
    m_controller->SetCameraHint(nullptr, vec3(0.0f, 0.0f, 20.0f), from, true, true, 0.0f, true);
    m_controller->SnapToIdeal();
    ASSERT_TRUE(m_controller->IsHintViewActive());
    EXPECT_NEAR(vec3::Distance(CameraPosition(), from), 0.0f, 1e-4f);
    m_controller->Tick(0.0f);
    EXPECT_NEAR(m_camera->DOFFocusPlane, 6.0f, 1e-3f);

    for (int step = 0; step < 10; ++step)
    {
        m_target->GetTransform()->SetWorldPosition(TargetPosition() + vec3(0.5f, 0.0f, -0.2f));
        m_controller->GetStateMachine()->Update(1.0f / 30.0f);
    }
    m_controller->Tick(1.0f / 30.0f);
    // The player stands 4 in front of the camera, 5 to its side: the view stays, the focus is at 4.
    EXPECT_NEAR(vec3::Distance(CameraPosition(), from), 0.0f, 1e-4f);
    EXPECT_NEAR(Dot(CameraForward(), vec3(0.0f, 0.0f, 1.0f)), 1.0f, 1e-4f);
    EXPECT_NEAR(m_camera->DOFFocusPlane, 4.0f, 1e-3f);
}

TEST_F(GameCameraChaseTest, TheGroundSlopePitchesTheCameraAndIsCachedByCell)
{
    struct Case
    {
        const char* what;
        vec3 normal;
        float azimuth;
        float pitch;
    };
    const float s = std::sqrt(0.5f);
    for (const Case& c : {Case{"flat", vec3(0.0f, 1.0f, 0.0f), 90.0f, 0.0f},
                          Case{"downhill along the azimuth", vec3(-s, s, 0.0f), 90.0f, 45.0f * 0.66f},
                          Case{"uphill along the azimuth", vec3(s, s, 0.0f), 90.0f, -45.0f * 0.66f},
                          Case{"across the azimuth", vec3(-s, s, 0.0f), 0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.what);
        m_ground.normal = c.normal;
        CoGameCameraController controller;
        controller.SetCollision(&m_ground);
        CoGameCameraController::Pose pose;
        pose.azimuth = c.azimuth;
        controller.SetPose(pose);
        for (int step = 0; step < 60; ++step)
            controller.UpdateTerrainPitch(0.1f);
        EXPECT_NEAR(controller.GetTerrainPitch(), c.pitch, 0.01f);
    }

    // Steady motion reuses the cells it has already asked about.
    CoGameCameraController controller;
    controller.SetCollision(&m_ground);
    for (int step = 0; step < 300; ++step)
        controller.SampleGroundSlope(vec3(0.05f * float(step), 0.0f, 0.02f * float(step)));
    EXPECT_GT(controller.GetSlopeLookups(), 0u);
    EXPECT_LE(controller.GetSlopeQueries() * 10, controller.GetSlopeLookups());
}

TEST_F(GameCameraChaseTest, RadiusFollowsAltitudeAndObstacles)
{
    // Looking up to the maximum altitude pulls the radius in to 2.
    CameraSettings settings;
    settings.EnableHeavyMetalDisc = false;
    settings.MaxAltitude = 40.0f;
    settings.SphericalSprings[kCAMAXIS_Radius].Enabled = false;
    Follow(settings);
    CoGameCameraController::Pose pose = m_controller->GetPose();
    pose.altitude = 40.0f;
    m_controller->SetPose(pose);
    for (int step = 0; step < 20; ++step)
        m_controller->UpdateRadius(0.1f);
    EXPECT_NEAR(m_controller->GetPose().radius, 2.0f, 0.01f);

    // Pushed in to radius 1 with obstacle avoidance, the altitude limit tilts to -60; at the
    // avoidance reach it is the natural ideal again.
    CameraSettings avoiding = settings;
    avoiding.UseAltitudeObstacleAvoidance = true;
    m_controller->AddSettingsOverride(&avoiding, kCP_Deployed, m_target, false);
    const float natural = avoiding.NaturalIdealSettings[kCAMAXIS_Altitude].Ideal;
    for (float radius : {1.0f, 4.0f})
    {
        pose.radius = radius;
        pose.altitude = 0.0f;
        m_controller->SetPose(pose);
        m_controller->AltitudeObstacleAvoidance();
        if (radius == 1.0f)
        {
            EXPECT_TRUE(m_controller->IsAvoidingObstacle());
            EXPECT_FLOAT_EQ(m_controller->GetAvoidanceLimit(), -60.0f);
        }
        else
            EXPECT_FALSE(m_controller->IsAvoidingObstacle()) << natural;
    }
}
} // namespace
