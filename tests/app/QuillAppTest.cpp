/*
 * Drives the application through scripts, callbacks and frame updates against fake layers, and
 * checks what it asks of them in return. The fixture registers a fake game, publishes an
 * application and gives a Lua state the "app" functions; a test then mostly asks through a script,
 * which leaves a request on the application, and calls Update to see the request carried out. The
 * fake game holds the state the application reads (session, running, player count) and logs calls
 * as text, so tests compare both the effects and their order. Render, input and simulation fakes
 * are registered by the tests that need them and have to be unregistered before those local
 * objects go. Save headers and the command line's lobby number are checked without the fixture.
 */
#include "app/QuillApp.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/CommandLine.h"
#include "app/FrontEnd.h"
#include "app/SaveHeader.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptRegistration.h"
#include "core/Log.h"
#include "tests/app/IdleInputLayer.h"
#include "tests/app/IdleRenderLayer.h"

#include "resources/File.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace
{
// A game layer that keeps the setup the application gives its session and the calls it makes.
class FakeGame final : public AppGameLayer
{
public:
    // The assignment is also the result, so creating a manager succeeds and HasSessionManager
    // answers true from then on.
    bool CreateSessionManager(const AppSettings&, u64, SessionManagerCallbacks*) override { return manager = true; }
    void DestroySessionManager() override { manager = false; }
    bool HasSessionManager() const override { return manager; }
    // Summed rather than overwritten, so a test can tell that successive frames each passed their
    // time on.
    void UpdateSessionManager(float dt) override { sessionTime += dt; }
    bool HasCurrentSession() const override { return session; }
    bool IsJoiningInvitedLobby() const override { return joiningInvitedLobby; }
    // Logs the attempt before looking at hostResult, so a refused host still shows in calls. A
    // refusal leaves the session and the recorded setup as they were. A success wipes seats, level
    // file, save name and the started flag, so what is found afterwards belongs to the latest
    // start; map and mission are not wiped and a test that checks them resets them itself.
    s32 Host(bool network) override
    {
        calls.push_back(network ? "host network" : "host local");
        if (hostResult != 0)
            return hostResult;
        session = true;
        teams.clear();
        slots.clear();
        levelFile.clear();
        saveName.clear();
        started = false;
        return 0;
    }
    // The session takes the result of the join, so a failed join also drops a session that existed
    // before.
    bool Join() override
    {
        calls.push_back("join");
        session = joinSucceeds;
        return joinSucceeds;
    }
    s32 GetPlayerCount() const override { return playerCount; }
    void SetMap(s32 id) override { map = id; }
    void SetMission(s32 id) override { mission = id; }
    void SetLevelFile(const char* file) override { levelFile = file; }
    void SetMissionFile(const char*) override {}
    // One name is known and any other is not, which gives the server test an accepted and a
    // refused override.
    bool KnowsLevelFile(const char* file) const override { return std::string(file) == "Known.LevelData"; }
    bool KnowsMissionFile(const char*) const override { return false; }
    // Players at or past playerCount are ignored: with five players, slot 5 leaves no entry. A
    // player missing from the map therefore had no slot set within the session's size.
    void SetSlot(s32 player, s32 kind) override
    {
        if (player < playerCount)
            slots[player] = kind;
    }
    void AssignTeam(s32 team, s32 player) override
    {
        if (player < playerCount)
            teams[player] = team;
    }
    void SetSaveName(const char* name) override { saveName = name; }
    // Sets started but not running. Tests that need a running game set running themselves, and
    // after a restart it stays false.
    bool StartMatch() override
    {
        calls.push_back("start match");
        started = true;
        return true;
    }
    bool IsGameRunning() const override { return running; }
    // Ends the match but leaves the session; ResetSessionManager is the call that drops it.
    void EndRules() override
    {
        calls.push_back("end rules");
        running = false;
    }
    // The session survives the reset when resetKeepsLobby is set, as when a lobby outlives the
    // match. The application then finds a current session and has no reason to host again.
    void ResetSessionManager() override
    {
        calls.push_back("reset sessions");
        session = resetKeepsLobby;
    }
    void SetLevelLoadingFlag() override { calls.push_back("level loading"); }
    void QuitThroughGateway(bool) override { calls.push_back("quit through gateway"); }
    void StopMusicFade() override { ++musicFadeStops; }
    void StepSimulation() override { calls.push_back("step"); }
    // Pushes and pops share one balance, so a pop without its push shows as -1 and not as a
    // harmless zero.
    void PushPause() override { ++pauses; }
    void PopPause() override { --pauses; }
    // Hands the request out once and clears it in the same step. A caller that cannot act on it at
    // once has to remember it, which the application does in pausePending.
    bool TakePauseRequest() override { return std::exchange(pauseRequest, false); }
    s32 GetInterfaceState() const override { return interfaceState; }
    void OpenScreen(const char* name) override { calls.push_back(std::string("open screen '") + name + "'"); }
    void PauseSoundCategory(const char* category, bool paused) override { categoryPaused[category] = paused; }
    void FreezeLocalPlayerInput(bool frozen) override { inputFrozen = frozen; }
    // On failure the caller's text is left untouched; the result is the sign that it must not be
    // used.
    bool ReadSlotText(String& text) override
    {
        if (!slotReadable)
            return false;
        text.Assign(slotText.c_str());
        return true;
    }
    void ShowStorageDialog() override { calls.push_back("storage dialog"); }
    void SetSaveSlot(s32 slot) override { saveSlot = slot; }
    void AutoSave(const char* fileName) override { calls.push_back(std::string("autosave ") + fileName); }
    // Keeps the newest callback and its user pointer so that a test can answer the dialog itself.
    // Body and type are not kept.
    void QueueDialog(const char* title, const char*, s32, DialogCallback callback, void* user, float timeout) override
    {
        dialogTimeout = timeout;
        dialogs.push_back(title);
        dialogCallback = callback;
        dialogUser = user;
        ++dialogChanges;
    }
    u32 GetDialogCount() const override { return u32(dialogs.size()); }
    u32 GetDialogChangeCount() const override { return dialogChanges; }
    // With no dialog queued the title comes back empty. The body is emptied and the type fixed,
    // since titles are the part that is recorded.
    void GetNewestDialog(String& title, String& body, s32& type) const override
    {
        title.Assign(dialogs.empty() ? "" : dialogs.back().c_str());
        body = String();
        type = 3;
    }
    bool IsSimulationIdle() const override { return false; }
    // Without a camera the focus is left as it was. The six components all differ, so swapped
    // vectors or axes would show in a test.
    bool GetViewFocus(AppViewFocus& focus) override
    {
        if (!cameraExists)
            return false;
        focus.camera = vec3(1.0f, 2.0f, 3.0f);
        focus.playerPosition = vec3(4.0f, 5.0f, 6.0f);
        return true;
    }
    bool IsConfirmDown() const override { return confirmDown; }
    void ReleaseSessionPause() override { calls.push_back("release pause"); }

    // Starts true so that a game can be started without CreateSessionManager having been called
    // first.
    bool manager = true;
    float sessionTime = 0.0f;
    bool joiningInvitedLobby = false;
    bool cameraExists = false;
    bool confirmDown = false;
    bool session = false;
    bool resetKeepsLobby = false;
    bool running = false;
    bool started = false;
    bool joinSucceeds = true;
    bool slotReadable = true;
    bool pauseRequest = false;
    s32 hostResult = 0;
    s32 playerCount = 6;
    s32 map = -1;
    s32 mission = -1;
    s32 interfaceState = 0;
    s32 pauses = 0;
    s32 musicFadeStops = 0;
    // None of the scripts here passes this value, so finding it unchanged means that no slot was
    // set.
    s32 saveSlot = -100;
    u32 dialogChanges = 0;
    std::string levelFile;
    std::string saveName;
    std::string slotText;
    std::map<s32, s32> teams;
    std::map<s32, s32> slots;
    // A category gets an entry when it is first paused or resumed, so a missing entry means
    // untouched and false means resumed. Comparing the whole map thus also shows that no further
    // category was changed.
    std::map<std::string, bool> categoryPaused;
    std::vector<std::string> calls;
    std::vector<std::string> dialogs;
    bool inputFrozen = false;
    DialogCallback dialogCallback = nullptr;
    void* dialogUser = nullptr;
    float dialogTimeout = -1.0f;
};

// The render, input and simulation layers as far as the game's frame steps reach them.
struct FrameRecord
{
    float fade = 0.0f;
    // Answers both the main world's tick count and the two frame counters. Nothing advances it but
    // the test.
    s32 ticks = 0;
    s32 blocks = 0;
    s32 focusCount = 0;
    AppViewFocus lastFocus;
    s32 releases = 0;
    // Zero until frames are released, so any other value has to come from the call.
    u32 releaseWait = 0;
};

// Writes into a record it borrows. The record has to outlive it, which is why tests declare the
// record first.
class FakeFrameRender final : public IdleRenderLayer
{
public:
    explicit FakeFrameRender(FrameRecord& record) : m_record(record) {}
    bool ReleaseDoneFrames(u32 waitMs) override
    {
        ++m_record.releases;
        m_record.releaseWait = waitMs;
        return true;
    }
    float GetFadeAmount() const override { return m_record.fade; }
    void SetViewFocus(const AppViewFocus& focus) override
    {
        ++m_record.focusCount;
        m_record.lastFocus = focus;
    }

private:
    FrameRecord& m_record;
};

// Counts the calls that block input instead of holding a blocked state, so a test can clear the
// count and look at one frame alone.
class FakeFrameInput final : public IdleInputLayer
{
public:
    explicit FakeFrameInput(FrameRecord& record) : m_record(record) {}
    void BlockInputThisFrame() override { ++m_record.blocks; }

private:
    FrameRecord& m_record;
};

// Always running and never idle, with time standing still: Update does nothing, and the tick count
// is whatever the test last put in the record.
class FakeFrameSimulation final : public AppSimulationLayer
{
public:
    explicit FakeFrameSimulation(FrameRecord& record) : m_record(record) {}
    void Init(float) override {}
    void Update(float) override {}
    void Shutdown() override {}
    bool IsRunning() const override { return true; }
    bool IsIdle() const override { return false; }
    s32 GetMainWorldTickCount() const override { return m_record.ticks; }
    void GetFrameCounters(s32& first, s32& second) const override { first = second = m_record.ticks; }

private:
    FrameRecord& m_record;
};

// Adds itself to a borrowed counter while it lives, so a test sees the application delete the
// popup without touching a pointer that may be gone.
class CountedPopup final : public PendingPopup
{
public:
    explicit CountedPopup(s32& alive) : m_alive(alive) { ++m_alive; }
    ~CountedPopup() override { --m_alive; }
    void Update(float) override {}

private:
    s32& m_alive;
};

class QuillAppTest : public testing::Test
{
protected:
    // The functions go into the script table before the table is registered with the Lua state.
    // This runs again for each test of the fixture, so registering the same functions repeatedly
    // has to be harmless.
    void SetUp() override
    {
        AppLayers::Get().game = &m_game;
        QuillApp::RegisterAppScriptFunctions();
        // The fixture owns the application through this plain pointer and deletes it in TearDown.
        // It is published before any script runs, since the script calls are not told which
        // application they act on.
        m_app = new QuillApp();
        LWApp::Publish(m_app);
        FrontEnd::Create(nullptr);
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::App).Register(m_state);
        // Drops whatever the registration left on the stack, so results start from an empty one.
        lua_settop(m_state, 0);
    }

    // The fake game is a member of the fixture and dies after this call, so the global layer
    // pointer is cleared here. The application and front end go first, while the game is still
    // registered.
    void TearDown() override
    {
        lua_close(m_state);
        FrontEnd::Destroy();
        delete m_app;
        LWApp::Publish(nullptr);
        AppLayers::Get().game = nullptr;
    }

    // A script that fails to load or run leaves its message on top of the stack, which the
    // assertion prints. A failed assertion returns from this helper and not from the test that
    // called it.
    void Run(const char* script)
    {
        ASSERT_EQ(luaL_dostring(m_state, script), 0) << lua_tostring(m_state, -1);
    }

    // The stack is cleared first so that the top is this script's result and not one left by an
    // earlier script.
    bool RunBool(const char* script)
    {
        lua_settop(m_state, 0);
        EXPECT_EQ(luaL_dostring(m_state, script), 0);
        return lua_toboolean(m_state, -1) != 0;
    }

    // A local game runs, as after the configured start.
    void StartGame()
    {
        m_app->GetMutableSettings().test.netMode = 0;
        ASSERT_TRUE(m_app->StartConfiguredGame());
        // The fake's StartMatch does not mark the game as running, so it is done here.
        m_game.running = true;
        // Forgets "host local" and "start match", so that tests compare just the calls made after
        // the start.
        m_game.calls.clear();
    }

    FakeGame m_game;
    QuillApp* m_app = nullptr;
    lua_State* m_state = nullptr;
};

