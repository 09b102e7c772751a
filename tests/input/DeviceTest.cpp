/*
 * Runs the device list, keyboard and mouse against a scripted DirectInput and keyboard layout, so
 * that key states, failed calls and lost input can be produced at will. A test queues device
 * entries or window messages, calls Frame to have them polled, then looks at the events gathered
 * in s_events or at the device's own state. Nothing queued shows up before the next Frame, and
 * tests clear s_events first when only the latest step counts. Some tests call TearDown themselves
 * to start the devices again under other conditions.
 */
#include "InputFixture.h"

#include "app/LWApp.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "input/DXKeyboard.h"
#include "input/InputLayer.h"
#include "input/Mouse.h"

#include <cstring>

namespace
{
using Platform::DirectInputStandIn::Call;

class DeviceTest : public InputFixture
{
};

TEST_F(DeviceTest, WindowKeyMessagesBecomeKeyEventsAndKeysAreNamedByTheLayout)
{
    RegisterInputLayer();
    LWApp::QueueKeyEvent('A', Platform::WM_KEYDOWN);
    LWApp::QueueKeyEvent('A', Platform::WM_KEYUP);
    Frame();
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[0].Category, InputEvent::kButton);
    // The event carries the key's scan code, 30, and not the character 'A' (65) that the window
    // message was queued with.
    EXPECT_EQ(s_events[0].Input, 30);
    EXPECT_EQ(s_events[0].Action, InputEvent::kPressed);
    EXPECT_EQ(s_events[0].DeviceKind, kDEVICE_Keyboard);
    EXPECT_EQ(s_events[1].Input, 30);
    EXPECT_EQ(s_events[1].Action, InputEvent::kReleased);

    const DXKeyboard* keyboard = InputDeviceList::Get().GetFirstKeyboard();
    ASSERT_NE(keyboard, nullptr);
    // A code without a name gives the text "Invalid" and not a null pointer. That covers 0 as well
    // as 84, 157 and 238.
    const struct
    {
        s32 scanCode;
        const char* name;
    } kNames[] = {{30, "A"},        {57, "Space"},    {200, "Up"},       {74, "Subtract"}, {26, "LBracket"},
                  {84, "Invalid"},  {29, "LControl"}, {13, "Plus"},      {40, "Apostrophe"}, {157, "Invalid"},
                  {0, "Invalid"},   {238, "Invalid"}};
    for (const auto& c : kNames)
    {
        SCOPED_TRACE(c.scanCode);
        EXPECT_STREQ(keyboard->GetKeyName(c.scanCode), c.name);
    }
}

// The names are built on the keyboard's first poll and kept: a thread without a layout (handle 0)
// names only the keys of the fixed tables, and a layout that comes later renames nothing.
TEST_F(DeviceTest, KeyNamesAreBuiltOnceOnTheFirstPoll)
{
    Platform::KeyboardLayoutStandIn::SetLayout(0);
    Frame();
    Platform::KeyboardLayoutStandIn::SetLayout(Platform::kUsKeyboardLayout);
    Frame();
    const DXKeyboard* keyboard = InputDeviceList::Get().GetFirstKeyboard();
    ASSERT_NE(keyboard, nullptr);
    // Key 30 takes its name from the layout and key 200 from a fixed table, so one of each shows
    // what a missing layout costs.
    EXPECT_STREQ(keyboard->GetKeyName(30), "Invalid");
    EXPECT_STREQ(keyboard->GetKeyName(200), "Up");
}

TEST_F(DeviceTest, KeyEventsTypeUsLayoutCharacters)
{
    // A result of -1 means that the key types nothing, as for 200 and for 26 without Shift. Shift
    // selects the second character where there is one: key 3 gives '2' or '@', while key 57 still
    // types a space with Shift held.
    const struct
    {
        s32 id;
        bool shift;
        s32 character;
    } kCases[] = {{16, false, 'q'}, {16, true, 'Q'}, {3, true, '@'},  {3, false, '2'},  {26, false, -1},
                  {28, false, '\n'}, {57, true, ' '}, {40, true, '"'}, {11, true, ')'}, {41, true, '~'},
                  {147, false, '_'}, {200, false, -1}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.id);
        InputEvent event;
        event.Input = c.id;
        event.Shift = c.shift;
        EXPECT_EQ(Input::GetKeyCharacter(event), c.character);
    }
}

