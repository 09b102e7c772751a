/*
 * Tests the game camera controller piece by piece: collision, the height limit, the settings
 * slots, the field-of-view blend and the static maths, and then how camera settings are read from
 * text. Most fixture tests put a CameraSettings record into a slot with AddSettingsOverride, call
 * one step of the controller directly, and read the result from the camera or an out parameter.
 * The collision test lends the controller a small Bullet world with a single wall. The reference
 * height lookup belongs to the class and not to one controller, so the test that sets it has to
 * clear it again.
 */
#include "core/EntityHandleTable.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/Entity.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A collision world with one wall: the slab 4 <= z <= 5 across x and y.
struct WallWorld
{
    // The order of these members matters. The world is built from pointers to the dispatcher,
    // broadphase and configuration, so they stand before it: they are built earlier and destroyed
    // later.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    // Bullet takes half extents, so 0.5 makes a slab 1 thick; centred at z = 4.5 it reaches from 4
    // to 5.
    btBoxShape box{btVector3(50.0f, 50.0f, 0.5f)};
    btCollisionObject wall;

    WallWorld()
    {
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(btVector3(0.0f, 0.0f, 4.5f));
        wall.setCollisionShape(&box);
        wall.setWorldTransform(transform);
        world.addCollisionObject(&wall);
        world.updateAabbs();
    }
    // The wall is declared last and so destroyed first. It has to leave the world here, or the
    // world would be left pointing at an object that no longer exists.
    ~WallWorld() { world.removeCollisionObject(&wall); }
};

class GameCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        m_entity = new Entity;
        m_camera = new CoCamera;
        m_entity->AddComponent(m_camera);
        m_controller = new CoGameCameraController;
        m_entity->AddComponent(m_controller);
    }
    void TearDown() override
    {
        // Only the entity is deleted by hand. The flush that follows deals with component
        // destruction still pending, and has to run while the handle table exists.
        delete m_entity;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    Entity* m_entity = nullptr;
    CoCamera* m_camera = nullptr;
    CoGameCameraController* m_controller = nullptr;
};

TEST_F(GameCameraTest, TheProbeStopsAtAWallAndNeverComesCloserThanTheLimit)
{
    WallWorld walls;
    BulletCameraCollision collision(&walls.world);
    m_controller->SetCollision(&collision);
    CameraSettings obscuring;
    obscuring.CollideWithObscuringObjects = true;
    m_controller->AddSettingsOverride(&obscuring, kCP_Exploration, nullptr, false);
    const float n = m_camera->GetNearPlane();

    // Target at the origin, desired position behind the wall: the probe (one near plane in front
    // of the camera) stops where the sphere first touches the wall's face at z = 4, and the camera
    // sits one near plane behind it.
    vec3 placed;
    EXPECT_TRUE(m_controller->Collide(vec3(0, 0, 0), vec3(0, 0, 10), placed));
    EXPECT_NEAR(placed.z - n, 4.0f - CoGameCameraController::kProbeRadius, 0.01f);
    EXPECT_NEAR(placed.x, 0.0f, 1e-5f);

    // A wall just beyond the target: the probe keeps 0.3 from the target.
    EXPECT_TRUE(m_controller->Collide(vec3(0, 0, 3.7f), vec3(0, 0, 10), placed));
    // Here the minimum distance wins over the wall. The probe ends at 3.7 + 0.3 = 4.0, on the
    // wall's face, and the camera sits one near plane further out.
    EXPECT_NEAR(placed.z, 3.7f + CoGameCameraController::kMinProbeDistance + n, 0.001f);

    // Nothing in the way: the desired position stands.
    EXPECT_FALSE(m_controller->Collide(vec3(0, 0, 0), vec3(0, 0, -10), placed));
    // The out parameter is filled in even when the answer is false, so a caller can use it in both
    // cases.
    EXPECT_EQ(placed, vec3(0, 0, -10));

    // Only what the camera itself would touch counts without obscuring objects.
    const CameraSettings defaults;
    m_controller->AddSettingsOverride(&defaults, kCP_Death, nullptr, false);
    // The same line as in the first check, straight through the wall, but the camera at z = 10
    // touches nothing and so may stay. At 4.6 it would be inside the slab and is brought back to
    // the near face.
    EXPECT_FALSE(m_controller->Collide(vec3(0, 0, 0), vec3(0, 0, 10), placed));
    EXPECT_TRUE(m_controller->Collide(vec3(0, 0, 0), vec3(0, 0, 4.6f), placed));
    EXPECT_NEAR(placed.z - n, 4.0f - CoGameCameraController::kProbeRadius, 0.01f);

    // The position is only 0.1 from the target at the origin, and comes back moved out to 0.25.
    const vec3 kept = CoGameCameraController::KeepAwayFromTarget(vec3(0, 0, 0.1f), vec3(), vec3(0, 0, 10));
    EXPECT_FLOAT_EQ(kept.z, 0.25f);
}

