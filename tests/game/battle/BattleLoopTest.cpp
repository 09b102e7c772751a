/*
 * Steps a battle between a hero and a goblin through its states and checks which script callbacks
 * it makes, in what order and on which update. The tests start it from Lua with game.StartBattle,
 * advance it with Step or StepUntilState, and read three things: the shared battle record, the
 * callback log and, where a listener is attached, the messages sent to the player. TakeLog hands
 * over the log gathered since the last call, so where a test calls it decides which steps an
 * expectation covers. Later tests drop the battle script, make it raise errors or call the script
 * bridge and script functions directly. Objects published through global pointers are withdrawn
 * again at the end of a test.
 */
#include "cutscene/GameMessages.h"
#include "game/battle/BattleScript.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/EnvironmentManager.h"
#include "input/PlayerInput.h"
#include "render/PostProcess.h"
#include "render/SceneGraph.h"
#include "sim/MessageListener.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// One run of consecutive steps that ended in the same state with the same callback log; updates is
// the number of steps in the run, so a timed state is one row with its length.
struct TraceRow
{
    s32 state;
    std::string log;
    int updates;
    bool operator==(const TraceRow& other) const
    {
        return state == other.state && log == other.log && updates == other.updates;
    }
};

// Lets a failed comparison of traces print readable rows instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TraceRow& row)
{
    return out << "{" << row.state << ", \"" << row.log << "\", " << row.updates << "}";
}

// Receives the messages of the player's entity.
class ResultListener final : public MessageListener
{
public:
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        if (auto* result = dynamic_cast<BattleResultMessage*>(&message))
            results.push_back(std::string(result->GetName().Text()) + " " + std::to_string(result->XP));
    }
    // One entry for each result message, as its name, a space and its XP, such as "Won 10". Other
    // messages are ignored, so an empty list means that no battle result was sent.
    std::vector<std::string> results;
};

class BattleLoopTest : public BattleFixture
{
protected:
    // Steps until the battle is idle again, folding equal consecutive (state, log) steps.
    std::vector<TraceRow> Trace(int limit, const char* winAt = nullptr)
    {
        // The limit bounds a battle that never ends: the rows gathered so far are returned and the
        // comparison fails instead of the test hanging.
        std::vector<TraceRow> rows;
        for (int i = 0; i < limit && Battle::IsActive(); ++i)
        {
            Step();
            const TraceRow row{Battle::Get().state, TakeLog(), 1};
            // Compares state and log by hand instead of with operator==, because the stored row's
            // update count has usually grown past the new row's 1.
            if (!rows.empty() && rows.back().state == row.state && rows.back().log == row.log)
                ++rows.back().updates;
            else
                rows.push_back(row);
            // rows counts folded runs, so the 16 fade-in updates are a single row. In the scripted
            // battle the seventh row is the second visit to state 5, the goblin's turn, which lets
            // both sides act before winAt runs. Clearing winAt keeps it from running again on a
            // later step.
            if (winAt != nullptr && Battle::Get().state == 5 && rows.size() >= 7)
            {
                Run(winAt);
                winAt = nullptr;
            }
        }
        return rows;
    }
};

TEST_F(BattleLoopTest, ScriptedBattleRunsTheStatesInOrderAndEndsThroughTheGameScript)
{
    Run("game.StartBattle('Goblin')");
    EXPECT_EQ(TakeLog(), "onBattleInit");
    EXPECT_EQ(Battle::Get().requestedState, 0);
    EXPECT_FALSE(s_world->IsSimulating()) << "world 0 stops simulating at the start";

    const char* const kTurn = "internalUpdateActors onBeginTurn doThink internalActionBegin";
    const std::vector<TraceRow> expected = {
        {0, "", 16}, // 15 x 0.033333335 > 0.5: the 16th update leaves the fade-in
        {1, "doSpawnEnemies doInit", 1},
        {2, "onStart internalUpdateActors", 1},
        {4, kTurn, 1}, // 3 and 4 chained: the hero's turn
        {5, "internalActionEnd", 1},
        {4, kTurn, 1}, // 6, 3 and 4 chained: the goblin's turn
        {5, "internalActionEnd", 1},
        {7, "onVictory", 1}, // game.WinBattle in state 5
        {9, "", 30},
        {-1, "OnBattleDone true false onBattleShutdown", 1},
    };
    EXPECT_EQ(Trace(200, "game.WinBattle()"), expected);
    EXPECT_TRUE(s_world->IsSimulating());
    EXPECT_EQ(Battle::Get().currentActor, -1);
}

