#include "app/DebugConsole.h"
#include "app/SessionManagerCallbacks.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/EntityHandleTable.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "input/Gamepad.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "net/game/GameProfile.h"
#include "net/game/MapRegistry.h"
#include "net/game/QuillSession.h"
#include "net/game/SessionManager.h"
#include "net/game/SessionRules.h"
#include "net/game/StatList.h"
#include "net/lobby/NetLANLobby.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetProfile.h"
#include "net/session/NetSession.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "resources/File.h"
#include "ui/localization/SystemLineCodes.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/net/NetScriptState.h"
#include "tests/net/RecordedDialogs.h"
#include "tests/net/RecordingSaves.h"
#include "tests/net/NetTestPeers.h"
#include "platform/service/PlatformService.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/HubThread.h"
#include "tests/platform/service/TempFolder.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The application side of the tests: one line per notification.
class RecordingApp final : public SessionManagerCallbacks
{
public:
    std::vector<std::string> calls;
    void LaunchGame(SetupData& setup) override
    {
        calls.push_back("LaunchGame " + std::to_string(setup.CountHumanPlayers()));
    }
    void OnGameBegun() override { calls.push_back("OnGameBegun"); }
    void EndGame() override { calls.push_back("EndGame"); }
    void OnGamePaused() override { calls.push_back("OnGamePaused"); }
    void OnGameResumed() override { calls.push_back("OnGameResumed"); }
    void OnSystemUIShown() override { calls.push_back("OnSystemUIShown"); }
    void OnSystemUIHidden() override { calls.push_back("OnSystemUIHidden"); }
};

// Counts what the end of a match stops instead of stopping the sound and input systems, while it lives.
struct WatchedStops
{
    static inline int sounds = 0;
    static inline int rumbles = 0;
    WatchedStops()
    {
        sounds = rumbles = 0;
        LockstepServices services;
        services.stopAllSounds = [] { ++sounds; };
        services.stopAllRumble = [] { ++rumbles; };
        DeterministicGateway::SetServices(services);
    }
    ~WatchedStops() { DeterministicGateway::SetServices(LockstepServices()); }
};

class SessionManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        NetSetPlatformServiceEnabled(false);
        ASSERT_EQ(NetStartup(), 0);
        EntityHandleTable::Create();
        m_sim = new SimulationManager;
        m_sim->Initialize();
        for (s32 i = 0; i < 3; ++i)
        {
            m_sim->AddWorld(new SimWorld(i, nullptr));
            m_sim->GetWorld(u32(i))->Initialize();
        }
        SessionSetupParams params;
        params.maxPlayers = 4;
        params.maxTeams = 2;
        m_manager = SessionManager::Create(params, &m_app);
    }
    void TearDown() override
    {
        SessionManager::Destroy();
        NetSocket::Destroy();
        delete m_sim;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        NetShutdown();
    }

    // A LAN session needs the platform service: the manager again, over a service of its own in `folder`, hosting
    // one.
    bool HostLanSession(const std::string& folder, u64 identity, u32 hostType = kHT_LAN)
    {
        SessionManager::Destroy();
        NetSocket::Destroy();
        NetShutdown();
        if (!StartNetPeer(folder, identity))
            return false;
        SessionSetupParams params;
        params.maxPlayers = 4;
        params.maxTeams = 2;
        m_manager = SessionManager::Create(params, &m_app);
        return m_manager != nullptr && m_manager->HostGame(hostType, false) == 0;
    }

    // The current session of HostLanSession after two frames; null when a step failed.
    GameSession* HostedLanSession(const std::string& folder, u64 identity, u32 hostType = kHT_LAN)
    {
        if (!HostLanSession(folder, identity, hostType))
            return nullptr;
        Frames(2);
        return m_manager->GetCurrentGameSession();
    }

    // A local game hosted, launched and playing; null when a step failed.
    GameSession* LaunchLocalGame()
    {
        if (m_manager->HostGame(0, false) != 0)
            return nullptr;
        Frames(2);
        GameSession* session = m_manager->GetCurrentGameSession();
        if (session == nullptr || !session->StartLaunch(0, 0))
            return nullptr;
        Frames(10);
        return session;
    }

    // One application frame: the manager, then the simulation.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_manager->Update(SimWorld::GetDefaultPeriod());
            m_sim->Update(SimWorld::GetDefaultPeriod());
        }
    }

    RecordedDialogs m_dialogs;
    RecordingApp m_app;
    SimulationManager* m_sim = nullptr;
    SessionManager* m_manager = nullptr;
};

// A local game (one human) launches through the manager, runs without input delay, pauses, resumes and ends, and
// the application hears each step in order.
TEST_F(SessionManagerTest, ALocalGameReachesTheApplicationInOrder)
{
    ASSERT_NE(m_manager, nullptr);
    // The maps this machine has, listed again for every new session.
    MapRegistry::Create();
    MapRegistry::SetMapSource([](MapRegistry& registry) {
        LevelInfo level;
        level.LevelID = 3;
        registry.AddMap(level);
    });
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    MapRegistry::SetMapSource(nullptr);
    ASSERT_NE(MapRegistry::Get()->FindVisibleMap(3), nullptr);
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kInSession);
    Frames(3);
    GameSession* session = m_manager->GetCurrentGameSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetNetSession(), nullptr); // nothing to host over without the platform service
    EXPECT_EQ(session->GetSetup()->CountHumanPlayers(), 1);
    session->SetMap(3);
    EXPECT_EQ(session->GetSetup()->GetGame()->mapId, 3u); // a local session applies it at once
    NetSocket* socket = NetSocket::Get();
    ASSERT_NE(socket, nullptr);
    socket->SetTimeout(5000);
    ASSERT_TRUE(session->StartLaunch(m_manager->GetParams().inputDelay, m_manager->GetParams().flags));
    // The start lifts the socket's time-out, loading has its own, play the game's (1 s here); policing waits 10 s.
    float loadingTimeout = -1.0f;
    for (int i = 0; i < 40; ++i)
    {
        Frames(1);
        if (loadingTimeout < 0.0f && session->GetGateway() != nullptr && !session->GetGateway()->IsStartPending())
            loadingTimeout = m_sim->GetWorld(0)->GetTickCounter() < 2 ? socket->GetTimeout() : 0.0f;
    }
    EXPECT_EQ(loadingTimeout, 30.0f);
    EXPECT_EQ(socket->GetTimeout(), 1.0f);
    EXPECT_GT(session->GetPolicingCountdown(), 0.0f);
    EXPECT_LT(session->GetPolicingCountdown(), SessionManager::kPolicingDelay);
    ASSERT_NE(session->GetGateway(), nullptr);
    EXPECT_EQ(session->GetGateway()->GetInitialDelay(), 0);
    EXPECT_GT(m_sim->GetWorld(0)->GetTickCounter(), 30);
    EXPECT_EQ(session->GetGateway()->GetHumanQueue()->GetRowCount(), 0u); // no delay crept in
    EXPECT_EQ(session->GetGateway()->GetPendingDelayChange(), 0);
    session->PushPause(0.0f);
    Frames(3);
    session->PopPause(false);
    Frames(3);
    WatchedStops stops;
    session->GetGateway()->EndMatch(true);
    EXPECT_EQ(stops.sounds, 1);
    EXPECT_EQ(stops.rumbles, 1);
    Frames(2);
    EXPECT_EQ(session->GetGateway(), nullptr);
    const std::vector<std::string> expected = {"LaunchGame 1", "OnGameBegun", "OnGamePaused", "OnGameResumed", "EndGame"};
    EXPECT_EQ(m_app.calls, expected);
}