// One start: the settings and session size that go in, then what is expected. The maps go from
// player to team and from player to slot kind; a player absent from slots must have had none set.
struct StartCase
{
    const char* name;
    s32 netMode;
    s32 enemyFaction;
    s32 extraAI;
    s32 playerCount;
    std::map<s32, s32> teams;
    std::map<s32, s32> slots;
    bool network;
    bool matchStarted;
    s32 netModeAfter;
};

// One application runs through the rows in turn, so each row after the first also starts over the
// setup of the row before. That works because a successful host clears the recorded seats.
TEST_F(QuillAppTest, ConfiguredGameSeatsTheTeamsAndSlotsOfEachNetMode)
{
    // In the first local row player 1 gets slot kind 7, and a flagged enemy makes it 6. With five
    // players the maps end at player 4, while the six-player row still seats player 5. The plain
    // server alternates teams 0, 1, 0, 1 and sets no slot; the cooperative one puts players 0 and
    // 1 against 2 and 3 and sets slots for the latter pair. Neither server starts the match
    // itself.
    const StartCase cases[] = {
        {"local", 0, 0, 0, 6, {{0, 0}, {1, 1}}, {{1, 7}}, false, true, 0},
        {"local, flagged enemy, one extra", 0, 1, 1, 6, {{0, 0}, {1, 1}, {2, 1}}, {{1, 6}, {2, 6}}, false, true, 0},
        {"computer teams, two extra", 1, 0, 2, 6,
         {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 1}}, {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}}, false, true, 0},
        {"extra players past the session's are ignored", 1, 0, 3, 5,
         {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}}, {{1, 6}, {2, 6}, {3, 6}, {4, 6}}, false, true, 0},
        {"server", 2, 0, 0, 4, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {}, true, false, 2},
        {"cooperative server", 3, 0, 0, 4, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, {{2, 6}, {3, 6}}, true, false, 2},
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AppSettings& settings = m_app->GetMutableSettings();
        settings.test.netMode = c.netMode;
        settings.test.enemyFaction = c.enemyFaction;
        settings.test.extraAIAvatarsPerTeam = c.extraAI;
        settings.test.netPlayerCount = 2;
        m_game.playerCount = c.playerCount;
        // Makes the front entry below this row's host call and not that of the first row.
        m_game.calls.clear();
        ASSERT_TRUE(m_app->StartConfiguredGame());
        EXPECT_EQ(m_game.teams, c.teams);
        EXPECT_EQ(m_game.slots, c.slots);
        EXPECT_EQ(m_game.calls.front(), c.network ? "host network" : "host local");
        EXPECT_EQ(m_game.started, c.matchStarted);
        EXPECT_EQ(settings.test.netMode, c.netModeAfter);
        EXPECT_EQ(m_app->GetPhase(), QuillApp::kPhaseCamera);
    }
}