TEST_F(BattleLoopTest, MenuCoroutinesWinAndKillBattleTable)
{
    // The listener lives on the stack, so it has to be removed from the player before the test
    // returns.
    ResultListener listener;
    m_player->AddMessageListener(&listener);
    Run("handlers.doThink = function() return 'inmenu' end; game.StartBattle('Goblin')");
    ASSERT_GT(StepUntilState(Battle::kStateChooseAction), 0);
    // Drops the callbacks made on the way to this state, so that the empty log expected below
    // speaks for the five frozen steps alone.
    TakeLog();

    // "inmenu" freezes everything: no clock, no state, no script call.
    const double battleTime = Battle::Get().battleTime;
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(Battle::Get().battleTime, battleTime);
    EXPECT_EQ(Battle::Get().state, Battle::kStateChooseAction);
    EXPECT_EQ(TakeLog(), "");

    // An active coroutine holds the state while the clocks and the deaths advance.
    Run("handlers.doThink = nil; coroutines = true; TestDamage(4, 10)");
    // Removing the doThink handler does not undo the "inmenu" it has already returned. The current
    // action must be cleared as well, or the battle would stay frozen and the coroutines would not
    // run.
    Battle::ClearCurrentAction();
    const double before = Battle::Get().battleTime;
    Step();
    Step();
    EXPECT_EQ(TakeLog(), "internalRunCoroutines internalUpdateActors internalRunCoroutines");
    EXPECT_EQ(Battle::Get().state, Battle::kStateChooseAction);
    // The clock is a double that grows by the float step, so the expected value widens kStep
    // before doubling it; 2.0 / 30.0 would differ by the float's rounding.
    EXPECT_DOUBLE_EQ(Battle::Get().battleTime, before + 2.0 * double(kStep));
    // Scripts count slots from 1 and the C++ side from 0, so TestDamage(4, 10) above hit the actor
    // that GetActor(3) returns.
    EXPECT_EQ(Battle::GetActor(3), nullptr) << "the dead goblin left its slot";
    EXPECT_EQ(Battle::Get().experienceReward, 10);

    // game.KillBattle empties the record at once: no rewards, no game script call, no message.
    Run("coroutines = false; game.KillBattle()");
    EXPECT_FALSE(Battle::IsActive());
    EXPECT_EQ(Battle::Get().experienceReward, 0);
    // The extra step gives the battle a chance to call the script again. The log still holds just
    // the shutdown, without the OnBattleDone that a won battle logs before it.
    Step();
    EXPECT_EQ(TakeLog(), "onBattleShutdown");
    EXPECT_TRUE(listener.results.empty());
    EXPECT_EQ(m_rules->GetExperience(), 0);
    m_player->RemoveMessageListener(&listener);
}