// Ending a match records its time in the global statistics; a player leaving while the game runs gets an outcome
// in their own table (5 for leaving, 4 when the session closes), and the statistics-changed callback runs.
TEST_F(SessionManagerTest, MatchTimeAndLeavingPlayersOutcomesReachTheStatistics)
{
    static int s_changes = 0;
    s_changes = 0;
    StatisticsStore& store = StatisticsStore::Get();
    store.GetGlobal().Clear();
    StatList::ClearTables(store.GetPlayerTables());
    store.SetChangedCallback([] { ++s_changes; });
    GameSession* session = LaunchLocalGame();
    ASSERT_NE(session, nullptr);
    session->OnPlayerLeft(2, 7, false);
    session->OnPlayerLeft(1, 23, false);
    const Name outcome = Name::Intern("Outcome");
    ASSERT_EQ(store.GetPlayerTables().Count(), 3u);
    EXPECT_EQ(StatList::GetAs<PlayerOutcome>(*store.GetPlayerTables()[2], outcome, -1)->outcome, 5);
    EXPECT_EQ(StatList::GetAs<PlayerOutcome>(*store.GetPlayerTables()[1], outcome, -1)->outcome, 4);
    EXPECT_FALSE(StatList::Has(*store.GetPlayerTables()[0], outcome, -1));
    EXPECT_EQ(s_changes, 2);

    const float played = session->GetMatchTime();
    EXPECT_GT(played, 0.0f);
    m_manager->EndMatch(0);
    const float* recorded = StatList::GetAs<float>(store.GetGlobal(), Name::Intern("MatchTime"), -1);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(*recorded, played);
    store.SetChangedCallback(nullptr);
    StatList::ClearTables(store.GetPlayerTables());
    store.GetGlobal().Clear();
}

// The "session" library in a local game: no game before the launch, one human is its own neighbour, nothing to ping
// or kick without a network session; a surrender goes into the next tick as a command and a quit ends the game.
TEST_F(SessionManagerTest, TheSessionLibraryInALocalGame)
{
    ScriptState script;
    auto eval = [&](const std::string& code) { return script.Eval(code); };
    struct Case
    {
        const char* code;
        const char* before;
        const char* during;
    };
    const Case cases[] = {
        {"session.IsGameActive()", "false", "true"},
        {"session.GetNextNeighbor(0)", "0", "0"},
        {"session.GetPrevNeighbor(0)", "0", "0"},
        {"session.GetPing(0)", "-1", "-1"},
        {"session.IsConnected(0)", "false", "false"},
        {"session.CanKick()", "false", "false"},
        {"session.IsVoiceAllowed()", "false", "true"}, // the voice layer comes with the first session
        {"select('#', session.GetPing())", "0", "0"}, // a wrong argument count answers nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.before) << c.code;
    GameSession* session = LaunchLocalGame();
    ASSERT_NE(session, nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.during) << c.code;

    eval("session.kick(0) or session.applyStall(0) or session.Pause(true)"); // no network session: nothing
    EXPECT_EQ(session->GetGateway()->GetPauseCount(), 0u);
    eval("session.Surrender()");
    InputQueue* queue = session->GetGateway()->GetHumanQueue();
    ASSERT_EQ(queue->GetRowCount(), 1u);
    ASSERT_NE(queue->GetRow(0)[0], nullptr);
    EXPECT_EQ(queue->GetRow(0)[0]->GetTag(), kInputSurrender);
    eval("session.Quit()");
    Frames(3);
    EXPECT_EQ(session->GetGateway(), nullptr);
    EXPECT_EQ(m_app.calls.back(), "EndGame");
    EXPECT_EQ(eval("session.IsGameActive()"), "false");
}

// The debug console over the current session's gateway: a command of a live game waits for its tick and runs there
// for the player of its column (the local one here, without the lock-step debug setting in a game of one human);
// a local command, and any command without a game, runs at once. A command of player 2's column in a game of three
// humans runs for player 2 once the setting allows the stream's commands.
TEST_F(SessionManagerTest, ConsoleCommandsOfALiveGameRunAtTheirTickForTheirPlayer)
{
    Script_RegisterFunctions();
    DebugConsole::RegisterScriptFunctions();
    GameSession::RegisterConsoleGateway();
    lua_State* state = Lua::NewState();
    Lua::RunOpeners(state, Lua::GetGameOpeners());
    auto* console = new DebugConsole(state);
    DebugConsole::Publish(console);
    auto seen = [state] {
        lua_getglobal(state, "seen");
        const std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "nil";
        lua_pop(state, 1);
        return text;
    };
    const char* kCommand = "seen = 'ran for ' .. game.GetCommandPlayerIndex()";

    console->SubmitCommand(kCommand, false);
    EXPECT_EQ(seen(), "ran for -1");

    GameSession* session = LaunchLocalGame();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->GetGateway(), nullptr);
    ASSERT_FALSE(DeterministicGateway::AreDebugCommandsEnabled());
    const s32 ticks = m_sim->GetWorld(0)->GetTickCounter();
    ASSERT_GT(ticks, 0);

    ASSERT_EQ(luaL_dostring(state, "seen = nil game.QueueCommand(\"seen = 'ran for ' .. __currentPlayer\", false)"), 0);
    EXPECT_EQ(seen(), "nil") << "a stream command waits for its tick";
    Frames(3);
    EXPECT_GT(m_sim->GetWorld(0)->GetTickCounter(), ticks);
    EXPECT_EQ(seen(), "ran for 0");
    console->SubmitCommand("seen = 'local'", true);
    EXPECT_EQ(seen(), "local");

    GameSession owner;
    SetupData setup(3, 2);
    setup.Reset();
    for (s32 i = 0; i < 3; ++i)
        setup.GetPlayer(i)->kind = kSlotHuman;
    DeterministicGateway gateway(&owner, nullptr);
    gateway.Configure(&setup, 0, 0, false);
    InputMessage_DebugCommand command(kCommand);
    gateway.ExecuteCommand(command, 2);
    EXPECT_EQ(seen(), "local") << "the stream's commands of several humans are off by default";
    DeterministicGateway::SetDebugCommandsEnabled(true);
    gateway.ExecuteCommand(command, 2);
    EXPECT_EQ(seen(), "ran for 2");
    gateway.ExecuteCommand(command, 3); // no such human player
    DeterministicGateway::SetDebugCommandsEnabled(false);
    EXPECT_EQ(seen(), "ran for 2");

    delete console;
    DebugConsole::SetGateway(nullptr);
    lua_close(state);
}

