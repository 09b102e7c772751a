/*
 * Checks timer and message notifications made by scripts and held by a GameNotificationManager. A
 * Lua chunk creates a notification in a global, SetCallback ties it to a Lua function, and
 * AddNotification hands it to the manager. Time passed to Update, or a message delivered to an
 * entity, then fires the callback, which raises the Lua global that Fired reads back.
 */
#include "sim/SimNotifications.h"

#include "app/script/LuaArgs.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimRegistration.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class SimNotificationsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        SimRegistration::Register();
        m_script.Open();
        m_manager = new GameNotificationManager();
        m_script.SetGlobal("manager", m_manager);
        // Both callbacks count their calls. removeSelf also removes its notification from inside
        // the callback, while the manager is still updating.
        ASSERT_EQ(m_script.Run("fired = 0\n"
                               "function count(n) fired = fired + 1 end\n"
                               "function removeSelf(n) fired = fired + 1; manager:RemoveNotification(n) end"),
                  "");
    }
    // The manager goes while the Lua state is still open, and the state closes before the world
    // does. Deleting the null pointer left by the message test does nothing.
    void TearDown() override
    {
        delete m_manager;
        m_script.Close();
        SimFixture::TearDown();
    }
    // The notification in the global gets the function in the other global as its callback.
    void SetCallback(const char* notification, const char* function, bool persistent = false)
    {
        lua_State* state = m_script.Get();
        lua_getglobal(state, notification);
        auto* held = DynamicCast<GameNotification>(Lua::GetRTTIObjectArg(state, -1, nullptr, false));
        lua_getglobal(state, function);
        ASSERT_NE(held, nullptr);
        // The function is on top of the stack with the notification below it, so -1 names the
        // function. The stack is cleared only after the callback has been set.
        held->SetCallbackFromScript(state, -1);
        held->SetPersistent(persistent);
        lua_settop(state, 0);
    }
    int Fired() { return std::stoi(m_script.Run("return tostring(fired)")); }

    SimScriptState m_script;
    GameNotificationManager* m_manager = nullptr;
};

TEST_F(SimNotificationsTest, TimersFireWhenTheirTimeRunsOut)
{
    // With a timer of one second and steps of 0.25, a persistent notification fires at steps 4, 8
    // and 12. One that is not persistent fires at step 4 and is gone.
    struct Case
    {
        const char* what;
        bool persistent;
        int firedAfterThreeSeconds;
        u32 heldAfter;
    };
    // Twelve steps of a quarter second.
    const Case cases[] = {
        {"persistent over [1, 1]", true, 3, 1},
        {"not persistent", false, 1, 0},
        {"removed in its own callback", true, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_script.Run("fired = 0"), "");
        ASSERT_EQ(m_script.Run("n = game.CreateTimerNotification(1)"), "");
        // The wording of the row picks the callback: a row whose text contains "removed" gets
        // removeSelf, so rewording it changes what is tested.
        const bool removes = std::string(c.what).find("removed") != std::string::npos;
        SetCallback("n", removes ? "removeSelf" : "count", c.persistent);
        ASSERT_EQ(m_script.Run("manager:AddNotification(n)"), "");
        for (int step = 0; step < 12; ++step)
        {
            m_manager->Update(0.25f);
            // Stays true for the steps after the firing too, so the manager is checked to stay
            // empty until the end.
            if (removes && Fired() == 1)
            {
                EXPECT_EQ(m_manager->GetCount(), 0u) << "deleted at the end of the update that fired it";
            }
        }
        EXPECT_EQ(Fired(), c.firedAfterThreeSeconds);
        EXPECT_EQ(m_manager->GetCount(), c.heldAfter);
        // The persistent row leaves its notification held. It must be gone before the next row,
        // which expects a count of 0.
        m_manager->DeactivateAll();
        m_manager->Update(0.0f);
    }
}

TEST_F(SimNotificationsTest, TheScriptFunctionOrdersTheRangeAndReadsTheTimerId)
{
    // The table around the last call collects its results, so a length of 0 means that it returned
    // nothing.
    ASSERT_EQ(m_script.Run("range = game.CreateTimerNotification(5, 2)\n"
                           "door = game.CreateTimerNotification(3, 'Door')\n"
                           "none = { game.CreateTimerNotification() }\n"
                           "assert(#none == 0)"),
              "");
    lua_State* state = m_script.Get();
    lua_getglobal(state, "range");
    auto* range = DynamicCast<TimerNotification>(Lua::GetRTTIObjectArg(state, -1, nullptr, false));
    lua_getglobal(state, "door");
    auto* door = DynamicCast<TimerNotification>(Lua::GetRTTIObjectArg(state, -1, nullptr, false));
    lua_settop(state, 0);
    ASSERT_NE(range, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(range->GetMinimum(), 2.0f);
    EXPECT_EQ(range->GetMaximum(), 5.0f);
    EXPECT_GE(range->GetRemaining(), 2.0f);
    EXPECT_LE(range->GetRemaining(), 5.0f);
    EXPECT_STREQ(door->GetTimerId().Text(), "Door");
    EXPECT_EQ(door->GetMinimum(), 3.0f);
    EXPECT_EQ(door->GetMaximum(), 3.0f);
    // Never added to a manager: their script owns them.
    delete range;
    delete door;
}

TEST_F(SimNotificationsTest, MessagesFireOnlyForTheirExactClassName)
{
    Entity* door = MakeEntity("Door");
    m_script.SetGlobal("door", door);
    ASSERT_EQ(m_script.Run("exact = game.CreateMessageReceivedNotification(door, 'InteractionMessage')\n"
                           "lower = game.NotifyOnMessageReceived(door, 'interactionmessage')"),
              "");
    // Persistent, so that the first message does not use the notification up and the second can be
    // counted.
    SetCallback("exact", "count", true);
    SetCallback("lower", "count", true);
    ASSERT_EQ(m_script.Run("manager:AddNotification(exact) manager:AddNotification(lower)"), "");
    Message::Deliver(new InteractionMessage(), *door);
    Message::Deliver(new InteractionMessage(), *door);
    Message::Deliver(new DummyMessage(), *door);
    // Two interaction messages fire the exact name twice; had the lower-case name matched too, the
    // count would be 4.
    EXPECT_EQ(Fired(), 2);
    EXPECT_EQ(m_script.Run("return select('#', game.CreateMessageReceivedNotification(door))"), "0");
    EXPECT_NE(m_script.Run("game.CreateMessageReceivedNotification(nil, 'InteractionMessage')").find("error"),
              std::string::npos)
        << "the entity is required";
    // Deleted with the manager, each leaves the entity's listeners.
    delete m_manager;
    // Keeps TearDown from deleting the manager a second time.
    m_manager = nullptr;
    Message::Deliver(new InteractionMessage(), *door);
    EXPECT_EQ(Fired(), 2);
}
} // namespace
