/*
 * Checks when a notification tied to an animation node or a cutscene runs its script callback. The
 * fixture opens a Lua state whose global function adds one to a counter, so a test can attach that
 * function and later read how often it ran. Each test hands its notification to a manager, steps
 * the manager with Update, then compares the counter and the number of notifications still held.
 */
#include "game/missions/PlaybackNotifications.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "tests/anim/AnimTestClips.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace
{
class PlaybackNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_state = Lua::NewState();
        luaL_openlibs(m_state);
        Lua::SetGameState(m_state);
        ASSERT_EQ(luaL_dostring(m_state, "fired = 0 function count() fired = fired + 1 end"), 0);
    }
    void TearDown() override
    {
        // Cleared before lua_close, so the shared game state never refers to a closed one.
        Lua::SetGameState(nullptr);
        lua_close(m_state);
    }
    void Hook(GameNotification& notification)
    {
        lua_getglobal(m_state, "count");
        // Index -1 is the function pushed just above; the stack is emptied afterwards, so repeated
        // calls do not pile up values.
        notification.SetCallbackFromScript(m_state, -1);
        lua_settop(m_state, 0);
    }
    int Fired()
    {
        lua_getglobal(m_state, "fired");
        const int fired = int(lua_tonumber(m_state, -1));
        lua_settop(m_state, 0);
        return fired;
    }

    lua_State* m_state = nullptr;
};

TEST_F(PlaybackNotificationsTest, ANodeRemovedFromItsStackReportsDeletedAtTheNextUpdate)
{
    Rig rig;
    ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig));
    Skeleton skeleton(&rig);
    GameNotificationManager manager;
    {
        BlendStack stack(&skeleton);
        auto* node = new BlendNode_Control(nullptr, false, Name::Intern("Root"), 0, false);
        auto* notification = new AnimCompleteNotification(node);
        // One object takes both listener roles, so it hears of the node's end whichever way that
        // comes.
        node->completeListener = notification;
        node->deleteListener = notification;
        Hook(*notification);
        manager.AddNotification(notification);
        stack.AddBlendNode(7, node, 0.1f, 0.1f, -1.0f);
        EXPECT_GE(notification->GetAnimFraction(), 0.0f);
        manager.Update(0.1f);
        EXPECT_EQ(Fired(), 0) << "nothing ended yet";
        // Destroying the stack ends the node but not the notification, which records the result
        // and drops its node pointer; with no node left the fraction reads -1.
        stack.Destroy();
        EXPECT_STREQ(notification->GetResult().Text(), "Deleted");
        EXPECT_EQ(notification->GetAnimFraction(), -1.0f);
        EXPECT_EQ(notification->GetNode(), nullptr);
    }
    manager.Update(0.1f);
    EXPECT_EQ(Fired(), 1);
    EXPECT_EQ(manager.GetCount(), 0u) << "not persistent: deleted at that update";
}

TEST_F(PlaybackNotificationsTest, ACutsceneNotificationForNoCutsceneNeverListens)
{
    GameNotificationManager manager;
    auto* notification = new CutsceneCompleteNotification(nullptr);
    Hook(*notification);
    manager.AddNotification(notification);
    EXPECT_FALSE(notification->IsListening());
    manager.Update(1.0f);
    EXPECT_EQ(Fired(), 0);
    // Since it never fires, it is never dropped: the manager still holds it after the update.
    EXPECT_EQ(manager.GetCount(), 1u);
}
} // namespace