// The "setup" library's setup queries and commands: neutral answers without a session; in a local session's lobby
// teams, computer players and the difficulty apply at once; while the game runs the commands are refused.
TEST_F(SessionManagerTest, TheSetupLibraryInALocalSession)
{
    ScriptState script;
    auto eval = [&](const std::string& code) { return script.Eval(code); };
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case without[] = {
        {"setup.getMaxPlayers()", "0"},     {"setup.getTeam(0)", "-1"},        {"setup.getPlayerTeam(0)", "-1"},
        {"setup.getHuman(0)", "false"},     {"setup.getRequestedTeam(0)", "-1"}, {"setup.getHostType()", "0"},
        {"setup.hasLaunched()", "0"},       {"setup.amIReady()", "false"},     {"setup.getPermissions()", "0"},
        {"setup.getGameID(0)", "-1"},       {"setup.getGameName(0)", ""},      {"setup.addTeam()", "0"},
        {"setup.addAI(0, false)", "-1"},    {"setup.SetAIDifficulty(2)", "false"}, {"setup.GetAIDifficulty()", "0"},
        {"setup.IsMapValid(5)", "true"},    {"setup.getMode()", "0"},          {"setup.invitePlayer()", "false"},
        {"setup.setTeam(0, 1)", "false"},   {"setup.getNumHumansOnTeam(0)", "0"}, {"setup.getHandshakeError()", "0"},
        {"setup.findGames(6)", "false"},    {"setup.getMatchError()", "0"},    {"setup.IsStrictNAT()", "false"},
        {"setup.getMuted(0)", "false"},     {"setup.getTalking(0)", "false"},   {"setup.findGames(0)", "false"},
        {"setup.getNetworkErrorString(16)", "<missing system linecode>"}, // no string table loaded
        {"select('#', setup.getTeam())", "0"}, // a wrong argument count answers nothing
    };
    for (const Case& c : without)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;

    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    Frames(2);
    GameSession* session = m_manager->GetCurrentGameSession();
    ASSERT_NE(session, nullptr);
    const Case lobby[] = {
        {"setup.getMaxPlayers()", "4"},
        {"setup.getHuman(0)", "true"},
        {"setup.amIReady()", "true"},
        {"setup.getMode()", "1"},
        {"setup.setTeam(0, 1)", "true"},
        {"setup.getTeam(0)", "1"},
        {"setup.getRequestedTeam(0)", "1"},
        {"setup.getNumHumansOnTeam(1)", "1"},
        {"setup.getNumHumansOnTeam(0)", "0"},
        {"setup.setTeam(0, 2)", "true"}, // no team 2: nothing changes
        {"setup.getTeam(0)", "1"},
        {"setup.addAI(0, true)", "1"},
        {"setup.getHuman(1)", "false"},
        {"setup.getTeam(1)", "0"},
        {"setup.addAI(1, false)", "2"},
        {"setup.SetAIDifficulty(3)", "true"},
        {"setup.GetAIDifficulty()", "3"},
        {"setup.getSkill(0)", "0"},
        {"setup.GetSyncTracing()", "false"},
    };
    for (const Case& c : lobby)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    for (int player = 0; player < 5; ++player)
    {
        const std::string index = std::to_string(player);
        EXPECT_EQ(eval("setup.getTeam(" + index + ")"), eval("setup.getPlayerTeam(" + index + ")")) << player;
    }
    EXPECT_EQ(session->GetSetup()->GetPlayerKind(2), s32(kSlotComputer));
    MissionRecord mission;
    mission.id = 4;
    MapRegistry::Create();
    MapRegistry::Get()->AddMission(mission);
    eval("setup.setMission(4)");
    EXPECT_EQ(session->GetSetup()->GetGame()->missionId, 4);
    // The flag travels with the next launch.
    eval("setup.ToggleSyncTracing()");
    EXPECT_EQ(eval("setup.GetSyncTracing()"), "true");
    EXPECT_NE(m_manager->GetParams().flags & SessionSetupParams::kSyncTracing, 0u);
    eval("setup.ToggleSyncTracing()");
    EXPECT_EQ(eval("setup.GetSyncTracing()"), "false");

    ASSERT_TRUE(eval("setup.startGame()") == "true");
    Frames(10);
    ASSERT_NE(session->GetGateway(), nullptr);
    const Case running[] = {
        {"setup.addAI(0, false)", "-1"},
        {"setup.SetAIDifficulty(1)", "false"},
        {"setup.setTeam(0, 0)", "false"},
        {"setup.GetAIDifficulty()", "3"},
    };
    for (const Case& c : running)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

// "setActiveSession" pops the stack down to a session of the host type (absent: a local one); none left means no
// session.
TEST_F(SessionManagerTest, SetActiveSessionPopsToTheHostType)
{
    ScriptState script;
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    GameSession* local = m_manager->GetTopSession();
    EXPECT_EQ(script.Eval("select('#', setup.setActiveSession())"), "0");
    EXPECT_EQ(m_manager->GetTopSession(), local);
    EXPECT_EQ(script.Eval("select('#', setup.setActiveSession(nil))"), "0");
    EXPECT_EQ(m_manager->GetTopSession(), local);
    EXPECT_EQ(script.Eval("select('#', setup.setActiveSession(1))"), "0");
    EXPECT_EQ(m_manager->GetTopSession(), nullptr);
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kNoSession);
}

// The stack names the owner of a lobby message: the host's team change moves a player of the stacked session,
// while the same change arriving for a session that left the stack (retired, its network session still closing)
// changes nothing.
TEST_F(SessionManagerTest, ARetiredSessionsLobbyMessageChangesNothing)
{
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), 76561000000006091ull);
    ASSERT_NE(session, nullptr);
    NetSession* net = session->GetNetSession();
    SetupData* setup = session->GetSetup();
    ASSERT_NE(net, nullptr);
    const s32 host = net->GetLocalPlayerIndex();
    auto assign = [&](s32 team) {
        NetMsgAssignTeam message(host, team);
        message.SetSession(net);
        message.SetSender(host);
        message.Handle();
    };
    assign(1);
    EXPECT_EQ(setup->GetPlayerTeam(host), 1);
    ScriptState script;
    (void)script.Eval("setup.setActiveSession(5)");
    ASSERT_EQ(m_manager->GetTopSession(), nullptr);
    ASSERT_EQ(m_manager->GetStack().GetRetiredCount(), 1u);
    assign(0);
    EXPECT_EQ(setup->GetPlayerTeam(host), 1);
}

// A network session lost while a game runs: the error dialog and one log line with the error, every pause
// released, the gateway ended with the sounds and the rumble stopped, and the game's end reaches the application.
TEST_F(SessionManagerTest, ALostSessionDuringPlayEndsTheGameWithTheErrorDialog)
{
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), 76561000000006001ull);
    ASSERT_NE(session, nullptr);
    NetSession* net = session->GetNetSession();
    ASSERT_NE(net, nullptr);
    bool launched = false;
    for (int i = 0; i < 200 && !launched; ++i)
    {
        Frames(1);
        launched = session->StartLaunch(0, 0); // once the host's own ready flag is in
    }
    ASSERT_TRUE(launched);
    for (int i = 0; i < 200 && (session->GetGateway() == nullptr || !session->IsMatchRunning()); ++i)
        Frames(1);
    ASSERT_NE(session->GetGateway(), nullptr);
    session->PushPause(0.0f);
    Frames(2);
    WatchedStops stops;
    static std::vector<std::string> s_lost;
    s_lost.clear();
    const LogSinkFn sink = [](void*, u32, s32, const char* line)
    {
        if (std::strstr(line, "the link to the session was lost") != nullptr)
            s_lost.push_back(line);
    };
    ASSERT_TRUE(Log::Get().AddSink(sink, nullptr));
    net->OnError(21);
    Frames(3);
    EXPECT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(stops.sounds, 1);
    EXPECT_EQ(stops.rumbles, 1);
    EXPECT_EQ(m_app.calls.back(), "EndGame");
    // Once the game has ended the lost session goes with a full reset, without a second dialog or line.
    Frames(5);
    Log::Get().RemoveSink(nullptr, sink);
    EXPECT_EQ(m_dialogs.Count(), 1u);
    ASSERT_EQ(s_lost.size(), 1u);
    EXPECT_NE(s_lost[0].find("(error 21, "), std::string::npos) << s_lost[0];
    EXPECT_EQ(m_manager->GetTopSession(), nullptr);
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kNoSession);
}

// A session lost in its lobby: one error dialog and a full reset, not a lobby kept on a dead session (which
// raised the dialog again every frame).
TEST_F(SessionManagerTest, ALostSessionInItsLobbyGivesOneDialogAndAFullReset)
{
    TempFolder folder;
    ASSERT_TRUE(HostLanSession(folder.Path(), 76561000000006002ull));
    // The host's own ready message makes the session a match lobby.
    for (int i = 0; i < 200 && m_manager->GetMatchState() != SessionManager::kMatchLobby; ++i)
        Frames(1);
    ASSERT_EQ(m_manager->GetMatchState(), SessionManager::kMatchLobby);
    m_manager->GetTopSession()->GetNetSession()->OnError(21);
    Frames(5);
    EXPECT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(m_manager->GetLastErrorCode(), 21);
    EXPECT_EQ(m_manager->GetTopSession(), nullptr);
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kNoSession);
}

