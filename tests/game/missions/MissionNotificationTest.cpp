#include "tests/game/missions/MissionFixture.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "sim/GameNotification.h"
#include "world/Domain.h"

#include <string>

namespace
{
// Fires at every update it gets and counts the live ones: a leak or a double delete leaves the
// count off zero.
class FiringNotification final : public GameNotification
{
public:
    static inline int s_live = 0;
    static inline int s_updates = 0; // of every notification of the kind
    int updates = 0;
    FiringNotification() { ++s_live; }
    ~FiringNotification() override { --s_live; }
    void Update(float) override
    {
        ++updates;
        ++s_updates;
        Fire();
    }
};

int EndNowFromScript(lua_State* state)
{
    if (Mission* mission = Mission::FromScriptArg(state, 1))
        mission->End(true);
    return 0;
}

class MissionNotificationTest : public MissionFixture
{
protected:
    void SetUp() override
    {
        MissionFixture::SetUp();
        FiringNotification::s_live = 0;
        Lua::SetGameState(m_state);
        Mission::RegisterScriptFunctions();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        lua_settop(m_state, 0);
        lua_register(m_state, "EndNow", &EndNowFromScript);
        DefineClass("Root");
        DefineClass("Quest");
        DefineClass("Quest/Step");
        m_root = new Mission(nullptr, Name::Intern("Root"), new Domain(Name::Intern("Root")), RsRef<MissionData>());
        m_quest = m_root->StartChild(Name::Intern("Quest"), nullptr, nullptr, nullptr);
        ASSERT_NE(m_quest, nullptr);
        ASSERT_NE(m_quest->StartChild(Name::Intern("Quest/Step"), nullptr, nullptr, nullptr), nullptr);
        Run("function notified(n) calls[#calls + 1] = 'notified' end");
    }
    void TearDown() override
    {
        delete m_root;
        Lua::SetGameState(nullptr);
        MissionFixture::TearDown();
        EXPECT_EQ(FiringNotification::s_live, 0);
    }

    // A new notification as the global `n`, created with a callback that the binding replaces.
    FiringNotification* Make()
    {
        auto* notification = new FiringNotification;
        Run("function created(n) calls[#calls + 1] = 'created' end");
        lua_getglobal(m_state, "created");
        notification->SetCallbackFromScript(m_state, -1);
        lua_pop(m_state, 1);
        Lua::PushObjectAddress(m_state, notification);
        lua_setglobal(m_state, "n");
        return notification;
    }