TEST_F(DeviceTest, EnumerationsAreRegisteredByValue)
{
    RegisterInputEnums();
    EXPECT_EQ(Enum::GetValue(typeid(PhysicalInputIds), "kINPUT_KeyReturn"), 28);
    EXPECT_STREQ(Enum::GetName(typeid(PhysicalInputIds), 302), "kINPUT_DPadUp");
    // A value without an enumerator gives null here, whereas GetKeyName answers "Invalid" for the
    // same number.
    EXPECT_EQ(Enum::GetName(typeid(PhysicalInputIds), 84), nullptr);
    EXPECT_EQ(Enum::GetValue(typeid(ButtonInputs), "kBI_NextPage"), 46);
    EXPECT_EQ(Enum::GetValue(typeid(ButtonInputs), "kBI_ToggleUp"), 48);
    EXPECT_EQ(Enum::GetValue(typeid(InputDeviceTypes), "kDEVICE_Invalid"), -1);
}

TEST_F(DeviceTest, DoubleClicksNeedOneButtonTwiceWithinTheLimit)
{
    // The gap is the time added between letting go and pressing again. On the same button 0.3 s
    // makes a double click and 0.5 s does not; 0.3 s on a different button does not either.
    const struct
    {
        u32 first, second;
        double gap;
        u8 doubleClick;
    } kCases[] = {{0, 0, 0.3, 1}, {0, 0, 0.5, 0}, {0, 1, 0.3, 0}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.gap);
        // The devices start afresh for each row, or the last press of one row could count as the
        // first click of the next.
        TearDown();
        StartDevices();
        using Platform::DirectInputStandIn::QueueMouseEntry;
        const u32 b0 = Platform::DirectInput::DIMOFS_BUTTON0;
        QueueMouseEntry(0, b0 + c.first, 0x80);
        Frame(0.01f);
        // The button has to come up before the second press, which would otherwise not be a new
        // press.
        QueueMouseEntry(0, b0 + c.first, 0);
        Frame(0.01f);
        s_now += c.gap;
        // Clearing here leaves only the second press in the list, which is why exactly one event
        // is expected below.
        s_events.clear();
        QueueMouseEntry(0, b0 + c.second, 0x80);
        Frame(0.01f);
        ASSERT_EQ(s_events.size(), 1u);
        EXPECT_EQ(s_events[0].Input, s32(kINPUT_MouseButton0 + c.second));
        EXPECT_EQ(s_events[0].DoubleClick, c.doubleClick);
    }
}

TEST_F(DeviceTest, MouseMovementScalesAndAFailedReadRepeatsNothing)
{
    using namespace Platform::DirectInputStandIn;
    Mouse* mouse = static_cast<Mouse*>(InputDeviceList::Get().Find(kDEVICE_Mouse, 0));
    ASSERT_NE(mouse, nullptr);
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_X, 1000);
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_BUTTON0, 0x80);
    Frame();
    // 1000 counts come out as 2125, a factor of 2.125, and both movement totals receive the same
    // amount.
    EXPECT_FLOAT_EQ(mouse->GetMovement(0).x, 2125.0f);
    EXPECT_FLOAT_EQ(mouse->GetMovement(1).x, 2125.0f);
    EXPECT_EQ(mouse->GetPosition().x, 0.0f); // no client area to move in
    const size_t pressEvents = s_events.size();

    s_events.clear();
    // One read fails, so this frame brings no new entries. The press already handled must not be
    // reported a second time, while the button stays down because no release has arrived.
    FailCalls(Call::GetDeviceData, 1);
    Frame();
    for (const InputEvent& event : s_events)
        EXPECT_NE(event.Category, InputEvent::kButton) << "a failed read reported the press again";
    // Shows that the press was reported in the first frame; without that, the loop above could
    // pass with nothing to repeat.
    EXPECT_GT(pressEvents, 0u);
    EXPECT_TRUE(mouse->IsButtonDown(0));
}