// An unknown override is no failure for a server: the start succeeds and no level file is set. A
// local start hands the same unknown path on.
TEST_F(QuillAppTest, ServerTakesOnlyOverridesTheLevelListKnows)
{
    AppSettings& settings = m_app->GetMutableSettings();
    settings.test.netMode = 2;
    // The configuration turns "levelOverride" into the level path these starts take.
    settings.levelPath.Assign("Worlds/Unknown/Unknown.LevelData");
    ASSERT_TRUE(m_app->StartConfiguredGame());
    // Hosting emptied the recorded level file, so an empty one here means that SetLevelFile was
    // not given the unknown path.
    EXPECT_EQ(m_game.levelFile, "");
    settings.levelPath.Assign("Known.LevelData");
    ASSERT_TRUE(m_app->StartConfiguredGame());
    EXPECT_EQ(m_game.levelFile, "Known.LevelData");
    // A local game takes its override untested.
    settings.test.netMode = 0;
    settings.levelPath.Assign("Worlds/Unknown/Unknown.LevelData");
    ASSERT_TRUE(m_app->StartConfiguredGame());
    EXPECT_EQ(m_game.levelFile, "Worlds/Unknown/Unknown.LevelData");
}

// Modes 0 to 3 go through Host and mode 4 through Join. Mode 3 matters most here: a successful
// start turns it into 2, and a failed one must not, or a retry would seat the players differently.
TEST_F(QuillAppTest, FailedHostOrJoinLeavesNetModeUnchanged)
{
    AppSettings& settings = m_app->GetMutableSettings();
    for (s32 mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(mode);
        settings.test.netMode = mode;
        // Any nonzero result makes the fake refuse, before it changes its record.
        m_game.hostResult = 5;
        EXPECT_FALSE(m_app->StartConfiguredGame());
        EXPECT_EQ(settings.test.netMode, mode);
        EXPECT_FALSE(m_game.started);
    }
    settings.test.netMode = 4;
    m_game.joinSucceeds = false;
    EXPECT_FALSE(m_app->StartConfiguredGame());
    m_game.joinSucceeds = true;
    EXPECT_TRUE(m_app->StartConfiguredGame());
    EXPECT_EQ(m_game.calls.back(), "join");
    EXPECT_EQ(settings.test.netMode, 4);
    // Without a session manager nothing starts.
    m_game.manager = false;
    // Joining would succeed at this point, so the refusal comes from the missing manager alone.
    EXPECT_FALSE(m_app->StartConfiguredGame());
}

