/*
 * Exercises the camera maths and the components around it on objects that each test builds for
 * itself, without a world. Some tests read a lone CoCamera: projected sizes, stick directions and
 * the matrices it hands out by pointer. FramingTest puts a camera and its controller on one
 * entity, and the controller then moves that camera. Matrices are rebuilt lazily, so after a move
 * UpdateMatrices or GetViewInfo has to run before new values can be expected. The remaining tests
 * cover how shake data orders its range and how a volume's kind passes through text.
 */
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoCameraVolume.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/Entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
struct ProjectedCase
{
    const char* what;
    Box3 box;
    bool throughCamera; // the camera's screen view-projection, else the identity
    float expected;
};

TEST(CameraViewTest, ProjectedSizeCountsTheScreenDiagonalAndNeverDividesByABadW)
{
    CoCamera camera; // at the origin looking down -Z
    camera.UpdateMatrices();
    // Under the identity the screen is the square from -1 to 1, so the half box measures 1.414 /
    // 2.828 = 0.5. Boxes around or behind the eye have corners whose w is not positive, where a
    // division would give nonsense; they count as filling the screen.
    const ProjectedCase kCases[] = {
        {"the whole screen diagonal", Box3(vec3(-1.0f, -1.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f)), false, 1.0f},
        {"half of it", Box3(vec3(-0.5f, -0.5f, 0.0f), vec3(0.5f, 0.5f, 1.0f)), false, 0.5f},
        {"far past the edges", Box3(vec3(-500.0f, -500.0f, -20.0f), vec3(500.0f, 500.0f, -10.0f)), true, 1.0f},
        {"around the eye", Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)), true, 1.0f},
        {"behind the eye", Box3(vec3(-1.0f, -1.0f, 5.0f), vec3(1.0f, 1.0f, 6.0f)), true, 1.0f},
        {"a point", Box3(vec3(0.0f, 0.0f, -10.0f), vec3(0.0f, 0.0f, -10.0f)), true, 0.0f},
    };
    for (const ProjectedCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const float size =
            CoCamera::GetProjectedSize(c.box, c.throughCamera ? camera.GetScreenViewProjection() : mat4::Identity());
        EXPECT_NEAR(size, c.expected, 1e-5f);
        // The tolerance above would let 1.000001 pass; this bound does not.
        EXPECT_LE(size, 1.0f);
    }
}

TEST(CameraViewTest, StickDirectionsFollowTheLevelledView)
{
    CoCamera camera;
    const float yaw = 40.0f;
    // The pitch is applied first and the yaw around the world's up axis after it, so the heading
    // stays exactly 40 degrees whatever the tilt.
    camera.SetWorldRotation(
        quat::Multiply(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), yaw), quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), -30.0f)));
    // FromAxisAngle takes degrees but std::sin takes radians. A yaw of 40 gives a levelled forward
    // of about (-0.643, 0, -0.766) and a right of about (0.766, 0, -0.643).
    const float r = yaw * 0.017453292f;
    const vec3 levelled(-std::sin(r), 0.0f, -std::cos(r));
    const vec3 right(std::cos(r), 0.0f, -std::sin(r));

    // The tilt must neither lower the direction nor shorten it: the view axis merely flattened
    // onto the ground would be cos 30 = 0.866 long, not 1.
    const vec3 forward = camera.StickToWorldDirection(vec2(0.0f, 1.0f));
    EXPECT_NEAR(forward.x, levelled.x, 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, levelled.z, 1e-5f);
    const vec3 sideways = camera.StickToWorldDirection(vec2(1.0f, 0.0f));
    EXPECT_NEAR(sideways.x, right.x, 1e-5f);
    EXPECT_NEAR(sideways.z, right.z, 1e-5f);

    // Equal parts of forward and right come back as equal stick axes, each 1 / sqrt(2).
    const vec2 stick = camera.WorldToStickDirection(vec3::GetNormalized(levelled + right));
    EXPECT_NEAR(stick.x, 0.70710678f, 1e-5f);
    EXPECT_NEAR(stick.y, 0.70710678f, 1e-5f);
}