    Mission* m_root = nullptr;
    Mission* m_quest = nullptr;
};

struct BindCase
{
    const char* call;
    bool persistent;
    bool hasCallback;
    const char* afterUpdate; // the calls of one update
};

const BindCase kBindCases[] = {
    {"game.AddMissionNotification(instances.Quest, n, true)", true, false, ""},
    {"game.AddMissionNotification(instances.Quest, n, nil)", false, false, ""},
    {"game.AddMissionNotification(instances.Quest, n, 0, notified)", true, true, "notified"},
    {"game.AddMissionNotification(instances.Quest, n, false, nil)", false, true, ""}, // a reference to nil
};

TEST_F(MissionNotificationTest, BindingReplacesTheCallbackAndSetsPersistence)
{
    for (const BindCase& c : kBindCases)
    {
        SCOPED_TRACE(c.call);
        FiringNotification* notification = Make();
        Run(c.call);
        EXPECT_TRUE(m_quest->GetNotificationManager()->Holds(notification));
        EXPECT_TRUE(notification->IsActive());
        EXPECT_EQ(notification->IsPersistent(), c.persistent);
        EXPECT_EQ(notification->GetCallback() != GameNotification::kNoLuaRef, c.hasCallback);
        (void)TakeCalls();
        notification->Fire();
        EXPECT_EQ(TakeCalls(), c.afterUpdate);
        Run("game.RemoveAllMissionNotifications(instances.Quest)");
        m_root->Tick(0.0f);
        EXPECT_EQ(m_quest->GetNotificationManager()->GetCount(), 0u);
    }

    Run("game.AddMissionNotification(instances.Quest, nil, true)"); // nothing to add
    EXPECT_EQ(m_quest->GetNotificationManager()->GetCount(), 0u);
    EXPECT_NE(luaL_dostring(m_state, "game.AddMissionNotification(instances.Quest, 7, true)"), 0);
    EXPECT_NE(luaL_dostring(m_state, "game.AddMissionNotification(8, n, true)"), 0);
    lua_settop(m_state, 0);
}

// A mission updates its notifications after its children ticked and before its parent calls its
// own "Tick"; once ended it updates them no more, and they go with it.
TEST_F(MissionNotificationTest, NotificationsRunAfterTheChildrenUntilTheMissionEnds)
{
    Make();
    Run("game.AddMissionNotification(instances.Quest, n, true, notified)");
    m_root->Tick(0.5f);
    const std::string first = TakeCalls();
    EXPECT_NE(first.find("Quest.Step:Tick(0.5) notified Quest:Tick(0.5)"), std::string::npos) << first;

    m_quest->End(false);
    (void)TakeCalls();
    const int updates = FiringNotification::s_updates;
    m_root->Tick(0.5f); // reaps the ended mission without updating its notifications
    EXPECT_EQ(FiringNotification::s_updates, updates);
    EXPECT_EQ(TakeCalls().find("notified"), std::string::npos);
    EXPECT_EQ(m_root->FindByName(Name::Intern("Quest")), nullptr);
    EXPECT_EQ(FiringNotification::s_live, 0);
}

TEST_F(MissionNotificationTest, RemovalDeactivatesNowAndDeletesAtTheNextUpdate)
{
    FiringNotification* plain = Make();
    Run("game.AddMissionNotification(instances.Quest, n, true)");
    FiringNotification* door = Make();
    door->SetNotificationType("Door");
    Run("game.AddMissionNotification(instances.Quest, n, true)");
    GameNotificationManager* manager = m_quest->GetNotificationManager();

    Run("game.RemoveMissionNotificationOfType(instances.Quest, 'Door')");
    EXPECT_FALSE(door->IsActive());
    EXPECT_TRUE(plain->IsActive());
    EXPECT_EQ(manager->GetCount(), 2u);
    m_root->Tick(0.1f);
    ASSERT_EQ(manager->GetCount(), 1u);
    EXPECT_EQ(manager->GetNotification(0), plain);
    EXPECT_EQ(plain->updates, 1);

    Run("game.RemoveAllMissionNotifications(instances.Quest)");
    EXPECT_FALSE(plain->IsActive());
    m_root->Tick(0.1f);
    EXPECT_EQ(manager->GetCount(), 0u);
    EXPECT_EQ(FiringNotification::s_live, 0);
}

// A callback whose script ends its own mission at once: the mission is deleted during its
// notifications' update, which finishes first (the sanitizer sees any touch of freed memory).
TEST_F(MissionNotificationTest, CallbackThatEndsItsMissionAtOnce)
{
    Make();
    Run("function finish(n) EndNow(instances.Quest) end");
    Run("game.AddMissionNotification(instances.Quest, n, true, finish)");
    Make();
    Run("game.AddMissionNotification(instances.Quest, n, true, notified)");
    m_root->Tick(0.1f);
    EXPECT_EQ(m_root->FindByName(Name::Intern("Quest")), nullptr);
    EXPECT_EQ(FiringNotification::s_live, 0);
    m_root->Tick(0.1f);
}
} // namespace

// Only nil is let through quietly: an address that names no object, one whose notification has
// gone, another class's object and a plain value each raise the argument error, adding nothing.
TEST_F(MissionNotificationTest, AnythingButNilOrALiveNotificationRaises)
{
    static int s_token;
    lua_pushlightuserdata(m_state, &s_token);
    lua_setglobal(m_state, "token");
    Lua::PushObjectAddress(m_state, m_quest);
    lua_setglobal(m_state, "missionAddress");
    auto* gone = new FiringNotification;
    Lua::PushObjectAddress(m_state, gone);
    lua_setglobal(m_state, "gone");
    delete gone;

    for (const char* argument : {"token", "gone", "missionAddress", "'n'", "instances.Quest"})
    {
        SCOPED_TRACE(argument);
        const std::string call = std::string("game.AddMissionNotification(instances.Quest, ") + argument + ", true)";
        ASSERT_NE(luaL_dostring(m_state, call.c_str()), 0);
        const std::string message = lua_tostring(m_state, -1);
        EXPECT_NE(message.find("AddMissionNotification arg 2: expected GameNotification, got "), std::string::npos)
            << message;
        lua_settop(m_state, 0);
        EXPECT_EQ(m_quest->GetNotificationManager()->GetCount(), 0u);
    }
}