// The chase camera keeps 0.75 above the reference height the scene reports, and only while it
// reports one.
TEST_F(GameCameraTest, TheChaseCameraStaysAboveTheReferenceHeight)
{
    const CameraSettings defaults;
    m_controller->AddSettingsOverride(&defaults, kCP_Exploration, nullptr, true);
    m_controller->ChaseStep(0.1f);
    // With no lookup set the camera sits below 2. This is the base value that makes the 2.75 below
    // (2 + 0.75) the work of the lookup.
    EXPECT_LT(m_camera->GetWorldPosition().y, 2.0f);

    CoGameCameraController::SetReferenceHeightLookup([](SimWorld*, float& height) {
        height = 2.0f;
        return true;
    });
    m_controller->ChaseStep(0.1f);
    EXPECT_FLOAT_EQ(m_camera->GetWorldPosition().y, 2.75f);

    CoGameCameraController::SetReferenceHeightLookup([](SimWorld*, float&) { return false; });
    // Snapping starts the camera from its ideal pose again, so the check does not depend on how
    // fast it would sink from 2.75. A lookup that answers false must count as no height at all.
    m_controller->SnapToIdeal();
    m_controller->ChaseStep(0.1f);
    EXPECT_LT(m_camera->GetWorldPosition().y, 2.0f);
    // The lookup would outlast this test and raise the cameras of later ones, so it is cleared.
    CoGameCameraController::SetReferenceHeightLookup(nullptr);
}

TEST_F(GameCameraTest, SettingsSlotsPickTheHighestWaitAndRefuseBadHandles)
{
    // With no slot filled the current slot is -1, but GetCurrentSettings still returns a usable
    // record.
    EXPECT_EQ(m_controller->GetCurrentSlot(), -1);
    EXPECT_TRUE(m_controller->GetCurrentSettings().AllowCameraShake); // the defaults stand in
    CameraSettings explore, deployed, melee;
    explore.FieldOfView = 50.0f;
    deployed.AllowCameraShake = false;
    melee.FieldOfView = 70.0f;
    // The returned handle is the slot number itself, which is why the tests can compare it with
    // the kCP_ value.
    EXPECT_EQ(m_controller->AddSettingsOverride(&explore, kCP_Exploration, nullptr, false), kCP_Exploration);
    EXPECT_EQ(m_controller->AddSettingsOverride(&deployed, kCP_Deployed, nullptr, false), kCP_Deployed);
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Deployed);
    EXPECT_FALSE(m_controller->IsCameraShakeEnabled());

    // A lower slot waits without any visible change, and takes over when the higher one goes.
    s32 handle = m_controller->AddSettingsOverride(&melee, kCP_Melee, nullptr, false);
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Deployed);
    // 45 is the default that the Deployed record still holds; the 70 of the waiting Melee record
    // must not show yet.
    EXPECT_EQ(m_controller->GetFieldOfView(), 45.0f);
    // Removal takes the handle by reference and sets it to -1, so it needs a variable, and a used
    // handle cannot remove the slot's next occupant.
    s32 deployedHandle = kCP_Deployed;
    m_controller->RemoveSettingsOverride(deployedHandle);
    EXPECT_EQ(deployedHandle, -1);
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Melee);
    EXPECT_EQ(m_controller->GetFieldOfView(), 70.0f);
    m_controller->RemoveSettingsOverride(handle);
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Exploration);

    // No settings, or a slot outside the 19: refused, nothing changes.
    EXPECT_EQ(m_controller->AddSettingsOverride(nullptr, kCP_Death, nullptr, false), -1);
    // Valid slots run from 0 to 18, so these are one below the range, one above it and one far
    // outside. Removing with a bad handle still resets it to -1 but leaves the current slot alone.
    for (s32 bad : {-1, 19, 100})
    {
        EXPECT_EQ(m_controller->AddSettingsOverride(&deployed, bad, nullptr, false), -1);
        s32 badHandle = bad;
        m_controller->RemoveSettingsOverride(badHandle);
        EXPECT_EQ(badHandle, -1);
    }
    EXPECT_EQ(m_controller->GetCurrentSlot(), kCP_Exploration);

    // A pinned slot hands every requester the pinned record.
    CameraSettings pinned;
    pinned.FieldOfView = 30.0f;
    m_controller->PinSettingsOverride(kCP_Scripted, pinned);
    // The request is accepted and gets its slot as usual, but its own field of view of 70 is
    // passed over for the pinned 30.
    EXPECT_EQ(m_controller->AddSettingsOverride(&melee, kCP_Scripted, nullptr, true), kCP_Scripted);
    EXPECT_EQ(m_controller->GetCurrentSettings().FieldOfView, 30.0f);
}