// Without the platform service the profile may host local and LAN sessions only (another asks the player to
// sign in), and is named by the login.
TEST_F(SessionManagerTest, TheProfileWithoutThePlatformService)
{
    GameProfile* profile = m_manager->GetProfile();
    ASSERT_NE(profile, nullptr);
    for (u32 type = 0; type < 7; ++type)
        EXPECT_EQ(profile->IsHostTypeAllowed(type), type <= 1) << type;
    // The prompt is the game's sign-in dialog, through the hook the game's profile fills.
    static int s_prompts = 0;
    s_prompts = 0;
    GameProfile::SetSignInPromptHook([] { ++s_prompts; });
    EXPECT_EQ(m_manager->HostGame(3, false), 5);
    GameProfile::SetSignInPromptHook(nullptr);
    EXPECT_EQ(s_prompts, 1);
    EXPECT_EQ(m_dialogs.Count(), 0u);
    EXPECT_EQ(m_manager->GetTopSession(), nullptr);
    WString login;
    WString persona;
    if (NetGetLoginUserName(login))
    {
        profile->GetNetProfile()->GetPersonaName(persona);
        EXPECT_TRUE(persona == login);
    }
    EXPECT_EQ(profile->GetNetProfile()->GetIdentity(), 0u);
}

// Session error codes name their texts; the NAT class picks between the strict-NAT texts.
TEST(SessionManagerErrorTextTest, ErrorCodesMapToSystemLineCodes)
{
    struct Case
    {
        s32 code;
        u32 nat;
        s32 line;
    };
    const Case cases[] = {
        {2, 0, kLC_ErrorInternal},       {4, 0, kLC_LinkDisconnectPC},     {6, 0, kLC_ErrorPermissionsPC},
        {7, 0, kLC_ErrorPermissionsPC},  {10, 0, kLC_ErrorUnavailable},    {11, 3, kLC_ErrorLocalStrict},
        {11, 2, kLC_ErrorRemoveStrict},  {11, 1, kLC_ErrorUnavailable},    {13, 3, kLC_ErrorLocalStrict},
        {13, 0, kLC_ErrorRemoveStrict},  {16, 0, kLC_ErrorGameFull},       {18, 0, kLC_ErrorUnknown},
        {21, 0, kLC_ErrorKicked},        {24, 0, kLC_ErrorNetworkDropped}, {23, 0, kLC_ErrorClosing},
        {0, 0, kLC_ErrorUnknown},        {-1, 0, kLC_ErrorUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionManager::GetNetworkErrorLineCode(c.code, c.nat), c.line) << c.code << " " << c.nat;
}

// A NetMsgFindSessions has the receiving manager search for sessions of its host type, which it does only while
// no session is current; no lobby serves a search of no host type, which answers false.
TEST_F(SessionManagerTest, AFindSessionsMessageStartsTheManagersSearch)
{
    EXPECT_FALSE(m_manager->FindGames(kHT_None));
    EXPECT_FALSE(m_manager->IsSearching());
    NetLANLobby::SetProductTag(0x52000000u | (u32(getpid()) & 0xFFFFFFu));
    NetMsgFindSessions find(kHT_LAN);
    find.Handle();
    EXPECT_TRUE(m_manager->IsSearching());
    m_manager->Reset();
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    find.Handle();
    EXPECT_FALSE(m_manager->IsSearching());
}

// A found session whose host claims more player slots than a message can address is refused before anything is
// sized by its counts.
TEST_F(SessionManagerTest, AFoundSessionClaimingTooManySlotsIsNotJoined)
{
    NetLANLobby::SetProductTag(0x53000000u | (u32(getpid()) & 0xFFFFFFu));
    NetLANLobby host(kHT_LAN, nullptr);
    NetSessionInfo advert;
    advert.SetHostType(kHT_LAN);
    advert.SetMaxPlayers(1000);
    advert.SetMaxTeams(2);
    advert.GetRegInfo().SetGUID(77);
    ASSERT_TRUE(host.Host(advert));
    ASSERT_TRUE(m_manager->FindGames(kHT_LAN));
    for (int i = 0; i < 100 && m_manager->IsSearching(); ++i)
    {
        host.Update(0.05f);
        m_manager->Update(0.05f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(m_manager->GetNumGames(), 1u);
    EXPECT_EQ(m_manager->JoinGame(0), 9);
    EXPECT_EQ(m_manager->GetCurrentGameSession(), nullptr);
}

// A LAN session is found only through the LAN lobby's advertisement: with every port of the lobby taken by
// other programs, hosting one fails instead of hosting a session nobody can find, and a search fails too. The
// ports are held only around the two calls, since other programs of the machine host on them too.
TEST_F(SessionManagerTest, ALanSessionWithNoFreeLobbyPortIsNotHosted)
{
    TempFolder folder;
    SessionManager::Destroy();
    NetSocket::Destroy();
    NetShutdown();
    ASSERT_TRUE(StartNetPeer(folder.Path(), 76561000000006003ull));
    SessionSetupParams params;
    params.maxPlayers = 4;
    params.maxTeams = 2;
    m_manager = SessionManager::Create(params, &m_app);
    ASSERT_NE(m_manager, nullptr);

    std::vector<int> held;
    for (u32 i = 0; i < NetLANLobby::kPortCount; ++i)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(u16(NetLANLobby::GetFirstPort() + i));
        address.sin_addr.s_addr = INADDR_ANY;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            held.push_back(fd);
        else
            close(fd); // another program holds it already
    }
    static int s_unsearched = 0;
    s_unsearched = 0;
    const LogSinkFn sink = [](void*, u32, s32, const char* line)
    {
        if (std::strstr(line, "the search for LAN sessions did not start: no port") != nullptr)
            ++s_unsearched;
    };
    ASSERT_TRUE(Log::Get().AddSink(sink, nullptr));
    const s32 result = m_manager->HostGame(kHT_LAN, false);
    const bool searched = m_manager->FindGames(kHT_LAN); // nor can a search listen for the answers, and says why
    for (int fd : held)
        close(fd);
    Log::Get().RemoveSink(nullptr, sink);
    EXPECT_FALSE(searched);
    EXPECT_FALSE(m_manager->IsSearching());
    EXPECT_EQ(s_unsearched, 1);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(m_manager->GetCreationError(), 2);
    EXPECT_EQ(m_manager->GetCurrentGameSession(), nullptr);
    EXPECT_EQ(m_manager->GetStack().Count(), 0u);
}

// The game's manager comes from its class prefix and makes the game's sessions; an unknown prefix makes none.
TEST_F(SessionManagerTest, TheGamesManagerIsMadeByItsPrefix)
{
    QuillSessionManager::Register();
    SessionSetupParams params;
    params.classPrefix.Assign("Quill");
    SessionManager* quill = SessionManager::Create(params, &m_app);
    ASSERT_NE(dynamic_cast<QuillSessionManager*>(quill), nullptr);
    EXPECT_EQ(SessionManager::Get(), quill);
    ASSERT_EQ(quill->HostGame(0, false), 0);
    EXPECT_NE(dynamic_cast<QuillSession*>(quill->GetCurrentGameSession()), nullptr);
    m_manager = quill;
    // The manager it replaced took its socket along; the new one has its own.
    EXPECT_NE(NetSocket::Get(), nullptr);
    params.classPrefix.Assign("Nobody");
    EXPECT_EQ(SessionManager::Create(params, &m_app), nullptr);
    EXPECT_EQ(SessionManager::Get(), quill);
    EXPECT_NE(NetSocket::Get(), nullptr);
    SessionManager::Destroy();
    m_manager = nullptr;
    EXPECT_EQ(NetSocket::Get(), nullptr); // the last one's went with it
}

// Each pending profile event 1 to 4 shows one dialog without a time-out and becomes "shown"; 0 and 5 show none.
TEST_F(SessionManagerTest, ProfileEventsShowTheirDialogOnce)
{
    GameProfile* profile = m_manager->GetProfile();
    ASSERT_NE(profile, nullptr);
    const struct
    {
        s32 event;
        bool shown;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {5, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.event);
        m_dialogs.Clear();
        profile->SetPendingEvent(c.event);
        Frames(2);
        ASSERT_EQ(m_dialogs.Count(), c.shown ? 1u : 0u);
        EXPECT_EQ(profile->GetPendingEvent(), c.shown ? s32(GameProfile::kEventShown) : c.event);
        if (c.shown)
        {
            EXPECT_EQ(m_dialogs.Newest().timeout, -1.0f);
        }
    }
}

// The answer to an event dialog clears the event; without a game the manager resets, during one the match ends.
TEST_F(SessionManagerTest, ClosingAnEventDialogResetsOrEndsTheMatch)
{
    GameProfile* profile = m_manager->GetProfile();
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    Frames(2);
    profile->SetPendingEvent(GameProfile::kEventLoggedOn);
    Frames(1);
    ASSERT_EQ(m_dialogs.Count(), 1u);
    m_dialogs.Answer();
    EXPECT_EQ(profile->GetPendingEvent(), s32(GameProfile::kEventNone));
    EXPECT_EQ(m_manager->GetTopSession(), nullptr);
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kNoSession);

    GameSession* session = LaunchLocalGame();
    ASSERT_NE(session, nullptr);
    WatchedStops stops;
    profile->SetPendingEvent(GameProfile::kEventSignedOut);
    Frames(1);
    ASSERT_EQ(m_dialogs.Count(), 1u);
    m_dialogs.Answer();
    Frames(3);
    EXPECT_EQ(stops.sounds, 1);
    EXPECT_EQ(m_app.calls.back(), "EndGame");
}

// A lost controller shows its dialog; its answer selects the first profile again.
// The platform's overlay opening over the game and closing again reaches the application on the
// manager's next updates.
TEST_F(SessionManagerTest, ThePlatformsOverlayReachesTheApplication)
{
    TempFolder folder;
    ASSERT_TRUE(HostLanSession(folder.Path(), 76561000000006007ull));
    Frames(1);
    m_app.calls.clear();
    PlatformService::ShowOverlay(true);
    Frames(1);
    PlatformService::ShowOverlay(false);
    Frames(1);
    EXPECT_EQ(m_app.calls, (std::vector<std::string>{"OnSystemUIShown", "OnSystemUIHidden"}));
}

TEST_F(SessionManagerTest, AChangedProfileIsTheResetReasonUntilRead)
{
    EXPECT_EQ(m_manager->TakeResetReason(), 0);
    m_manager->OnProfileChanged(false);
    EXPECT_EQ(m_manager->TakeResetReason(), 0);
    m_manager->OnProfileChanged(true);
    EXPECT_EQ(m_manager->TakeResetReason(), SessionManager::kResetProfileChanged);
    EXPECT_EQ(m_manager->TakeResetReason(), 0);
}

TEST_F(SessionManagerTest, ALostControllerShowsItsDialog)
{
    GameProfile* profile = m_manager->GetProfile();
    m_manager->OnControllerLost();
    ASSERT_EQ(m_dialogs.Count(), 1u);
    m_dialogs.Answer();
    EXPECT_EQ(m_manager->GetProfile(), profile);
    EXPECT_EQ(profile->GetUserIndex(), 0u);
}

// A game pad that reads nothing.
class StillPad final : public Gamepad
{
public:
    StillPad() : Gamepad(kDEVICE_SDLGamepad) {}
    void Poll() override {}
    void QueryName() override {}
    bool ApplyRumble() override { return false; }
};

// The manager makes the first device the active one as it starts (an input layer without devices looks for them
// once); an accepted invitation makes its user's device active, and the controller dialog's answer the active
// player's again. A user whose device is not there leaves the active device as it is, and nothing waits for it.
TEST_F(SessionManagerTest, TheManagersStepsActivateTheirUsersInputDevice)
{
    struct Devices
    {
        Devices()
        {
            Input::Get().Shutdown();
            InputDeviceList::Get().AddDevice(new StillPad());
            InputDeviceList::Get().AddDevice(new StillPad());
        }
        ~Devices()
        {
            Input::Get().Shutdown();
            InputDeviceList::Get().Shutdown();
        }
    } devices;
    SessionSetupParams params;
    params.maxPlayers = 4;
    params.maxTeams = 2;
    m_manager = SessionManager::Create(params, &m_app);
    ASSERT_NE(m_manager, nullptr);
    EXPECT_EQ(Input::Get().GetSlotCount(), 2u);
    EXPECT_EQ(Input::Get().GetActiveSlot(), 0);

    m_manager->GetNotifier()->SetPendingLobby(7001);
    m_manager->OnJoinRequested(1);
    EXPECT_EQ(Input::Get().GetActiveSlot(), 1);
    EXPECT_EQ(m_manager->GetProfile()->GetUserIndex(), 1u);
    m_manager->OnJoinRequested(5); // no sixth device
    EXPECT_EQ(Input::Get().GetActiveSlot(), 1);

    m_dialogs.Clear();
    m_manager->OnControllerLost();
    ASSERT_EQ(m_dialogs.Count(), 1u);
    m_dialogs.Answer();
    EXPECT_EQ(m_manager->GetProfile()->GetUserIndex(), 0u);
    EXPECT_EQ(Input::Get().GetActiveSlot(), 1);
}

// Rules that count the game's pauses, in sessions of a manager class of the test's own.
class PauseCountingRules final : public RTTIObject, public ISessionRules
{
public:
    static inline int s_pauses = 0;
    static inline std::vector<bool> s_localTeams;
    void StartRules(SetupData&) override {}
    void EndRules() override {}
    void TickRules(float) override {}
    void Pause() override { ++s_pauses; }
    void NotifyLocalTeam(bool own) override { s_localTeams.push_back(own); }
};

class PauseCountingSession final : public GameSession
{
public:
    explicit PauseCountingSession(GameSessionCallbacks* owner) : GameSession(owner) {}
    RTTIObject* CreateRules() override { return new PauseCountingRules; }
};

class PauseCountingManager final : public SessionManager
{
public:
    GameSession* CreateGameSession() override { return new PauseCountingSession(this); }
};

// The manager again, of the class whose sessions count their rules' pauses.
SessionManager* CreatePauseCountingManager(SessionManagerCallbacks& app)
{
    SessionManager::RegisterClass("PauseCountingSessionManager", []() -> SessionManager* {
        return new PauseCountingManager;
    });
    SessionSetupParams params;
    params.maxPlayers = 4;
    params.maxTeams = 2;
    params.classPrefix.Assign("PauseCounting");
    return SessionManager::Create(params, &app);
}

// A controller lost while the game runs pauses the rules before its dialog shows; one lost in the lobby pauses
// nothing.
TEST_F(SessionManagerTest, AControllerLostDuringAGamePausesTheRules)
{
    m_manager = CreatePauseCountingManager(m_app);
    ASSERT_NE(m_manager, nullptr);
    PauseCountingRules::s_pauses = 0;
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    Frames(2);
    m_manager->OnControllerLost();
    EXPECT_EQ(PauseCountingRules::s_pauses, 0);
    EXPECT_EQ(m_dialogs.Count(), 1u);
    m_dialogs.Clear();

    ASSERT_NE(LaunchLocalGame(), nullptr);
    ASSERT_NE(m_manager->GetCurrentGameSession()->GetRules(), nullptr);
    m_manager->OnControllerLost();
    EXPECT_EQ(PauseCountingRules::s_pauses, 1);
    ASSERT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(m_dialogs.Newest().body, SystemLineCodes::GetText(kLC_ControllerReconnect));
}

// The profile's idle time-out asks the running game's rules to name the local team (its own or the opposing
// one); without a game there are no rules to ask.
TEST_F(SessionManagerTest, TheProfilesIdleTimeOutReachesTheRunningGamesRules)
{
    m_manager = CreatePauseCountingManager(m_app);
    ASSERT_NE(m_manager, nullptr);
    PauseCountingRules::s_localTeams.clear();
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    Frames(2);
    GameProfile* profile = m_manager->GetProfile();
    ASSERT_NE(profile, nullptr);
    profile->OnIdleTimeout(true);
    EXPECT_TRUE(PauseCountingRules::s_localTeams.empty());
    ASSERT_NE(LaunchLocalGame(), nullptr);
    profile->OnIdleTimeout(true);
    profile->OnIdleTimeout(false);
    EXPECT_EQ(PauseCountingRules::s_localTeams, (std::vector<bool>{true, false}));
}

// The storage's notices reach the profile's saves: a removed device warns (and pauses a running game's rules
// first), a device still there changes nothing, and refreshed storage is read again. A match that ended with a
// result saves the unlock progress; one left (4) or reset (0) does not.
TEST_F(SessionManagerTest, StorageNoticesAndTheMatchsEndReachTheProfilesSaves)
{
    RecordingSavesScope scope;
    m_manager = CreatePauseCountingManager(m_app);
    ASSERT_NE(m_manager, nullptr);
    RecordingSaves* saves = RecordingSaves::s_last;
    ASSERT_NE(saves, nullptr);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            Frames(1);
            return !m_manager->GetProfile()->GetAsyncInit();
        },
        std::chrono::milliseconds(5)));
    PauseCountingRules::s_pauses = 0;

    m_manager->OnStorageChanged(); // the device is still there
    EXPECT_EQ(m_dialogs.Count(), 0u);
    saves->removed = true;
    m_manager->OnStorageChanged(); // in the menus: a warning, nothing to pause
    ASSERT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(PauseCountingRules::s_pauses, 0);
    m_dialogs.Clear();

    ASSERT_NE(LaunchLocalGame(), nullptr);
    m_manager->OnStorageChanged();
    EXPECT_EQ(PauseCountingRules::s_pauses, 1);
    ASSERT_EQ(m_dialogs.Count(), 1u);
    EXPECT_EQ(m_dialogs.Newest().title, SystemLineCodes::GetText(kLC_TitleWarning));
    EXPECT_EQ(m_dialogs.Newest().body, SystemLineCodes::GetText(kLC_WarningSaveDeviceRemoved));

    const int refreshes = saves->refreshes;
    m_manager->OnStorageRefreshed();
    EXPECT_EQ(saves->refreshes, refreshes + 1);

    m_manager->EndMatch(4);
    m_manager->EndMatch(0);
    EXPECT_EQ(saves->unlockSaves, 0);
    m_manager->EndMatch(3);
    EXPECT_EQ(saves->unlockSaves, 1);
}

