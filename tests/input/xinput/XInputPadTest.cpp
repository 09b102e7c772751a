// The XInput pads through the stand-in's slots: what a pad reads from a slot's state, the motor
// speeds it drives, the enumeration beside SDL's joysticks, a pad unplugged mid-game; the build's device
// factory and its keyboard.

#include "platform/input/InputScript.h"
#include "input/xinput/XInputDevices.h"
#include "input/xinput/XInputGamepad.h"
#include "input/xinput/XInputKeyboard.h"
#include "input/xinput/XInputPads.h"
#include "tests/input/InputFixture.h"

#include <SDL.h>

#include <cstring>

namespace
{
using XInput::XINPUT_GAMEPAD;

// Puts the slots and the rumble settings into a known state and registers the pad source before
// the base fixture starts. A test then sets slots through XInput::Control, runs a Frame so that
// the device list polls them, and fetches the resulting pad with Pad().
class XInputPadTest : public InputFixture
{
protected:
    void SetUp() override
    {
        XInput::Control::Reset();
        // The settings are shared by all XInput pads and outlive a test, so a strength or switch
        // left over would change the motor speeds in the next one.
        XInputGamepad::Rumble() = XInputGamepad::RumbleSettings{};
        RegisterXInputPads();
        InputFixture::SetUp();
    }
    void TearDown() override
    {
        InputFixture::TearDown();
        // The device list is global: a pad source left in it would go on supplying XInput pads to
        // tests that use other fixtures.
        InputDeviceList::Get().SetPadSource(nullptr);
        // Detaching a joystick moves the SDL indices above it down by one, so the loop runs from
        // the highest index; counting up would skip joysticks.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            SDL_JoystickDetachVirtual(i);
        XInput::Control::Reset();
    }
    // The number counts gamepads of all kinds in the list, not XInput slots. The type is checked
    // before the cast, so an SDL or DirectInput pad at that index gives nullptr, just as a missing
    // one does.
    static XInputGamepad* Pad(s32 n)
    {
        Gamepad* pad = InputDeviceList::Get().GetGamepad(n);
        return pad && pad->GetDeviceType() == kDEVICE_XInputGamepad ? static_cast<XInputGamepad*>(pad) : nullptr;
    }
    // A plain SDL joystick, no game controller; answers its SDL index.
    static int AttachJoystick()
    {
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the optional callbacks null and the unset fields at 0. SDL refuses a
        // description whose version does not match, hence the assignment that follows.
        std::memset(&desc, 0, sizeof(desc));
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.naxes = 2;
        desc.nbuttons = 4;
        desc.name = "Plain Stick";
        return SDL_JoystickAttachVirtualEx(&desc);
    }
};

TEST_F(XInputPadTest, APadReadsButtonsTriggersDPadAndSticksFromItsSlot)
{
    struct Case
    {
        const char* name;
        // Filled in the order buttons, left trigger, right trigger, left stick x and y, right
        // stick x and y.
        XINPUT_GAMEPAD state;
        s32 dpad;
        // The two parts are checked separately because the analog value is reported even below the
        // press threshold: 64 gives {64, 0} and 65 gives {65, 1}.
        u8 leftTrigger[2]; // analog value, down
        u8 rightTrigger[2];
        s32 downButton; // a button 0-9 that is down, or -1
    };
    // The | operator promotes these to int, so each combination below is cast back to u16 before
    // it goes into the button field.
    const u16 up = XInput::XINPUT_GAMEPAD_DPAD_UP, down = XInput::XINPUT_GAMEPAD_DPAD_DOWN;
    const u16 left = XInput::XINPUT_GAMEPAD_DPAD_LEFT, right = XInput::XINPUT_GAMEPAD_DPAD_RIGHT;
    // The d-pad rows fix which direction wins when opposite ones are held: up beats down and left
    // beats right. So up, left and right together read as up-left, and left with right reads as
    // left.
    const Case cases[] = {
        {"trigger at 64 is not pressed, at 65 it is", {0, 64, 65, 0, 0, 0, 0}, 0, {64, 0}, {65, 1}, -1},
        {"up with left", {u16(up | left), 0, 0, 0, 0, 0, 0}, kINPUT_DPadUpLeft, {0, 0}, {0, 0}, -1},
        {"up, left and right", {u16(up | left | right), 0, 0, 0, 0, 0, 0}, kINPUT_DPadUpLeft, {0, 0}, {0, 0}, -1},
        {"up with right", {u16(up | right), 0, 0, 0, 0, 0, 0}, kINPUT_DPadUpRight, {0, 0}, {0, 0}, -1},
        {"up and down", {u16(up | down), 0, 0, 0, 0, 0, 0}, kINPUT_DPadUp, {0, 0}, {0, 0}, -1},
        {"down with left", {u16(down | left), 0, 0, 0, 0, 0, 0}, kINPUT_DPadDownLeft, {0, 0}, {0, 0}, -1},
        {"down with right", {u16(down | right), 0, 0, 0, 0, 0, 0}, kINPUT_DPadDownRight, {0, 0}, {0, 0}, -1},
        {"left and right", {u16(left | right), 0, 0, 0, 0, 0, 0}, kINPUT_DPadLeft, {0, 0}, {0, 0}, -1},
        {"right", {right, 0, 0, 0, 0, 0, 0}, kINPUT_DPadRight, {0, 0}, {0, 0}, -1},
        {"A is button 0", {XInput::XINPUT_GAMEPAD_A, 255, 0, 0, 0, 0, 0}, 0, {255, 1}, {0, 0}, 0},
        {"start is button 7", {XInput::XINPUT_GAMEPAD_START, 0, 0, 0, 0, 0, 0}, 0, {0, 0}, {0, 0}, 7},
        {"right thumb is button 9", {XInput::XINPUT_GAMEPAD_RIGHT_THUMB, 0, 0, 0, 0, 0, 0}, 0, {0, 0}, {0, 0}, 9},
    };
    // The slot is connected with an empty state first, so that one Frame creates the pad. It stays
    // connected through all the rows, which is why the same pointer serves for each of them.
    XInput::Control::SetSlot(0, true, {});
    Frame();
    XInputGamepad* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_STREQ(pad->GetName(), "Xbox360");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XInput::Control::SetSlot(0, true, c.state);
        Frame();
        EXPECT_EQ(pad->GetDPad(), c.dpad);
        // The triggers follow the ten digital buttons as buttons 10 and 11, and their input codes
        // are offsets from kINPUT_GamepadButton1, which is the code of button 0.
        EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1 + 10), c.leftTrigger[0]);
        EXPECT_EQ(pad->IsButtonDown(10), c.leftTrigger[1] != 0);
        EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1 + 11), c.rightTrigger[0]);
        EXPECT_EQ(pad->IsButtonDown(11), c.rightTrigger[1] != 0);
        // All ten digital buttons are checked in each row, so a trigger or d-pad press that leaked
        // into a button would show. With downButton at -1 none of them may be down.
        for (u32 button = 0; button < 10; ++button)
        {
            EXPECT_EQ(pad->IsButtonDown(button), s32(button) == c.downButton) << button;
            // A digital button has no analog range: it reads 255 when down and 0 when up.
            EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1 + s32(button)), s32(button) == c.downButton ? 255 : 0);
        }
    }
}