TEST_F(GameCameraTest, FieldOfViewBlendsAndEndsExactly)
{
    m_camera->SetFieldOfView(45.0f);
    m_controller->SetFieldOfView(60.0f);
    // The controller reports the value it is heading for at once, while the camera itself still
    // starts from 45.
    EXPECT_FLOAT_EQ(m_controller->GetFieldOfView(), 60.0f);
    int ticks = 0;
    float previous = 45.0f;
    // The limit of 300 ticks, ten seconds of camera time, turns a blend that never finishes into a
    // failed check and not an endless loop.
    while (m_controller->IsBlendingFieldOfView() && ticks < 300)
    {
        m_controller->Tick(1.0f / 30.0f);
        EXPECT_GE(m_camera->GetFieldOfView(), previous - 1e-4f);
        previous = m_camera->GetFieldOfView();
        ++ticks;
    }
    EXPECT_LT(ticks, 300);
    // An exact comparison: the blend has to land on 60 and not merely come close to it.
    EXPECT_EQ(m_camera->GetFieldOfView(), 60.0f);
}

TEST(GameCameraMathTest, SubStepsStickMappingAndAzimuth)
{
    float steps[16];
    // A frame of 0.35 s is cut into steps of at most 0.1 s: three full ones and a rest of 0.05.
    // Uncapped, the 5 s frame below would need 50 steps, more than the array holds.
    const u32 count = CoGameCameraController::SplitFrame(0.35f, steps, 16);
    ASSERT_EQ(count, 4u);
    EXPECT_FLOAT_EQ(steps[0], 0.1f);
    EXPECT_FLOAT_EQ(steps[2], 0.1f);
    EXPECT_NEAR(steps[3], 0.05f, 1e-6f);
    EXPECT_EQ(CoGameCameraController::SplitFrame(5.0f, steps, 16), 10u); // capped at one second

    // Near the rim the stick is scaled until its larger component is 1, which keeps the direction:
    // (0.95, 0.2) is divided by 0.95 and gives (1, 0.21). A small deflection such as (0.3, 0.1)
    // passes through unchanged.
    const struct
    {
        vec2 in, out;
    } kSticks[] = {{{0.7f, 0.7f}, {1.0f, 1.0f}},
                   {{0.95f, 0.2f}, {1.0f, 0.2f / 0.95f}},
                   {{-0.2f, -0.95f}, {-0.2f / 0.95f, -1.0f}},
                   {{0.3f, 0.1f}, {0.3f, 0.1f}}};
    for (const auto& c : kSticks)
    {
        const vec2 mapped = CoGameCameraController::MapStickToSquare(c.in);
        EXPECT_NEAR(mapped.x, c.out.x, 1e-6f) << c.in.x << "," << c.in.y;
        EXPECT_NEAR(mapped.y, c.out.y, 1e-6f) << c.in.x << "," << c.in.y;
    }

    EntityHandleTable::Create();
    {
        // The inner block makes sure that the controller is destroyed before the handle table
        // goes.
        CoGameCameraController controller;
        CoGameCameraController::Pose pose;
        pose.azimuth = -170.0f;
        controller.SetPose(pose);
        controller.StepAzimuthToIdeal(170.0f, 1.0f);
        EXPECT_FLOAT_EQ(controller.GetPose().azimuth, 170.0f); // through 180: 20 degrees
        pose.azimuth = -170.0f;
        controller.SetPose(pose);
        // Half of the 20 degrees takes -170 to -180, which is expected back as +180, the same
        // direction written at the positive end of the range.
        controller.StepAzimuthToIdeal(170.0f, 0.5f);
        EXPECT_FLOAT_EQ(controller.GetPose().azimuth, 180.0f);
    }
    EntityHandleTable::Destroy();

    const vec3 offset = CoGameCameraController::SphericalToCartesian(5.0f, 90.0f, -30.0f);
    const CoGameCameraController::Pose back = CoGameCameraController::CartesianToSpherical(offset);
    EXPECT_NEAR(back.radius, 5.0f, 1e-4f);
    EXPECT_NEAR(back.azimuth, 90.0f, 1e-3f);
    EXPECT_NEAR(back.altitude, -30.0f, 1e-3f);
    EXPECT_GT(offset.y, 0.0f); // a negative altitude is above the target
}