// The first start rewrites mode 3 to 2, and the second reads that. Teams go from 0, 0, 1, 1 to 0,
// 1, 0, 1, and the computer slots of players 2 and 3 are not set again.
TEST_F(QuillAppTest, CooperativeServerHostsAsPlainServerAfterTheFirstStart)
{
    m_app->GetMutableSettings().test.netMode = 3;
    m_game.playerCount = 4;
    ASSERT_TRUE(m_app->StartConfiguredGame());
    m_game.slots.clear();
    ASSERT_TRUE(m_app->StartConfiguredGame());
    EXPECT_TRUE(m_game.slots.empty()); // the second start seats as a server: no computer slots
    EXPECT_EQ(m_game.teams, (std::map<s32, s32>{{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
}

TEST_F(QuillAppTest, LevelRequestTearsTheGameDownOnTheNextFrameAndStartsThatLevel)
{
    StartGame();
    Run("app.LoadNewLevel('Worlds/Next/Next.LevelData')");
    EXPECT_EQ(m_app->requestedLevel, String("Worlds/Next/Next.LevelData"));
    EXPECT_TRUE(m_game.calls.empty()); // the script only asks

    // The first frame turns the requested level into a restart request and empties the request.
    // The running game is not touched yet.
    m_app->Update(0.0f);
    EXPECT_TRUE(m_game.running);
    EXPECT_EQ(m_app->restartRequested, 1);
    EXPECT_TRUE(m_app->requestedLevel.IsEmpty());

    // The second frame carries the restart out. The order matters: the rules end while the session
    // still exists, the session is reset, and then the new one is hosted.
    m_app->Update(0.0f);
    EXPECT_FALSE(m_game.running);
    const std::vector<std::string> expected = {"end rules", "reset sessions", "host local", "start match"};
    EXPECT_EQ(m_game.calls, expected);
    EXPECT_EQ(m_game.levelFile, "Worlds/Next/Next.LevelData");
    // A requested level seats player 0 alone, unlike the configured local start, which also puts
    // player 1 on team 1.
    EXPECT_EQ(m_game.teams, (std::map<s32, s32>{{0, 0}}));
    EXPECT_EQ(m_game.saveName, "");
    EXPECT_EQ(m_app->restartRequested, 0);
}

// The optional flag is stored inverted: an explicit false sets loadLevelRequested to 1, while
// true, nil and no argument give 0. RestartPAXDemo takes no flag and gives 1.
TEST_F(QuillAppTest, LevelFunctionsSetTheLoadRequestAndTheBackground)
{
    struct Case
    {
        const char* script;
        u8 loadLevelRequested;
        const char* level;
    };
    const Case cases[] = {
        {"app.LoadLevelBayou()", 0, "Worlds/HR2_Bayou/HR2_Bayou"},
        {"app.LoadLevelBayou(false)", 1, "Worlds/HR2_Bayou/HR2_Bayou"},
        {"app.LoadLevelBayou(nil)", 0, "Worlds/HR2_Bayou/HR2_Bayou"},
        {"app.LoadNewLevel('A', false)", 1, "A"},
        {"app.LoadNewLevel('A', true)", 0, "A"},
        {"app.RestartPAXDemo()", 1, "Worlds/HR2_Suburbs/HR2_Suburbs"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Neither expected result is 7, so a function that leaves the field alone fails the row.
        m_app->loadLevelRequested = 7;
        Run(c.script);
        EXPECT_EQ(m_app->loadLevelRequested, c.loadLevelRequested);
        EXPECT_EQ(m_app->requestedLevel, String(c.level));
        EXPECT_TRUE(m_app->GetLoadingScreen().IsActive());
    }
    // Without arguments or with a wrong one nothing is asked.
    m_app->requestedLevel = String();
    // No argument, a table in place of a string, and one argument too many. Run also demands that
    // these calls return without a Lua error.
    Run("app.LoadNewLevel() app.LoadNewLevel({}) app.LoadLevelBayou(1, 2)");
    EXPECT_TRUE(m_app->requestedLevel.IsEmpty());
}

// The pause count has to return to exactly zero: the second toggle pops what the first pushed and
// pushes nothing of its own.
TEST_F(QuillAppTest, TogglingThePauseTwicePushesThenPopsOneSessionPauseAndUnpausesTheSounds)
{
    Run("app.DoTogglePause()");
    EXPECT_EQ(m_game.pauses, 1);
    EXPECT_EQ(m_app->scriptPaused, 1);
    for (const char* category : {"Voice", "FX", "music"})
        EXPECT_TRUE(m_game.categoryPaused[category]) << category;
    Run("app.DoTogglePause()");
    EXPECT_EQ(m_game.pauses, 0);
    EXPECT_EQ(m_app->scriptPaused, 0);
    // Comparing the whole map also shows that the toggle left "Master" and "GUI/HUD" alone.
    const std::map<std::string, bool> unpaused = {{"Voice", false}, {"FX", false}, {"music", false}};
    EXPECT_EQ(m_game.categoryPaused, unpaused);
}

// The configuration's list of intermediate-data paths replaces the resource layer's only when the
// configuration has one; demo mode marks a demo build only on an installation with its manifest.
TEST_F(QuillAppTest, ResourceSwitchesTakeTheConfiguredPathsAndTheDemoBuild)
{
    // The resource settings are global, so a copy is taken to put back at the end.
    const Rs_Settings kept = Rs_GetSettings();
    // An entry that is there beforehand tells replacing from appending: two configured paths must
    // give a count of 2 and not 3.
    Rs_GetSettings().includedIntermediatePaths.Add(String("Data/Old"));
    AppSettings& settings = m_app->GetMutableSettings();
    m_app->ApplyResourceSwitches();
    // The configuration has no list yet, so the old entry survives the first call.
    ASSERT_EQ(Rs_GetSettings().includedIntermediatePaths.Count(), 1u);
    settings.replaceIncludeInIntermediateData = true;
    settings.includeInIntermediateData.Add(String("Data/A"));
    settings.includeInIntermediateData.Add(String("Data/B"));
    m_app->ApplyResourceSwitches();
    const Array<String>& paths = Rs_GetSettings().includedIntermediatePaths;
    ASSERT_EQ(paths.Count(), 2u);
    EXPECT_STREQ(paths[0].CStr(), "Data/A");
    EXPECT_STREQ(paths[1].CStr(), "Data/B");

    TempFolder root;
    File::SetRoot(File::kDataRoot, root.Path().c_str());
    settings.demoMode = true;
    m_app->ApplyDemoSwitch();
    // Demo mode alone is not enough: the data root has no manifest at this point. The next two
    // steps try the manifest without demo mode, then both together.
    EXPECT_FALSE(Rs_GetSettings().demo);
    root.Put("Data/Tessera.InstallManifest", "InstallManifest { }\n");
    settings.demoMode = false;
    m_app->ApplyDemoSwitch();
    EXPECT_FALSE(Rs_GetSettings().demo);
    settings.demoMode = true;
    m_app->ApplyDemoSwitch();
    EXPECT_TRUE(Rs_GetSettings().demo);
    // The data root and the resource settings outlast this test, so neither may go on naming its
    // folder or paths.
    File::SetRoot(File::kDataRoot, "");
    Rs_GetSettings() = kept;
}

// Switching off is refused while the game reports a dialog, and the setting stays 1. Once the
// dialogs are gone the test asks again, and the switch takes effect.
TEST_F(QuillAppTest, PopupsTurnOffOnlyWhileNoPopupIsPending)
{
    m_game.dialogs.push_back("*SYST025TEXT");
    m_app->ApplyPopupsSetting(false);
    EXPECT_EQ(m_app->popupsEnabled, 1);
    m_game.dialogs.clear();
    m_app->ApplyPopupsSetting(false);
    EXPECT_EQ(m_app->popupsEnabled, 0);
    m_app->ApplyPopupsSetting(true);
    EXPECT_EQ(m_app->popupsEnabled, 1);
}

// The two functions count slots differently: LoadHRSave(3) sets slot 3, while WriteHRSave(3) sets
// slot 2. Writing sets the slot even when no game runs, but the save itself needs a running game.
TEST_F(QuillAppTest, SaveFunctionsSetTheSlotAndTheContinueRequests)
{
    Run("app.LoadHRSave(3)");
    EXPECT_EQ(m_game.saveSlot, 3);
    EXPECT_EQ(m_app->restartRequested, 1);
    EXPECT_EQ(m_app->continueFromAutosave, 1);

    // Reset so that the slot found next comes from the write and not from the load above.
    m_game.saveSlot = -100;
    Run("app.WriteHRSave(3)");
    EXPECT_EQ(m_game.saveSlot, 2);
    EXPECT_TRUE(m_game.calls.empty()); // no game runs: nothing written
    m_game.running = true;
    // Without arguments the slot stays at 2 and the file name falls back to "auto.sav".
    Run("app.WriteHRSave()");
    EXPECT_EQ(m_game.saveSlot, 2);
    EXPECT_EQ(m_game.calls, std::vector<std::string>{"autosave auto.sav"});
    // A nil slot keeps the profile's slot, as no slot does.
    Run("app.WriteHRSave(nil, 'named.sav')");
    Run("app.LoadHRSave(nil)");
    EXPECT_EQ(m_game.saveSlot, 2);
    EXPECT_EQ(m_game.calls, (std::vector<std::string>{"autosave auto.sav", "autosave named.sav"}));

    EXPECT_FALSE(RunBool("return app.HasAutoSave()"));
    Run("app.RequestContinueGame()");
    EXPECT_EQ(m_app->continueRequested, 1);
}

TEST_F(QuillAppTest, ContinueFromAutosaveRestartsOnTheSavedGame)
{
    StartGame();
    m_app->nextLevel.Assign("Worlds/Demo/Demo.LevelData");
    // Makes the restart take nextLevel as its level file.
    m_app->useNextLevel = 1;
    Run("app.LoadHRSave()");
    // One frame is enough here, because LoadHRSave sets the restart request directly. A level
    // request needs a frame more to become one.
    m_app->Update(0.0f);
    EXPECT_EQ(m_game.saveName, "auto.sav");
    EXPECT_EQ(m_game.levelFile, "Worlds/Demo/Demo.LevelData");
    EXPECT_TRUE(m_game.started);
    EXPECT_EQ(m_app->continueFromAutosave, 0);
}

// A good header ends the running game and restarts on the level it names, with the save's name
// set. With an unreadable slot or a bad header the storage dialog comes first and a new game
// starts on DefaultLevel without a save name.
TEST_F(QuillAppTest, ContinueReadsTheSaveHeaderOrStartsANewGameBehindTheStorageDialog)
{
    struct Case
    {
        const char* name;
        bool readable;
        std::string text;
        bool continued;
    };
    // Written by SaveHeader itself, so the good row follows the format if that changes. The row
    // adds text after the header, which must not disturb the reading.
    const std::string good = SaveHeader::Write("Quill", "Worlds/Demo/Demo.LevelData").CStr();
    const Case cases[] = {
        {"good", true, good + "{ Level = Demo }", true},
        {"unreadable", false, good, false},
        {"version 4", true, "\"Quill\" \"Worlds/Demo/Demo.LevelData\" 4", false},
        {"version missing", true, "\"Quill\" \"Worlds/Demo/Demo.LevelData\"", false},
        {"cut inside a text", true, "\"Quill\" \"Worlds/De", false},
        {"empty", true, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartGame();
        m_app->GetMutableSettings().DefaultLevel = 9;
        m_game.slotReadable = c.readable;
        m_game.slotText = c.text;
        // Hosting does not clear the map, so a 9 left by an earlier row would otherwise satisfy
        // the check below.
        m_game.map = -1;
        Run("app.RequestContinueGame()");
        m_app->Update(0.0f);
        EXPECT_TRUE(m_game.started);
        EXPECT_EQ(m_game.calls.front(), c.continued ? "end rules" : "storage dialog");
        if (c.continued)
        {
            EXPECT_EQ(m_game.levelFile, "Worlds/Demo/Demo.LevelData");
            EXPECT_EQ(m_game.saveName, "auto.sav");
        }
        else
        {
            EXPECT_EQ(m_game.saveName, "");
            EXPECT_EQ(m_game.map, 9); // a new game on the configured level
        }
    }
}

// The script leaves a request and the game is still running when it returns. The next frame ends
// the game and clears the request, so it is not carried out twice.
TEST_F(QuillAppTest, ExitRequestEndsTheGameOnTheNextFrame)
{
    StartGame();
    Run("app.RequestExitGame()");
    EXPECT_TRUE(m_game.running);
    m_app->Update(0.0f);
    EXPECT_FALSE(m_game.running);
    EXPECT_EQ(m_app->exitRequested, 0);
}

// The session's end of a match (its callback, in the middle of the session's update) returns to the front end
// in that frame's requests: the rules end, the session manager resets, the music fade stops; with
// "bSkipToLobby" the configured game starts again at once. A match the player quit for the menu keeps its
// session, which the menus use.
TEST_F(QuillAppTest, AMatchTheSessionEndsReturnsToTheFrontEndButAQuitToTheMenuKeepsTheSession)
{
    struct Case
    {
        const char* name;
        bool quitToMenu;
        bool skipToLobby;
        // Whether a current session is still there after the reset. This decides if the return to
        // the lobby has to host a new one.
        bool resetKeepsLobby;
        std::vector<std::string> calls; // of the frame after the end
        s32 phase;
    };
    // The second and third rows differ in the reset alone. Where it drops the session, the
    // configured game is hosted again in the same frame; where it keeps the lobby, "host local"
    // must not appear, yet both end in the camera phase.
    const Case cases[] = {
        {"ended by the session", false, false, false, {"end rules", "reset sessions"}, QuillApp::kPhaseFrontEnd},
        {"ended by the session, to the lobby", false, true, false,
         {"end rules", "reset sessions", "host local", "start match"}, QuillApp::kPhaseCamera},
        {"ended by the session, to the lobby the reset kept", false, true, true, {"end rules", "reset sessions"},
         QuillApp::kPhaseCamera},
        {"quit to the menu", true, false, false, {}, QuillApp::kPhaseFrontEnd},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_app->GetMutableSettings().bSkipToLobby = c.skipToLobby;
        m_game.resetKeepsLobby = c.resetKeepsLobby;
        // The count runs on from row to row, so it is cleared to check one stop per ended match.
        m_game.musicFadeStops = 0;
        StartGame();
        m_app->OnGameStarting();
        if (c.quitToMenu)
        {
            Run("app.DoQuitToMenu()");
            ASSERT_EQ(m_game.calls, std::vector<std::string>{"quit through gateway"});
            m_game.calls.clear();
        }
        // Called directly, in place of the session's callback. It may only note the end, since
        // tearing the session down inside the session's own update would destroy what is being
        // updated.
        m_app->EndGame();
        EXPECT_TRUE(m_game.calls.empty()) << "nothing under the session's own update";
        m_app->Update(0.0f);
        EXPECT_EQ(m_game.calls, c.calls);
        EXPECT_EQ(m_game.musicFadeStops, c.quitToMenu ? 0 : 1);
        EXPECT_EQ(m_app->GetPhase(), c.phase);
        // True when the session was never reset, was kept by the reset, or was hosted anew in that
        // frame. Just the first row ends without one.
        const bool sessionLeft = c.quitToMenu || c.skipToLobby || c.resetKeepsLobby;
        EXPECT_EQ(m_game.session, sessionLeft);
        m_game.calls.clear();
        m_app->Update(0.0f);
        // In the first row the second frame finds no session and starts the configured game,
        // giving the two calls "host local" and "start match". The other rows have a session and
        // must make no call.
        EXPECT_EQ(m_game.calls.size(), sessionLeft ? 0u : 2u) << "the configured game, once";
    }
}

// Frames without a current session give the sessions the frame's time (an invited lobby is looked up and joined
// on it) and start the configured game, unless the join of an invited lobby is under way.
TEST_F(QuillAppTest, FramesWithoutASessionRunTheSessionsClocksAndStartTheConfiguredGame)
{
    m_app->GetMutableSettings().test.netMode = 0;
    // No session exists in this test, so this flag is what holds the configured start back. The
    // session manager's clock has to run on regardless: 0.25 after the first frame and 0.5 after
    // the second.
    m_game.joiningInvitedLobby = true;
    m_app->Update(0.25f);
    EXPECT_FLOAT_EQ(m_game.sessionTime, 0.25f);
    EXPECT_TRUE(m_game.calls.empty());
    m_game.joiningInvitedLobby = false;
    m_app->Update(0.25f);
    EXPECT_FLOAT_EQ(m_game.sessionTime, 0.5f);
    ASSERT_FALSE(m_game.calls.empty());
    EXPECT_EQ(m_game.calls.front(), "host local");
}

TEST_F(QuillAppTest, QuitConfirmationAndSingleStepsNeedASession)
{
    Run("app.ConfirmQuitToMenu()");
    Run("app.DoStepSimulation()");
    EXPECT_TRUE(m_game.dialogs.empty());
    EXPECT_TRUE(m_game.calls.empty());
    StartGame();
    Run("app.DoStepSimulation()");
    EXPECT_EQ(m_game.calls, std::vector<std::string>{"step"});
    m_game.calls.clear();
    Run("app.ConfirmQuitToMenu()");
    ASSERT_EQ(m_game.dialogs, std::vector<std::string>{"*SYST025TEXT"});
    // The test plays the player's answer: button 0 changes nothing and button 1 confirms. The user
    // pointer goes back to the callback just as it was queued.
    m_game.dialogCallback(0, m_game.dialogUser);
    EXPECT_EQ(m_app->quitToMenuConfirmed, 0);
    m_game.dialogCallback(1, m_game.dialogUser);
    EXPECT_EQ(m_app->quitToMenuConfirmed, 1);
    // The confirmation is used up in one frame, which shows the loading screen and flags a level
    // load. The rules are not ended in that frame.
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->quitToMenuConfirmed, 0);
    EXPECT_TRUE(m_app->GetLoadingScreen().IsActive());
    EXPECT_EQ(m_game.calls, std::vector<std::string>{"level loading"});
}

TEST_F(QuillAppTest, FocusLossPausesOnlyWhenAskedAndAGameRuns)
{
    struct Case
    {
        bool pauseOnLostFocus;
        bool running;
        bool paused;
    };
    const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pauseOnLostFocus << c.running);
        m_app->GetMutableSettings().PauseOnLostFocus = c.pauseOnLostFocus;
        m_game.running = c.running;
        // Earlier rows leave "Master" behind, which would spoil the check that nothing was
        // touched.
        m_game.categoryPaused.clear();
        m_app->OnDeactivate();
        m_app->OnDeactivate(); // a second loss pushes nothing more
        EXPECT_EQ(m_game.pauses, c.paused ? 1 : 0);
        EXPECT_EQ(m_app->IsFocusPaused(), c.paused);
        // The count is asked first because operator[] inserts a missing category. Without it,
        // "Master" would appear in the rows that do not pause, and the emptiness check below would
        // fail.
        EXPECT_EQ(m_game.categoryPaused.count("Master") == 1 && m_game.categoryPaused["Master"], c.paused);
        m_app->OnActivate();
        // Regaining the focus pops just what losing it pushed: 0 in each row, and not -1 in those
        // that never paused.
        EXPECT_EQ(m_game.pauses, 0);
        EXPECT_FALSE(m_app->IsFocusPaused());
        if (c.paused)
            EXPECT_FALSE(m_game.categoryPaused["Master"]);
        else
            EXPECT_TRUE(m_game.categoryPaused.empty());
    }
}

TEST_F(QuillAppTest, TheLockStepPauseSilencesTheGameSoundsUntilItEnds)
{
    StartGame();
    m_app->OnGamePaused();
    const std::map<std::string, bool> paused = {{"music", true}, {"FX", true}, {"Voice", true}, {"GUI/HUD", true}};
    EXPECT_EQ(m_game.categoryPaused, paused);
    m_app->OnGameResumed();
    for (const auto& [category, state] : m_game.categoryPaused)
        EXPECT_FALSE(state) << category;
    EXPECT_EQ(m_game.categoryPaused.count("Master"), 0u) << "the focus pause's category is left alone";
}

// The setting and the running game are those that do pause in the previous focus test, so the
// active loading screen makes the difference.
TEST_F(QuillAppTest, FocusLossBehindTheLoadingScreenDoesNotPause)
{
    m_app->GetMutableSettings().PauseOnLostFocus = true;
    m_game.running = true;
    m_app->GetLoadingScreen().ShowEndScreen();
    m_app->OnDeactivate();
    EXPECT_EQ(m_game.pauses, 0);
}

TEST_F(QuillAppTest, PauseRequestOpensThePauseScreenOrWaitsForTheLoadingScreen)
{
    StartGame();
    LoadingScreen& loading = m_app->GetLoadingScreen();
    loading.ShowPressStart(true); // a screen shows: the pause waits
    m_game.pauseRequest = true;
    // The update takes the request from the game, which clears it there. From here on pausePending
    // is the one place that remembers it.
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->pausePending, 1);
    EXPECT_TRUE(m_game.calls.empty());

    loading.ShowPressStart(false);
    for (int i = 0; i < 3; ++i) // fade out, then the movie, which ends with nothing asked for
        loading.Step(1.0f);
    loading.SetActive(false);
    loading.Step(1.0f);
    loading.Step(1.0f);
    // An assertion and not an expectation: if the screen were still up, the pause would rightly go
    // on waiting and the checks below would mean nothing.
    ASSERT_EQ(loading.GetScreen(), LoadingScreen::kNothing);
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->pausePending, 0);
    EXPECT_EQ(m_game.calls, std::vector<std::string>{"open screen ''"});

    // The pause screen already up: the request is dropped.
    m_game.calls.clear();
    m_game.interfaceState = 1;
    // Called directly, without a request from the game. State 1 drops the pause for good, while
    // state 2 further down keeps it for a later frame.
    m_app->OpenPauseScreen("");
    EXPECT_EQ(m_app->pausePending, 0);
    EXPECT_TRUE(m_game.calls.empty());
    // Another interface state keeps it pending.
    m_game.interfaceState = 2;
    m_app->OpenPauseScreen("");
    EXPECT_EQ(m_app->pausePending, 1);
}

TEST_F(QuillAppTest, TheSplashScreenLetsGoOfEveryFrameThenShowsTheLoadingScreen)
{
    FrameRecord layers;
    FakeFrameRender render(layers);
    AppLayers::Get().render = &render;
    // With an argument the function does nothing: no frames are released and no screen is shown.
    Run("app.RenderSplashScreen(1)");
    EXPECT_EQ(layers.releases, 0);
    EXPECT_FALSE(m_app->GetLoadingScreen().IsActive());
    Run("app.RenderSplashScreen()");
    EXPECT_EQ(layers.releases, 1);
    // The wait is the largest u32 value. The record starts at zero, so it was really passed on.
    EXPECT_EQ(layers.releaseWait, ~0u);
    EXPECT_TRUE(m_app->GetLoadingScreen().IsActive());
    // The registered layer is a local object, so the pointer has to go before the test returns.
    AppLayers::Get().render = nullptr;
}

// The steps share one running game and build on each other, so flags set for one step are put back
// before the next. The record is declared before the fakes that refer to it and so outlives them.
TEST_F(QuillAppTest, FrameStepsFollowTheFadeTheCameraAndTheConfirmPress)
{
    FrameRecord layers;
    FakeFrameRender render(layers);
    FakeFrameInput input(layers);
    FakeFrameSimulation simulation(layers);
    AppLayers& registered = AppLayers::Get();
    registered.render = &render;
    registered.input = &input;
    registered.simulation = &simulation;
    StartGame();

    // A starting level loads whole while faded out; once the world has ticked 100 times it no
    // longer does, and without a game it does again.
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->loadAllWhileFadedOut, 1);
    layers.ticks = 100;
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->loadAllWhileFadedOut, 0);
    m_game.running = false;
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->loadAllWhileFadedOut, 1);
    // With the setting off the flag drops to 0 although no game runs, which a moment ago gave 1.
    // The setting therefore overrules both other conditions.
    m_app->GetMutableSettings().loadAllOnFadeOut = false;
    m_app->Update(0.0f);
    EXPECT_EQ(m_app->loadAllWhileFadedOut, 0);
    m_game.running = true;

    // Input is blocked for the frame while any fade shows.
    const struct
    {
        float fade;
        s32 blocks;
    } fades[] = {{0.0f, 0}, {0.00001f, 0}, {0.0001f, 1}, {1.0f, 1}};
    for (const auto& c : fades)
    {
        // Cleared for each value, so the count is that of a single frame.
        layers.blocks = 0;
        layers.fade = c.fade;
        m_app->Update(0.0f);
        EXPECT_EQ(layers.blocks, c.blocks) << c.fade;
    }
    layers.fade = 0.0f;

    // The scene graph hears of the viewer only once a camera exists.
    m_app->Update(0.0f);
    EXPECT_EQ(layers.focusCount, 0);
    m_game.cameraExists = true;
    m_app->Update(0.0f);
    EXPECT_EQ(layers.focusCount, 1);
    // Camera y is 2 and player z is 6 in the fake, so these two values would catch swapped
    // positions as well as swapped axes.
    EXPECT_EQ(layers.lastFocus.camera.y, 2.0f);
    EXPECT_EQ(layers.lastFocus.playerPosition.z, 6.0f);

    // A popup stays until confirm is pressed, which also releases the session's pause.
    s32 alive = 0;
    // The application takes the popup over and deletes it; the test holds no pointer and watches
    // the counter.
    m_app->SetPendingPopup(new CountedPopup(alive));
    m_game.calls.clear();
    m_app->Update(0.0f);
    EXPECT_EQ(alive, 1);
    m_game.confirmDown = true;
    m_app->Update(0.0f);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(m_app->GetPendingPopup(), nullptr);
    EXPECT_EQ(m_game.calls, std::vector<std::string>{"release pause"});
    // Returning to the front end takes a popup with it.
    m_app->SetPendingPopup(new CountedPopup(alive));
    (void)m_app->ReturnToFrontEnd();
    EXPECT_EQ(alive, 0);

    registered.render = nullptr;
    registered.input = nullptr;
    registered.simulation = nullptr;
}