TEST_F(XInputPadTest, SticksAreScaledWithYUpwardsNegatedAndPassTheDeadZone)
{
    // The left stick is at x 16384 and y -32768, the right one at x 0 and y 32767. Dividing by
    // 32768 gives 0.5 and -1 for the left stick, and just under 1 for the right stick's y.
    XInput::Control::SetSlot(0, true, {0, 0, 0, 16384, -32768, 0, 32767});
    Frame();
    XInputGamepad* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    // Dead zone 0.3: 0.5 -> (0.5 - 0.3) / 0.7; a full -32768 upwards reads +1 downwards.
    EXPECT_NEAR(pad->GetAxes(0).x, 0.2f / 0.7f, 1e-5f);
    EXPECT_NEAR(pad->GetAxes(0).y, 1.0f, 1e-5f);
    EXPECT_NEAR(pad->GetAxes(1).x, 0.0f, 1e-6f);
    // The right stick's y is negated after scaling, so pushing it up gives about -0.99996. The
    // dead zone works on each axis by itself: the left x of 0.5 comes out as 0.2 / 0.7 although
    // its y is at full travel.
    EXPECT_NEAR(pad->GetAxes(1).y, -(32767.0f / 32768.0f - 0.3f) / 0.7f, 1e-5f);
    // An XInput pad has two sticks, so the third axis triple stays at zero.
    EXPECT_EQ(pad->GetAxes(2).LengthSquared(), 0.0f);
}

