#include "InputFixture.h"
#include "input/Mouse.h"
#include "input/config/InputAliases.h"
#include "input/config/InputBindings.h"

#include <cmath>
#include <vector>

namespace
{
using Platform::DirectInputStandIn::SetKey;

// The default keyboard set of the tests: W, S, A, D drive the move stick, Return accepts,
// Escape cancels, the mouse drives the look stick.
ControllerConfig DefaultKeyboard()
{
    ControllerConfig config;
    config.Version = 1;
    config.ButtonInputs[kBI_Accept] = kINPUT_KeyReturn;
    config.ButtonInputs[kBI_Cancel] = kINPUT_KeyEscape;
    config.StickInputs[kSI_Move] = {kINPUT_KeyW, kINPUT_KeyS, kINPUT_KeyA, kINPUT_KeyD};
    config.StickInputs[kSI_Look] = {kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove, kINPUT_MouseMove};
    return config;
}

class PlayerInputTest : public InputFixture
{
protected:
    const PlayerInput& Slot0() { return Input::Get().GetSlot(0)->Player; }
};

TEST_F(PlayerInputTest, NothingReachesPlayersBeforeAConfigurationIsSet)
{
    SetKey(0, kINPUT_KeyW, true);
    Frame();
    ASSERT_GE(Input::Get().GetSlotCount(), 1u);
    EXPECT_EQ(Slot0().State.Sticks[kSI_Move].y, 0.0f);
    EXPECT_EQ(Input::Get().GetCombined().State.Sticks[kSI_Move].y, 0.0f);
    Input::Get().SetDefaultKeyboardConfig(DefaultKeyboard());
    Frame();
    EXPECT_EQ(Slot0().State.Sticks[kSI_Move].y, 1.0f);
}

TEST_F(PlayerInputTest, TheActiveDevicesBindingsArePublishedWithTheKeptAliases)
{
    RegisterInputEnums();
    InputAliases aliases;
    StickInputAlias walk;
    walk.Input = kSI_Move;
    walk.Alias = Name::Intern("WalkAround");
    aliases.StickInputAliases.Add(walk);
    Input& input = Input::Get();
    input.SetAliases(&aliases);
    input.SetDefaultKeyboardConfig(DefaultKeyboard());
    Frame();
    input.RemapActiveDevice(); // no slot active: slot 0's keyboard
    const Array<s32>* bound = InputBindings::Get().Find("WalkAround");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(std::vector<s32>(bound->begin(), bound->end()), (std::vector<s32>{17, 30, 31, 32}));
    input.SetAliases(nullptr);
}

TEST_F(PlayerInputTest, HeldKeysDriveTheMoveStickWithPushAndHoldTimes)
{
    Input::Get().SetDefaultKeyboardConfig(DefaultKeyboard());
    SetKey(0, kINPUT_KeyW, true);
    const float dt = 0.25f;
    for (int frame = 1; frame <= 3; ++frame)
    {
        SCOPED_TRACE(frame);
        Frame(dt);
        EXPECT_EQ(Slot0().State.Sticks[kSI_Move].y, 1.0f);
        EXPECT_EQ(Slot0().StickPushed[kSI_Move], frame == 1 ? 1 : 0);
        EXPECT_FLOAT_EQ(Slot0().StickHoldTimes[kSI_Move][1], dt * float(frame));
        EXPECT_EQ(Slot0().StickHoldTimes[kSI_Move][0], 0.0f);
    }
    SetKey(0, kINPUT_KeyS, true);
    Frame(dt);
    EXPECT_EQ(Slot0().State.Sticks[kSI_Move].y, 0.0f);
    EXPECT_EQ(Slot0().StickHoldTimes[kSI_Move][1], 0.0f);
    SetKey(0, kINPUT_KeyW, false);
    SetKey(0, kINPUT_KeyA, true);
    Frame(dt);
    EXPECT_EQ(Slot0().State.Sticks[kSI_Move].y, -1.0f);
    EXPECT_EQ(Slot0().State.Sticks[kSI_Move].x, -1.0f);
}

TEST_F(PlayerInputTest, ButtonsPressOnceAndCountHoldFromTheChange)
{
    Input::Get().SetDefaultKeyboardConfig(DefaultKeyboard());
    SetKey(0, kINPUT_KeyReturn, true);
    Frame(0.1f);
    EXPECT_EQ(Slot0().Pressed[kBI_Accept], 1);
    EXPECT_TRUE(Slot0().WasPressed(kBI_Accept));
    EXPECT_FALSE(Slot0().WasPressed(-1));
    EXPECT_FLOAT_EQ(Slot0().HoldTime[kBI_Accept], 0.1f);
    EXPECT_EQ(Input::Get().GetLastPressedSlot(), 0);
    Frame(0.1f);
    EXPECT_EQ(Slot0().Pressed[kBI_Accept], 0);
    EXPECT_FALSE(Slot0().WasPressed(kBI_Accept)); // still held: pressed only on the first update
    EXPECT_EQ(Slot0().Down[kBI_Accept], 1);
    EXPECT_FLOAT_EQ(Slot0().HoldTime[kBI_Accept], 0.2f);
    EXPECT_EQ(Input::Get().FirstSlotWithHeldButton(), 0);
    SetKey(0, kINPUT_KeyReturn, false);
    Frame(0.1f);
    EXPECT_EQ(Slot0().Released[kBI_Accept], 1);
    EXPECT_FLOAT_EQ(Slot0().HoldTime[kBI_Accept], 0.1f);
    EXPECT_FALSE(Input::Get().IsGamepadMode()); // a key at 255 switches pad mode off
}

TEST_F(PlayerInputTest, MouseMovementDrivesAMouseStick)
{
    Input::Get().SetDefaultKeyboardConfig(DefaultKeyboard());
    using Platform::DirectInputStandIn::QueueMouseEntry;
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_X, 1000); // 2125 after the sensitivity factor
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_Y, 4000);
    Frame();
    const InputState& state = Slot0().State;
    EXPECT_NEAR(state.Sticks[kSI_Look].x, 2125.0f / 4000.0f, 1e-6);
    EXPECT_EQ(state.Sticks[kSI_Look].y, -1.0f);
    EXPECT_EQ(state.StickFromMouse[kSI_Look], 1);
    EXPECT_EQ(Input::Get().GetCombined().State.StickFromMouse[kSI_Look], 0);
}

