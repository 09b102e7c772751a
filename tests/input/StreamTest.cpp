/*
 * Tests the input streams that produce one list of player states per step. With a gateway, a
 * stream queues local heartbeats into it and takes the tick's states back from it; without one,
 * the Lua stream returns its own state directly. The gateway is found through a static lookup on
 * InputStream, which a fake fills here and which counts what it receives.
 */
#include "input/PlayerInput.h"
#include "input/config/InputStream.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <vector>

namespace
{
// A gateway that records the heartbeats queued into it and plays back a row of one state.
class FakeGateway final : public IInputGateway
{
public:
    bool IsInputReady() const override { return ready; }
    s32 GetLocalPlayerIndex() const override { return 0; }
    s32 GetPendingDelayAdjustment() const override { return adjustment; }
    void SetPendingDelayAdjustment(s32 value) override { adjustment = value; }
    void SendHeartbeat(const InputState&) override { ++queued; }
    void SendHeartbeats(const Array<InputState>& states) override { queued += s32(states.Count()); }
    void PlaybackTick(Array<InputState>& out) override { out.AddDefault(); }
    void AdjustInputDelay() override { ++adjustments; }
    s32 CountHumanPlayers() const override { return 2; }

    // The lookup lambda captures nothing, so it reaches the test's gateway through this static.
    static inline FakeGateway* s_current = nullptr;
    bool ready = true;
    s32 adjustment = 0;
    s32 queued = 0;
    s32 adjustments = 0;
};

class StreamTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The lookup is shared by every stream; left set, it would give a gateway to a later test
        // that expects none.
        InputStream::SetGatewayLookup(nullptr);
        FakeGateway::s_current = nullptr;
    }
    void UseGateway(FakeGateway& gateway)
    {
        FakeGateway::s_current = &gateway;
        InputStream::SetGatewayLookup([]() -> IInputGateway* { return FakeGateway::s_current; });
    }
};

TEST_F(StreamTest, PendingAdjustmentsSkipOrRepeatHeartbeats)
{
    FakeGateway gateway;
    UseGateway(gateway);
    GatewayInputStream stream;
    gateway.adjustment = -2;
    // A pending -2 is worked off one per step: two steps send no heartbeat, and the third sends
    // the first one.
    const struct
    {
        s32 adjustmentAfter;
        s32 queuedAfter;
    } kSteps[] = {{-1, 0}, {0, 0}, {0, 1}};
    Array<InputState> states;
    for (const auto& step : kSteps)
    {
        states.Resize(0);
        stream.ProduceInput(states);
        EXPECT_EQ(gateway.adjustment, step.adjustmentAfter);
        EXPECT_EQ(gateway.queued, step.queuedAfter);
        EXPECT_EQ(states.Count(), 1u); // the tick's row is taken every step
    }
    gateway.adjustment = 1;
    stream.ProduceInput(states);
    EXPECT_EQ(gateway.adjustment, 0);
    EXPECT_EQ(gateway.queued, 3); // the heartbeat and a copy
    // AdjustInputDelay runs once per ProduceInput: three steps in the loop and the one above.
    EXPECT_EQ(gateway.adjustments, 4);
    gateway.ready = false;
    EXPECT_FALSE(stream.IsReady());
    s32 device = -1;
    EXPECT_TRUE(stream.GetLocalDeviceIndex(device, 0));
    EXPECT_EQ(device, 0);
    EXPECT_FALSE(stream.GetLocalDeviceIndex(device, 1));

    RealtimeInputStream realtime;
    EXPECT_TRUE(realtime.GetLocalDeviceIndex(device, 0));
    EXPECT_FALSE(realtime.GetLocalDeviceIndex(device, 1));
}

// A Lua stream without a gateway: its function's table becomes player 0's heartbeat.
TEST_F(StreamTest, TheLuaStreamKeepsWhatAHeartbeatCarries)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The table mixes values that survive with values that do not. Button 0 and stick 0 are
    // dropped, any true value such as the number 1 becomes 0xFF, and axes are cut to whole steps
    // of 1/127: 0.5 * 127 = 63.5 gives 63, and 0.000001 gives 0.
    ASSERT_EQ(luaL_dostring(L, "return function(p) if p ~= 0 then error('bad') end "
                               "return {buttons = {[0] = true, [14] = 1, [15] = false}, "
                               "joysticks = {[0] = {[0] = 1}, [2] = {[0] = 0.5, [1] = -1}, [3] = {[0] = 0.000001}}} end"),
              0);
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    {
        LuaInputStream stream(L, function, false);
        EXPECT_TRUE(stream.IsReady());
        Array<InputState> states;
        stream.ProduceInput(states);
        ASSERT_EQ(states.Count(), 1u);
        const InputState& state = states[0];
        EXPECT_EQ(state.Buttons[0], 0);
        EXPECT_EQ(state.Buttons[kBI_Accept], 0xFF);
        EXPECT_EQ(state.Buttons[kBI_Cancel], 0);
        EXPECT_EQ(state.Sticks[kSI_UI_Left].x, 0.0f);
        EXPECT_NEAR(state.Sticks[kSI_Move].x, 63.0f / 127.0f, 1e-6f);
        EXPECT_EQ(state.Sticks[kSI_Move].y, -1.0f);
        EXPECT_EQ(state.Sticks[kSI_Look].x, 0.0f);

        // A failing function gives an empty heartbeat and leaves the stack as it was.
        const int top = lua_gettop(L);
        InputState failed;
        // Any player but 0 makes the function raise its error, which must not escape the call.
        stream.ReadHeartbeat(3, failed);
        EXPECT_EQ(failed.Buttons[kBI_Accept], 0);
        EXPECT_EQ(lua_gettop(L), top);

        // With a gateway the all-players form queues one batch per step.
        FakeGateway gateway;
        UseGateway(gateway);
        // No function is registered here, yet the batch still holds a state for each of the two
        // players that CountHumanPlayers reports.
        LuaInputStream all(L, LUA_NOREF, true);
        states.Resize(0);
        all.ProduceInput(states);
        EXPECT_EQ(gateway.queued, 2);
    }
    // Closed after the block, so the streams holding this state are gone first.
    lua_close(L);
}
} // namespace