// What a joiner sends is one byte, set while the manager searches for a party match; a party match's knock pushes
// its expiry to at least ten seconds past its elapsed time.
TEST_F(SessionManagerTest, JoinInfoIsOneByteAndActivityExtendsAMatchsExpiry)
{
    for (const s32 state : {s32(SessionManager::kInSession), s32(SessionManager::kMatchmaking)})
    {
        m_manager->SetMatchState(state);
        Array<u8> bytes;
        ArrayWriter writer(bytes);
        m_manager->WriteJoinInfo(writer);
        ASSERT_EQ(bytes.Count(), 1u);
        EXPECT_EQ(bytes[0], state == SessionManager::kMatchmaking ? 1 : 0);
    }
    struct ResetCounting final : GameSession
    {
        using GameSession::GameSession;
        void OnResetForLobby() override { ++resets; }
        int resets = 0;
    } session(m_manager);
    session.Update(4.0f);
    m_manager->OnMatchActivity(session); // not a party match: no expiry
    EXPECT_EQ(session.GetExpiry(), 0.0f);
    session.ExtendExpiry(10.0f);
    EXPECT_EQ(session.GetExpiry(), 14.0f);
    session.ExtendExpiry(1.0f); // never earlier
    EXPECT_EQ(session.GetExpiry(), 14.0f);
    EXPECT_FALSE(session.IsMatchExpired());
    session.Update(10.5f);
    EXPECT_TRUE(session.IsMatchExpired());
    // Back in the lobby the match starts afresh: no expiry left to count against the next one.
    session.ResetForLobby();
    EXPECT_EQ(session.GetExpiry(), 0.0f);
    EXPECT_EQ(session.GetElapsed(), 0.0f);
    EXPECT_EQ(session.resets, 1);
    session.Update(30.0f);
    EXPECT_FALSE(session.IsMatchExpired());
}

