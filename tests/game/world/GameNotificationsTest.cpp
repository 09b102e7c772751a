/*
 * Checks that notifications fire at the right moment, whether they wait for a spoken line or for a
 * game event. In the first test the line being spoken holds its listeners, and stopping the voice
 * is what tells them. The second test sends several kinds of event through one shared sequence and
 * counts callbacks in a Lua global, so a missing or extra call shows as a wrong number. Both hand
 * their notifications to a GameNotificationManager and take them out again with DeactivateAll
 * followed by Prune.
 */
#include "game/world/GameNotifications.h"

#include "app/script/ScriptLibraries.h"
#include "tests/app/script/LuaTestState.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>

namespace
{
const s32 kSpeechPair[2] = {0, 0};

class GameNotificationsTest : public VoiceFixture::VoiceScope
{
public:
    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"DLG_HELLO", "Hello there", "Villager", "Hello"}, {"DLG_SHOUT", "Hey!", "Villager", "Shout"}});
    }
    bool Say(CoVoice* voice, const char* line)
    {
        const vec2 zero;
        return voice->SayLine(L(line), kSLP_ScriptDefault, 0, Name(), kSpeechPair, nullptr, false, &zero);
    }
};

TEST_F(GameNotificationsTest, ASayLineNotificationFiresWhenItsLineEndsAndLeavesALineItOutlives)
{
    Entity* speaker = MakeSpeaker();
    CoVoice* voice = AddVoice(speaker);
    ASSERT_TRUE(Say(voice, "DLG_HELLO"));
    GameNotificationManager manager;
    auto* done = new SayLineDoneNotification(speaker, L("DLG_HELLO"));
    auto* other = new SayLineDoneNotification(speaker, L("DLG_SHOUT")); // not the active line
    // The line is already speaking when these are added, and a notification attaches only if its
    // name matches the active line. The other one stays active without listening, which is why the
    // end of DLG_HELLO leaves it alone.
    manager.AddNotification(done);
    manager.AddNotification(other);
    EXPECT_TRUE(done->IsListening());
    EXPECT_FALSE(other->IsListening());
    voice->StopSpeaking(true);
    EXPECT_FALSE(done->IsActive()); // fired
    EXPECT_FALSE(done->IsListening());
    EXPECT_TRUE(other->IsActive());

    // One deleted before its line ends is no longer told of it.
    ASSERT_TRUE(Say(voice, "DLG_SHOUT"));
    manager.AddNotification(new SayLineDoneNotification(speaker, L("DLG_SHOUT")));
    // The earlier DLG_SHOUT notification is still in the manager, yet the count is 1: it does not
    // attach by itself when its line starts later.
    ASSERT_EQ(voice->GetActiveLine()->listeners.Count(), 1u);
    manager.DeactivateAll();
    // The line is still speaking here, so an empty listener list comes from the removal and not
    // from the end of the line.
    manager.Prune();
    EXPECT_EQ(manager.GetCount(), 0u);
    EXPECT_EQ(voice->GetActiveLine()->listeners.Count(), 0u);
    voice->StopSpeaking(true);
}
// Each kind that waits for a game event fires its callback once for its event, not for another
// subject's or name's, and never once its callback is cleared (a persistent one keeps firing).
TEST_F(GameNotificationsTest, EventNotificationsCallTheirFunctionOncePerEventAndNeverAfterClearing)
{
    LuaTestState lua;
    luaL_openlibs(lua);
    Lua::SetGameState(lua);
    ASSERT_EQ(luaL_dostring(lua, "fired = 0 function OnFired(n) fired = fired + 1 end"), 0);
    Entity* subject = MakeSpeaker();
    Entity* other = MakeSpeaker("Other");
    const Name item = Name::Intern("Lantern");
    struct Case
    {
        const char* name;
        // Builds a new notification on each call, because a case needs two of the same kind.
        std::function<GameNotification*()> make;
        GameEvent event;
        Entity* eventSubject;
        Name what;
        Entity* strangerSubject; // an event of the kind this notification does not wait for
        Name strangerWhat;
    };
    const Case cases[] = {
        {"killed", [&] { return new KilledNotification(subject); }, GameEvent::Killed, subject, Name(), other, Name()},
        {"celebration", [&] { return new CelebrationDoneNotification(subject); }, GameEvent::CelebrationDone, subject,
         Name::Intern("LevelUp"), other, Name()},
        {"accomplishment", [&] { return new AccomplishmentNotification(item); }, GameEvent::Accomplishment, nullptr,
         item, nullptr, Name::Intern("Other")},
        {"item", [&] { return new ItemReceivedNotification(subject, item); }, GameEvent::ItemReceived, subject, item,
         subject, Name::Intern("Candy")},
        {"battle", [&] { return new OnBattleFinishedNotification(); }, GameEvent::BattleFinished, subject,
         Name::Intern("won"), nullptr, Name()},
    };
    for (const Case& c : cases)
    {
        GameNotificationManager manager;
        GameNotification* once = c.make();
        // With two notifications per case the expected totals follow: the first matching event
        // adds 2, the second adds 1 from the persistent one, and after clearing the total stays at
        // 3.
        GameNotification* persistent = c.make();
        persistent->SetPersistent(true);
        for (GameNotification* notification : {once, persistent})
        {
            lua_getglobal(lua, "OnFired");
            notification->SetCallbackFromScript(lua, lua_gettop(lua));
            // Empties the stack so the next pass again finds the function alone at index 1.
            lua_settop(lua, 0);
            manager.AddNotification(notification);
        }
        const auto fired = [&] { return lua.Run("return fired"); };
        ASSERT_EQ(luaL_dostring(lua, "fired = 0"), 0);
        if (c.strangerSubject != nullptr || !c.strangerWhat.IsEmpty())
        {
            GameNotification::RaiseGameEvent(c.event, c.strangerSubject, c.strangerWhat);
            EXPECT_EQ(fired(), "0") << c.name;
        }
        // Picks a different event kind: value 0 becomes 1 and any other value becomes 0. Subject
        // and name are the right ones, so only the kind can hold the callback back.
        GameNotification::RaiseGameEvent(GameEvent(u8(c.event) == 0 ? 1 : 0), c.eventSubject, c.what);
        EXPECT_EQ(fired(), "0") << c.name << ": another event";
        GameNotification::RaiseGameEvent(c.event, c.eventSubject, c.what);
        EXPECT_EQ(fired(), "2") << c.name;
        GameNotification::RaiseGameEvent(c.event, c.eventSubject, c.what);
        EXPECT_EQ(fired(), "3") << c.name << ": only the persistent one again";
        persistent->ClearCallback();
        GameNotification::RaiseGameEvent(c.event, c.eventSubject, c.what);
        EXPECT_EQ(fired(), "3") << c.name << ": cleared";
        manager.DeactivateAll();
        manager.Prune();
        // Gone with its manager: raising the event reaches nothing.
        GameNotification::RaiseGameEvent(c.event, c.eventSubject, c.what);
        EXPECT_EQ(fired(), "3") << c.name;
    }
    // The Lua state is a local of this test, so the global pointer to it must be cleared before it
    // goes out of scope.
    Lua::SetGameState(nullptr);
}
} // namespace
