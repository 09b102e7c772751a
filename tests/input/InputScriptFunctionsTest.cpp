// The "input", "test" and "debug" libraries' input functions and the input globals, through the
// game's Lua state.

#include "InputFixture.h"

#include "app/script/ScriptLibraries.h"
#include "core/EntityHandleTable.h"
#include "input/Gamepad.h"
#include "input/InputIds.h"
#include "input/InputScriptFunctions.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "platform/input/InputScript.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <SDL.h>

namespace
{
// The device list with a virtual pad, one world with a player whose chase camera looks along -Z
// from the origin (ahead is -Z, right is +X), the player input table and the game's Lua state.
class InputScriptFunctionsTest : public InputFixture
{
protected:
    // Builds from the bottom up: devices, handle table, world, entities, then the camera that ties
    // player and chase together. The functions and the constant publisher are in place before the
    // Lua state opens, because the chunks use names such as INPUTSTREAM_Lua without publishing
    // them first.
    void SetUp() override
    {
        InputFixture::SetUp();
        (void)CoTransform::StaticType();
        (void)CoCamera::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_player = Entity::Create(Name::Intern("Hero"), m_world, nullptr);
        m_player->AddComponent(new CoTransform());
        m_chase = Entity::Create(Name::Intern("HeroCamera"), m_world, nullptr);
        m_chase->AddComponent(new CoCamera());
        CameraManager::Get().Shutdown();
        CameraManager::Get().AddPlayer(m_player, m_chase, nullptr, nullptr);
        PlayerInputTable::SetCurrent(&m_table);

        RegisterInputScriptFunctions();
        Lua::SetInputConstantPublisher(&RegisterInputScriptGlobals);
        m_script.Open();
        m_script.SetGlobal("player", m_player);
    }
    // Closes the Lua state while the entities it refers to still exist, then takes the current
    // table away, since m_table dies with the fixture. Components waiting for destruction are
    // flushed after the world is deleted and before the handle table goes.
    void TearDown() override
    {
        m_script.Close();
        Lua::SetInputConstantPublisher(nullptr);
        PlayerInputTable::SetCurrent(nullptr);
        m_table.ResetAll();
        CameraManager::Get().Shutdown();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        InputFixture::TearDown();
        // Detached from the highest index down, because the indices above a detached device move
        // down by one.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            SDL_JoystickDetachVirtual(i);
    }

    SimWorld* m_world = nullptr;
    // Both entities are created in m_world and not deleted separately.
    Entity* m_player = nullptr;
    Entity* m_chase = nullptr;
    PlayerInputTable m_table;
    SimScriptState m_script;
};

// A Lua chunk and the text that running it must give; a chunk that returns nothing gives an empty
// text.
struct ChunkCase
{
    const char* chunk;
    const char* result;
};

// Runs the cases in order on one Lua state, so what a chunk sets is still there for the next. The
// trace names the failing chunk, and the remaining ones still run.
void RunCases(SimScriptState& script, const ChunkCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(cases[i].chunk);
        EXPECT_EQ(script.Run(cases[i].chunk), cases[i].result);
    }
}