// Entries nobody reads (the window mouse in use, or a slow reader) stop at the device's buffer
// size rather than piling up for the whole run.
TEST_F(DeviceTest, UnreadMouseEntriesStopAtTheBufferSize)
{
    using namespace Platform::DirectInputStandIn;
    Mouse* mouse = static_cast<Mouse*>(InputDeviceList::Get().Find(kDEVICE_Mouse, 0));
    ASSERT_NE(mouse, nullptr);
    // The movement adds up until it is cleared: a full buffer's against four buffers' worth.
    const auto movedBy = [&](u32 entries)
    {
        mouse->ClearMovement(0);
        for (u32 i = 0; i < entries; ++i)
            QueueMouseEntry(0, Platform::DirectInput::DIMOFS_X, 1);
        // The number of frames grows with the number of entries, so the larger run is not held
        // back by having fewer chances to read.
        for (u32 frame = 0; frame < entries / 16; ++frame)
            Frame();
        return mouse->GetMovement(0).x;
    };
    const float full = movedBy(kMouseBufferEntries);
    EXPECT_GT(full, 0.0f);
    EXPECT_FLOAT_EQ(movedBy(4 * kMouseBufferEntries), full);
}

TEST_F(DeviceTest, WindowWheelMessagesReadTheSignedHighWord)
{
    InputDeviceList& list = InputDeviceList::Get();
    list.UseWindowMouse();
    // Changing over to the window mouse must let go of the DirectInput pointer device.
    EXPECT_FALSE(Platform::DirectInputStandIn::IsAcquired(Platform::DirectInput::DI8DEVCLASS_POINTER, 0));
    Mouse* mouse = static_cast<Mouse*>(list.Find(kDEVICE_Mouse, 0));
    const u32 kWheel = 0x020A;
    // A wheel step down arrives as a 32-bit wParam with a negative high word.
    list.HandleWindowMouseMessage(kWheel, u64(0xFF880000u), 0);
    // The high word 0xFF88 is -120 as a signed 16-bit number, which means down. The whole 64-bit
    // parameter is positive, so a sign taken from all of it would report up. Further on, 0x0078 is
    // +120 and means up.
    EXPECT_EQ(mouse->GetInputValue(kINPUT_MouseWheelDown), 255);
    EXPECT_EQ(mouse->GetInputValue(kINPUT_MouseWheelUp), 0);
    Frame(0.01f);
    ASSERT_FALSE(s_events.empty());
    EXPECT_EQ(s_events.back().Input, kINPUT_MouseWheelDown);
    list.HandleWindowMouseMessage(kWheel, u64(0x00780000u), 0);
    EXPECT_EQ(mouse->GetInputValue(kINPUT_MouseWheelUp), 255);
    Frame(0.02f);
    EXPECT_EQ(mouse->GetInputValue(kINPUT_MouseWheelUp), 255); // 0.02 s: still held
    // The wheel sends no release, so its value runs out by time: it still reads 255 after 0.02 s
    // and is back to 0 after 0.04 s.
    Frame(0.02f);
    EXPECT_EQ(mouse->GetInputValue(kINPUT_MouseWheelUp), 0);
}

TEST_F(DeviceTest, CreationFailuresLeaveTheDevicesOut)
{
    using namespace Platform::DirectInputStandIn;
    InputDeviceList& list = InputDeviceList::Get();
    // The mouse is looked up by the general kind kDEVICE_Mouse but reports the more exact type,
    // which tells the DirectInput mouse from the fallback checked below.
    EXPECT_EQ(list.Find(kDEVICE_Mouse, 0)->GetDeviceType(), kDEVICE_DXMouse);
    Frame();
    EXPECT_EQ(list.Count(kDEVICE_Mouse), 1); // no fallback beside a real mouse

    TearDown();
    // Every DirectInput object must have been released by now, before the next start sets up its
    // own failures.
    EXPECT_EQ(GetLiveObjects(), 0u);
    Reset(2, 1);
    FailCalls(Call::SetCooperativeLevel, 1);
    list.Init(nullptr, false);
    EXPECT_EQ(list.Count(kDEVICE_Keyboard), 1);
    Frame();
    // The fallback mouse is checked after a Frame, just as in the healthy start above, where the
    // same step added no second mouse.
    ASSERT_EQ(list.Count(kDEVICE_Mouse), 1);
    EXPECT_EQ(list.Find(kDEVICE_Mouse, 0)->GetDeviceType(), kDEVICE_SDLMouse);

    TearDown();
    Reset();
    // When creating DirectInput itself fails, the list stays empty and no object is left alive. No
    // Frame runs here, so the counts show what Init alone leaves behind.
    FailCalls(Call::Create, 1);
    list.Init(nullptr, true);
    EXPECT_EQ(list.Count(kDEVICE_Keyboard), 0);
    EXPECT_EQ(list.Count(kDEVICE_Mouse), 0);
    EXPECT_EQ(GetLiveObjects(), 0u);
}