TEST_F(BattleLoopTest, VictoryByTheActionTriggerGrantsTheRewardAndRestoresTheWorld)
{
    // The environment manager is created before the battle starts, so that the battle can switch
    // it to the arena's world, and it is destroyed last, after the checks that read it.
    EnvironmentManager::Create();
    SceneGraph graph;
    // A pointer into the graph's live options, not a copy: the same array is read during the
    // battle and again after it to see the switches change. It is valid as long as graph lives.
    const u8* drawn = graph.Options().renderLayers; // world i's draw switch
    ResultListener listener;
    m_player->AddMessageListener(&listener);
    // The handlers play the whole fight: beginning an action starts the hero's animation, and the
    // animation's trigger deals 10 damage to script slot 4, the goblin. That one hit wins the
    // battle, so no game.WinBattle call is needed.
    Run("function TestCurrentActor() return 1 end\n"
        "handlers.internalActionBegin = function() TestPlayAnim(1, 2) end\n"
        "handlers.internalActionTrigger = function() TestDamage(4, 10) end\n"
        "game.StartBattle('Goblin')");
    ASSERT_GT(StepUntilState(Battle::kStateChooseAction), 0);
    EXPECT_TRUE(EnvironmentManager::Get()->IsInBattle());
    EXPECT_EQ(EnvironmentManager::Get()->GetWorldIndex(), 3) << "the arena's environment is world 3's";
    EXPECT_TRUE(Battle::Get().arenaLoaded);
    EXPECT_EQ(drawn[0], 0);
    EXPECT_EQ(drawn[1], 0);
    EXPECT_EQ(drawn[3], 1);
    PlayerInput input{};
    EXPECT_TRUE(CoControllerQuillPlayer::BattleTakesInput(m_player, input)) << "the battle takes the input";
    TakeLog();

    // GameplayEventFrame 12: 0.4 s lies in the window [12 x step, 13 x step) of the actor's 13th
    // step; its first ran in the step that began the action.
    int triggerStep = -1;
    // Each pass empties the log, so a match belongs to the step just made. The actor's first step
    // lies before this loop, which makes pass i its step i + 1: the 13th step is pass 12. If 20
    // passes bring no trigger, triggerStep stays -1 and the check below fails.
    for (int i = 1; i <= 20 && triggerStep < 0; ++i)
    {
        Step();
        if (TakeLog().find("internalActionTrigger") != std::string::npos)
            triggerStep = i;
    }
    EXPECT_EQ(triggerStep, 12);

    ASSERT_GT(StepUntilState(Battle::kStateVictory, 10), 0);
    EXPECT_NE(TakeLog().find("onVictory"), std::string::npos);
    EXPECT_EQ(Battle::Get().experienceReward, 10) << "no reward record: the removed goblin's XPValue";
    // The count runs from the victory state: 30 steps in state 9, as in the trace of the scripted
    // battle, and one more that reaches -1, the idle state.
    const int fadeSteps = StepUntilState(-1, 60);
    EXPECT_EQ(fadeSteps, 31) << "state 9 lasts until more than 1.0 s has passed";
    EXPECT_EQ(TakeLog(), "OnBattleDone true false onBattleShutdown");
    EXPECT_EQ(listener.results, std::vector<std::string>{"Won 10"});
    EXPECT_EQ(m_rules->GetExperience(), 10);
    EXPECT_FALSE(CoControllerQuillPlayer::BattleTakesInput(m_player, input));

    // The arena is gone: world 3 empty and hidden, worlds 0 and 1 drawn, world 0 simulating.
    Component::FlushPendingDestroys();
    m_manager->GetWorld(3)->FlushPendingDestroys();
    Array<Entity*> live(MemoryTag::Entity);
    m_manager->GetWorld(3)->GetNames().CollectLive(live);
    EXPECT_EQ(live.Count(), 0u);
    EXPECT_FALSE(Battle::Get().arenaLoaded);
    EXPECT_EQ(drawn[0], 1);
    EXPECT_EQ(drawn[1], 1);
    EXPECT_EQ(drawn[3], 0);
    EXPECT_TRUE(s_world->IsSimulating());
    EXPECT_FALSE(EnvironmentManager::Get()->IsInBattle());
    EXPECT_EQ(EnvironmentManager::Get()->GetWorldIndex(), 0);
    m_player->RemoveMessageListener(&listener);
    EnvironmentManager::Destroy();
}

TEST_F(BattleLoopTest, FadeInBlacksAtOnceAndAKilledBattleLeavesTheHudExploring)
{
    PostProcess post(0);
    PostProcess::Publish(&post);
    // Being static, the pointer can be used in the hook below without a capture, which keeps that
    // lambda convertible to a plain function pointer.
    static QuillHUD* s_hud = nullptr;
    QuillHUD hud(m_player);
    s_hud = &hud;
    QuillHUD::Hooks hooks;
    hooks.localPlayerHud = []() { return s_hud; };
    hooks.isGameRunning = []() { return true; };
    // Both the hooks and the post process are registered by address and are locals of this test,
    // so each registration is taken back at the end, before they go out of scope.
    QuillHUD::SetHooks(&hooks);

    Run("game.StartBattle('Goblin')");
    Step();
    ASSERT_EQ(Battle::Get().state, Battle::kStateFadeIn);
    EXPECT_EQ(post.FadeLevel(), 1.0f) << "black at once, not fading toward it";
    EXPECT_TRUE(post.IsFadeoutOn());
    ASSERT_GT(StepUntilState(Battle::kStateSetUp, 30), 0);
    EXPECT_FALSE(post.IsFadeoutOn());
    EXPECT_EQ(hud.mode, 1);
    ASSERT_NE(Battle::GetActor(3), nullptr);
    // Opens an enemy's speech bubble so that the kill has something to close. It needs the goblin
    // as its speaker, hence the wait for the set-up state, in which the enemies are spawned.
    hud.SetTalkBubble("Grr", "Goblin", Battle::GetActor(3)->GetOwner(), false, 0, Name(), vec2(), vec2());
    ASSERT_EQ(hud.GetBubble(true).active, 1);

    Run("game.KillBattle()");
    EXPECT_FALSE(Battle::IsActive());
    EXPECT_EQ(hud.mode, 0) << "the next level shows the exploration HUD";
    EXPECT_EQ(hud.GetBubble(true).active, 0);
    QuillHUD::SetHooks(nullptr);
    PostProcess::Publish(nullptr);
}