TEST(CameraSettingsTest, AFileNamingOneFieldDiffersFromTheDefaultsOnlyThere)
{
    // The enumerations are registered before any text is read, since the text names array entries
    // by enumerator, as in kTARGET_Secondary.
    RegisterCameraEnums();
    // Turns a record into text, so that comparing two strings compares all the fields named in the
    // attributes at once.
    auto text = [](const CameraSettings& settings) {
        TextOutputDataStream out;
        Attribute::WriteTyped(out, CameraSettings::ClassName(), &settings, CameraSettings::GetAttributes());
        return std::string(out.Finish().CStr());
    };
    CameraSettings read;
    TextInputDataStream in("CameraSettings{FieldOfView=60;}", 0);
    Attribute::ReadTyped(in, &read, CameraSettings::GetAttributes());
    EXPECT_FALSE(in.HasErrors());
    EXPECT_EQ(read.FieldOfView, 60.0f);
    // With the one changed field put back to its default of 45, the two texts must match; any
    // other field altered by the reader would show up as a difference.
    read.FieldOfView = 45.0f;
    EXPECT_EQ(text(read), text(CameraSettings()));

    CameraSettings keyed;
    // The array is given one entry by key, so only that element changes. The primary offset and
    // the ideal settings checked below must keep their defaults.
    TextInputDataStream offsets("CameraSettings{TargetOffsets={kTARGET_Secondary=<1,2,3>;};}", 0);
    Attribute::ReadTyped(offsets, &keyed, CameraSettings::GetAttributes());
    EXPECT_EQ(keyed.TargetOffsets[kTARGET_Secondary], vec3(1, 2, 3));
    EXPECT_EQ(keyed.TargetOffsets[kTARGET_Primary], vec3());
    EXPECT_TRUE(keyed.ImmediateIdealSettings[kCAMAXIS_Altitude].Reached);
    EXPECT_EQ(keyed.ImmediateIdealSettings[kCAMAXIS_Radius].Speed, 0.25f);
}

TEST(CameraSettingsTest, TheResourceTypeMakesDefaultsAndReadsTheirText)
{
    RegisterCameraEnums();
    CameraSettings::RegisterResourceType();
    CameraSettings::RegisterResourceType(); // again: nothing changes
    RsTypeDescriptor* descriptor = Rs_DescriptorRegistry::FindByName("CameraSettings");
    ASSERT_NE(descriptor, nullptr);
    ASSERT_NE(descriptor->manager, nullptr);
    void* object = descriptor->manager->Create(descriptor);
    ASSERT_NE(object, nullptr);
    TextInputDataStream in("CameraSettings{FieldOfView=60;AlwaysSnap=true;}", 0);
    // The reader gets the address of the pointer and could put another object in its place, so the
    // record is taken from object only after this call.
    EXPECT_TRUE(descriptor->reader(&object, in));
    const CameraSettings& read = *static_cast<CameraSettings*>(object);
    EXPECT_EQ(read.FieldOfView, 60.0f);
    EXPECT_TRUE(read.AlwaysSnap);
    EXPECT_EQ(read.MaxAltitude, CameraSettings().MaxAltitude);
    // The object goes back to the manager that made it; through a void pointer, delete would not
    // be valid.
    descriptor->manager->Destroy(descriptor, object);
}

TEST_F(GameCameraTest, NamedSettingsAreReadFromTheControllersText)
{
    RegisterCameraEnums();
    // Two named records inside the controller's own text, followed by a plain field. InputHoldTime
    // arriving as 3 shows that the reader finds its place again after the nested braces.
    TextInputDataStream in("CoGameCameraController{NamedCameraSettings={Close=CameraSettings{FieldOfView=30;};"
                           "Wide=CameraSettings{FieldOfView=70;};};InputHoldTime=3;}",
                           0);
    Attribute::ReadTyped(in, m_controller, CoGameCameraController::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    EXPECT_EQ(m_controller->InputHoldTime, 3.0f);
    // The check for null has to stop the test, since the next line dereferences the result. A name
    // that was not in the text gives null, as the last line shows.
    ASSERT_NE(m_controller->FindNamedSettings(Name::Intern("Close")), nullptr);
    EXPECT_EQ(m_controller->FindNamedSettings(Name::Intern("Close"))->FieldOfView, 30.0f);
    EXPECT_EQ(m_controller->FindNamedSettings(Name::Intern("Wide"))->FieldOfView, 70.0f);
    EXPECT_EQ(m_controller->FindNamedSettings(Name::Intern("Missing")), nullptr);
}
} // namespace