TEST_F(XInputPadTest, RumbleLevelsAreScaledByTheManagersStrength)
{
    struct Case
    {
        const char* name;
        // The low level drives the left motor and the high level the right one.
        float low, high, strength;
        bool off;
        s32 suppression;
        bool paused;
        u16 left, right;
    };
    // A level is multiplied by the strength, held to 0..1, scaled by 65535 and cut to an integer.
    // So 0.8 * 0.5 gives 0.4 and a speed of 26214, while 0.25 gives 16383.75 and a speed of 16383.
    const Case cases[] = {
        {"0.8 at strength 0.5", 0.8f, 0.0f, 0.5f, false, 0, false, 26214, 0},
        {"3 at strength 1 is held to full", 3.0f, 1.0f, 1.0f, false, 0, false, 65535, 65535},
        {"a negative level is held to 0", -1.0f, 0.25f, 1.0f, false, 0, false, 0, 16383},
        {"rumble switched off", 1.0f, 1.0f, 1.0f, true, 0, false, 0, 0},
        {"rumble suppressed", 1.0f, 1.0f, 1.0f, false, 1, false, 0, 0},
        {"a paused pad", 1.0f, 1.0f, 1.0f, false, 0, true, 0, 0},
    };
    XInput::Control::SetSlot(0, true, {});
    Frame();
    XInputGamepad* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The settings and the pause outlive a row, so both are put back before the levels are
        // requested. The row's own switches are turned afterwards, which shows that they act on a
        // rumble already requested.
        XInputGamepad::Rumble() = XInputGamepad::RumbleSettings{c.strength, false, 0};
        pad->SetPaused(false);
        ASSERT_TRUE(Input::Get().SetRumble(0, c.low, c.high, FLT_MAX, 100.0f));
        // A switch of the manager or the pad takes effect at the next poll.
        XInputGamepad::Rumble().off = c.off;
        XInputGamepad::Rumble().suppression = c.suppression;
        pad->SetPaused(c.paused);
        Frame();
        EXPECT_EQ(XInput::Control::Motors(0).wLeftMotorSpeed, c.left);
        EXPECT_EQ(XInput::Control::Motors(0).wRightMotorSpeed, c.right);
    }
    // Releasing the pad stops its motors.
    pad->SetPaused(false);
    // The last row left the pad paused with both levels at 1. Lifting the pause and restoring the
    // default settings brings the motors back to full without a new SetRumble, so the check after
    // Release starts from a running motor.
    XInputGamepad::Rumble() = XInputGamepad::RumbleSettings{};
    Frame();
    EXPECT_EQ(XInput::Control::Motors(0).wLeftMotorSpeed, 65535);
    // No Frame follows, so the motors have to be stopped by Release itself and not by a later
    // poll.
    pad->Release();
    EXPECT_EQ(XInput::Control::Motors(0).wLeftMotorSpeed, 0);
}