TEST_F(BattleLoopTest, WithoutABattleScriptTheBattleStartsWithSlotZeroAndEndsThroughWinBattle)
{
    // With no gBattleManager there is no script to pick the first actor or to think for it. The
    // battle must reach the action by its defaults, with the actor in slot 0.
    Run("gBattleManager = nil; game.StartBattle('Goblin')");
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    EXPECT_EQ(Battle::Get().currentActor, 0);
    Run("game.WinBattle()");
    EXPECT_GT(StepUntilState(-1, 60), 0);
    EXPECT_FALSE(Battle::IsActive());
}

TEST_F(BattleLoopTest, ScriptErrorsLeaveTheLuaStackAsItWas)
{
    Run("handlers.doThink = function() error('no thought') end\n"
        "handlers.doInit = function() return 7, 9 end\n"
        "game.StartBattle('Goblin')");
    // The 42 is a marker: a callback that left a value behind would raise the stack top above 1,
    // and one that popped too much would remove or replace the marker.
    lua_pushinteger(m_lua, 42); // something of the caller's on the stack
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    EXPECT_EQ(lua_gettop(m_lua), 1);
    EXPECT_EQ(lua_tointeger(m_lua, 1), 42);
    // doInit's 9 is outside 1..6: slot 0; the failed doThink keeps the default target.
    EXPECT_EQ(Battle::Get().currentActor, 0);
    EXPECT_EQ(Battle::Get().currentTarget, 3);
    lua_settop(m_lua, 0);
}

TEST_F(BattleLoopTest, BridgeReachesMethodsOfTheObjectItsClassAndAnIndexFunction)
{
    struct ShapeCase
    {
        const char* setup;
        bool answers;
    };
    // The first three shapes must be answered: a method on the object itself, one inherited from a
    // class table, and one made on demand by an __index function. The rest must fail quietly: a
    // lookup that raises an error, a value without methods, no object, and a global table that
    // raises on unknown names.
    const ShapeCase cases[] = {
        {"gBattleManager = { internalCallback = function(self, name) return name, 4 end }", true},
        {"local C = { internalCallback = function(self, name) return name, 4 end }; C.__index = C; "
         "gBattleManager = setmetatable({}, C)",
         true},
        {"gBattleManager = setmetatable({}, { __index = function(t, k) return function(self, name) return name, 4 end "
         "end })",
         true},
        {"gBattleManager = setmetatable({}, { __index = function(t, k) error('no such method') end })", false},
        {"gBattleManager = 7", false},
        {"gBattleManager = nil", false},
        {"gBattleManager = nil; setmetatable(_G, { __index = function(t, k) error('strict') end })", false},
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.setup);
        Run(c.setup);
        BattleScript::Init();
        // Both outputs start with recognisable values, so a call that fails must be seen to leave
        // them alone and not merely to return false.
        String text("kept");
        s32 number = -1;
        lua_pushinteger(m_lua, 42);
        EXPECT_EQ(BattleScript::InternalCallback("doThink", &text, &number), c.answers);
        EXPECT_STREQ(text.CStr(), c.answers ? "doThink" : "kept");
        EXPECT_EQ(number, c.answers ? 4 : -1);
        EXPECT_EQ(lua_gettop(m_lua), 1);
        lua_settop(m_lua, 0);
        // Takes the raising __index off the global table again before the script shutdown. The
        // call itself works even then, because setmetatable is a real entry and __index is
        // consulted for absent names.
        Run("setmetatable(_G, nil)");
        BattleScript::Shutdown();
    }
}

