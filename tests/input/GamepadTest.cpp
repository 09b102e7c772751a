/*
 * Drives the gamepad layer through SDL's virtual joysticks: a test attaches a pad, sets raw axes,
 * buttons or hats through SDL, runs PadFrame and checks what the device list and Input report.
 * PadFrame drains SDL's events into the list before polling, so a pad is looked up only after it
 * has run. Two tests look at start-up instead: they restart the devices over a chosen folder and
 * ask SDL which mapping is in force. The device list, Input and SDL's joysticks are shared by the
 * whole process, so TearDown has to leave none of them running or attached.
 */
#include "InputFixture.h"

#include "input/Gamepad.h"
#include "platform/input/InputScript.h"
#include "resources/File.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
// A pad plugged in by Attach stays until TearDown detaches it; a test only has to close the
// joystick references it opened itself.
class GamepadTest : public InputFixture
{
protected:
    // A virtual pad of SDL's: a game controller with the standard axes and buttons, or a plain
    // joystick with two axes, a hat and four buttons. Answers SDL's device index.
    static int Attach(bool controller)
    {
        if (controller)
            return Platform::InputScript::AttachVirtualController("Test Pad");
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the optional callbacks null; SDL would otherwise call through whatever
        // the stack held.
        std::memset(&desc, 0, sizeof(desc));
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.naxes = 2;
        desc.nbuttons = 4;
        desc.nhats = 1;
        desc.name = "Test Stick";
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    static SDL_Joystick* Handle(int sdlIndex)
    {
        return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(sdlIndex));
    }
    // Shuts the list down before SDL loses the devices. The mapping tests also call it midway to
    // restart, so it can run more than once in a test.
    void TearDown() override
    {
        InputFixture::TearDown();
        // Highest index first: SDL's device indices close up after a detach, so counting upwards
        // would step over pads.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            SDL_JoystickDetachVirtual(i);
    }
};

TEST_F(GamepadTest, AControllerReadsButtonsTriggersAndSticksThroughTheDeadZone)
{
    const int index = Attach(true);
    ASSERT_GE(index, 0) << SDL_GetError();
    PadFrame();
    Gamepad* pad = InputDeviceList::Get().GetGamepad(0);
    ASSERT_NE(pad, nullptr);
    const SDLGamepad* sdlPad = static_cast<SDLGamepad*>(pad);
    EXPECT_EQ(sdlPad->GetMode(), SDLGamepad::kController);
    EXPECT_EQ(std::strncmp(pad->GetName(), "SDL_Gamepad - ", 14), 0) << pad->GetName();

    SDL_Joystick* stick = SDL_JoystickOpen(index); // a second reference to set the values
    // 21299 is 65% of 32767, yet 191 is expected below: 63 of the 127 steps between rest (128) and
    // 255, about half. The dead zone is cut off and the remaining travel is spread over the full
    // range.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 21299);
    // SDL spreads a trigger's joystick range over 0-32767: this reads 100 as a controller axis.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32566);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    // Drops the events of the plugging frame, so the search below sees only what the new values
    // cause.
    s_events.clear();
    PadFrame();
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadLeftStickX), 191);
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadLeftStickY), 128);
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(sdlPad->GetInstanceId());
    ASSERT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 100);
    // 100 of 32767 is less than one step of 255, so the trigger reads 0 and counts as not pressed.
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton11), 0);
    EXPECT_FALSE(pad->IsButtonDown(10));
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1), 255);
    EXPECT_EQ(pad->GetDPad(), kINPUT_DPadUpRight);
    // A diagonal lights three neighbouring ids, 302 to 304, while 305 and 309 (kINPUT_DPadUpLeft)
    // stay at 0.
    const struct
    {
        s32 id;
        u8 value;
    } kDPad[] = {{302, 255}, {303, 255}, {304, 255}, {305, 0}, {309, 0}};
    for (const auto& c : kDPad)
        EXPECT_EQ(pad->GetInputValue(c.id), c.value) << c.id;
    // The same frame also changed the stick and the D-pad, so the press is searched for rather
    // than expected at a fixed place.
    bool pressA = false;
    for (const InputEvent& event : s_events)
        pressA = pressA || (event.Category == InputEvent::kButton && event.Input == 270 && event.Action == 1);
    EXPECT_TRUE(pressA);

    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    PadFrame();
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton11), 255);
    EXPECT_TRUE(pad->IsButtonDown(10));
    // Full left is 128 - 127 = 1, not 0: the stick's byte range is symmetric around 128.
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadLeftStickX), 1);

    // The stick is still held fully left. A dead zone of 1 leaves no travel to spread and 2 a
    // negative one; both must give a plain 0, and a NaN would fail the comparison too.
    for (float deadZone : {1.0f, 2.0f})
    {
        pad->SetDeadZone(deadZone);
        PadFrame();
        EXPECT_EQ(pad->GetAxes(0).x, 0.0f) << deadZone;
    }
    SDL_JoystickClose(stick);
}