TEST_F(XInputPadTest, EnumerationBesideTheSdlJoysticks)
{
    struct Case
    {
        const char* name;
        bool slots[4];
        // Applies to all the slots of the row: whether a slot answers a query for its
        // capabilities.
        bool capabilities;
        int sdlJoysticks;
        s32 xinputPads;
        s32 sdlPads;
    };
    // Each XInput pad found takes the place of one SDL joystick, counted from the first: three
    // joysticks beside two pads leave 3 - 2 = 1 SDL pad. A slot without capabilities makes no pad
    // and therefore hides no joystick.
    const Case cases[] = {
        {"two XInput pads skip the first two SDL joysticks", {true, true, false, false}, true, 3, 2, 1},
        {"slots 1 and 3 make two pads", {false, true, false, true}, true, 0, 2, 0},
        {"a slot without capabilities makes no pad", {true, false, false, false}, false, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Devices stay in the list once made, so each row starts the list afresh. The qualified
        // call runs the base part alone and keeps the pad source registered; the devices started
        // for the last row are stopped by the fixture's own TearDown.
        InputFixture::TearDown();
        XInput::Control::Reset();
        StartDevices();
        for (int i = 0; i < c.sdlJoysticks; ++i)
            ASSERT_GE(AttachJoystick(), 0) << SDL_GetError();
        // Joysticks and slots are both in place before the first Frame, because enumeration weighs
        // one against the other.
        for (u32 user = 0; user < 4; ++user)
            XInput::Control::SetSlot(user, c.slots[user], {}, c.capabilities);
        Frame();
        Frame(); // a second refresh makes nothing new
        const InputDeviceList& list = InputDeviceList::Get();
        s32 xinput = 0, sdl = 0;
        for (u32 i = 0; i < list.GetDeviceCount(); ++i)
        {
            // Both kinds belong to the gamepad class, so they are told apart by their exact device
            // type.
            const s32 kind = list.GetDevice(i)->GetDeviceType();
            xinput += kind == kDEVICE_XInputGamepad;
            sdl += kind == kDEVICE_SDLGamepad;
        }
        EXPECT_EQ(xinput, c.xinputPads);
        EXPECT_EQ(sdl, c.sdlPads);
        // Pads are numbered in the order found, not by slot: with slots 1 and 3 connected, the
        // index and the record id are still 0 and 1.
        for (s32 n = 0; n < c.xinputPads; ++n)
        {
            ASSERT_NE(Pad(n), nullptr);
            EXPECT_EQ(Pad(n)->GetIndex(), n);
            EXPECT_EQ(Pad(n)->GetRecordId(), u32(n));
        }
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            SDL_JoystickDetachVirtual(i);
    }
}

TEST_F(XInputPadTest, APadUnpluggedMidGameReadsDisconnectedAndComesBackInItsSlot)
{
    XInput::Control::SetSlot(0, true, {});
    XInput::Control::SetSlot(1, true, {});
    Frame();
    XInputGamepad* second = Pad(1);
    ASSERT_NE(second, nullptr);
    const u32 devices = InputDeviceList::Get().GetDeviceCount();

    // A stick at 20000 is about 0.61 of full travel, well outside the dead zone of 0.3, so it
    // would show in the axes if it were passed on.
    XInput::Control::SetSlot(1, true, {XInput::XINPUT_GAMEPAD_A, 0, 0, 20000, 0, 0, 0});
    Frame();
    EXPECT_TRUE(second->IsButtonDown(0));
    EXPECT_TRUE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 1));

    // The slot keeps the button and the stick in its state while it is disconnected, so the
    // readings at rest below must come from the lost connection and not from an empty state.
    XInput::Control::SetSlot(1, false, {XInput::XINPUT_GAMEPAD_A, 0, 0, 20000, 0, 0, 0});
    Frame();
    EXPECT_FALSE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 1));
    EXPECT_TRUE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 0));
    EXPECT_FALSE(second->IsButtonDown(0));
    EXPECT_EQ(second->GetAxes(0).LengthSquared(), 0.0f);

    XInput::Control::SetSlot(1, true, {XInput::XINPUT_GAMEPAD_B, 0, 0, 0, 0, 0, 0});
    Frame();
    // The pad object outlives the unplugging: the count is unchanged and Pad(1) is the same
    // pointer, so code that holds a pad may keep it.
    EXPECT_EQ(InputDeviceList::Get().GetDeviceCount(), devices);
    EXPECT_EQ(Pad(1), second);
    EXPECT_TRUE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 1));
    EXPECT_TRUE(second->IsButtonDown(1));
}

