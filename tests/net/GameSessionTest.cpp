#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/EntityHandleTable.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "net/game/SessionRules.h"
#include "net/lockstep/SetupData.h"
#include "reflection/RTTIObject.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <lualib.h>

#include <string>
#include <vector>

namespace
{
class GameSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        m_manager = new SimulationManager;
        m_manager->Initialize();
        for (s32 i = 0; i < 3; ++i)
        {
            m_manager->AddWorld(new SimWorld(i, nullptr));
            m_manager->GetWorld(u32(i))->Initialize();
        }
    }
    void TearDown() override
    {
        delete m_manager;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_manager->Update(SimWorld::GetDefaultPeriod());
    }

    SimulationManager* m_manager = nullptr;
};

// The owner's two delays: what the host's launch carries and what this machine's links ask for.
struct DelayAnswers final : DeterministicGatewayCallbacks
{
    s32 launch = 0;
    s32 recommended = 0;
    s32 GetLaunchValue() const override { return launch; }
    s32 GetRecommendedInputDelay() override { return recommended; }
};

// The delay a match starts with and the one its delay control then aims at, for one, two and four humans, with the
// host's delay synced and not. The launch starts the gateway with the launch's delay when synced, else with the
// recommended one; a lone human plays without delay, more start at least one tick ahead; the target is held
// between 1 and 10, a negative answer counting as a large one.
TEST_F(GameSessionTest, TheInitialDelayAndTheDelayTarget)
{
    struct Case
    {
        s32 humans;
        bool synced;
        s32 launch;
        s32 recommended;
        s32 initial;
        s32 target;
    };
    const Case cases[] = {
        {1, false, 3, 0, 0, 0},  {1, true, 3, 0, 0, 0},   {2, false, 3, 0, 1, 1},   {2, true, 3, 0, 3, 3},
        {2, true, 0, 4, 1, 1},   {4, false, 3, 2, 2, 2},  {4, true, 25, 2, 10, 10}, {4, false, 3, -1, 10, 10},
        {4, true, 3, 7, 3, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("humans " + std::to_string(c.humans) + (c.synced ? " synced" : "") + " launch " +
                     std::to_string(c.launch) + " recommended " + std::to_string(c.recommended));
        SetupData setup(4, 2);
        setup.Reset();
        for (s32 player = 0; player < c.humans; ++player)
            setup.GetPlayer(player)->kind = kSlotHuman;
        DelayAnswers answers;
        answers.launch = c.launch;
        answers.recommended = c.recommended;
        DeterministicGateway gateway(&answers, nullptr);
        gateway.Configure(&setup, 0, c.synced ? c.launch : c.recommended, c.synced);
        gateway.Update();
        EXPECT_EQ(gateway.GetInitialDelay(), c.initial);
        for (u32 tick = 0; tick < DeterministicGateway::kDelayCheckInterval; ++tick)
            gateway.AdjustInputDelay();
        EXPECT_EQ(gateway.GetTargetDelay(), c.target);
    }
}

TEST_F(GameSessionTest, ALocalMatchDrivesTheWorldsAndChecksumsEveryThirtyTicks)
{
    Frames(5); // not running before a match starts
    EXPECT_EQ(m_manager->GetWorld(0)->GetTickCounter(), 0);

    GameSession session;
    session.StartLocalMatch(0);
    EXPECT_TRUE(m_manager->IsRunning());
    Frames(61);
    SimWorld* main = m_manager->GetWorld(0);
    EXPECT_EQ(main->GetTickCounter(), 61);
    EXPECT_EQ(session.GetConsumedTicks(0), 61u);
    EXPECT_EQ(session.GetConsumedTicks(1), u32(m_manager->GetWorld(1)->GetTickCounter()));
    const auto& sent = session.GetGateway()->GetSentChecksums();
    ASSERT_EQ(sent.Count(), 3u);
    EXPECT_EQ(sent[0].tick, 0);
    EXPECT_EQ(sent[1].tick, 30);
    EXPECT_EQ(sent[2].tick, 60);
    // The local game's checksums as the single-player session gave them before the lock-step queue replaced it.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(sent[i].checksum, 0x00400091u);
    // Each checksum travelled through the stream and was carried out as a command of the local column.
    ASSERT_FALSE(session.GetGateway()->GetChecksumHistory().IsEmpty());
    const auto& history = session.GetGateway()->GetChecksumHistory();
    EXPECT_EQ(history[history.Count() - 1].tick, 60);
    EXPECT_EQ(session.GetGateway()->GetInitialDelay(), 0);
    EXPECT_FALSE(session.GetGateway()->IsInsideTick());

    // A paused gateway holds the main world: the simulation sees the paused stream and its clock stands still.
    session.GetGateway()->Pause();
    Frames(3);
    EXPECT_EQ(main->GetTickCounter(), 61);
    EXPECT_TRUE(session.HasJoinedNetworkPlayers());
    EXPECT_EQ(session.CountReadyTicks(0, 2), 0u);
    // Each single step lets one tick through the pause, and the count before the ticks knows it.
    session.StepSimulation();
    session.StepSimulation();
    EXPECT_EQ(session.CountReadyTicks(0, 4), 2u);
    EXPECT_EQ(session.CountReadyTicks(1, 4), 4u); // the other worlds follow the main world's time
    Frames(4);
    EXPECT_EQ(main->GetTickCounter(), 63);
    EXPECT_TRUE(session.GetGateway()->IsPaused());
    session.GetGateway()->Unpause(false);
    Frames(1); // this frame's period only
    EXPECT_EQ(main->GetTickCounter(), 64);

    session.StopMatch();
    EXPECT_EQ(SimHooks::GetSession(), nullptr);
    Frames(1); // without a session the main world ticks on its own clock, skipping the gateway
    EXPECT_EQ(main->GetTickCounter(), 65);
}

// Runs a chunk that returns one value and answers it as text ("nil" for none).
std::string Eval(lua_State* state, const char* chunk)
{
    if (luaL_dostring(state, chunk) != 0)
    {
        std::string error = lua_tostring(state, -1);
        lua_settop(state, 0);
        return "error: " + error;
    }
    std::string result = lua_gettop(state) == 0 ? "nil" : luaL_typename(state, -1);
    if (lua_isboolean(state, -1))
        result = lua_toboolean(state, -1) ? "true" : "false";
    lua_settop(state, 0);
    return result;
}

TEST_F(GameSessionTest, TheDebugChecksumSwitchesActOnTheCurrentSessionsGateway)
{
    Script_RegisterFunctions();
    SyncManager::RegisterScriptFunctions();
    lua_State* state = Lua::NewState();
    Lua::RunOpeners(state, Lua::GetGameOpeners());

    // Without a session nothing changes and the getters answer nothing.
    EXPECT_EQ(Eval(state, "debug.SyncManager_SetBackgroundChecksumEnabled(true)"), "nil");
    EXPECT_EQ(Eval(state, "return debug.SyncManager_GetChecksumEnabled()"), "nil");
    {
        GameSession session;
        EXPECT_EQ(SimHooks::GetCurrentSession(), &session);
        // Before the match the session keeps its own background switch; the gateway takes it at the start.
        EXPECT_EQ(Eval(state, "debug.SyncManager_SetBackgroundChecksumEnabled(true)"), "nil");
        EXPECT_EQ(Eval(state, "return debug.SyncManager_GetBackgroundChecksumEnabled()"), "nil");
        EXPECT_TRUE(session.GetBackgroundChecksums());
        session.StartLocalMatch(0);
        SyncManager& sync = session.GetGateway()->GetSyncManager();
        EXPECT_TRUE(sync.IsBackgroundChecksumEnabled());

        struct Case
        {
            const char* chunk;
            const char* answer;
        };
        const Case kCases[] = {
            {"return debug.SyncManager_GetChecksumEnabled(1, 2, 3)", "false"}, // any count
            {"debug.SyncManager_SetChecksumEnabled(1)", "nil"},
            {"return debug.SyncManager_GetChecksumEnabled()", "true"},
            {"debug.SyncManager_SetChecksumEnabled(false, true)", "nil"}, // two values: ignored
            {"return debug.SyncManager_GetChecksumEnabled()", "true"},
            {"debug.SyncManager_SetChecksumEnabled(nil)", "nil"}, // nil is false
            {"return debug.SyncManager_GetChecksumEnabled()", "false"},
            {"debug.SyncManager_SetBackgroundChecksumEnabled(false)", "nil"},
            {"return debug.SyncManager_GetBackgroundChecksumEnabled()", "false"},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.chunk);
            EXPECT_EQ(Eval(state, c.chunk), c.answer);
        }
        EXPECT_FALSE(session.GetBackgroundChecksums());

        // The same value again leaves the third flag alone; a change clears it.
        sync.SetThirdFlag(true);
        Eval(state, "debug.SyncManager_SetChecksumEnabled(false)");
        EXPECT_TRUE(sync.GetThirdFlag());
        Eval(state, "debug.SyncManager_SetChecksumEnabled(true)");
        EXPECT_FALSE(sync.GetThirdFlag());
    }
    EXPECT_EQ(SimHooks::GetCurrentSession(), nullptr);
    lua_close(state);
}