TEST(CameraViewTest, ViewInfoRefersToTheWideSetUntilTheNextRebuild)
{
    CoCamera camera;
    camera.SetViewportSize(640, 480); // the screen set is 4:3, the view info's stays 16:9
    CameraViewInfo info;
    camera.GetViewInfo(info);
    EXPECT_EQ(info.camera, &camera);
    EXPECT_EQ(info.projection, &camera.GetWideProjection());
    // Nothing here sets the field of view, so this relies on a new camera having 45 degrees.
    const float zoom = CoCamera::FovToZoom(45.0f);
    EXPECT_NEAR((*info.projection)[0][0], zoom / CoCamera::kWideAspect, 1e-5f);
    EXPECT_NEAR(camera.GetScreenProjection()[0][0], zoom / (640.0f / 480.0f), 1e-5f);
    // Copied by value, because the pointer leads into storage that the next rebuild overwrites.
    const mat4 before = *info.viewProjection;

    camera.SetWorldPosition(vec3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(*info.viewProjection, before); // no rebuild yet
    CameraViewInfo again;
    // Asking for the view info triggers the pending rebuild. It happens in place, so the older
    // info sees the new matrix too.
    camera.GetViewInfo(again);
    EXPECT_EQ(again.viewProjection, info.viewProjection);
    EXPECT_FALSE(*info.viewProjection == before);
    // The inverse undoes the view-projection; the frustum is the one that inverse spans.
    const vec3 p = mat4::TransformPointProjective(vec3(1.0f, 2.0f, -3.0f), *again.viewProjection);
    const vec3 back = mat4::TransformPointProjective(p, *again.viewProjectionInverse);
    EXPECT_NEAR(back.x, 1.0f, 1e-3f);
    EXPECT_NEAR(back.z, -3.0f, 1e-3f);
    // From z = 10 looking along -Z, the first sphere is 30 units ahead and the second 20 units
    // behind.
    EXPECT_TRUE(camera.IsSphereInView(Sphere(vec3(0.0f, 0.0f, -20.0f), 1.0f)));
    EXPECT_FALSE(camera.IsSphereInView(Sphere(vec3(0.0f, 0.0f, 30.0f), 1.0f)));
    // The screen world frustum sits where the camera stands, its view-space one at the origin.
    EXPECT_NEAR(camera.GetScreenWorldFrustum().planes[0].Distance(vec3(0.0f, 0.0f, 10.0f)),
                camera.GetScreenViewFrustum().planes[0].Distance(vec3()), 1e-4f);
}

class FramingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_entity->AddComponent(m_camera = new CoCamera);
        m_entity->AddComponent(m_controller = new CoCameraController);
    }
    void TearDown() override
    {
        // Only the entity is deleted, never the components through their own pointers. The flush
        // comes second so that component destruction left pending does not reach the next test.
        delete m_entity;
        Component::FlushPendingDestroys();
    }
    Entity* m_entity = new Entity;
    CoCamera* m_camera = nullptr;
    CoCameraController* m_controller = nullptr;
};