TEST_F(DeviceTest, AKeyboardThatKeepsLosingInputStillPolls)
{
    using namespace Platform::DirectInputStandIn;
    // Input is set to be lost 1000 times, far more than two frames may use up. Fewer than 100 lost
    // answers means that a poll stops retrying and returns, so the frame cannot hang on such a
    // keyboard.
    LoseInput(0, 1000);
    SetKey(0, kINPUT_KeyW, true);
    Frame();
    Frame();
    EXPECT_LT(GetInputLostAnswers(), 100u);
    EXPECT_EQ(InputDeviceList::Get().GetFirstKeyboard()->GetInputValue(kINPUT_KeyW), 0);
    // Ends the loss. The key was set down before and not touched since, so the next poll must find
    // it without a new press.
    LoseInput(0, 0);
    Frame();
    EXPECT_EQ(InputDeviceList::Get().GetFirstKeyboard()->GetInputValue(kINPUT_KeyW), 255);
}
} // namespace

namespace
{
// After the platform's overlay closed every device forgets what it held and takes a fresh time
// stamp, one log line each: a key still held reads down again from the next poll, a key message
// queued meanwhile is dropped, and the mouse keeps its place but lets go of its button.
TEST_F(DeviceTest, ResetDevicesRenewsEachStampAndForgetsWhatWasHeld)
{
    using namespace Platform::DirectInputStandIn;
    RegisterInputLayer();
    SetKey(0, 17, true); // W
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_X, 40);
    QueueMouseEntry(0, Platform::DirectInput::DIMOFS_BUTTON0, 0x80);
    Frame();
    InputDeviceList& list = InputDeviceList::Get();
    ASSERT_EQ(list.GetDeviceCount(), 2u);
    const DXKeyboard* keyboard = list.GetFirstKeyboard();
    const auto* mouse = static_cast<const Mouse*>(list.Find(kDEVICE_Mouse, 0));
    ASSERT_TRUE(keyboard->IsKeyDown(17));
    ASSERT_TRUE(mouse->IsButtonDown(0));
    const vec2 place = mouse->GetPosition();
    // The stamps from before the reset, in list order, so that each device is later compared with
    // its own old value.
    std::vector<u64> polled;
    for (u32 i = 0; i < list.GetDeviceCount(); ++i)
        polled.push_back(list.GetDevice(i)->GetPollTime());

    std::vector<std::string> lines;
    // Only lines with this text are kept, so other log output during the reset cannot upset the
    // count of two. The lambda captures nothing and reaches the vector through its context
    // pointer.
    auto keep = [](void* context, u32, s32, const char* line) {
        if (std::strstr(line, "input device ") != nullptr)
            static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    Log::Get().AddSink(keep, &lines);
    LWApp::QueueKeyEvent('A', Platform::WM_KEYDOWN);
    Input::Get().ResetDevices();
    // The sink holds the address of a local vector, so it has to come off before the ASSERT below,
    // which can leave the function early.
    Log::Get().RemoveSink(&lines, keep);

    ASSERT_EQ(lines.size(), 2u);
    for (u32 i = 0; i < list.GetDeviceCount(); ++i)
    {
        const u64 stamp = list.GetDevice(i)->GetPollTime();
        EXPECT_GT(stamp, polled[i]) << i;
        // The space after the number belongs to the check: without it, "input device 1" would also
        // match device 10.
        EXPECT_NE(lines[i].find("input device " + std::to_string(i) + " "), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("time stamp " + std::to_string(stamp)), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[0].find("(keyboard 0)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("(mouse 0)"), std::string::npos) << lines[1];
    EXPECT_FALSE(keyboard->IsKeyDown(17));
    EXPECT_FALSE(mouse->IsButtonDown(0));
    EXPECT_EQ(mouse->GetPosition(), place);

    s_events.clear();
    Frame();
    EXPECT_TRUE(keyboard->IsKeyDown(17)) << "the key still held reads down from the next poll";
    EXPECT_FALSE(mouse->IsButtonDown(0));
    EXPECT_EQ(keyboard->GetQueuedCount(), 0u);
    // W (17) is still held, so an event for it may turn up here; only key 30 from the dropped
    // message is ruled out.
    for (const InputEvent& event : s_events)
        EXPECT_NE(event.Input, 30) << "the key message queued before the reset was dropped";
}
} // namespace