// A local match with a player input table: the main world's scripted stream goes through the session's gateway and
// each fixed step hands the row to the controller of the player's entity. The script holds button 14 down while
// the global "press" is set; a pending delay adjustment set before the first step lengthens (+1) the pipe.
TEST_F(GameSessionTest, ALocalMatchHandsEachStepsInputToTheControlledEntity)
{
    struct Case
    {
        s32 adjustment;
        s32 pressBeforeTick; // the script's state changes before this tick runs
        s32 seenAtTick;      // the tick whose step delivers it to the controller
    };
    const Case kCases[] = {
        {0, 4, 4},  // one human: no delay, the step's own input
        {1, 4, 5},  // one extra heartbeat queued at the first step: one tick later
    };
    GameSession::RegisterInputGateway();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.adjustment);
        lua_State* lua = luaL_newstate();
        luaL_openlibs(lua);
        ASSERT_EQ(luaL_dostring(lua, "press = false return function(p) return {buttons = {[14] = press}} end"), 0);
        Entity* entity = new Entity;
        auto* controller = new CoControllerPlayer;
        entity->AddComponent(controller);
        {
            PlayerInputTable table;
            PlayerInputTable::SetCurrent(&table);
            table.SetStream(0, new LuaInputStream(lua, luaL_ref(lua, LUA_REGISTRYINDEX), false));
            table.SetControlledEntity(0, 0, entity);

            GameSession session;
            session.StartLocalMatch(0);
            session.GetGateway()->SetPendingDelayChange(c.adjustment);
            SimWorld* main = m_manager->GetWorld(0);
            const s32 first = main->GetTickCounter(); // the worlds' clocks go on from the previous case
            s32 seen = -1;
            for (s32 tick = 0; tick < 8; ++tick)
            {
                EXPECT_EQ(main->GetTickCounter(), first + tick);
                if (tick == c.pressBeforeTick)
                {
                    lua_pushboolean(lua, 1);
                    lua_setglobal(lua, "press");
                }
                Frames(1);
                EXPECT_EQ(controller->GetInput().UpdateCount, tick + 1); // every step reaches the controller
                if (controller->GetInput().Pressed[kBI_Accept] != 0)
                    seen = tick;
                EXPECT_EQ(controller->GetInput().Down[kBI_Accept] != 0, seen >= 0); // held from then on
            }
            EXPECT_EQ(seen, c.seenAtTick);
            EXPECT_EQ(session.GetGateway()->GetPendingDelayChange(), 0);
            // The row the controller took is the session's tick frame of the local column.
            ASSERT_EQ(session.GetTickFrames().Count(), 1u);
            EXPECT_EQ(session.GetTickFrames()[0].buttons[kBI_Accept], 0xFF);
            session.StopMatch();
            table.SetControlledEntity(0, 0, nullptr);
        }
        delete entity;
        lua_close(lua);
    }
    InputStream::SetGatewayLookup(nullptr);
}

