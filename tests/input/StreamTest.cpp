#include "input/config/InputMessages.h"
#include "input/config/InputStream.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace
{
TEST(StreamTest, HeartbeatsCarryTheGameButtonsAndQuantisedSticks)
{
    const struct
    {
        float value;
        float expected;
    } kAxes[] = {{0.5f, 63.0f / 127.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.000001f, 0.0f}, {-0.5f, -63.0f / 127.0f}};
    for (const auto& c : kAxes)
    {
        SCOPED_TRACE(c.value);
        InputState state;
        state.Sticks[kSI_Move].x = c.value;
        state.Sticks[kSI_UI_Left].x = c.value; // does not travel
        InputState out;
        InputMessage_Heartbeat(state).Unpack(out);
        EXPECT_NEAR(out.Sticks[kSI_Move].x, c.expected, 1e-6f);
        EXPECT_EQ(out.Sticks[kSI_UI_Left].x, 0.0f);
    }
    InputState state;
    state.Buttons[0] = 255;
    state.Buttons[kBI_Accept] = 1;
    state.Buttons[51] = 7;
    state.Analog = 99;
    state.StickFromMouse[kSI_Look] = 1;
    const InputMessage_Heartbeat heartbeat(state);
    const u8* payload = heartbeat.GetPayload();
    EXPECT_EQ(payload[0], 0x01); // kBI_Accept is bit 0
    EXPECT_EQ(payload[4], 0x20); // button 51 is bit 37
    EXPECT_EQ(payload[12], 99);
    EXPECT_EQ(payload[13], 0x08);
    EXPECT_EQ(payload[14] | payload[15], 0);
    InputState out;
    heartbeat.Unpack(out);
    EXPECT_EQ(out.Buttons[0], 0);
    EXPECT_EQ(out.Buttons[kBI_Accept], 0xFF);
    EXPECT_EQ(out.Buttons[51], 0xFF);
}

// A Lua stream without a gateway: its function's table becomes player 0's heartbeat.
TEST(StreamTest, TheLuaStreamKeepsWhatAHeartbeatCarries)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "return function(p) if p ~= 0 then error('bad') end "
                               "return {buttons = {[0] = true, [14] = 1, [15] = false}, "
                               "joysticks = {[2] = {[0] = 0.5, [1] = -1}, [3] = {[0] = 0.000001}}} end"),
              0);
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    {
        LuaInputStream stream(L, function, false);
        EXPECT_TRUE(stream.IsReady());
        Array<InputMessage*> messages;
        ASSERT_TRUE(stream.ProduceInput(messages));
        ASSERT_EQ(messages.Count(), 1u);
        InputState state;
        messages[0]->GetState(state);
        delete messages[0];
        EXPECT_EQ(state.Buttons[0], 0);
        EXPECT_EQ(state.Buttons[kBI_Accept], 0xFF);
        EXPECT_EQ(state.Buttons[kBI_Cancel], 0);
        EXPECT_NEAR(state.Sticks[kSI_Move].x, 63.0f / 127.0f, 1e-6f);
        EXPECT_EQ(state.Sticks[kSI_Move].y, -1.0f);
        EXPECT_EQ(state.Sticks[kSI_Look].x, 0.0f);

        // A failing function gives an empty heartbeat and leaves the stack as it was.
        const int top = lua_gettop(L);
        InputMessage* failed = stream.ReadHeartbeat(3);
        failed->GetState(state);
        delete failed;
        EXPECT_EQ(state.Buttons[kBI_Accept], 0);
        EXPECT_EQ(lua_gettop(L), top);
    }
    lua_close(L);
}
} // namespace