// A peer knocking at a party match pushes its expiry to ten seconds past the match's elapsed time, never earlier.
TEST_F(SessionManagerTest, ActivityAtAPartyMatchExtendsItsExpiry)
{
    TempFolder folder;
    ASSERT_TRUE(HostLanSession(folder.Path(), 76561000000006004ull, kHT_PartyMatch)) << m_manager->GetCreationError();
    Frames(2);
    GameSession* session = m_manager->FindSessionByHostType(kHT_PartyMatch);
    ASSERT_NE(session, nullptr);
    const float before = session->GetExpiry();
    m_manager->OnMatchActivity(*session);
    const float extended = session->GetExpiry();
    EXPECT_GE(extended, before);
    EXPECT_GE(extended, 10.0f);
    EXPECT_LE(extended, 10.5f); // two frames of play
    session->ExtendExpiry(60.0f);
    m_manager->OnMatchActivity(*session);
    EXPECT_GE(session->GetExpiry(), 60.0f);
}

// A hosted session's network session is bound to the profile's platform profile, whose identity is the local
// player's; the stack binds every stacked session to the profile it is given.
TEST_F(SessionManagerTest, TheNetworkSessionTakesTheProfilesIdentity)
{
    constexpr u64 kIdentity = 76561000000006005ull;
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), kIdentity);
    ASSERT_NE(session, nullptr);
    NetSession* net = session->GetNetSession();
    ASSERT_NE(net, nullptr);
    const NetProfile* platform = m_manager->GetProfile()->GetNetProfile();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(net->GetProfile(), platform);
    EXPECT_EQ(net->GetLocalGUID(), kIdentity);
    const NetPlayer* local = net->GetPlayers().Get(net->GetLocalPlayerIndex());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetGUID(), kIdentity);
    m_manager->GetStack().SetProfile(nullptr);
    EXPECT_EQ(session->GetProfile(), nullptr);
    EXPECT_EQ(net->GetProfile(), nullptr);
    m_manager->GetStack().SetProfile(m_manager->GetProfile());
    EXPECT_EQ(net->GetProfile(), platform);
}

// The rules of a test: every player has an entity.
struct EveryPlayerHasAnEntity final : DeterministicGatewayCallbacks
{
    bool HasPlayerEntity(s32) override { return true; }
};