TEST_F(GameSessionTest, TheWorldResetEmptiesThePlayerInputTable)
{
    Entity* hero = Entity::Create(Name::Intern("Hero"), m_manager->GetWorld(0), nullptr);
    PlayerInputTable table;
    PlayerInputTable::SetCurrent(&table);
    for (u32 world = 0; world < PlayerInputTable::kWorldCount; ++world)
        table.SetStream(world, new RealtimeInputStream());
    table.SetControlledEntity(0, 0, hero);
    {
        GameSession session;
        session.StartLocalMatch(0);
        m_manager->ResetWorlds();
        session.StopMatch();
    }
    for (u32 world = 0; world < PlayerInputTable::kWorldCount; ++world)
        EXPECT_EQ(table.GetStream(world), nullptr) << world;
    EXPECT_EQ(table.GetPlayerInput(0, 0), nullptr) << "the slot of the old level's player";
    PlayerInputTable::SetCurrent(nullptr);
}

// The streams' view of a local match's gateway: a state goes out as a heartbeat and comes back in the tick's row
// with only what a heartbeat carries; without a gateway nothing is sent or played back.
TEST_F(GameSessionTest, TheInputGatewayCarriesAStateThroughTheLocalColumn)
{
    GameSession session;
    session.StartLocalMatch(0);
    IInputGateway& gateway = session.GetInputGateway();
    EXPECT_EQ(gateway.GetLocalPlayerIndex(), 0);
    EXPECT_EQ(gateway.CountHumanPlayers(), 1);
    gateway.SetPendingDelayAdjustment(-2);
    EXPECT_EQ(session.GetGateway()->GetPendingDelayChange(), -2);
    gateway.SetPendingDelayAdjustment(0);

    InputState state;
    state.Sticks[kSI_Move] = {0.5f, -1.0f};
    state.Sticks[kSI_Look] = {1.0f, 0.004f};
    state.Sticks[kSI_UI_Left] = {1.0f, 1.0f}; // user-interface sticks and buttons do not travel
    state.Buttons[3] = 0xFF;
    state.Buttons[kBI_Accept] = 0xFF;
    state.Buttons[kBI_Num - 1] = 0xFF;
    state.Analog = 9;
    state.StickFromMouse[kSI_Look] = 1;
    gateway.SendHeartbeat(state);
    ASSERT_TRUE(gateway.IsInputReady());
    Array<InputState> row;
    gateway.PlaybackTick(row);
    ASSERT_EQ(row.Count(), 1u);
    const InputState& got = row[0];
    EXPECT_FLOAT_EQ(got.Sticks[kSI_Move].x, 63.0f / 127.0f);
    EXPECT_FLOAT_EQ(got.Sticks[kSI_Move].y, -1.0f);
    EXPECT_FLOAT_EQ(got.Sticks[kSI_Look].x, 1.0f);
    EXPECT_EQ(got.Sticks[kSI_Look].y, 0.0f);
    EXPECT_EQ(got.Sticks[kSI_UI_Left].x, 0.0f);
    EXPECT_EQ(got.Buttons[3], 0);
    EXPECT_EQ(got.Buttons[kBI_Accept], 0xFF);
    EXPECT_EQ(got.Buttons[kBI_Num - 1], 0xFF);
    EXPECT_EQ(got.Buttons[kBI_Cancel], 0);
    EXPECT_EQ(got.Analog, 9);
    EXPECT_EQ(got.StickFromMouse[kSI_Look], 1);
    EXPECT_EQ(got.StickFromMouse[kSI_Move], 0);

    session.StopMatch();
    EXPECT_TRUE(gateway.IsInputReady());
    gateway.SendHeartbeat(state);
    row.Resize(0);
    gateway.PlaybackTick(row);
    EXPECT_TRUE(row.IsEmpty());
}

