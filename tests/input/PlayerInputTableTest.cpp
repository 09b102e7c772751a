/*
 * Exercises the table that carries a stream's states to controlled entities. Each Step asks the
 * stream for a list, copies entry i into player slot i and passes the slot's input on to the
 * controller on that slot's entity. The tests drive it with a Lua function or a fixed list, then
 * read the result from the controller or from the slot itself. Lua and the entity handle table are
 * set up per test, and the handle table must exist before entities are made.
 */
#include "core/EntityHandleTable.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace
{
// A script stream that holds button 14 down on every step for player 0.
LuaInputStream* MakeAcceptStream(lua_State* L)
{
    // Running the chunk leaves the returned function on the Lua stack; luaL_ref pops it and gives
    // the registry key the stream calls it by.
    luaL_dostring(L, "return function(p) return {buttons = {[14] = true}} end");
    return new LuaInputStream(L, luaL_ref(L, LUA_REGISTRYINDEX), false);
}

class PlayerInputTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        m_lua = luaL_newstate();
        luaL_openlibs(m_lua);
    }
    void TearDown() override
    {
        lua_close(m_lua);
        // Pending component destroys are flushed while the handle table still exists.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    lua_State* m_lua = nullptr;
};

TEST_F(PlayerInputTableTest, AControllerReceivesItsPlayersInputEveryStep)
{
    Entity* entity = new Entity;
    CoControllerPlayer* controller = new CoControllerPlayer;
    entity->AddComponent(controller);
    {
        // The inner scope ends the table before the entity it points to is deleted.
        PlayerInputTable table;
        table.SetStream(0, MakeAcceptStream(m_lua));
        table.SetControlledEntity(0, 0, entity);
        table.Step(0, 0.1f);
        EXPECT_EQ(controller->GetInput().Pressed[kBI_Accept], 1);
        EXPECT_EQ(controller->GetInput().UpdateCount, 1);
        // The button is still held, so Pressed drops to 0 while Down stays 1 and the hold time
        // grows to 0.1 + 0.1 = 0.2.
        table.Step(0, 0.1f);
        EXPECT_EQ(controller->GetInput().Pressed[kBI_Accept], 0);
        EXPECT_EQ(controller->GetInput().Down[kBI_Accept], 1);
        EXPECT_FLOAT_EQ(controller->GetInput().HoldTime[kBI_Accept], 0.2f);
        EXPECT_EQ(controller->GetInput().UpdateCount, 2);
        EXPECT_TRUE(table.IsReady(0));
    }
    delete entity;
}

TEST_F(PlayerInputTableTest, InputCountdownStepsWithEachInput)
{
    CoControllerPlayer controller;
    PlayerInput input;
    input.Reset();
    controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), -1); // no card shown
    controller.SetInputCountdown(5);
    // Six inputs against a countdown of 5 give 4, 3, 2, 1, 0, 0: it stops at 0 and does not fall
    // back to -1, which means no card.
    for (int i = 0; i < 6; ++i)
        controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), 0);
    controller.SetInputCountdown(-1);
    // With the query reporting a card, one input moves the countdown from -1 to 0. The query is
    // static, so it is cleared below to keep it from other tests.
    CoControllerPlayer::SetTutorialCardQuery([] { return true; });
    controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), 0);
    CoControllerPlayer::SetTutorialCardQuery(nullptr);
}

TEST_F(PlayerInputTableTest, ClearingAnEntityStopsItsInputAndResetEmptiesEveryWorld)
{
    Entity* entity = new Entity;
    CoControllerPlayer* controller = new CoControllerPlayer;
    entity->AddComponent(controller);
    {
        PlayerInputTable table;
        table.SetStream(0, MakeAcceptStream(m_lua));
        table.SetControlledEntity(0, 2, entity); // slots 0 and 1 are made without an entity
        ASSERT_NE(table.GetPlayerInput(0, 1), nullptr);
        // The stream lists one state, for slot 0, yet the controller in slot 2 still gets an
        // update: a slot past the list passes on the frame it has.
        table.Step(0, 0.1f);
        EXPECT_EQ(controller->GetInput().UpdateCount, 1);

        table.ClearControlledEntity(nullptr);
        table.ClearControlledEntity(entity);
        table.Step(0, 0.1f);
        EXPECT_EQ(controller->GetInput().UpdateCount, 1); // no longer controlled: no input
        EXPECT_NE(table.GetPlayerInput(0, 2), nullptr);   // the slot stays

        table.SetControlledEntity(0, 0, entity);
        // The reset drops the stream and the slots, including the entity just put back in slot 0,
        // so the next step leaves UpdateCount at 1.
        table.ResetAll();
        EXPECT_EQ(table.GetStream(0), nullptr);
        EXPECT_EQ(table.GetPlayerInput(0, 0), nullptr);
        table.Step(0, 0.1f);
        EXPECT_EQ(controller->GetInput().UpdateCount, 1);
    }
    delete entity;
}

// A stream that gives the same list of states every step: entry i for player i, button 14 held by `held`.
class FixedStream final : public InputStream
{
public:
    explicit FixedStream(std::vector<bool> held) : m_held(std::move(held)) {}
    bool IsReady() override { return true; }
    void ProduceInput(Array<InputState>& out) override
    {
        // States are appended, so an empty list adds nothing to `out`.
        for (const bool held : m_held)
        {
            InputState state;
            state.Buttons[kBI_Accept] = held ? 1 : 0;
            out.Add(state);
        }
    }
    bool GetLocalDeviceIndex(s32&, s32) override { return false; }

private:
    std::vector<bool> m_held;
};

// A slot past the end of the stream's list keeps its last frame; a list entry past the slots makes no slot and
// reaches nobody.
TEST_F(PlayerInputTableTest, TheListFillsOnlyTheSlotsItReaches)
{
    PlayerInputTable table;
    table.SetStream(0, new FixedStream({true, true}));
    table.SetControlledEntity(0, 1, nullptr); // slots 0 and 1
    table.Step(0, 0.1f);
    ASSERT_NE(table.GetPlayerInput(0, 1), nullptr);
    EXPECT_EQ(table.GetPlayerInput(0, 1)->State.Buttons[kBI_Accept], 1);

    struct Case
    {
        const char* name;
        std::vector<bool> held;
        u8 slot0;
        u8 slot1;
    };
    // The cases run in order and build on each other: both slots start at 1, the first case clears
    // slot 0, the second leaves 0 and 1 as they are, the third swaps them.
    const Case cases[] = {
        {"one entry: slot 1 keeps its frame", {false}, 0, 1},
        {"no entries: both keep theirs", {}, 0, 1},
        {"four entries: two reach the slots", {true, false, true, true}, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Replacing the stream leaves the slots and their frames alone, which the kept values
        // below depend on.
        table.SetStream(0, new FixedStream(c.held));
        table.Step(0, 0.1f);
        EXPECT_EQ(table.GetPlayerInput(0, 0)->State.Buttons[kBI_Accept], c.slot0);
        EXPECT_EQ(table.GetPlayerInput(0, 1)->State.Buttons[kBI_Accept], c.slot1);
        EXPECT_EQ(table.GetPlayerInput(0, 2), nullptr);
    }
}

} // namespace