TEST_F(PlayerInputTest, ShouldRepeatFiresFirstAfterTheDelayThenAtTheRate)
{
    const float dt = 1.0f / 60.0f;
    std::vector<int> fired;
    float hold = 0.0f;
    for (int update = 1; update <= 60; ++update)
    {
        hold += dt; // as a player's hold time grows
        if (Input::ShouldRepeat(hold, dt, 0.5f, 10.0f))
            fired.push_back(update);
    }
    // The first update, the one whose hold passes 0.5 s, then one per completed 0.1 s (six or
    // seven updates as the summed frame times drift).
    const std::vector<int> expected = {1, 30, 36, 43, 49, 55};
    EXPECT_EQ(fired, expected);
    const struct
    {
        float t, dt, delay, rate;
        bool repeat;
    } kCases[] = {{0.1f, 0.1f, 0.5f, 10.0f, true},  {0.3f, 0.1f, 0.5f, 0.0f, false},
                  {0.5f, 0.1f, 0.5f, 10.0f, false}, {0.55f, 0.1f, 0.5f, 10.0f, true},
                  // the previous frame ended on the delay exactly
                  {0.5f + 1.0f / 30.0f, 1.0f / 30.0f, 0.5f, 4.0f, true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(Input::ShouldRepeat(c.t, c.dt, c.delay, c.rate), c.repeat);
    }
}

// The device that sends a press becomes the active one unless the active slot already reads it;
// a mouse has no slot of its own and counts through its keyboard's.
TEST_F(PlayerInputTest, ADeviceOutsideTheActiveSlotTakesItsFirstSlot)
{
    TearDown();
    StartDevices(true, 2, 2);
    Input& input = Input::Get();
    input.SetDefaultKeyboardConfig(DefaultKeyboard());
    Frame();
    const InputDeviceList& list = InputDeviceList::Get();
    ASSERT_GE(input.GetSlotCount(), 2u);
    ASSERT_EQ(input.GetActiveSlot(), -1);

    EXPECT_TRUE(input.AssignDevice(*list.Find(kDEVICE_Keyboard, 0))); // slot 0 is selected, and reads it
    EXPECT_EQ(input.GetActiveSlot(), 0);
    EXPECT_FALSE(input.AssignDevice(*list.Find(kDEVICE_Mouse, 0)));
    EXPECT_TRUE(input.AssignDevice(*list.Find(kDEVICE_Keyboard, 1)));
    EXPECT_EQ(input.GetActiveSlot(), 1);
    EXPECT_FALSE(input.AssignDevice(*list.Find(kDEVICE_Mouse, 1)));
    EXPECT_FALSE(input.AssignDevice(*list.Find(kDEVICE_Mouse, 0)));
    EXPECT_EQ(input.GetActiveSlot(), 1);
}

TEST_F(PlayerInputTest, BlocksFollowTheActiveSlotAndBadSlotsAreIgnored)
{
    Platform::DirectInputStandIn::Reset(3, 0);
    TearDown();
    StartDevices(false, 3, 0);
    Input& input = Input::Get();
    input.SetDefaultKeyboardConfig(DefaultKeyboard());
    Frame();
    ASSERT_GE(input.GetSlotCount(), 3u);
    input.GetSlot(0)->BlockCount = 1;
    input.SetActiveDevice(2);
    EXPECT_EQ(input.GetSlot(0)->BlockCount, 0);
    EXPECT_EQ(input.GetSlot(2)->BlockCount, 1);
    input.SetActiveDevice(42); // names no slot
    EXPECT_EQ(input.GetActiveSlot(), 2);
    EXPECT_EQ(input.GetSlot(2)->BlockCount, 1);
    input.ClearActiveDevice();
    EXPECT_EQ(input.GetSlot(0)->BlockCount, 1);
    EXPECT_EQ(input.GetActiveSlot(), -1);

    SetKey(0, kINPUT_KeyW, true);
    Frame();
    InputState state;
    input.GetSlotState(state, 0);
    EXPECT_EQ(state.Sticks[kSI_Move].y, 0.0f); // blocked
    input.GetSlot(0)->BlockCount = 0;
    input.GetSlotState(state, 0);
    EXPECT_EQ(state.Sticks[kSI_Move].y, 1.0f);
    input.GetSlotState(state, 9);
    EXPECT_EQ(state.Sticks[kSI_Move].y, 0.0f);
    EXPECT_EQ(&input.GetActivePlayerInput(), &input.GetCombined());

    // A frame blocked as a whole reads idle everywhere until the next update.
    input.BlockThisFrame();
    input.GetSlotState(state, 0);
    EXPECT_EQ(state.Sticks[kSI_Move].y, 0.0f);
    EXPECT_EQ(input.GetActivePlayerInput().State.Sticks[kSI_Move].y, 0.0f);
    Frame();
    EXPECT_FALSE(input.IsBlockedThisFrame());
    EXPECT_EQ(input.GetActivePlayerInput().State.Sticks[kSI_Move].y, 1.0f);
}
} // namespace