// OnGameStarting must not return before the screen, stepped by its own thread, has come as far as
// the start prompt.
TEST_F(QuillAppTest, GameStartingWaitsForTheLoadingScreenThread)
{
    LoadingScreen& loading = m_app->GetLoadingScreen();
    loading.Start(nullptr, true);
    m_app->OnGameStarting();
    EXPECT_GE(loading.GetScreen(), LoadingScreen::kPressStart);
    // Checked by itself, so the result does not depend on where kNothing stands in the order of
    // the screens.
    EXPECT_NE(loading.GetScreen(), LoadingScreen::kNothing);
    // The thread works on a screen inside the application, so it is ended before the fixture
    // deletes that application.
    loading.Stop();
    EXPECT_FALSE(loading.IsThreadRunning());
}

// The game's scripts reach the battle library as "battle" (the battle script's camera shots and
// the like), besides the engine's libraries and the empty "quill".
TEST_F(QuillAppTest, ScriptLibrariesAddQuillAndBattleToTheEngines)
{
    // Derives from the application to reach its Lua state and its library registration, which are
    // then tried on a state the test owns.
    struct LibraryApp : QuillApp
    {
        void Open(lua_State* state)
        {
            m_luaState = state;
            RegisterScriptLibraries();
            // The state is lent for this one call. The test closes it, so the application must not
            // keep the pointer.
            m_luaState = nullptr;
        }
    };
    // Fills the function tables first, since the library registration can add to the state only
    // what is in them by then.
    Script_RegisterFunctions();
    LibraryApp app;
    lua_State* state = luaL_newstate();
    app.Open(state);
    // The five results stay on the stack at 1 to 5. The script would fail with an error if
    // "battle" were nil, as it indexes it, and type and next show that Lua's own base functions
    // are open too. A nil from next means that "quill" has no entries.
    ASSERT_EQ(luaL_dostring(state, "return type(game), type(quill), next(quill), type(battle), type(battle.IsPS3)"),
              0)
        << lua_tostring(state, -1);
    EXPECT_STREQ(lua_tostring(state, 1), "table");
    EXPECT_STREQ(lua_tostring(state, 2), "table");
    EXPECT_TRUE(lua_isnil(state, 3));
    EXPECT_STREQ(lua_tostring(state, 4), "table");
    EXPECT_STREQ(lua_tostring(state, 5), "function");
    lua_close(state);
}