TEST_F(GamepadTest, GamepadModeFollowsTheLastDeviceUsed)
{
    const int index = Attach(true);
    ASSERT_GE(index, 0);
    // The same action is bound on both devices, so the mode can only follow which of them was
    // used.
    ControllerConfig keys, pad;
    keys.ButtonInputs[kBI_Accept] = kINPUT_KeyReturn;
    pad.ButtonInputs[kBI_Accept] = kINPUT_GamepadButton1;
    pad.AnalogInputs[0] = kINPUT_GamepadButton11;
    Input& input = Input::Get();
    input.SetDefaultKeyboardConfig(keys);
    input.SetDefaultGamepadConfig(pad);
    SDL_Joystick* stick = SDL_JoystickOpen(index);

    Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, true);
    PadFrame();
    EXPECT_FALSE(input.IsGamepadMode());
    // Key and button swap within one frame, leaving the pad as the only device in use when the
    // mode is decided.
    Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, false);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    PadFrame();
    EXPECT_TRUE(input.IsGamepadMode());
    EXPECT_TRUE(input.IsXboxController());
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
    Platform::DirectInputStandIn::SetKey(0, kINPUT_KeyReturn, true);
    PadFrame();
    EXPECT_FALSE(input.IsGamepadMode());
    SDL_JoystickClose(stick);
}

TEST_F(GamepadTest, UnpluggingClosesAndReplugReopensTheSamePad)
{
    ASSERT_GE(Attach(true), 0) << SDL_GetError();
    PadFrame();
    InputDeviceList& list = InputDeviceList::Get();
    SDLGamepad* pad = static_cast<SDLGamepad*>(list.GetGamepad(0));
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(list.IsConnected(kDEVICE_Gamepad, 0));

    // The list keeps the object of an unplugged pad, so this pointer stays usable and can be
    // compared after the replug.
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    PadFrame();
    EXPECT_FALSE(pad->IsOpen());
    EXPECT_FALSE(list.IsConnected(kDEVICE_Gamepad, 0));

    ASSERT_GE(Attach(true), 0);
    PadFrame();
    EXPECT_EQ(list.Count(kDEVICE_Gamepad), 1);
    EXPECT_EQ(list.GetGamepad(0), pad);
    EXPECT_TRUE(pad->IsOpen());
    EXPECT_TRUE(list.IsConnected(kDEVICE_Gamepad, 0));

    // SDL announcing the open pad again changes nothing.
    const s32 instance = pad->GetInstanceId();
    SDL_Event added;
    std::memset(&added, 0, sizeof(added));
    added.type = SDL_CONTROLLERDEVICEADDED;
    // For an added event this field is the device index, not the instance id.
    added.cdevice.which = 0;
    list.HandleSDLEvent(added);
    EXPECT_EQ(pad->GetInstanceId(), instance);
}

TEST_F(GamepadTest, RandomPluggingKeepsOnePadObjectPerDevice)
{
    // A fixed seed makes every run plug and unplug in the same order.
    std::mt19937 random(29);
    int attached = 0;
    for (int poll = 0; poll < 600; ++poll)
    {
        const unsigned roll = random() % 8;
        // The count follows only what SDL accepted. Testing attached > 0 first also keeps the
        // modulo below from dividing by zero.
        if (roll == 0 && attached < 3 && Attach(true) >= 0)
            ++attached;
        else if (roll == 1 && attached > 0 && SDL_JoystickDetachVirtual(int(random() % unsigned(attached))) == 0)
            --attached;
        PadFrame();
    }
    InputDeviceList& list = InputDeviceList::Get();
    int open = 0;
    for (s32 i = 0; i < list.Count(kDEVICE_Gamepad); ++i)
        open += static_cast<SDLGamepad*>(list.GetGamepad(i))->IsOpen() ? 1 : 0;
    EXPECT_EQ(open, attached);
    // At most three pads are ever attached at once, so a higher count would mean that a replug
    // made a new object instead of reopening a closed one.
    EXPECT_LE(list.Count(kDEVICE_Gamepad), 3);
}

TEST_F(GamepadTest, APlainJoystickReadsItsHatAsTheDPad)
{
    const int index = Attach(false);
    ASSERT_GE(index, 0) << SDL_GetError();
    PadFrame();
    Gamepad* pad = InputDeviceList::Get().GetGamepad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(static_cast<SDLGamepad*>(pad)->GetMode(), SDLGamepad::kJoystick);
    EXPECT_STREQ(pad->GetName(), "Test Stick");
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFTDOWN);
    // Button indices start at 0, so 3 is the last of the stick's four and reads as
    // kINPUT_GamepadButton1 + 3.
    SDL_JoystickSetVirtualButton(stick, 3, 1);
    PadFrame();
    EXPECT_EQ(pad->GetDPad(), kINPUT_DPadDownLeft);
    EXPECT_EQ(pad->GetInputValue(kINPUT_GamepadButton1 + 3), 255);
    SDL_JoystickClose(stick);
}