// A click at a point the pointer claim takes (the interface's) is left out of the state the
// simulation reads; elsewhere, or without a claim, the world sees it. Keys are never claimed.
TEST_F(PlayerInputTest, AClickThePointerClaimTakesIsLeftOutOfTheSimulationsState)
{
    Input& input = Input::Get();
    ControllerConfig config = DefaultKeyboard();
    config.ButtonInputs[kBI_Cancel] = kINPUT_MouseButton0;
    input.SetDefaultKeyboardConfig(config);
    Mouse* mouse = static_cast<Mouse*>(InputDeviceList::Get().Find(kDEVICE_Mouse, 0));
    ASSERT_NE(mouse, nullptr);
    mouse->SetWindowMode(true);
    SetKey(0, kINPUT_KeyReturn, true);
    const struct
    {
        bool claim;
        s32 x, y;
        u8 click;
    } cases[] = {{true, 50, 40, 0}, {true, 100, 40, 0}, {true, 101, 40, 255}, {false, 50, 40, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.claim ? " claimed left of 100" : " no claim"));
        input.SetPointerClaim(c.claim ? +[](float x, float) { return x <= 100.0f; } : Input::PointerClaim(nullptr));
        mouse->HandleWindowMessage(0x201, 1, s64(c.y) << 16 | c.x); // the left button goes down there
        Frame();
        InputState state;
        input.GetSlotState(state, 0);
        EXPECT_EQ(state.Buttons[kBI_Cancel], c.click);
        EXPECT_EQ(state.Buttons[kBI_Accept], 255);
        mouse->HandleWindowMessage(0x202, 0, s64(c.y) << 16 | c.x);
        Frame();
    }
    input.SetPointerClaim(nullptr);
}