// At the start of a match the host asks the others to rebuild the input of each human who is not connected but
// has a player entity; every tick counts one main-thread pass of the socket.
TEST_F(SessionManagerTest, TheHostAsksForAbsentPlayersAtTheStartAndEachTickCountsAPass)
{
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), 76561000000006005ull);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->GetNetSession()->IsHost());
    SetupData setup(3, 2);
    setup.Reset();
    for (s32 player = 0; player < 3; ++player)
        setup.GetPlayer(player)->kind = kSlotHuman;
    static std::vector<std::string> s_lines;
    s_lines.clear();
    const LogSinkFn sink = [](void*, u32, s32, const char* line) { s_lines.push_back(line); };
    ASSERT_TRUE(Log::Get().AddSink(sink, nullptr));
    EveryPlayerHasAnEntity rules;
    DeterministicGateway gateway(&rules, session->GetNetSession());
    gateway.Configure(&setup, 0, 1, false);
    gateway.Update();
    Log::Get().RemoveSink(nullptr, sink);
    std::vector<std::string> asked;
    for (const std::string& line : s_lines)
        if (line.find("rebuild the input of player") != std::string::npos)
            asked.push_back(line.substr(line.find("player")));
    EXPECT_EQ(asked, (std::vector<std::string>{"player 1", "player 2"}));

    NetSocket* socket = NetSocket::Get();
    ASSERT_NE(socket, nullptr);
    socket->RunServicePass(); // starts a period
    const u32 before = socket->GetMainThreadPasses();
    for (int tick = 0; tick < 3; ++tick)
        gateway.AdjustInputDelay();
    EXPECT_EQ(socket->GetMainThreadPasses(), before + 3);
}

// A machine that becomes the host of its session advertises it again.
TEST_F(SessionManagerTest, ANewLocalHostAdvertisesTheSession)
{
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), 76561000000006003ull);
    ASSERT_NE(session, nullptr);
    NetLobby* lobby = m_manager->GetLobby();
    ASSERT_NE(lobby, nullptr);
    const NetSessionInfo* info = session->GetNetSession()->GetInfo();
    lobby->StopHosting();
    ASSERT_FALSE(lobby->IsHosting(info));
    m_manager->OnHostChanged(*session, session->GetLocalPlayerIndex());
    EXPECT_TRUE(m_manager->GetLobby()->IsHosting(info));
}

// Whom the local player hears: humans other than itself who have not muted it, on its team, or on another team
// outside play or in a game of two.
TEST_F(SessionManagerTest, VoicePermissionFollowsKindMuteTeamAndMatch)
{
    TempFolder folder;
    GameSession* session = HostedLanSession(folder.Path(), 76561000000006004ull);
    ASSERT_NE(session, nullptr);
    NetSession* net = session->GetNetSession();
    SetupData* setup = session->GetSetup();
    ASSERT_EQ(net->GetState(), u32(NetSession::kConnected));
    ASSERT_GE(setup->GetPlayerCount(), 3u);
    const s32 local = session->GetLocalPlayerIndex();
    ASSERT_EQ(local, 0);
    const struct
    {
        const char* what;
        s32 kind;
        u8 mutedMe;
        s32 team;
        bool inGame;
        s32 humans;
        bool allowed;
    } cases[] = {
        {"a human of the team", kSlotHuman, 0, 0, true, 3, true},
        {"a computer player", kSlotComputer, 0, 0, false, 3, false},
        {"a human who muted the local player", kSlotHuman, 1, 0, false, 3, false},
        {"another team outside play", kSlotHuman, 0, 1, false, 3, true},
        {"another team in play", kSlotHuman, 0, 1, true, 3, false},
        {"another team in a game of two", kSlotHuman, 0, 1, true, 2, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setup->GetPlayer(local)->kind = kSlotHuman;
        setup->SetPlayerTeam(local, 0);
        PlayerSetupData* other = setup->GetPlayer(1);
        other->kind = c.kind;
        other->mutedMe = c.mutedMe;
        setup->SetPlayerTeam(1, c.team);
        setup->GetPlayer(2)->kind = c.humans == 3 ? kSlotHuman : kSlotFree;
        if (c.inGame)
            (void)net->StartMatch();
        EXPECT_EQ(m_manager->UpdateVoicePermission(*session, 1), c.allowed);
        EXPECT_FALSE(m_manager->UpdateVoicePermission(*session, local)); // never the local player
        if (c.inGame)
        {
            net->EndMatch();
            net->ReturnToLobby();
        }
    }
}

// A manager whose sessions record the outcomes they hear, and whose clock reads 5 March 2014, 09:07:02.
class OutcomeSession final : public GameSession
{
public:
    explicit OutcomeSession(GameSessionCallbacks* owner) : GameSession(owner) {}
    void OnMatchOutcome(s32 outcome) override { outcomes.push_back(outcome); }
    std::vector<s32> outcomes;
};

class OutcomeSessionManager final : public SessionManager
{
public:
    GameSession* CreateGameSession() override { return new OutcomeSession(this); }

protected:
    MatchStartTime GetLocalTime() const override
    {
        MatchStartTime time;
        time.year = 2014;
        time.month = 3;
        time.day = 5;
        time.hour = 9;
        time.minute = 7;
        time.second = 2;
        return time;
    }
};

struct RecentMatches
{
    static inline int count = 0;
    RecentMatches()
    {
        count = 0;
        GameProfile::SetRecentMatchHook([] { ++count; });
    }
    ~RecentMatches() { GameProfile::SetRecentMatchHook(nullptr); }
};

// A result keeps the match among the recent ones and reaches every session; leaving (4) reaches none, and a reset
// (0) records nothing.
TEST_F(SessionManagerTest, EndMatchKeepsResultsAndTellsTheSessions)
{
    SessionManager::RegisterClass("OutcomeSessionManager", [] { return static_cast<SessionManager*>(new OutcomeSessionManager); });
    SessionSetupParams params;
    params.classPrefix.Assign("Outcome");
    params.maxPlayers = 4;
    params.maxTeams = 2;
    m_manager = SessionManager::Create(params, &m_app);
    ASSERT_NE(m_manager, nullptr);
    ASSERT_EQ(m_manager->HostGame(0, false), 0);
    auto* session = dynamic_cast<OutcomeSession*>(m_manager->GetCurrentGameSession());
    ASSERT_NE(session, nullptr);
    RecentMatches recent;
    m_manager->EndMatch(3);
    EXPECT_EQ(RecentMatches::count, 1);
    EXPECT_EQ(session->outcomes, std::vector<s32>{3});
    m_manager->EndMatch(4);
    m_manager->EndMatch(0);
    EXPECT_EQ(RecentMatches::count, 1);
    EXPECT_EQ(session->outcomes, std::vector<s32>{3});
}

// With "bTelemetry" the match's telemetry file, named from the start of play, is written anew every five seconds of
// play and stays empty; without it nothing is written.
TEST_F(SessionManagerTest, TheTelemetryFileIsRewrittenEveryFiveSeconds)
{
    SessionManager::RegisterClass("OutcomeSessionManager", [] { return static_cast<SessionManager*>(new OutcomeSessionManager); });
    TempFolder user;
    const std::string root = user.Path() + "/";
    const std::string savedRoot = File::GetRoot(File::kUserRoot);
    File::SetRoot(File::kUserRoot, root.c_str());
    const std::string file = root + "Telemetry/Telemetry_03052014_090702.log";
    for (const bool telemetry : {false, true})
    {
        SCOPED_TRACE(telemetry);
        TempFolder folder;
        ASSERT_TRUE(HostLanSession(folder.Path(), telemetry ? 76561000000006006ull : 76561000000006005ull));
        SessionSetupParams params = m_manager->GetParams();
        params.classPrefix.Assign("Outcome");
        if (telemetry)
            params.flags |= SessionSetupParams::kTelemetry;
        SessionManager::Destroy();
        m_manager = SessionManager::Create(params, &m_app);
        ASSERT_NE(m_manager, nullptr);
        ASSERT_EQ(m_manager->HostGame(1, false), 0);
        GameSession* session = nullptr;
        for (int i = 0; i < 200 && session == nullptr; ++i)
        {
            Frames(1);
            GameSession* current = m_manager->GetCurrentGameSession();
            if (current != nullptr && current->StartLaunch(0, 0))
                session = current;
        }
        ASSERT_NE(session, nullptr);
        for (int i = 0; i < 400 && !session->IsMatchRunning(); ++i)
            Frames(1);
        ASSERT_TRUE(session->IsMatchRunning());
        ASSERT_EQ(session->GetNetSession()->GetState(), u32(NetSession::kInGame));
        const int fiveSeconds = int(5.0f / SimWorld::GetDefaultPeriod()) + 2;
        Frames(fiveSeconds);
        EXPECT_EQ(std::filesystem::exists(file), telemetry);
        if (telemetry)
        {
            EXPECT_EQ(std::filesystem::file_size(file), 0u);
            std::filesystem::remove(file);
            Frames(fiveSeconds / 2);
            EXPECT_FALSE(std::filesystem::exists(file));
            Frames(fiveSeconds);
            EXPECT_TRUE(std::filesystem::exists(file));
        }
        SessionManager::Destroy();
        m_manager = nullptr;
        Component::FlushPendingDestroys();
    }
    File::SetRoot(File::kUserRoot, savedRoot.c_str());
}

// The launch puts the humans first, then the flagged computer players, then the others, moving whole records.
TEST(SessionManagerOrderTest, PlayersAreOrderedByKind)
{
    GameSession session;
    auto* setup = new SetupData(5, 2);
    setup->Reset();
    setup->EnsureRecords();
    session.SetSetup(setup);
    const s32 kinds[] = {kSlotComputer, kSlotHuman, kSlotFree, kSlotComputerFlagged, kSlotHuman};
    const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E"};
    for (s32 i = 0; i < 5; ++i)
    {
        setup->GetPlayer(i)->kind = kinds[i];
        setup->GetPlayer(i)->name.Assign(names[i]);
    }
    SessionManager::OrderPlayers(session);
    const s32 ordered[] = {kSlotHuman, kSlotHuman, kSlotComputerFlagged, kSlotComputer, kSlotFree};
    const char16_t* movedNames[] = {u"B", u"E", u"D", u"A", u"C"};
    for (s32 i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(setup->GetPlayerKind(i), ordered[i]);
        EXPECT_EQ(std::u16string(setup->GetPlayer(i)->name.CStr()), std::u16string(movedNames[i]));
    }
}
} // namespace