// Rules that hold an entity for player 1 only and note what the lock-step's commands ask of them.
class CommandedRules final : public RTTIObject, public ISessionRules
{
public:
    void StartRules(SetupData&) override {}
    void EndRules() override {}
    void TickRules(float) override {}
    Entity* GetPlayerEntity(s32 slot) override { return slot == 1 ? &player : nullptr; }
    void OnPlayerRemoved(Entity* entity) override { removed.push_back(entity); }
    void OnTeamSurrendered(s32 team) override { surrendered.push_back(team); }

    Entity player;
    std::vector<Entity*> removed;
    std::vector<s32> surrendered;
};

class CommandedSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new CommandedRules; }
};

// A removal carried out by the gateway reaches the rules with the entity the player left, and only for a player
// the rules hold one for; a surrender reaches them with the team's value + 1.
TEST_F(GameSessionTest, TheLockstepsRemovalAndSurrenderReachTheRules)
{
    CommandedSession session;
    session.StartLocalMatch(0);
    session.CreateRulesObject();
    auto* rules = static_cast<CommandedRules*>(session.GetRules());
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(session.HasPlayerEntity(0));
    EXPECT_TRUE(session.HasPlayerEntity(1));

    DeterministicGateway& gateway = *session.GetGateway();
    for (const s32 player : {0, 1, 7})
    {
        InputMessage_RemovePlayer removal(player, 12);
        gateway.ExecuteCommand(removal, 0);
    }
    EXPECT_EQ(rules->removed, (std::vector<Entity*>{&rules->player}));
    InputMessage_Surrender surrender(1);
    gateway.ExecuteCommand(surrender, 0);
    EXPECT_EQ(rules->surrendered, (std::vector<s32>{2}));
    session.DestroyRules();
}
} // namespace
