#include "app/ControlRemapping.h"

#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptServices.h"
#include "core/Enum.h"
#include "tests/app/IdleGameLayer.h"
#include "tests/app/IdleInputLayer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <typeinfo>
#include <vector>

namespace
{
// Enumerations named as the input layer names its own, with the values the tests use.
enum RemapButtons : s32
{
};
// These types hold no enumerators because only their typeid matters: names are registered under it
// at run time, so each kind of input needs a type of its own.
enum RemapSticks : s32
{
};
enum RemapAnalogs : s32
{
};
enum RemapDirections : s32
{
};
enum RemapPhysical : s32
{
};
enum RemapDevices : s32
{
};

constexpr s32 kUse = 7;
// The two keys and the pad button lie in the ranges that IsBindingAllowed accepts for buttons; the
// stick, 260, lies outside both.
constexpr s32 kKeyA = 30;
constexpr s32 kKeyE = 18;
constexpr s32 kRightStick = 260;
constexpr s32 kPadButton = 270;
// A stick takes four words in a row, one for each direction. kSI_Look has the value 3, so its
// words start 12 after the first stick word.
constexpr u32 kLookWords = BindingWords::kStickWord + 4 * 3;

void InstallEnumerations()
{
    Enum::AddValue(typeid(RemapButtons), "kBI_Jump", 0);
    Enum::AddValue(typeid(RemapButtons), "kBI_Use", kUse);
    // The names ending in Num mark the end of their range and are refused as inputs. kAXIS_DIR_Num
    // is the exception with a use: passed as a direction, it means the whole stick.
    Enum::AddValue(typeid(RemapButtons), "kBI_Num", 52);
    Enum::AddValue(typeid(RemapSticks), "kSI_Move", 2);
    Enum::AddValue(typeid(RemapSticks), "kSI_Look", 3);
    Enum::AddValue(typeid(RemapSticks), "kSI_Num", 4);
    Enum::AddValue(typeid(RemapAnalogs), "kAI_Dummy", 0);
    for (const auto& [name, value] : std::vector<std::pair<const char*, s32>>{{"kAXIS_DIR_Invalid", -1},
                                                                          {"kAXIS_DIR_Up", 0},
                                                                          {"kAXIS_DIR_Down", 1},
                                                                          {"kAXIS_DIR_Left", 2},
                                                                          {"kAXIS_DIR_Right", 3},
                                                                          {"kAXIS_DIR_Num", 4}})
        Enum::AddValue(typeid(RemapDirections), name, value);
    Enum::AddValue(typeid(RemapPhysical), "kINPUT_KeyA", kKeyA);
    Enum::AddValue(typeid(RemapPhysical), "kINPUT_GamepadRightStick", kRightStick);
    Enum::AddValue(typeid(RemapDevices), "kDEVICE_Invalid", -1);
    Enum::AddValue(typeid(RemapDevices), "kDEVICE_Keyboard", 0);
    Enum::AddValue(typeid(RemapDevices), "kDEVICE_Gamepad", 2);
    // The services keep pointers to type_info objects, which live as long as the program, so the
    // local structure may go out of scope.
    ScriptServices services;
    services.buttonInputs = &typeid(RemapButtons);
    services.stickInputs = &typeid(RemapSticks);
    services.analogInputs = &typeid(RemapAnalogs);
    services.axisDirections = &typeid(RemapDirections);
    services.physicalInputs = &typeid(RemapPhysical);
    services.deviceTypes = &typeid(RemapDevices);
    SetScriptServices(services);
}

// Devices by index with their types and bindings; the binding rule of the input layer (keys and
// pad buttons for buttons and single directions, only a stick for a whole stick).
class RemapInputLayer final : public IdleInputLayer
{
public:
    bool IsBindingAllowed(s32 physical, s32 direction) const override
    {
        // Key 30 may drive a button or one stick direction, but for all directions only 260
        // passes.
        const bool button = (physical >= 1 && physical <= 237) || (physical >= 270 && physical <= 310);
        return direction == BindingWords::kAllDirections ? physical == kRightStick : button;
    }
    void PublishBindings(const BindingWords& words) override
    {
        published = words;
        // The count tells a refused change from one that was published, even where the words would
        // look alike.
        ++publishCount;
    }
    s32 GetActiveDevice() const override { return active; }
    s32 GetDeviceType(s32 device) const override
    {
        // The sign is tested before the cast, so -1 does not become a huge index. Any index
        // without a record gives -1, the value of kDEVICE_Invalid.
        return device >= 0 && u32(device) < types.size() ? types[u32(device)] : -1;
    }
    void ReadBindings(s32 device, BindingWords& out) const override
    {
        // A device without a record gives default bindings instead of leaving the caller's old
        // words in place.
        out = device >= 0 && u32(device) < bindings.size() ? bindings[u32(device)] : BindingWords();
    }
    void GetRemappableInputs(RemappableKind kind, Array<RemappableInput>& out) const override
    {
        for (const auto& [entryKind, entry] : remappable)
            if (entryKind == kind)
                out.Add(entry);
    }