TEST_F(BattleLoopTest, StatsAndActorTypeScriptFunctions)
{
    QuillRules::CombinedStat health;
    health.BaseValue = 40.0f;
    health.PailMod = 2.0f;
    QuillRules::CombinedStat attack;
    attack.BaseValue = 5.0f;
    attack.CostumeMod = 1.5f;
    m_rules->SetCombinedStats(Name::Intern("TestPlayer"), health, attack);
    // No battle is started in this test, so the kBATTLEACTORTYPE_ globals used by the cases are
    // published by hand.
    BattleScript::PublishConstants(m_lua);
    struct ScriptCase
    {
        const char* call;
        const char* expected;
    };
    // GetBattleStats returns base value, costume modifier and pail modifier, first for health and
    // then for attack: 40 0 2 and 5 1.5 0. A member number out of range is clamped, so -3 reads
    // the player as member 0 and 7 reads member 2. select('#', ...) counts the results, which
    // tells returning nothing from returning nil.
    const ScriptCase cases[] = {
        {"table.concat({game.GetBattleStats(-3)}, ' ')", "40 0 2 5 1.5 0"},
        {"table.concat({game.GetBattleStats(7)}, ' ')", "0 0 0 0 0 0"}, // member 2: no companion
        {"select('#', game.GetBattleStats())", "0"},
        {"game.GetActorTypeAsString(kBATTLEACTORTYPE_NONE)", "unknown"},
        {"game.GetActorTypeAsString(kBATTLEACTORTYPE_Tech)", "tech"},
        {"game.GetActorTypeAsString('1')", "magic"},
        {"select('#', game.GetActorTypeAsString({}))", "0"},
        {"tostring(game.IsBattleActive())", "false"},
    };
    for (const ScriptCase& c : cases)
    {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(luaL_dostring(m_lua, (std::string("result = tostring(") + c.call + ")").c_str()), 0)
            << lua_tostring(m_lua, -1);
        lua_getglobal(m_lua, "result");
        EXPECT_STREQ(lua_tostring(m_lua, -1), c.expected);
        lua_settop(m_lua, 0);
    }
}

TEST_F(BattleLoopTest, FallenPartyMemberKeepsItsSlotGetsItsTurnAndPassesIt)
{
    Run("game.StartBattle('Goblin')");
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    // A second hero on "Party3", and the first one felled.
    ASSERT_NE(Battle::SpawnActor("Party3", 1, RTTIPrototype::FindByName("Superhero"), nullptr), nullptr);
    Run("TestDamage(1, 10)");
    TakeLog();
    for (int i = 0; i < 5; ++i)
        Step();
    // Unlike the goblin, whose slot is emptied when it dies, the hero stays in slot 0 with 0 hit
    // points. Code that walks the party therefore has to test IsAlive and not just for a null
    // actor.
    ASSERT_NE(Battle::GetActor(0), nullptr) << "a fallen party member keeps its slot";
    EXPECT_FALSE(Battle::GetActor(0)->IsAlive());
    EXPECT_EQ(Battle::GetActor(0)->GetHitPoints(), 0);
    // In the expected sequence the first onBeginTurn is the fallen hero's and has no doThink after
    // it; the second, which does, belongs to the hero in slot 1.
    const std::string log = TakeLog();
    // After the goblin's turn the fallen hero's turn begins and passes at once to the second hero.
    EXPECT_NE(log.find("internalActionEnd internalUpdateActors onBeginTurn internalUpdateActors onBeginTurn doThink"),
              std::string::npos)
        << log;
}

TEST_F(BattleLoopTest, ForcedActionWithAFallenCurrentActorStillPassesTheTurn)
{
    Run("game.StartBattle('Goblin'); game.InfiniteBattleAction(1)");
    ASSERT_GT(StepUntilState(Battle::kStateRunAction), 0);
    ASSERT_NE(Battle::SpawnActor("Party3", 1, RTTIPrototype::FindByName("Superhero"), nullptr), nullptr);
    EXPECT_EQ(Battle::Get().forcedAction, 1);
    // Two steps are enough for the turn to move on in an ordinary battle, so the hero still being
    // the current actor shows that the forced action holds it.
    Step();
    Step();
    EXPECT_EQ(Battle::Get().currentActor, 0) << "the forced action keeps the turn with the hero";
    Run("TestDamage(1, 10)");
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_FALSE(Battle::GetActor(0)->IsAlive());
    EXPECT_EQ(Battle::Get().currentActor, 1) << "a fallen actor passes the turn as an empty slot does";
}
} // namespace
