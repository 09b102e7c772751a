/*
 * Feeds hand-built keyboard and mouse events to the first-person and model-view camera controllers
 * and checks where the camera ends up. A fixture test makes an entity with a CoCamera and one
 * controller, passes events to HandleInputEvent, calls Tick, and reads the camera's world position
 * or rotation. Events only record input; the camera is expected to move in the Tick that follows,
 * so the order matters. The arc ball is tested alone, without entities, since it works on plain
 * screen positions.
 */
#include "core/EntityHandleTable.h"
#include "core/Quat.h"
#include "input/InputIds.h"
#include "input/PhysicalInputDevice.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoDebugCameraController.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Event
{
    s32 input;
    s32 action;
    bool shift = false;
};

InputEvent KeyEvent(const Event& e)
{
    InputEvent event;
    event.DeviceKind = kDEVICE_Keyboard;
    event.Category = InputEvent::kButton;
    event.Input = e.input;
    event.Action = e.action;
    event.Shift = e.shift ? 1 : 0;
    return event;
}

InputEvent MouseEvent(s32 category, s32 input, s32 action, const vec3& position = vec3(), const vec3& delta = vec3())
{
    InputEvent event;
    event.DeviceKind = kDEVICE_Mouse;
    event.Category = category;
    event.Input = input;
    event.Action = action;
    event.Position = position;
    event.Delta = delta;
    return event;
}

constexpr s32 kPress = InputEvent::kPressed;
constexpr s32 kRelease = InputEvent::kReleased;

// The lists events and used run side by side: used[i] is the answer HandleInputEvent must give for
// events[i], so a new case needs both at the same length.
struct KeyCase
{
    const char* what;
    std::vector<Event> events;
    std::vector<bool> used;
    float speed; // units per second after the events
};

// The plain speed is 12 and the boosted one 240, twenty times as much. W with D expects 12 as
// well: two full speeds added at right angles would give about 16.97, so the diagonal has to be
// brought back to the length of one key.
const KeyCase kKeyCases[] = {
    {"W and S cancel", {{kINPUT_KeyW, kPress}, {kINPUT_KeyS, kPress}}, {true, true}, 0.0f},
    {"W and D move as fast as W", {{kINPUT_KeyW, kPress}, {kINPUT_KeyD, kPress}}, {true, true}, 12.0f},
    {"Shift+W starts nothing", {{kINPUT_KeyW, kPress, true}}, {true}, 0.0f},
    {"releasing W under Shift clears it", {{kINPUT_KeyW, kPress}, {kINPUT_KeyW, kRelease, true}}, {true, true}, 0.0f},
    {"a second W press is not used", {{kINPUT_KeyW, kPress}, {kINPUT_KeyW, kPress}}, {true, false}, 12.0f},
    {"boost", {{kINPUT_KeyW, kPress}, {kINPUT_KeyLControl, kPress}}, {true, true}, 240.0f},
    {"boost let go",
     {{kINPUT_KeyW, kPress}, {kINPUT_KeyRControl, kPress}, {kINPUT_KeyRControl, kRelease}},
     {true, true, true},
     12.0f},
    {"the numpad and page keys", {{kINPUT_KeyNumpad8, kPress}, {kINPUT_KeyPrior, kPress}}, {true, true}, 12.0f},
    {"other keys are not the camera's", {{kINPUT_KeySpace, kPress}, {kINPUT_KeySpace, kRelease}}, {false, false}, 0.0f},
};