TEST(SaveHeaderTest, ReadsWhatItWritesAndRefusesOtherHeaders)
{
    String title;
    String level;
    // Quotes, a line break and a space inside the texts would cut a careless header short, so they
    // have to be escaped on writing and restored on reading.
    const String written = SaveHeader::Write("Quill \"save\"\n", "Worlds/A b/C.LevelData");
    ASSERT_TRUE(SaveHeader::Read(written, title, level));
    EXPECT_EQ(title, String("Quill \"save\"\n"));
    EXPECT_EQ(level, String("Worlds/A b/C.LevelData"));

    // Refused are a missing text or version, another version, a version that is no number, a
    // header of another form and an unclosed text.
    for (const char* bad : {"", "\"a\"", "\"a\" \"b\"", "\"a\" \"b\" 6", "\"a\" \"b\" x", "{ Level = A }", "\"a"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SaveHeader::Read(String(bad), title, level));
        // Level still holds the path of the good header when the first bad one is read, so a
        // refusal has to empty it and not just return false.
        EXPECT_TRUE(level.IsEmpty());
    }
}

// The free camera as the input layer is asked to make it.
class FreeCameraInput final : public IdleInputLayer
{
public:
    // Turns the two points into one line of text, so position and target can be compared together
    // with the order of the calls. %g drops needless zeros: 10.0 prints as 10.
    bool CreateFreeCamera(const vec3& position, const vec3& target) override
    {
        char text[128];
        std::snprintf(text, sizeof(text), "made at %g %g %g looking at %g %g %g", double(position.x),
                      double(position.y), double(position.z), double(target.x), double(target.y), double(target.z));
        calls.push_back(text);
        return true;
    }
    void DestroyFreeCamera() override { calls.push_back("destroyed"); }
    void SetFreeCameraInversion(bool horizontal, bool vertical) override
    {
        // An axis that is not inverted prints as a dash, so vertical alone gives "inverted -y".
        calls.push_back(std::string("inverted ") + (horizontal ? "x" : "-") + (vertical ? "y" : "-"));
    }
    void SetFreeCameraViewport(u32 width, u32 height) override
    {
        calls.push_back("viewport " + std::to_string(width) + "x" + std::to_string(height));
    }
    std::vector<std::string> calls;
};

