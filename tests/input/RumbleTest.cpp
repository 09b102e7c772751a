/*
 * Follows a camera shake to the motors of a virtual SDL gamepad. The shake starts on a camera
 * controller; CameraManager ties that camera to the player entity, the current PlayerInputTable
 * ties the entity to player 0, and the active input slot leads to the pad. All these links must be
 * in place before the shake starts. The test then reads the strengths straight from the pad's
 * rumble state.
 */
#include "InputFixture.h"

#include "core/EntityHandleTable.h"
#include "input/Gamepad.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "platform/input/InputScript.h"
#include "sim/Entity.h"

namespace
{
// Forces shakes on, so the test does not depend on the base class's own condition.
class ShakeOnController final : public CoCameraController
{
public:
    bool IsCameraShakeEnabled() const override { return true; }
};

// A shake on the player's camera reaches the pad of the player's active slot once, with the
// distance-scaled strengths.
class ShakeRumbleTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        EntityHandleTable::Create();
    }
    void TearDown() override
    {
        // The manager was given both entities, so it is shut down before they are deleted. Either
        // pointer may still be null after an early failure, which delete accepts.
        CameraManager::Get().Shutdown();
        delete m_player;
        delete m_camera;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        InputFixture::TearDown();
        // Detaching a device shifts the indexes above it, so the loop runs from the last one down.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            SDL_JoystickDetachVirtual(i);
    }
    Entity* m_player = nullptr;
    Entity* m_camera = nullptr;
};

TEST_F(ShakeRumbleTest, AShakesRumbleGoesToThePlayersPadOnce)
{
    ASSERT_GE(Platform::InputScript::AttachVirtualController("Rumble Pad"), 0);
    PadFrame();
    Input& input = Input::Get();
    s32 padSlot = -1;
    for (u32 i = 0; i < input.GetSlotCount(); ++i)
        if (input.GetSlot(s32(i))->DeviceKind == kDEVICE_Gamepad)
            padSlot = s32(i);
    ASSERT_GE(padSlot, 0);
    input.SetActiveDevice(padSlot);

    m_player = new Entity;
    m_player->AddComponent(new CoControllerPlayer);
    m_camera = new Entity;
    m_camera->AddComponent(new CoCamera);
    ShakeOnController* controller = new ShakeOnController;
    m_camera->AddComponent(controller);
    CameraManager::Get().AddPlayer(m_player, m_camera, nullptr, nullptr);

    PlayerInputTable table;
    // The current table is a static pointer to this local, so it is cleared before the test
    // returns.
    PlayerInputTable::SetCurrent(&table);
    table.SetStream(0, new RealtimeInputStream);
    table.SetControlledEntity(0, 0, m_player);

    CameraShakeData shake;
    shake.Strength = 1.0f;
    shake.RangeMax = 20.0f;
    shake.ControllerRumble.Duration = 0.5f;
    shake.ControllerRumble.LowFrequencyStrength = 0.8f;
    shake.ControllerRumble.HighFrequencyStrength = 0.4f;
    controller->StartCameraShakeAt(shake, vec3(0.0f, 0.0f, 5.0f)); // a quarter of the range: 0.75
    Gamepad::Rumble& rumble = InputDeviceList::Get().GetGamepad(0)->GetRumble();
    // The factor 0.75 scales both strengths, 0.8 to 0.6 and 0.4 to 0.3, but not the duration.
    EXPECT_FLOAT_EQ(rumble.low, 0.6f);
    EXPECT_FLOAT_EQ(rumble.high, 0.3f);
    EXPECT_FLOAT_EQ(rumble.duration, 0.5f);
    EXPECT_FLOAT_EQ(rumble.priority, 0.5f);

    // Ageing the shake does not renew the rumble.
    rumble = Gamepad::Rumble();
    // Five steps make 0.25 s, within the rumble's 0.5 s; since `rumble` refers to the pad's own
    // state, a renewal would show in the zeroed values.
    for (int step = 0; step < 5; ++step)
        controller->UpdateCameraShakes(0.05f);
    EXPECT_EQ(rumble.low, 0.0f);

    // With rumble switched off (the configuration's "enableRumble"), a shake plays none.
    input.SetRumbleAllowed(false);
    controller->StartCameraShakeAt(shake, vec3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(rumble.low, 0.0f);
    input.SetRumbleAllowed(true);
    PlayerInputTable::SetCurrent(nullptr);
}
} // namespace