TEST_F(GamepadTest, RumbleKeepsTheStrongerRequestUntilStopped)
{
    ASSERT_GE(Attach(true), 0);
    ASSERT_GE(Attach(true), 0);
    PadFrame();
    Input& input = Input::Get();
    EXPECT_FALSE(input.SetRumble(0, 0.5f, 0.25f, 1.0f, 1.0f)); // SDL pads drive no motors
    // The last argument decides: 0.5 loses to the 1.0 of the request in force, so low stays 0.5
    // although 0.9 was asked for.
    input.SetRumble(0, 0.9f, 0.9f, 2.0f, 0.5f);
    EXPECT_EQ(InputDeviceList::Get().GetGamepad(0)->GetRumble().low, 0.5f);
    input.SetRumble(1, 0.7f, 0.7f, 3.0f, 2.0f);
    // Both pads are counted, but only pad 0 falls silent: pad 1's request, made with 2.0, outlasts
    // the stop.
    EXPECT_EQ(input.StopAllRumble(), 2);
    const Gamepad::Rumble& first = InputDeviceList::Get().GetGamepad(0)->GetRumble();
    EXPECT_EQ(first.low, 0.0f);
    EXPECT_EQ(first.duration, 0.0f);
    EXPECT_EQ(first.priority, 1.0f);
    EXPECT_EQ(InputDeviceList::Get().GetGamepad(1)->GetRumble().low, 0.7f);
    EXPECT_FALSE(input.SetRumble(5, 1.0f, 1.0f, 1.0f, 1.0f));
}
} // namespace

namespace
{
// The user's mapping file: created with its header when missing, its lines trimmed of comments
// and blanks, and a later line for the same GUID in force.
TEST_F(GamepadTest, TheUserMappingFileIsCreatedOnceAndItsMappingWins)
{
    // SetUp has already started the devices over another user folder; the mapping file is looked
    // for at start-up, so they must stop before the root changes.
    TearDown();
    const std::string folder = ::testing::TempDir() + "quill_input_user";
    // A file left by an earlier run would hide whether start-up creates one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    File::SetRoot(File::kUserRoot, folder.c_str());
    const std::string userFile = folder + "/SDLGamepad.config";

    StartDevices();
    TearDown();
    ASSERT_TRUE(std::filesystem::exists(userFile));
    EXPECT_EQ(std::filesystem::file_size(userFile), 510u);

    const char* kGuid = "03000000aaaa0000bbbb000001000000";
    {
        // Appending keeps the header. The lines cover leading blanks, a tab, a trailing comment, a
        // repeated GUID and text that is no mapping at all.
        std::ofstream out(userFile, std::ios::app);
        out << "  " << kGuid << ",Shipped Pad,a:b0,\n";
        out << "\t" << kGuid << ",User Pad,a:b0,b:b1,leftx:a0,lefty:a1,   # mine\n";
        out << "not a mapping\n";
    }
    StartDevices();
    char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(kGuid));
    ASSERT_NE(mapping, nullptr);
    // SDL adds the platform field itself, so this text matches on Linux only.
    EXPECT_STREQ(mapping, (std::string(kGuid) + ",User Pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux").c_str());
    SDL_free(mapping);
    EXPECT_GT(std::filesystem::file_size(userFile), 510u); // an existing file is never rewritten
}
} // namespace

namespace
{
// The demo data's sample mappings reach SDL at start-up, each line without its comment.
TEST_F(GamepadTest, TheDataFoldersSampleMappingsAreInForce)
{
    TearDown();
    const std::string dataRoot = File::GetRoot(File::kDataRoot);
    File::SetRoot(File::kDataRoot, QUILL_SOURCE_DATA_DIR);
    StartDevices();
    // Restored before the first ASSERT, which would leave the test early and keep the source
    // folder as data root for later tests.
    File::SetRoot(File::kDataRoot, dataRoot.c_str());
    const struct
    {
        const char* guid;
        const char* name;
        const char* lastBinding;
    } kSamples[] = {
        {"03000000c0de0000a11a000001000000", "Quill Sample Pad", "dpleft:h0.8"},
        {"03000000c0de0000b22b000001000000", "Quill Sample Pad 2", "dpleft:h0.8"},
    };
    for (const auto& sample : kSamples)
    {
        char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(sample.guid));
        ASSERT_NE(mapping, nullptr) << sample.guid;
        const std::string text = mapping;
        SDL_free(mapping);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind(std::string(sample.guid) + "," + sample.name + ",", 0), 0u) << text;
        // The last binding must run straight into SDL's platform field, which shows that nothing
        // of the comment was left between them.
        EXPECT_NE(text.find(std::string(sample.lastBinding) + ",platform:"), std::string::npos) << text;
        EXPECT_EQ(text.find('#'), std::string::npos) << text;
    }
}
} // namespace