    bool AssignEventDevice() override
    {
        // Counts the requests only; the tests compare the count before and after an event.
        ++assignAsks;
        return true;
    }
    s32 active = -1;
    u32 assignAsks = 0;
    std::vector<s32> types;
    std::vector<BindingWords> bindings;
    std::vector<std::pair<RemappableKind, RemappableInput>> remappable;
    BindingWords published;
    u32 publishCount = 0;
};

class BindingGame final : public IdleGameLayer
{
public:
    bool StoreProfileBindings(bool keyboard, const BindingWords& bindings) override
    {
        // Keeps each stored set in order, with the flag that tells keyboard bindings from pad
        // bindings.
        stored.push_back({keyboard, bindings});
        return true;
    }
    std::vector<std::pair<bool, BindingWords>> stored;
};

class RemappingFlash final : public AppFlashLayer
{
public:
    void Create(lua_State*) override {}
    void AdvanceMovies(float, bool) override {}
    void Shutdown() override {}
    const char* GetCurrentMovieName() const override { return "UI/Flash/Pause/Pause"; }
    void SetMovieFlag(const char* movie, const char* variable, bool value) override
    {
        // One line for each call, such as "UI/Flash/Pause/Pause g_bRemappedControl true", so that
        // a test checks movie, variable and value together.
        flags.push_back(std::string(movie) + " " + variable + (value ? " true" : " false"));
    }
    std::vector<std::string> flags;
};

class ControlRemappingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallEnumerations();
        // The remap functions must be in the shared table before Register installs that table in
        // the new state below.
        GameApp::RegisterRemapScriptFunctions();
        AppLayers& layers = AppLayers::Get();
        layers.input = &m_input;
        layers.game = &m_game;
        layers.flash = &m_flash;
        LWApp::Publish(&m_app);
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        // Run counts everything on the stack as a result, so whatever Register left there has to
        // go first.
        lua_settop(m_state, 0);
    }
    void TearDown() override
    {
        // The layers and the application are members of the fixture and die with it, so the shared
        // pointers to them are cleared here.
        lua_close(m_state);
        LWApp::Publish(nullptr);
        AppLayers& layers = AppLayers::Get();
        layers.input = nullptr;
        layers.game = nullptr;
        layers.flash = nullptr;
        SetScriptServices(ScriptServices());
    }
    // The chunk's results as text, comma-separated ("nil" for nil).
    std::string Run(const std::string& chunk)
    {
        if (luaL_dostring(m_state, chunk.c_str()) != 0)
        {
            // The message is copied before the stack is cleared, since Lua may free the string
            // once it is off the stack.
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, 0);
            return "error: " + error;
        }
        std::string results;
        // The whole stack is the result list: a chunk that returns nothing gives "", one that
        // returns nil gives "nil". An empty string shows as two commas in a row. Results must be
        // nil, booleans, numbers or strings, as lua_tostring gives null for other types.
        for (int i = 1; i <= lua_gettop(m_state); ++i)
        {
            results += i > 1 ? "," : "";
            if (lua_isnil(m_state, i))
                results += "nil";
            else if (lua_isboolean(m_state, i))
                results += lua_toboolean(m_state, i) ? "true" : "false";
            else
                results += lua_tostring(m_state, i);
        }
        lua_settop(m_state, 0);
        return results;
    }
    // Refers to the live working copy, so each call sees what the last script call changed.
    const BindingWords& Working() { return m_app.GetRemapping().working; }

    RemapInputLayer m_input;
    BindingGame m_game;
    RemappingFlash m_flash;
    GameApp m_app;
    lua_State* m_state = nullptr;
};