TEST_F(QuillAppTest, TheGamesFreeCameraStandsBackWithTheConfiguredInversionUntilTheFrontEnd)
{
    FreeCameraInput input;
    // The level starts under a black screen: the camera, an entity of the match's main world, is
    // asked for as the game starts (the camera manager makes it with the level's cameras), not by
    // a frame, whose tick differs in every process of a network game.
    FrameRecord frame;
    // Fully faded out, so a camera that waited for a visible frame would not be asked for.
    frame.fade = 1.0f;
    FakeFrameRender render(frame);
    AppLayers::Get().input = &input;
    AppLayers::Get().render = &render;
    m_app->GetMutableSettings().bInvertCameraVertical = true;
    m_app->clientWidth = 640;
    m_app->clientHeight = 360;
    StartGame();
    m_app->OnGameStarting();
    // The camera stands at height 10 and 40 units along z from the point it looks at. It is made
    // before the viewport and the inversion are set on it.
    const std::vector<std::string> made = {"made at 0 10 40 looking at 0 10 0", "viewport 640x360", "inverted -y"};
    EXPECT_EQ(input.calls, made) << "asked for as the game starts, before its first frames";
    m_app->Update(0.016f);
    m_app->Update(0.016f);
    EXPECT_EQ(input.calls, made) << "once";
    (void)m_app->ReturnToFrontEnd();
    (void)m_app->ReturnToFrontEnd(); // destroyed once
    // The input and render fakes are locals, so they are unregistered while they still exist; the
    // recorded calls remain readable after that.
    AppLayers::Get().input = nullptr;
    AppLayers::Get().render = nullptr;
    EXPECT_EQ(input.calls, (std::vector<std::string>{"made at 0 10 40 looking at 0 10 0", "viewport 640x360",
                                                     "inverted -y", "destroyed"}));
}