TEST_F(XInputPadTest, SlotsNobodyControlsAreFedFromSdlGameControllersThatKeepTheirSlot)
{
    // The exact indices matter, since the controllers are opened and detached by index further
    // down. This test sets no slot itself, which leaves the slots to the SDL controllers.
    ASSERT_EQ(Platform::InputScript::AttachVirtualController("First Pad"), 0) << SDL_GetError();
    ASSERT_EQ(Platform::InputScript::AttachVirtualController("Second Pad"), 1) << SDL_GetError();
    // The virtual button is set through an open joystick, and the handle still means the second
    // controller after its index has changed.
    SDL_Joystick* second = SDL_JoystickOpen(1);
    ASSERT_NE(second, nullptr);
    Frame();
    ASSERT_NE(Pad(0), nullptr);
    ASSERT_NE(Pad(1), nullptr);
    const u32 devices = InputDeviceList::Get().GetDeviceCount();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1), 0);
    // SDL applies a virtual button at its next joystick update, so this has to come before the
    // Frame that polls the pads.
    SDL_JoystickUpdate();
    Frame();
    EXPECT_FALSE(Pad(0)->IsButtonDown(1));
    EXPECT_TRUE(Pad(1)->IsButtonDown(1));

    // The first controller goes: its slot reads as not connected, the second keeps its own.
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    SDL_JoystickUpdate();
    Frame();
    EXPECT_FALSE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 0));
    EXPECT_TRUE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 1));
    EXPECT_TRUE(Pad(1)->IsButtonDown(1));

    // It comes back into its slot, and no pad is added for it.
    ASSERT_GE(Platform::InputScript::AttachVirtualController("First Pad"), 0) << SDL_GetError();
    SDL_JoystickUpdate();
    Frame();
    EXPECT_TRUE(InputDeviceList::Get().IsConnected(kDEVICE_Gamepad, 0));
    EXPECT_FALSE(Pad(0)->IsButtonDown(1));
    EXPECT_TRUE(Pad(1)->IsButtonDown(1));
    EXPECT_EQ(InputDeviceList::Get().GetDeviceCount(), devices);
    SDL_JoystickClose(second);
}
} // namespace

namespace
{
TEST_F(XInputPadTest, TheFactoryMakesTheDeviceOfEachKind)
{
    XInputGamepad::DeviceRecord record;
    record.userIndex = 2;
    const s32 joystick = 0;
    struct Case
    {
        s32 kind;
        // What it points to depends on the kind: a DeviceRecord for an XInput pad, a joystick
        // number for an SDL pad.
        const void* record;
        s32 kindClass; // -1: no device
    };
    // A class such as kDEVICE_Keyboard is not a kind that can be made, and an XInput pad cannot be
    // made without its record. The XInput pad's row must stay ahead of the SDL pad's, as the check
    // after the loop expects it at gamepad index 0.
    const Case cases[] = {
        {kDEVICE_XInputKeyboard, nullptr, kDEVICE_Keyboard},
        {kDEVICE_XInputGamepad, &record, kDEVICE_Gamepad},
        {kDEVICE_XInputGamepad, nullptr, -1},
        {kDEVICE_DXKeyboard, nullptr, -1},
        {kDEVICE_DXMouse, nullptr, -1},
        {kDEVICE_DXGamepad, nullptr, -1},
        {kDEVICE_SDLKeyboard, nullptr, -1},
        {kDEVICE_SDLMouse, nullptr, kDEVICE_Mouse},
        {kDEVICE_SDLGamepad, &joystick, kDEVICE_Gamepad},
        {kDEVICE_Keyboard, nullptr, -1},
        {kDEVICE_Invalid, nullptr, -1},
    };
    InputDeviceList& list = InputDeviceList::Get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        PhysicalInputDevice* device = XInputDevices::CreateDevice(c.kind, c.record);
        if (c.kindClass < 0)
        {
            EXPECT_EQ(device, nullptr);
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceType(), c.kind);
        EXPECT_EQ(device->GetKindClass(), c.kindClass);
        const s32 before = list.Count(c.kindClass);
        // The device is handed to the list here, and the test does not delete it.
        list.AddDevice(device);
        EXPECT_EQ(device->GetIndex(), before); // the next index of its class
    }
    EXPECT_EQ(static_cast<XInputGamepad*>(list.GetGamepad(0))->GetUserIndex(), 2u);
}