TEST_F(ControlRemappingTest, NamesResolveOnlyToTheirKindOfInput)
{
    // An empty expected text means that the function returned no value at all, which happens with
    // a wrong number of arguments. The number 3 is refused although it is the value of kSI_Look:
    // inputs are given by name.
    const struct
    {
        const char* chunk;
        const char* results;
    } cases[] = {
        {"return game.IsStickInput('kSI_Move')", "true"},
        {"return game.IsStickInput('kSI_Look')", "true"},
        {"return game.IsStickInput('kSI_Num')", "false"},
        {"return game.IsStickInput('kBI_Use')", "false"},
        {"return game.IsStickInput('kAXIS_DIR_Up')", "false"},
        {"return game.IsStickInput(3)", "false"},
        {"return game.IsStickInput()", ""},
        {"return game.GetAssignedVGDeviceType()", "kDEVICE_Invalid"},
        {"return game.GetAssignedVGDeviceType(1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
    m_input.types = {0, 2};
    // Index 1 has type 2, which is registered as kDEVICE_Gamepad.
    m_input.active = 1;
    EXPECT_EQ(Run("return game.GetAssignedVGDeviceType()"), "kDEVICE_Gamepad");
    m_input.active = 5; // its record is gone
    EXPECT_EQ(Run("return game.GetAssignedVGDeviceType()"), "kDEVICE_Invalid");
}

TEST_F(ControlRemappingTest, RemapWritesOnlyWhatTheInputMayDrive)
{
    Run("game.RemapInput('kSI_Look', 'kINPUT_KeyA', 'kAXIS_DIR_Num')");
    EXPECT_EQ(m_input.publishCount, 0u); // a key cannot drive a whole stick
    Run("game.RemapInput('kSI_Look', 'kINPUT_GamepadRightStick', 'kAXIS_DIR_Num')");
    // One call for the whole stick fills all four direction words but publishes only once.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Working().words[kLookWords + i], kRightStick);
    EXPECT_EQ(m_input.publishCount, 1u);
    EXPECT_EQ(m_input.published.words[kLookWords + 3], kRightStick);

    Run("game.RemapInput('kSI_Move', 'kINPUT_KeyA', 'kAXIS_DIR_Left')");
    // Stick 2 and direction 2 (left) give the word 4 * 2 + 2 = 10 after the first stick word.
    EXPECT_EQ(Working().words[BindingWords::kStickWord + 4 * 2 + 2], kKeyA);
    Run("game.RemapInput('kBI_Use', 'kINPUT_KeyA')");
    EXPECT_EQ(Working().words[BindingWords::kButtonWord + kUse], kKeyA);
    Run("game.RemapInput('kAI_Dummy', 'kINPUT_KeyA')");
    EXPECT_EQ(Working().words[BindingWords::kAnalogWord], kKeyA);
    // The whole stick, one stick direction, the button and the analog input make four published
    // changes.
    EXPECT_EQ(m_input.publishCount, 4u);

    // Each of these must leave the count at four: an unknown name, a number for a name, a missing
    // or invalid direction, an end marker, a missing argument, and a physical input in place of a
    // game input.
    for (const char* nothing : {"game.RemapInput('kBI_Use', 'kINPUT_Nothing')", "game.RemapInput('kBI_Use', 7)",
                                "game.RemapInput('kSI_Look', 'kINPUT_KeyA')", // no direction
                                "game.RemapInput('kSI_Look', 'kINPUT_KeyA', 'kAXIS_DIR_Invalid')",
                                "game.RemapInput('kBI_Num', 'kINPUT_KeyA')", "game.RemapInput('kBI_Use')",
                                "game.RemapInput('kINPUT_KeyA', 'kINPUT_KeyA')"})
    {
        Run(nothing);
        EXPECT_EQ(m_input.publishCount, 4u) << nothing;
    }
    EXPECT_EQ(Working().words[0], 0); // the device word is never written
}

TEST_F(ControlRemappingTest, TheActiveDevicesBindingsAreCopiedAndStoredForItsKind)
{
    // Without an active device there is no configuration to edit, yet device switching is still
    // turned off until QuitRemapping. Nothing is stored then.
    Run("game.InitRemapping()");
    EXPECT_EQ(m_app.GetRemapping().configuration, -1);
    EXPECT_FALSE(m_app.GetRemapping().switchingAllowed);
    Run("game.QuitRemapping()");
    EXPECT_TRUE(m_app.GetRemapping().switchingAllowed);
    EXPECT_TRUE(m_game.stored.empty());

    BindingWords pad;
    pad.words[BindingWords::kButtonWord + kUse] = kPadButton;
    m_input.types = {0, 2};
    m_input.bindings = {BindingWords(), pad};
    m_input.active = 1;
    Run("game.InitRemapping()");
    EXPECT_EQ(Working().words[BindingWords::kButtonWord + kUse], kPadButton);
    Run("game.RemapInput('kBI_Jump', 'kINPUT_KeyA')");
    // An explicit false drops the changes, so the next InitRemapping starts again from the
    // device's own bindings.
    Run("game.QuitRemapping(false)");
    EXPECT_TRUE(m_game.stored.empty());
    Run("game.InitRemapping()");
    Run("game.RemapInput('kBI_Jump', 'kINPUT_KeyA')");
    Run("game.QuitRemapping(true)");
    ASSERT_EQ(m_game.stored.size(), 1u);
    EXPECT_FALSE(m_game.stored[0].first); // the game-pad bindings
    EXPECT_EQ(m_game.stored[0].second.words[BindingWords::kButtonWord], kKeyA);
    // The stored set is the full working copy: the new jump key together with the binding that
    // came from the device.
    EXPECT_EQ(m_game.stored[0].second.words[BindingWords::kButtonWord + kUse], kPadButton);
    EXPECT_EQ(m_app.GetRemapping().configuration, -1);

    m_input.active = 0;
    // nil stores the bindings, unlike false. Device 0 has type 0, so this time they go to the
    // keyboard set.
    Run("game.InitRemapping() game.QuitRemapping(nil)");
    ASSERT_EQ(m_game.stored.size(), 2u);
    EXPECT_TRUE(m_game.stored[1].first);
}

TEST_F(ControlRemappingTest, CaptureBindsTheNextPressOfTheActiveDevicesType)
{
    // A capture starts only with an active device and a complete target, so the first two calls
    // must leave it inactive.
    Run("game.StartRemappingInput('kBI_Use')");
    EXPECT_FALSE(m_app.GetRemapping().GetCapture().active); // no active device
    m_input.types = {0};
    m_input.active = 0;
    Run("game.StartRemappingInput('kSI_Look')"); // a stick needs a direction
    EXPECT_FALSE(m_app.GetRemapping().GetCapture().active);
    Run("game.StartRemappingInput('kBI_Use')");
    ASSERT_TRUE(m_app.GetRemapping().GetCapture().active);

    // A press from another device type and a release of the right type both pass through, and the
    // capture goes on waiting.
    AppInputEvent event;
    event.deviceKind = 2; // another device type
    event.input = kPadButton;
    event.action = 1;
    EXPECT_FALSE(m_app.OnInputEvent(event));
    event.deviceKind = 0;
    event.input = kKeyE;
    event.action = 2; // a release
    EXPECT_FALSE(m_app.OnInputEvent(event));
    event.action = 1;
    // The matching press is consumed, which the true result reports. It writes and publishes the
    // binding, sets the flag in the current movie and ends the capture.
    EXPECT_TRUE(m_app.OnInputEvent(event));
    EXPECT_EQ(Working().words[BindingWords::kButtonWord + kUse], kKeyE);
    EXPECT_EQ(m_input.publishCount, 1u);
    EXPECT_EQ(m_flash.flags, (std::vector<std::string>{"UI/Flash/Pause/Pause g_bRemappedControl true"}));
    EXPECT_FALSE(m_app.GetRemapping().GetCapture().active);
    EXPECT_FALSE(m_app.OnInputEvent(event)); // the capture has ended

    // The event is still a keyboard press, so only its input changes. Direction 1 of stick 2 is
    // word 4 * 2 + 1 = 9.
    Run("game.StartRemappingInput('kSI_Move', 'kAXIS_DIR_Down')");
    event.input = kKeyA;
    EXPECT_TRUE(m_app.OnInputEvent(event));
    EXPECT_EQ(Working().words[BindingWords::kStickWord + 4 * 2 + 1], kKeyA);
}

TEST_F(ControlRemappingTest, RemappableInputsAreDistinctAndSortedByKey)
{
    using Input = AppInputLayer::RemappableInput;
    // The last number is the sort key. kUse comes first with 30 and again with 5; the first entry
    // counts, so it stays between 20 and 40 instead of moving to the front.
    m_input.remappable = {
        {AppInputLayer::kRemappableButton, Input{kUse, -1, 30}},
        {AppInputLayer::kRemappableButton, Input{0, -1, 10}},
        {AppInputLayer::kRemappableButton, Input{kUse, -1, 5}}, // the same input again: skipped
        {AppInputLayer::kRemappableStick, Input{2, -1, 20}},
        {AppInputLayer::kRemappableAnalog, Input{0, -1, 40}},
    };
    // Each name is followed by an empty string here, hence the double commas and the one at the
    // end.
    EXPECT_EQ(Run("return game.GetRemappableInputs()"), "kBI_Jump,,kSI_Move,,kBI_Use,,kAI_Dummy,");
}
// The current player takes the device that sends a press, or a motion, on an input of its own
// range; the event still goes on. Not while the controls screen remaps the active device.
TEST_F(ControlRemappingTest, APressOnADevicesOwnInputsAssignsItUnlessRemapping)
{
    // The input must belong to the device that sends it: 18 assigns the keyboard but not the pad.
    // The mouse assigns by its buttons, not by its wheel or motion, while a pad stick does assign
    // by motion.
    const struct
    {
        s32 kind, category, input, action;
        bool assigns;
    } cases[] = {
        {0, 1, kKeyE, 1, true},  // a key press
        {0, 1, kKeyE, 2, false}, // its release
        {0, 1, 238, 1, false},   // past the keys
        {1, 1, 241, 1, true},    // a mouse button
        {1, 1, 246, 1, false},   // the wheel
        {1, 0, 238, 0, false},   // the mouse's motion
        {2, 0, 259, 0, true},    // a stick's motion
        {2, 1, 309, 1, true},    // a pad direction
        {2, 1, kKeyE, 1, false}, // a pad naming a key
    };
    for (const auto& c : cases)
    {
        AppInputEvent event;
        event.deviceKind = c.kind;
        event.category = c.category;
        event.input = c.input;
        event.action = c.action;
        const u32 before = m_input.assignAsks;
        EXPECT_FALSE(m_app.OnInputEvent(event));
        // The count grows over all cases, so only the difference belongs to this event.
        EXPECT_EQ(m_input.assignAsks - before, c.assigns ? 1u : 0u) << c.kind << " " << c.input;
    }

    AppInputEvent press;
    press.deviceKind = 0;
    press.category = 1;
    press.input = kKeyE;
    press.action = 1;
    // No device is active here, but InitRemapping turns switching off all the same, so the press
    // asks for nothing.
    Run("game.InitRemapping()");
    const u32 before = m_input.assignAsks;
    (void)m_app.OnInputEvent(press);
    EXPECT_EQ(m_input.assignAsks, before);
    Run("game.QuitRemapping(false)");
    (void)m_app.OnInputEvent(press);
    // Only the press after QuitRemapping counts, which shows that switching is allowed again.
    EXPECT_EQ(m_input.assignAsks, before + 1);
}
} // namespace