// The fixture owns the entities. MakeCamera may be called many times in one test, as the key table
// does, and all of them stay alive until TearDown.
class DebugCameraTest : public ::testing::Test
{
protected:
    void SetUp() override { EntityHandleTable::Create(); }
    void TearDown() override
    {
        // Entities go first, then the components whose destruction is still pending, and the
        // handle table last, the reverse of the order in which they were set up.
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    // The camera is added before the controller, and the tests fetch it again through the
    // controller's GetCamera. The caller must not delete the result, as its entity is kept in
    // m_entities.
    template <class Controller>
    Controller* MakeCamera()
    {
        Entity* entity = new Entity;
        m_entities.push_back(entity);
        entity->AddComponent(new CoCamera);
        Controller* controller = new Controller;
        entity->AddComponent(controller);
        return controller;
    }
    std::vector<Entity*> m_entities;
};

TEST_F(DebugCameraTest, KeysHoldUntilReleasedAndMoveAtTheKeyboardSpeed)
{
    for (const KeyCase& c : kKeyCases)
    {
        SCOPED_TRACE(c.what);
        // A new controller for each case, so that a key left held by one case cannot move the
        // camera in the next.
        CoFirstPersonController* controller = MakeCamera<CoFirstPersonController>();
        for (size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(controller->HandleInputEvent(KeyEvent(c.events[i])), c.used[i]) << i;
        CoCamera* camera = controller->GetCamera();
        for (int second = 0; second < 3; ++second) // the speed holds over several seconds
        {
            // Four ticks of 0.25 make exactly one second, so the distance covered between the two
            // positions is the speed itself.
            const vec3 before = camera->GetWorldPosition();
            for (int step = 0; step < 4; ++step)
                controller->Tick(0.25f);
            EXPECT_NEAR(vec3::Distance(before, camera->GetWorldPosition()), c.speed, 1e-3f);
        }
        EXPECT_EQ(camera->ShakeOffsetPosition, vec3());
    }
}

TEST_F(DebugCameraTest, TheMouseTurnsThreeDegreesPerTenUnitsAndPitchStopsShortOfVertical)
{
    CoFirstPersonController* controller = MakeCamera<CoFirstPersonController>();
    CoCamera* camera = controller->GetCamera();
    const float dt = 1.0f / 30.0f;
    // Motion counts as used even with no button held, yet it must neither turn the camera nor be
    // saved up: the same 10 units sent later with the button down give -3 degrees, not -6.
    EXPECT_TRUE(controller->HandleInputEvent(MouseEvent(InputEvent::kMotion, kINPUT_MouseMove, 0, vec3(), vec3(10.0f, 0.0f, 0.0f))));
    controller->Tick(dt); // no button held: no look
    EXPECT_EQ(camera->GetWorldTransform().rotation, quat());

    EXPECT_TRUE(controller->HandleInputEvent(MouseEvent(InputEvent::kButton, kINPUT_MouseButton1, kPress)));
    // The mask for kINPUT_MouseButton1 is 4, which is bit 2, so the bit's place is not the number
    // in the button's name.
    EXPECT_EQ(controller->GetMouseButtonMask(), 4u);
    controller->HandleInputEvent(MouseEvent(InputEvent::kMotion, kINPUT_MouseMove, 0, vec3(), vec3(10.0f, 0.0f, 0.0f)));
    controller->Tick(dt);
    EXPECT_NEAR(quat::ToEuler(camera->GetWorldTransform().rotation).y, -3.0f, 1e-3f);
    controller->Tick(dt); // the delta was used up
    EXPECT_NEAR(quat::ToEuler(camera->GetWorldTransform().rotation).y, -3.0f, 1e-3f);

    // At the rate seen for yaw, 0.3 degrees a unit, 1000 units would be 300 degrees. That is more
    // than the 178 between the two stops, so the second pass goes from one stop right across to
    // the other.
    for (float dy : {-1000.0f, 1000.0f})
    {
        controller->HandleInputEvent(MouseEvent(InputEvent::kMotion, kINPUT_MouseMove, 0, vec3(), vec3(0.0f, dy, 0.0f)));
        controller->Tick(dt);
        EXPECT_NEAR(std::fabs(quat::ToEuler(camera->GetWorldTransform().rotation).x), 89.0f, 1e-2f) << dy;
    }
    EXPECT_TRUE(controller->HandleInputEvent(MouseEvent(InputEvent::kButton, kINPUT_MouseButton1, kRelease)));
    EXPECT_EQ(controller->GetMouseButtonMask(), 0u);
}

TEST_F(DebugCameraTest, TheModelViewerZoomsOnceAStepAndRestsWithoutItsTarget)
{
    CoModelViewController* controller = MakeCamera<CoModelViewController>();
    CoCamera* camera = controller->GetCamera();
    Entity* target = new Entity;
    target->AddComponent(new CoTransform);
    controller->SetTarget(target);
    controller->SetPositionAndTarget(vec3(0.0f, 0.0f, 10.0f), vec3(), false, vec3(0.0f, 1.0f, 0.0f));
    controller->Tick(0.1f);
    EXPECT_NEAR(vec3::Distance(camera->GetWorldPosition(), vec3()), 10.0f, 1e-4f);

    // Two notches before one tick still count as a single step, so the distance goes from 10 to 9.
    // The next notch takes a tenth of what is left: 9 - 0.9 = 8.1.
    for (int notch = 0; notch < 2; ++notch)
        EXPECT_TRUE(controller->HandleInputEvent(MouseEvent(InputEvent::kWheel, kINPUT_MouseWheelUp, 0)));
    EXPECT_EQ(controller->GetWheel(), 1);
    controller->Tick(0.1f);
    EXPECT_NEAR(vec3::Distance(camera->GetWorldPosition(), vec3()), 9.0f, 1e-4f);
    controller->HandleInputEvent(MouseEvent(InputEvent::kWheel, kINPUT_MouseWheelUp, 0));
    controller->Tick(0.1f);
    EXPECT_NEAR(vec3::Distance(camera->GetWorldPosition(), vec3()), 8.1f, 1e-4f);

    // The test deletes the target itself because it is not in m_entities. The controller must cope
    // with a target that has gone: even with a wheel notch waiting, the tick leaves the camera
    // exactly where it was.
    delete target;
    Component::FlushPendingDestroys();
    const vec3 rest = camera->GetWorldPosition();
    controller->HandleInputEvent(MouseEvent(InputEvent::kWheel, kINPUT_MouseWheelDown, 0));
    controller->Tick(0.1f);
    EXPECT_EQ(camera->GetWorldPosition(), rest);
}

TEST(CameraArcBallTest, DragsTurnTheBallAndAScreenWithoutAreaStartsNone)
{
    CameraArcBall ball;
    // A screen of width 0 has no area to map the point onto, so no drag may start.
    ball.StartDrag(vec2(10.0f, 10.0f), 0.0f, 720.0f);
    EXPECT_FALSE(ball.dragging);
    ball.StartDrag(vec2(2000.0f, 10.0f), 1280.0f, 720.0f); // off the screen
    EXPECT_FALSE(ball.dragging);
    ball.StartDrag(vec2(640.0f, 360.0f), 1280.0f, 720.0f);
    ASSERT_TRUE(ball.dragging);
    ball.Drag(vec2(740.0f, 360.0f), 1280.0f, 720.0f);
    EXPECT_GT(std::fabs(ball.current.y), 0.01f); // a sideways drag turns about the vertical
    EXPECT_NEAR(ball.current.x, 0.0f, 1e-5f);
    ball.EndDrag();
    const quat held = ball.current;
    // Once the drag has ended, further movement must leave the rotation untouched, hence the exact
    // comparison.
    ball.Drag(vec2(900.0f, 100.0f), 1280.0f, 720.0f);
    EXPECT_EQ(ball.current, held);
}
} // namespace
