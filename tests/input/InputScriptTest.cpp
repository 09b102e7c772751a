/*
 * Checks the input script player: text lines of the form time, device, code, value are parsed into
 * events, then released into the fixture's devices as a clock advances. The script is static
 * state, so Start and Stop frame its life, and the environment variable is a second way in.
 * Advance hands over what has become due; a following Frame or PadFrame lets the devices show it.
 */
#include "InputFixture.h"

#include "input/DXKeyboard.h"
#include "input/Gamepad.h"
#include "platform/input/InputScript.h"

#include <SDL.h>

#include <cstdlib>

namespace
{
class InputScriptTest : public InputFixture
{
protected:
    // The script outlives a test unless stopped, so it is ended here, before the base fixture
    // takes its devices down.
    void TearDown() override
    {
        Platform::InputScript::Stop();
        InputFixture::TearDown();
    }
};

TEST_F(InputScriptTest, MalformedLinesAreSkippedAndCounted)
{
    u32 malformed = 0;
    // Of these sixteen lines the comment and the blank count as neither event nor error, three
    // parse and eleven are malformed. The line ending in a carriage return still parses, and
    // -32768 is accepted for a pad axis while 40000 is refused.
    const auto events = Platform::InputScript::Parse("# a comment\n"
                                                     "2.5 key 17 1\n"
                                                     "\n"
                                                     "4 key 17 0\r\n"
                                                     "x key 17 1\n"
                                                     "1 joystick 3 1\n"
                                                     "1 key 300 1\n"
                                                     "-1 key 17 1\n"
                                                     "3 mouse 0 12 extra\n"
                                                     "5 pad 100 -32768\n"
                                                     "1 key 17 2\n"
                                                     "1 mouse 8 1\n"
                                                     "1 mouse 3 5\n"
                                                     "1 pad 21 1\n"
                                                     "1 pad 106 0\n"
                                                     "1 pad 101 40000\n",
                                                     &malformed);
    EXPECT_EQ(malformed, 11u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, 2.5);
    EXPECT_EQ(events[1].value, 0);
    EXPECT_EQ(events[2].device, Platform::InputScript::Event::Device::Pad);
    EXPECT_EQ(events[2].value, -32768);
}

TEST_F(InputScriptTest, AScriptThatCannotBeReadIsRefused)
{
    // A folder opens as a file but reads nothing: no script, rather than an empty one.
    setenv("QUILL_INPUT_SCRIPT", ::testing::TempDir().c_str(), 1);
    EXPECT_FALSE(Platform::InputScript::LoadFromEnvironment());
    EXPECT_FALSE(Platform::InputScript::IsActive());
    unsetenv("QUILL_INPUT_SCRIPT");
}

TEST_F(InputScriptTest, EventsPlayOnTheSimulatedClock)
{
    Platform::InputScript::Start("2.5 key 17 1\n4 key 17 0\n3 pad 0 1\n");
    const DXKeyboard* keyboard = InputDeviceList::Get().GetFirstKeyboard();
    // Advance takes absolute time, not a step: at 2.4 the 2.5 event waits, at exactly 2.5 it
    // plays.
    Platform::InputScript::Advance(2.4);
    Frame();
    EXPECT_FALSE(keyboard->IsKeyDown(kINPUT_KeyW));
    Platform::InputScript::Advance(2.5);
    Frame();
    EXPECT_TRUE(keyboard->IsKeyDown(kINPUT_KeyW));
    Platform::InputScript::Advance(3.0); // the pad's line comes later in the file but plays first
    PadFrame();
    EXPECT_TRUE(keyboard->IsKeyDown(kINPUT_KeyW));
    const Gamepad* pad = InputDeviceList::Get().GetGamepad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1), 255);
    // A jump well past the last event still plays the release due at 4.
    Platform::InputScript::Advance(10.0);
    Frame();
    EXPECT_FALSE(keyboard->IsKeyDown(kINPUT_KeyW));
}
} // namespace