TEST_F(FramingTest, FrameBoxLiftsLooksAndBisectsAlongTheLineOfSight)
{
    // The box is 4 units wide around (0, 10, -50). The eye therefore rises from 0 to 10, keeps x
    // at 0 and approaches along -Z until the box fills about 0.75 of the view.
    const Box3 box(vec3(-2.0f, 8.0f, -52.0f), vec3(2.0f, 12.0f, -48.0f));
    m_controller->FrameBox(box);
    const vec3 eye = m_camera->GetWorldPosition();
    EXPECT_NEAR(eye.y, 10.0f, 1e-4f);
    EXPECT_NEAR(eye.x, 0.0f, 1e-4f);
    const vec3 look = -m_camera->GetWorldZAxis();
    EXPECT_NEAR(look.z, -1.0f, 1e-5f);
    m_camera->UpdateMatrices();
    EXPECT_NEAR(CoCamera::GetProjectedSize(box, m_camera->GetScreenViewProjection()), 0.75f, 0.05f);

    // A point never fills three quarters of the view: the search gives up after 30 moves.
    m_camera->SetWorldPosition(vec3());
    // Settles the rebuild caused by the reset above, which would otherwise be counted among the
    // search's 30.
    m_camera->UpdateMatrices();
    const u32 built = m_camera->GetRebuildCount();
    m_controller->FrameBox(Box3(vec3(0.0f, 0.0f, -100.0f), vec3(0.0f, 0.0f, -100.0f)));
    m_camera->UpdateMatrices(); // one rebuild for each of the moves
    EXPECT_EQ(m_camera->GetRebuildCount(), built + 30);

    const vec3 stay = m_camera->GetWorldPosition();
    m_controller->SetOrbitDistance(3.0f); // the base has no orbit
    EXPECT_EQ(m_camera->GetWorldPosition(), stay);
}

TEST(CameraShakeSetTest, SetFillsEveryFieldAndOrdersTheRange)
{
    CameraShakeData data;
    // The range ends go in reversed, 8 before 2. All the scalar arguments differ, so a value
    // stored in the wrong field shows up.
    data.Set(0.5f, 8.0f, 2.0f, 1.5f, 0.4f, 0.3f, 0.2f, 0.9f, 0.1f, 0.6f, 20.0f, vec3(1.0f, 2.0f, 3.0f),
             vec3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(data.RangeMin, 2.0f);
    EXPECT_EQ(data.RangeMax, 8.0f);
    EXPECT_EQ(data.Strength, 0.5f);
    EXPECT_EQ(data.Duration, 1.5f);
    EXPECT_EQ(data.ControllerRumble.Duration, 0.4f);
    EXPECT_EQ(data.ControllerRumble.LowFrequencyStrength, 0.3f);
    EXPECT_EQ(data.ControllerRumble.HighFrequencyStrength, 0.2f);
    EXPECT_EQ(data.ControllerRumble.Priority, 0.9f);
    EXPECT_EQ(data.FadeInTime, 0.1f);
    EXPECT_EQ(data.FadeOutTime, 0.6f);
    EXPECT_EQ(data.Frequency, 20.0f);
    EXPECT_EQ(data.Movement, vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(data.Rotation, vec3(4.0f, 5.0f, 6.0f));
    // Ends already in order must stay as they are, so Set has to compare them and not simply swap.
    data.Set(0.5f, 2.0f, 8.0f, 1.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 15.0f, vec3(), vec3());
    EXPECT_EQ(data.RangeMin, 2.0f);
    EXPECT_EQ(data.RangeMax, 8.0f);
}

// Writes one attribute of the volume as text and reads the text into a fresh volume.
TEST(CameraVolumeTest, NewVolumesAreUnitBoxesAndTheKindTravelsAsItsNumber)
{
    CoCameraVolume volume;
    EXPECT_EQ(volume.GetBox().frame, mat4::Identity());
    EXPECT_EQ(volume.GetBox().halfExtents, vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s32(volume.GetVolumeType()), 0);
    EXPECT_TRUE(volume.IsActive());

    // The kind is read and written through the reflected attribute, the way stored data reaches
    // it, and not through a setter.
    const Attribute* kind = CoCameraVolume::StaticType()->FindAttribute(Name::Intern("VolumeType"));
    ASSERT_NE(kind, nullptr);
    TextInputDataStream in("7", 1);
    kind->ReadValue(&volume, in);
    EXPECT_EQ(s32(volume.GetVolumeType()), 7);
    TextOutputDataStream out;
    kind->WriteValue(&volume, out);
    EXPECT_STREQ(out.Finish().CStr(), "7");
}
} // namespace