// A DirectInput game controller over the stand-in's device: connected as long as the device is,
// and at rest whatever happens.
TEST_F(XInputPadTest, TheFactoryMakesADirectInputPadThatReadsAtRest)
{
    using namespace Platform::DirectInput;
    Platform::DirectInputStandIn::Reset(1, 1, 1);
    Interface* directInput = nullptr;
    ASSERT_EQ(DirectInput8Create(0x0800, &directInput), DI_OK);
    Device* device = nullptr;
    ASSERT_EQ(directInput->CreateDevice(InstanceGuid{DI8DEVCLASS_GAMECTRL, 0}, &device), DI_OK);

    InputDeviceList& list = InputDeviceList::Get();
    // For this kind the record is the DirectInput device itself; the test above shows that a null
    // one makes no pad.
    PhysicalInputDevice* made = XInputDevices::CreateDevice(kDEVICE_DXGamepad, device);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetDeviceType(), kDEVICE_DXGamepad);
    EXPECT_EQ(made->GetKindClass(), kDEVICE_Gamepad);
    const s32 index = list.Count(kDEVICE_Gamepad);
    list.AddDevice(made);
    auto* pad = static_cast<DXGamepad*>(list.GetGamepad(index));
    ASSERT_EQ(pad, made);
    EXPECT_EQ(pad->GetPlatformDevice(), device);
    EXPECT_STREQ(pad->GetName(), "DXGamepad");
    EXPECT_TRUE(list.IsConnected(kDEVICE_Gamepad, index));
    Frame();
    for (u32 triple = 0; triple < 3; ++triple)
        EXPECT_EQ(pad->GetAxes(triple), vec3());
    for (u32 button = 0; button < 32; ++button)
        EXPECT_FALSE(pad->IsButtonDown(button));
    EXPECT_EQ(pad->GetDPad(), 0);
    EXPECT_FALSE(pad->ApplyRumble());

    Platform::DirectInputStandIn::SetConnected(DI8DEVCLASS_GAMECTRL, 0, false);
    // There is no Frame between the change and the check, so the connection is asked of the device
    // and not remembered from the last poll.
    EXPECT_FALSE(list.IsConnected(kDEVICE_Gamepad, index));
    Platform::DirectInputStandIn::SetConnected(DI8DEVCLASS_GAMECTRL, 0, true);

    // The pad owns its device: after the list's shut-down only this test's interface is left.
    InputDeviceList::Get().Shutdown();
    // The count would be 2 if the pad had not released its device along with itself.
    EXPECT_EQ(Platform::DirectInputStandIn::GetLiveObjects(), 1u);
    directInput->Release();
}

TEST_F(XInputPadTest, TheXInputKeyboardFollowsKeyMessagesAndNamesKeysByTheirIds)
{
    RegisterInputEnums();
    InputDeviceList& list = InputDeviceList::Get();
    auto* keyboard = static_cast<XInputKeyboard*>(XInputDevices::CreateDevice(kDEVICE_XInputKeyboard, nullptr));
    ASSERT_NE(keyboard, nullptr);
    list.AddDevice(keyboard);
    EXPECT_EQ(keyboard->GetIndex(), 1); // after the fixture's keyboard

    KeyMessage press;
    press.scanCode = kINPUT_KeyW;
    press.down = 1;
    Input::Get().QueueKeyMessage(press);
    // Cleared after queueing and just before the Frame, so the list holds only what this poll
    // produces.
    s_events.clear();
    Frame();
    EXPECT_TRUE(keyboard->IsKeyDown(kINPUT_KeyW));
    EXPECT_EQ(keyboard->GetInputValue(kINPUT_KeyW), 255);
    // The fixture has a keyboard of its own, so the count is narrowed by device id; it must be
    // exactly one, neither lost nor doubled.
    u32 fromIt = 0;
    for (const InputEvent& event : s_events)
        fromIt += event.DeviceKind == kDEVICE_Keyboard && event.DeviceId == keyboard->GetDeviceId() &&
                  event.Input == kINPUT_KeyW && event.Action == InputEvent::kPressed;
    EXPECT_EQ(fromIt, 1u);
    KeyMessage release = press;
    release.down = 0;
    Input::Get().QueueKeyMessage(release);
    Frame();
    EXPECT_FALSE(keyboard->IsKeyDown(kINPUT_KeyW));

    struct Name
    {
        s32 code;
        const char* name;
    };
    // A code without a key name gives the text "Invalid" and not a null pointer. That covers 84,
    // the code 0 and an input that belongs to the mouse.
    const Name names[] = {
        {kINPUT_KeyEscape, "Escape"},  {kINPUT_KeyW, "W"}, {156, "NumpadEnter"}, {84, "Invalid"}, {0, "Invalid"},
        {kINPUT_MouseMove, "Invalid"},
    };
    for (const Name& n : names)
        EXPECT_STREQ(keyboard->GetKeyName(n.code), n.name) << n.code;
}
} // namespace