TEST_F(InputScriptFunctionsTest, FlagsQueriesAndTheWrongArgumentCount)
{
    // select('#', ...) counts results, which tells a call that returns nothing from one that
    // returns nil. With a surplus argument ReadKeyButton and GetScreenshotHotkeys return nothing,
    // while IsGamepadMode still answers. SetRuvbotRunning(0) switches the flag on because in Lua
    // only nil and false are false; calling it with no argument switches it on as well, but an
    // explicit nil switches it off.
    const ChunkCase cases[] = {
        {"return input.ReadKeyButton()", "270"},
        {"return select('#', input.ReadKeyButton(1))", "0"},
        {"return tostring(input.IsGamepadMode())", "true"},
        {"return tostring(input.IsGamepadMode(1, 2, 3))", "true"},
        {"return tostring(input.IsXboxController('x'))", "false"},
        {"return tostring(test.IsRuvbotRunning())", "false"},
        {"test.SetRuvbotRunning(0) return tostring(test.IsRuvbotRunning())", "true"},
        {"test.SetRuvbotRunning() return tostring(test.IsRuvbotRunning())", "true"},
        {"test.SetRuvbotRunning(1, 2) return tostring(test.IsRuvbotRunning())", "true"},
        {"test.SetRuvbotRunning(nil) return tostring(test.IsRuvbotRunning())", "false"},
        {"return tostring(debug.GetScreenshotHotkeys())", "false"},
        {"debug.SetScreenshotHotkeys(0) return tostring(debug.GetScreenshotHotkeys())", "true"},
        {"return select('#', debug.GetScreenshotHotkeys(1))", "0"},
        {"debug.SetScreenshotHotkeys(false) return tostring(debug.GetScreenshotHotkeys())", "false"},
    };
    RunCases(m_script, cases, std::size(cases));

    // Held keys do not change what ReadKeyButton answers.
    Platform::DirectInputStandIn::SetKey(0, 30, true);
    Frame();
    EXPECT_EQ(m_script.Run("return input.ReadKeyButton()"), "270");

    // An active slot is needed to see the difference: the call with an argument leaves slot 0
    // alone, the one without resets it to -1. The returned 'ok' shows that neither raises an
    // error.
    Input::Get().SetActiveDevice(0);
    EXPECT_EQ(m_script.Run("input.ClearAnyAssignedVG(1) return 'ok'"), "ok");
    EXPECT_EQ(Input::Get().GetActiveSlot(), 0);
    EXPECT_EQ(m_script.Run("input.ClearAnyAssignedVG() return 'ok'"), "ok");
    EXPECT_EQ(Input::Get().GetActiveSlot(), -1);
}