namespace
{
// Frames of the manager (and the simulation, when there is one) at the wall clock's pace, until done says so or
// `seconds` have passed: a second process answers in real time, which a fixed step per frame would outrun.
template <class Done>
bool RealTimeFramesUntil(SessionManager& manager, SimulationManager* sim, Done done, double seconds = 20.0)
{
    FrameClock clock;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        const float dt = clock.Step();
        manager.Update(dt);
        if (sim != nullptr)
            sim->Update(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The manager's tests with a second process that hosts a party over the lobby hub and invites this one once it
// plays. The party's host is forked first, while this process runs no other thread (one holding a lock at the
// fork would leave it held in the child for good) and nothing of the network, which the child would share.
class InvitationTest : public SessionManagerTest
{
protected:
    static constexpr u64 kPartyHost = 76561000000006101ull;
    static constexpr u64 kInvited = 76561000000006102ull;

    void SetUp() override
    {
        const std::string path = m_path;
        ASSERT_TRUE(m_partyHost.Start([path] { return HostPartyAndInvite(path); }, 90));
        m_hub = std::make_unique<HubThread>(m_path);
        ASSERT_TRUE(m_hub->Started());
        SessionManagerTest::SetUp();
    }

    // The child: hosts a party, invites kInvited once the "playing" flag is up and stays until the "done" flag,
    // once the invited player has been seated.
    static int HostPartyAndInvite(const std::string& path)
    {
        // The hub, started by the parent after the fork, has written its record.
        if (!WaitUntil([&] { return std::ifstream(path + "/hub.rec").good(); }, std::chrono::milliseconds(5)) ||
            !StartNetPeer(path, kPartyHost))
            return 10;
        SessionSetupParams params;
        params.maxPlayers = 4;
        params.maxTeams = 2;
        RecordingApp app;
        SessionManager* manager = SessionManager::Create(params, &app);
        if (manager == nullptr || manager->HostGame(kHT_Party, true) != 0)
            return 11;
        GameSession* party = nullptr;
        if (!RealTimeFramesUntil(*manager, nullptr,
                                 [&] { return (party = manager->GetCurrentGameSession()) != nullptr; }))
            return 12;
        if (!RealTimeFramesUntil(
                *manager, nullptr, [&] { return FlagRaised(path, "playing"); }, 60.0) ||
            !PlatformService::Matchmaking()->InviteUserToLobby(party->GetNetSession()->GetSessionId(), kInvited))
            return 13;
        if (!RealTimeFramesUntil(
                *manager, nullptr, [&] { return party->GetSetup()->CountHumanPlayers() == 2; }, 60.0))
            return 14;
        // The member stays seated until its side has been looked at.
        RealTimeFramesUntil(
            *manager, nullptr, [&] { return FlagRaised(path, "done"); }, 60.0);
        SessionManager::Destroy();
        StopNetPeer();
        return 0;
    }

    TempFolder m_folder;
    const std::string m_path = m_folder.Path();
    ChildProcess m_partyHost;
    std::unique_ptr<HubThread> m_hub;
};

// An invitation accepted while a game runs: the game ends and its gateway stops, and the reset after it joins the
// inviting party as its second player. A party match search there answers true at once, without a search of the
// member's own (its host searches).
TEST_F(InvitationTest, AnInvitationDuringAGameEndsItAndJoinsTheParty)
{
    GameSession* game = HostedLanSession(m_path, kInvited, 0);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(RealTimeFramesUntil(*m_manager, m_sim, [&] { return game->StartLaunch(0, 0); }));
    ASSERT_TRUE(RealTimeFramesUntil(*m_manager, m_sim,
                                    [&] { return game->GetGateway() != nullptr && game->IsMatchRunning(); }));
    WatchedStops stops;
    RaiseFlag(m_path, "playing");
    ASSERT_TRUE(RealTimeFramesUntil(
        *m_manager, m_sim,
        [&] { return std::find(m_app.calls.begin(), m_app.calls.end(), "EndGame") != m_app.calls.end(); }, 60.0))
        << "the party's host ended with " << m_partyHost.Wait();
    EXPECT_EQ(stops.sounds, 1); // the gateway's end
    EXPECT_NE(m_manager->GetNotifier()->GetPendingLobby(), 0u);

    ASSERT_TRUE(RealTimeFramesUntil(*m_manager, m_sim,
                                    [&]
                                    {
                                        const GameSession* current = m_manager->GetCurrentGameSession();
                                        return current != nullptr && current->GetHostType() == kHT_Party &&
                                               current->GetSetup()->CountHumanPlayers() == 2;
                                    }));
    GameSession* party = m_manager->GetCurrentGameSession();
    EXPECT_EQ(party->GetNetSession()->GetSessionId(), m_manager->GetNotifier()->GetPendingLobby());
    EXPECT_FALSE(party->GetNetSession()->IsHost());
    EXPECT_EQ(party->GetLocalPlayerIndex(), 1);
    EXPECT_EQ(m_manager->GetLobbyState(), 1); // joined by invitation, until the next reset
    m_manager->OnJoinRequested(0);            // the same lobby again: it is stacked, nothing changes
    EXPECT_EQ(m_manager->GetCurrentGameSession(), party);

    ASSERT_TRUE(m_manager->FindGames(kHT_PartyMatch));
    EXPECT_EQ(m_manager->GetMatchState(), SessionManager::kMatchmaking);
    EXPECT_EQ(m_manager->GetMatchmakingCounter(), 0);
    EXPECT_FALSE(m_manager->IsSearching());
    EXPECT_EQ(m_manager->GetCurrentGameSession(), party);
    RaiseFlag(m_path, "done");
    EXPECT_EQ(m_partyHost.Wait(), 0);
}
} // namespace