// The script's choice has to outlast single frames, hence two updates. Once no game runs, the next
// frame switches the fade on again, so the choice does not carry over into the menus.
TEST_F(QuillAppTest, TheMusicFadeTheScriptsChoseHoldsWhileAGameRuns)
{
    StartGame();
    Run("app.EnableMusicFade(false)");
    m_app->Update(0.016f);
    m_app->Update(0.016f);
    EXPECT_EQ(m_app->musicFadeEnabled, 0);
    m_game.running = false;
    m_app->Update(0.016f);
    EXPECT_EQ(m_app->musicFadeEnabled, 1);
}

TEST_F(QuillAppTest, ThePlatformsInterfaceSilencesAllButTheMusicAndFreezesTheLocalPlayer)
{
    StartGame();
    m_app->OnSystemUIShown();
    // Music has no entry: it is not paused, and it is not resumed at this point either.
    const std::map<std::string, bool> paused = {{"FX", true}, {"Voice", true}, {"GUI/HUD", true}};
    EXPECT_EQ(m_game.categoryPaused, paused);
    EXPECT_TRUE(m_game.inputFrozen);
    m_app->OnSystemUIHidden();
    // Hiding resumes the music as well, although showing did not pause it, so its entry appears
    // here with false.
    const std::map<std::string, bool> resumed = {{"music", false}, {"FX", false}, {"Voice", false}, {"GUI/HUD", false}};
    EXPECT_EQ(m_game.categoryPaused, resumed);
    EXPECT_FALSE(m_game.inputFrozen);
}
} // namespace

// "+connect_lobby" names the lobby to join by the decimal number its word begins with (the options'
// table in CommandLineTest holds the plain cases); a number past 64 bits, which would wrap round
// to another lobby, names none and is logged.
TEST(QuillAppCommandLineTest, ConnectLobbyReadsTheNumberItsWordBeginsWith)
{
    const struct
    {
        std::vector<const char*> arguments;
        // Zero stands for no lobby, which is also what a word without a leading number gives.
        u64 lobby;
        // Whether a log line naming the option is expected. It tells a number that is too large
        // from no number at all, since both leave the lobby at 0.
        bool refused;
    } cases[] = {
        {{"Quill"}, 0, false},
        {{"Quill", "-cfg", "demoSession = \"Data/Config/X.lua\"\n", "+connect_lobby", "77"}, 77, false},
        {{"Quill", "+connect_lobby", " 40"}, 40, false},
        {{"Quill", "+connect_lobby", "x12"}, 0, false},
        {{"Quill", "+connect_lobby", "0018446744073709551615"}, 18446744073709551615ull, false},
        {{"Quill", "+connect_lobby", "18446744073709551616"}, 0, true},
        {{"Quill", "+connect_lobby", "99999999999999999999x"}, 0, true},
        {{"Quill", "+connect_lobby", "123456789012345678901"}, 0, true},
        {{"Quill", "+connect_lobby"}, 0, false},
    };
    // The largest u64, 18446744073709551615, still counts, even with a zero in front; one more
    // would wrap to 0. The 21-digit row is the hard one: its first 20 digits fit, and the last
    // step would wrap to 12776324570088369205, which is larger than the value before it. A test
    // for a shrinking value would miss that.
    std::vector<std::string> lines;
    // Captures nothing, so it can serve as a plain callback; the lines reach it through the
    // context pointer.
    auto keep = [](void* context, u32, s32, const char* line)
    { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    Log::Get().AddSink(keep, &lines);
    for (const auto& c : cases)
    {
        const std::string line = c.arguments.size() > 2 ? c.arguments[2] : "(none)";
        SCOPED_TRACE(line);
        lines.clear();
        CommandLine::Set(int(c.arguments.size()), c.arguments.data());
        QuillApp app;
        // Gets no arguments of its own: the words come from the command line set just above.
        app.ParseCommandLine(0, nullptr);
        EXPECT_EQ(app.GetLobbyToJoin(), c.lobby);
        bool logged = false;
        for (const std::string& text : lines)
            logged = logged || text.find("+connect_lobby") != std::string::npos;
        EXPECT_EQ(logged, c.refused);
    }
    // The sink points at a local vector, so it has to be removed before that vector goes.
    Log::Get().RemoveSink(&lines, keep);
    // The command line is global, so the last row's words are cleared for whatever runs next.
    CommandLine::SetText("");
}