TEST_F(InputScriptFunctionsTest, TheDeadZoneTakesOnlyValuesFromZeroToOne)
{
    const int index = Platform::InputScript::AttachVirtualController("Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 3277); // 0.1: inside the dead zone
    PadFrame();
    Gamepad* pad = InputDeviceList::Get().GetGamepad(0);
    ASSERT_NE(pad, nullptr);
    // The initial zone must be wider than 0.1, or the stick would not read 0 here and the later
    // raw value would prove nothing.
    const float initial = pad->GetDeadZone();
    EXPECT_EQ(pad->GetAxes(0).x, 0.0f);

    // Besides values outside the range these are 0/0, a NaN for which every range comparison is
    // false, a surplus argument, a string and no argument. None may change the zone, not even
    // partly.
    for (const char* ignored : {"input.SetDeadzone(1.5)", "input.SetDeadzone(-0.1)", "input.SetDeadzone(0/0)",
                                "input.SetDeadzone(0, 1)", "input.SetDeadzone('x')", "input.SetDeadzone()"})
    {
        SCOPED_TRACE(ignored);
        (void)m_script.Run(ignored);
        EXPECT_EQ(pad->GetDeadZone(), initial);
    }
    (void)m_script.Run("input.SetDeadzone(0)");
    // Zero itself is accepted, and the same unmoved stick then shows its 3277 / 32767, about 0.1.
    EXPECT_EQ(pad->GetDeadZone(), 0.0f);
    PadFrame();
    EXPECT_NEAR(pad->GetAxes(0).x, 3277.0f / 32767.0f, 0.001f) << "the raw value";
    SDL_JoystickClose(stick);
}

TEST_F(InputScriptFunctionsTest, TheStreamTypeReplacesWorldZerosStream)
{
    // Handed to the table and not deleted here. Once a call below is accepted the pointer is not
    // used again, since the stream has been replaced.
    auto* original = new RealtimeInputStream();
    m_table.SetStream(0, original);
    // Unaccepted numbers, a fraction, a number given as a string, a third argument that is no
    // function, and too few or too many arguments.
    for (const char* ignored :
         {"test.SetInputStreamType(0, 2)", "test.SetInputStreamType(0, 7)", "test.SetInputStreamType(0, -1)",
          "test.SetInputStreamType(0, 1.5)", "test.SetInputStreamType(0, '1')", "test.SetInputStreamType(0, 3, 5)",
          "test.SetInputStreamType(0)", "test.SetInputStreamType(0, 1, print, 4)"})
    {
        SCOPED_TRACE(ignored);
        EXPECT_EQ(m_script.Run(ignored), "");
        // Comparing the pointer, not the type, also catches a stream swapped for a new one of the
        // same kind.
        EXPECT_EQ(m_table.GetStream(0), original);
    }

    (void)m_script.Run("test.SetInputStreamType(0, INPUTSTREAM_Deterministic)");
    EXPECT_NE(dynamic_cast<GatewayInputStream*>(m_table.GetStream(0)), nullptr);
    (void)m_script.Run("test.SetInputStreamType(0, 0)");
    EXPECT_NE(dynamic_cast<RealtimeInputStream*>(m_table.GetStream(0)), nullptr);

    // Without a session the all-players form has no players to ask; the local form asks for
    // player 0, and the function's table becomes that player's move stick.
    (void)m_script.Run("asked = {} test.SetInputStreamType(0, INPUTSTREAM_LuaAll, function(p) asked[#asked + 1] = p "
                       "return {joysticks = {[2] = {[0] = 0, [1] = 1}}} end)");
    auto* all = dynamic_cast<LuaInputStream*>(m_table.GetStream(0));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->IsReady());
    (void)m_script.Run("test.SetInputStreamType(0, INPUTSTREAM_Lua, function(p) asked[#asked + 1] = p "
                       "return {joysticks = {[2] = {[0] = 0, [1] = 1}}} end)");
    // Gives player 0 a slot, without which the stream's answer would have nowhere to go.
    m_table.SetControlledEntity(0, 0, m_player);
    m_table.Step(0, 1.0f / 60.0f);
    // One call in all, for player 0: the all-players stream was replaced before any Step, and the
    // single Step asked the local one once.
    EXPECT_EQ(m_script.Run("return #asked .. ':' .. asked[1]"), "1:0");
    ASSERT_NE(m_table.GetPlayerInput(0, 0), nullptr);
    // Outer key 2 is the move stick, inner key 0 its x and 1 its y, so {[0] = 0, [1] = 1} arrives
    // as y = 1.
    EXPECT_EQ(m_table.GetPlayerInput(0, 0)->State.Sticks[kSI_Move].y, 1.0f);
}

// A stream's function that replaces its own stream: the stream must live until it returns.
TEST_F(InputScriptFunctionsTest, AStreamReplacedByItsOwnFunctionGoesWhenItReturns)
{
    (void)m_script.Run("calls = 0 test.SetInputStreamType(0, INPUTSTREAM_Lua, function(p) calls = calls + 1 "
                       "test.SetInputStreamType(0, INPUTSTREAM_Realtime) "
                       "return {joysticks = {[2] = {[0] = 1}}} end)");
    ASSERT_NE(dynamic_cast<LuaInputStream*>(m_table.GetStream(0)), nullptr);
    m_table.SetControlledEntity(0, 0, nullptr); // player 0's slot: input reaches only the slots that exist
    // During this step the function installs a realtime stream and then returns x = 1, so the
    // table must finish with the old stream's answer while already holding the new one.
    m_table.Step(0, 1.0f / 60.0f);
    EXPECT_EQ(m_script.Run("return calls"), "1");
    EXPECT_NE(dynamic_cast<RealtimeInputStream*>(m_table.GetStream(0)), nullptr);
    ASSERT_NE(m_table.GetPlayerInput(0, 0), nullptr);
    EXPECT_EQ(m_table.GetPlayerInput(0, 0)->State.Sticks[kSI_Move].x, 1.0f) << "the old stream's answer counts";
    // The realtime stream does not call the function, so a second step leaves the count at 1.
    m_table.Step(0, 1.0f / 60.0f);
    EXPECT_EQ(m_script.Run("return calls"), "1");
}

TEST_F(InputScriptFunctionsTest, TheInputDirectionIsTheCamerasStickTowardThePoint)
{
    // Ahead is -Z, so (0, 0, -10) gives 0,1 and (0, 0, 10) gives 0,-1. For (10, 3, -10) the height
    // is ignored and the diagonal reaches the corner 1,1 rather than 0.71,0.71. A missing,
    // infinite, NaN or non-numeric coordinate, or nil for the entity, gives no results at all.
    const ChunkCase cases[] = {
        {"return table.concat({test.GetInputDirection(player, 0, 0, -10)}, ',')", "0,1"},
        {"return table.concat({test.GetInputDirection(player, 10, 3, -10)}, ',')", "1,1"},
        {"return table.concat({test.GetInputDirection(player, -4, 0, 4)}, ',')", "-1,-1"},
        {"return table.concat({test.GetInputDirection(player, 0, 0, 10)}, ',')", "0,-1"},
        {"return table.concat({test.GetInputDirection(player, 0, 0, 0)}, ',')", "0,1"}, // too close: (0, 0, -1)
        {"return select('#', test.GetInputDirection(player, 0, 0))", "0"},
        {"return select('#', test.GetInputDirection(player, 0/0, 0, 1))", "0"},
        {"return select('#', test.GetInputDirection(player, 1/0, 0, 1))", "0"},
        {"return select('#', test.GetInputDirection(player, 'a', 0, 1))", "0"},
        {"return select('#', test.GetInputDirection(nil, 0, 0, 1))", "0"},
    };
    RunCases(m_script, cases, std::size(cases));

    // An entity whose player has no camera.
    Entity* stranger = Entity::Create(Name::Intern("Stranger"), m_world, nullptr);
    // With a transform in place, the missing camera is what leaves the call without results.
    stranger->AddComponent(new CoTransform());
    m_script.SetGlobal("stranger", stranger);
    EXPECT_EQ(m_script.Run("return select('#', test.GetInputDirection(stranger, 0, 0, 1))"), "0");
}

TEST_F(InputScriptFunctionsTest, InputIdsAreLightUserdataAndTheUnpublishedOnesNil)
{
    // Input ids are light userdata while buttons, sticks and axes are plain numbers. tostring is
    // needed around names that may be nil, because joining nil with .. raises an error.
    const ChunkCase cases[] = {
        {"return type(kINPUT_None) .. type(kINPUT_KeyW) .. type(BUTTON_A) .. type(STICK_Right)",
         "userdatauserdatanumbernumber"},
        {"return BUTTON_A .. ',' .. STICK_Right .. ',' .. STICKAXIS_Y", "2,1,1"},
        {"return tostring(kINPUT_Finger0) .. tostring(kINPUT_FingerMove) .. tostring(BUTTON_Invalid) .. "
         "tostring(STICK_Invalid)",
         "nilnilnilnil"},
        {"return tostring(kINPUT_MouseWheelDown ~= nil and kINPUT_GamepadLeftStick ~= nil)", "true"},
    };
    RunCases(m_script, cases, std::size(cases));
    lua_State* state = m_script.Get();
    // The pointer value of the light userdata is the id itself, so kINPUT_KeyW reads back as 17.
    for (const auto& [name, value] : {std::pair{"kINPUT_None", 0}, {"kINPUT_KeyW", 17}, {"kINPUT_DPadUpLeft", 309}})
    {
        SCOPED_TRACE(name);
        lua_getglobal(state, name);
        EXPECT_TRUE(lua_islightuserdata(state, -1));
        EXPECT_EQ(Lua::GetInt(state, -1), value);
        // Takes the global off again, so each round starts with the same stack.
        lua_pop(state, 1);
    }

    // The game's own libraries are opened afterwards and the globals are published again.
    (void)m_script.Run("kINPUT_Finger0 = 1 BUTTON_Invalid = -1");
    // Publishing must set the withheld names to nil, not merely skip them, or the values assigned
    // just above would survive.
    Lua::PublishInputConstants(state);
    EXPECT_EQ(m_script.Run("return tostring(kINPUT_Finger0) .. tostring(BUTTON_Invalid)"), "nilnil");
}
} // namespace
