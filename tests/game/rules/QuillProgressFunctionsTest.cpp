/*
 * Drives the progress functions of the game, debug and battle script libraries from Lua and checks
 * both the text they return and the state left in QuillRules. The fixture makes a session with
 * fresh rules, publishes it as the current one, registers the libraries in a Lua state and then
 * creates a root mission. Many tests hold a table of chunks with expected results, run in sequence
 * on the same rules, so a row starts from what the rows above left behind. Further tests add the
 * platform service with its call log, or objective files mounted from a temporary folder.
 */
#include "app/SessionManagerCallbacks.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "game/missions/Mission.h"
#include "net/game/StatList.h"
#include "game/rules/QuillProgressFunctions.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "tests/app/script/LuaTestState.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "tests/resources/TempFolder.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class ProgressSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// The current session's rules behind the "game", "debug" and "battle" libraries, with a root
// mission "GameMission" whose script table is a plain table.
class QuillProgressFunctionsTest : public ::testing::Test
{
protected:
    // The order matters: the types are registered before rules are created, the session is made
    // current before GetCurrentQuill looks for its rules, and the Lua chunk defines
    // Classlib_CreateInstanceOf before the root mission needs its script table.
    void SetUp() override
    {
        QuillRules::RegisterTypes();
        // The statistics store is a single shared object, so it is emptied both here and in
        // TearDown to keep one test's numbers out of the next.
        StatisticsStore::Get().Clear();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        m_rules = QuillRules::GetCurrentQuill();
        ASSERT_NE(m_rules, nullptr);
        luaL_openlibs(m_lua);
        Lua::SetGameState(m_lua);
        GameRules::SetScriptState(m_lua);
        QuillProgressFunctions::Register();
        Mission::RegisterScriptFunctions();
        for (ScriptLibrary library : {ScriptLibrary::Game, ScriptLibrary::Debug, ScriptLibrary::Battle})
        {
            GetScriptTable(library).Register(m_lua);
            lua_settop(m_lua, 0);
        }
        // An instance made here is an empty table that looks up absent keys in Missions[path]; for
        // "GameMission" that table is empty as well, so the mission finds no script functions in
        // it.
        ASSERT_EQ(luaL_dostring(m_lua, R"(
            Missions = { GameMission = {} }
            function Classlib_CreateInstanceOf(path)
                return setmetatable({}, { __index = Missions[path] })
            end
        )"),
                  0);
        m_rules->CreateRootMission(Name::Intern("GameMission"));
        ASSERT_NE(m_rules->GetRootMission(), nullptr);
    }
    // The rules go while the Lua state is still set, and the two state pointers are cleared after
    // that. The state itself is a member, so it outlives this function.
    void TearDown() override
    {
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        (void)DomainManager::FlushDeletedDomains();
        GameRules::SetScriptState(nullptr);
        Lua::SetGameState(nullptr);
        StatisticsStore::Get().Clear();
    }

    std::string Run(const char* chunk) { return m_lua.Run(chunk); }

    ProgressSession m_session;
    QuillRules* m_rules = nullptr;
    LuaTestState m_lua;
};

struct Case
{
    const char* chunk;
    const char* expected;
};

// A failure is reported with its chunk and does not stop the run. Since later rows build on
// earlier ones, the first failure is the one to read.
void RunCases(LuaTestState& lua, const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(lua.Run(cases[i].chunk), cases[i].expected) << cases[i].chunk;
}

// Each chunk runs after the ones before it, on the same rules.
TEST_F(QuillProgressFunctionsTest, CandyStaysWithinTheBagsMaximum)
{
    // 250 less 100 leaves 150; taking 1000 from that stops at 0, and adding 200000 stops at 99999.
    // Calls with a wrong number of arguments change nothing, so the last row still shows the
    // maximum.
    const Case cases[] = {
        {"return game.GetCandyAmount(), game.GetMaxCandyAmount()", "0,99999"},
        {"game.AddCandyAmount(250) return game.GetCandyAmount(), game.GetTotalCandyAmount()", "250,250"},
        {"game.SubCandyAmount(100) return game.GetCandyAmount()", "150"},
        {"game.SubCandyAmount(1000) return game.GetCandyAmount()", "0"},
        {"game.AddCandyAmount(200000) return game.GetCandyAmount()", "99999"},
        {"game.AddCandyAmount(1) return game.GetCandyAmount()", "99999"},
        {"game.AddCandyAmount() game.AddCandyAmount(1, 2) game.SubCandyAmount() return game.GetCandyAmount()", "99999"},
    };
    RunCases(m_lua, cases, std::size(cases));
}

TEST_F(QuillProgressFunctionsTest, ExperienceCrossesLevelsAtTheThresholds)
{
    // Level 2 begins at 800 points, so 799 leave 1 to go. The next level needs 1200 more: 1400
    // points are 600 of those 1200, or 50 percent. GetLastExperienceAdded reads 1400 after adding
    // 799, 1 and 600, so it sums the additions. SetLevel is held between 1 and 12: 99 gives the
    // 130000 points of level 12, where nothing is left to gain and the percentage reads 100, and 0
    // gives level 1 with 0 points.
    const Case cases[] = {
        {"return game.GetExperienceLevel(), game.GetXPToNextLevel(), game.GetPercentXPThisLevel()", "1,800,0"},
        {"game.AddExperiencePoints(799) return game.GetExperienceLevel(), game.GetXPToNextLevel()", "1,1"},
        {"game.AddExperiencePoints(1) return game.GetExperienceLevel(), game.GetXPToNextLevel()", "2,1200"},
        {"game.AddExperiencePoints(600, false, false) return game.GetPercentXPThisLevel()", "50"},
        {"return game.GetExperiencePoints(), game.GetLastExperienceAdded()", "1400,1400"},
        {"game.SetLevel(12) return game.GetExperienceLevel(), game.GetXPToNextLevel(), game.GetPercentXPThisLevel()",
         "12,0,100"},
        {"game.SetLevel(99) return game.GetExperiencePoints(), game.GetMaxLevel()", "130000,12"},
        {"game.SetLevel(0) return game.GetExperienceLevel(), game.GetExperiencePoints()", "1,0"},
    };
    RunCases(m_lua, cases, std::size(cases));
}

TEST_F(QuillProgressFunctionsTest, QuestAccomplishmentsAreMarkedOnceAndRemoved)
{
    const Case cases[] = {
        {"return game.IsQuestAccomplishmentDone('Lantern')", "false"},
        {"game.AddQuestAccomplishment('Lantern') game.AddQuestAccomplishment('Lantern') "
         "return game.IsQuestAccomplishmentDone('Lantern')",
         "true"},
        {"game.RemoveQuestAccomplishment('Lantern') return game.IsQuestAccomplishmentDone('Lantern')", "false"},
        {"return game.IsQuestAccomplishmentDone()", ""},
    };
    RunCases(m_lua, cases, std::size(cases));
    // Lantern was added twice and removed once, so a count of 0 shows that the second add stored
    // no duplicate.
    EXPECT_EQ(m_rules->GetQuestAccomplishments().Count(), 0u);
}

TEST_F(QuillProgressFunctionsTest, GuiStateSettersAndGetters)
{
    // A setter called without its argument keeps the old value, so the page stays 3. An empty
    // expected text means that the chunk returned nothing.
    const Case cases[] = {
        {"game.SetIngameGUIState(1)", ""},
        {"game.SetLastOpenNotebookPage(3) return game.GetLastOpenNotebookPage()", "3"},
        {"game.SetPauseRootPage('Options') return game.GetPauseRootPage()", "Options"},
        {"game.SetLastOpenNotebookPage() return game.GetLastOpenNotebookPage()", "3"},
        {"game.SetPauseEnabled(false)", ""},
    };
    RunCases(m_lua, cases, std::size(cases));
    EXPECT_EQ(m_rules->GetInGameGuiState(), 1);
    EXPECT_FALSE(m_rules->IsPauseEnabled());
    EXPECT_EQ(Run("game.UnloadIngameGUI()"), "");
    EXPECT_EQ(m_rules->GetInGameGuiState(), 0);
    // Names whose state nothing keeps answer nothing.
    EXPECT_EQ(Run("return select('#', game.GetInGameGUIStartFrame()), select('#', game.GetPauseWhereCameFrom()), "
                  "select('#', game.GetControllerUIFrame())"),
              "0,0,0");
}

TEST_F(QuillProgressFunctionsTest, ScriptVariablesKeepTheirKindAndTravelWithTheCheckpoint)
{
    const Case cases[] = {
        {"game.SetScriptVar('door', 'open') game.SetScriptVar('count', 3) game.SetScriptVar('seen', true)", ""},
        {"return game.GetScriptVar('door'), game.GetScriptVar('count'), game.GetScriptVar('seen')", "open,3,true"},
        {"game.SetScriptVar('count', 'many') return game.GetScriptVar('count')", "many"},
        {"game.SetScriptVar('door', nil) return game.GetScriptVar('door')", "nil"},
    };
    RunCases(m_lua, cases, std::size(cases));
    // The rules keep one list per kind, and a name lives in one of them at a time. Giving count a
    // string moves it out of the numbers, and nil removes door, so the lists end with no numbers,
    // one string (count) and one boolean (seen).
    EXPECT_EQ(m_rules->GetScriptData().ScriptFloatVars.Count(), 0u);
    EXPECT_EQ(m_rules->GetScriptData().ScriptStringVars.Count(), 1u);
    EXPECT_EQ(m_rules->GetScriptData().ScriptBoolVars.Count(), 1u);
}

TEST_F(QuillProgressFunctionsTest, PartyHealthAndMetersWithoutCompanions)
{
    // Health is held between 0 and the maximum of 100, so 500 becomes 100 and -5 becomes 0. In the
    // first row GetCompanionEntity returns no value, hence a single 0; select('#', ...) counts
    // results and shows that a failed AddCompanion returns none either.
    const Case cases[] = {
        {"return game.GetCompanionCount(), game.GetCompanionEntity(0)", "0"},
        {"game.SetHealth(40) return game.GetCurrentHealth(), game.GetMaxTotalHealth()", "40,100"},
        {"game.SetHealth(1, 500) return game.GetCurrentHealth(1)", "100"},
        {"game.SetHealth(2, -5) return game.GetCurrentHealth(2)", "0"},
        {"return #game.GetCompanions(), #game.GetPartyNames(), #game.GetPartyCostumes()", "0,0,0"},
        {"return game.RemoveCompanion(0)", "false"},
        {"return select('#', game.AddCompanion('NoSuchCompanion')), game.GetCompanionCount()", "0,0"},
        {"dbg.SetSpecialSauceFull()", ""},
    };
    // The last row calls the debug library as dbg, so this second global name has to exist before
    // the cases run.
    lua_getglobal(m_lua, "debug");
    lua_setglobal(m_lua, "dbg");
    RunCases(m_lua, cases, std::size(cases));
    for (s32 meter = 0; meter < 3; ++meter)
        EXPECT_EQ(m_rules->GetSpecialMeter(meter), 1.0f) << meter;
}

TEST_F(QuillProgressFunctionsTest, QuestObjectivesOfAMissionWithoutObjectives)
{
    // An objective name that cannot be found adds nothing, so the mission still counts 0.
    // GetQuestForMission(m, 1) then returns no value, which is why that row reads "0" and not two
    // results.
    const Case cases[] = {
        {"local m = game.GetGameMission() return game.HasQuestObjective(m, 'Find'), game.GetNumQuestsForMission(m)",
         "false,0"},
        {"local m = game.GetGameMission() game.AddQuestObjective(m, 'NoSuchObjective') "
         "return game.GetNumQuestsForMission(m), game.GetQuestForMission(m, 1)",
         "0"},
        {"return #game.GetActiveQuestMissions()", "0"},
        {"local m = game.GetGameMission() game.SetMissionTitleAndDescription(m, 'T', 'D') "
         "return game.GetMissionTitleAndDescription(m)",
         "T,D"},
    };
    RunCases(m_lua, cases, std::size(cases));
}

// No session manager is created here, so there is no profile to unlock for, and both libraries
// answer false rather than raise an error.
TEST_F(QuillProgressFunctionsTest, AchievementsWithoutAProfileUnlockNothing)
{
    EXPECT_EQ(Run("return game.UnlockAchievement('Achv_Test'), game.IsAchievementUnlocked('Achv_Test')"),
              "false,false");
    EXPECT_EQ(Run("return battle.UnlockAchievement('Achv_Test')"), "false");
}

class AchievementApp final : public SessionManagerCallbacks
{
public:
    void LaunchGame(SetupData&) override {}
    void OnGameBegun() override {}
    void EndGame() override {}
    void OnGamePaused() override {}
    void OnGameResumed() override {}
};

// The platform service stand-in of the user in the folder, behind the session manager's profile.
void StartProfileService(const std::string& folder, u64 userId, SessionManagerCallbacks& app)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = userId;
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    ASSERT_EQ(NetStartup(), 0);
    ASSERT_NE(SessionManager::Create(SessionSetupParams(), &app), nullptr);
    // Clearing the log last leaves out the calls of the start itself, so a test counts from zero
    // even on a second start.
    PlatformService::ClearCallLog();
}

void StopProfileService()
{
    // The session manager goes before the network layer it was created on, and the switch is
    // turned off again so later tests start without the service.
    SessionManager::Destroy();
    NetSocket::Destroy();
    NetShutdown();
    NetSetPlatformServiceEnabled(false);
}

// The first unlock reaches the service, any later one (through either library) asks it nothing more.
TEST_F(QuillProgressFunctionsTest, AnAchievementReachesThePlatformOnce)
{
    TempFolder folder;
    AchievementApp app;
    ASSERT_NO_FATAL_FAILURE(StartProfileService(folder.Path(), 76561000000007002ull, app));
    // Each run of the test unlocks a name of its own.
    static int s_run = 0;
    const std::string name = "Achv_Once" + std::to_string(++s_run);
    const auto unlocks = [&name] {
        const std::vector<std::string> log = PlatformService::GetCallLog();
        return std::count(log.begin(), log.end(), "SetAchievement " + name);
    };
    const auto run = [this, &name](const std::string& chunk) {
        std::string text = chunk;
        // Replaces each @ with the quoted name, so IsAchievementUnlocked(@) becomes
        // IsAchievementUnlocked('Achv_Once1') in the first run. The loop ends because the inserted
        // name holds no @.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
            text.replace(at, 1, "'" + name + "'");
        return Run(text.c_str());
    };

    EXPECT_EQ(run("return game.IsAchievementUnlocked(@)"), "false");
    EXPECT_EQ(run("return game.UnlockAchievement(@), game.IsAchievementUnlocked(@)"), "true,true");
    EXPECT_EQ(unlocks(), 1);
    // False here means already unlocked; the count checked next stays at 1 although both libraries
    // were called.
    EXPECT_EQ(run("return game.UnlockAchievement(@), battle.UnlockAchievement(@)"), "false,false");
    EXPECT_EQ(unlocks(), 1);
    EXPECT_EQ(Run("return game.IsAchievementUnlocked('Achv_Other')"), "false");
    StopProfileService();
}

// The rules' counters feed the platform: the bash statistic grows by each rise of the count (never
// by a fall), each achievement is set once past 9, and a later start with the same service folder
// finds them set and sets neither again.
TEST_F(QuillProgressFunctionsTest, CountersGrowTheStatisticAndUnlockOncePastNine)
{
    TempFolder folder;
    const auto calls = [](const std::string& line) {
        const std::vector<std::string> log = PlatformService::GetCallLog();
        return std::count(log.begin(), log.end(), line);
    };
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        AchievementApp app;
        ASSERT_NO_FATAL_FAILURE(StartProfileService(folder.Path(), 76561000000007003ull, app));
        QuillRules rules;
        for (s32 count = 1; count <= 12; ++count)
        {
            rules.SetPterodactylFlaps(count);
            rules.SetMonsterBashCount(count, true);
            // The count restarts with the new rules while the statistic goes on from the stored
            // 12, so a count of 5 in the second round is reported as 12 + 5 = 17.
            const int total = start * 12 + count;
            EXPECT_EQ(calls("SetStat Achv_MonsterBash " + std::to_string(total)), 1) << count;
        }
        rules.SetMonsterBashCount(3, true); // a fall reports nothing
        // Going from 3 to 4 is a rise, but with false as the second argument it is not reported;
        // the check below for a total of 13 (25 in the second round) confirms it.
        rules.SetMonsterBashCount(4, false);
        // The log was cleared at this round's start, so 0 in the second round means that the
        // achievement was not sent again.
        EXPECT_EQ(calls("SetAchievement Achv_PterodactylFlaps"), start == 0 ? 1 : 0);
        EXPECT_EQ(calls("SetAchievement Achv_MonsterBash"), start == 0 ? 1 : 0);
        EXPECT_TRUE(QuillRules::IsAchievementUnlocked(Name::Intern("Achv_MonsterBash")));
        EXPECT_FALSE(QuillRules::IsAchievementUnlocked(Name::Intern("Achv_Other")));
        EXPECT_EQ(calls("SetStat Achv_MonsterBash " + std::to_string(start * 12 + 13)), 0);
        SessionManager::Get()->Update(0.0f); // the profile stores what was set
        EXPECT_EQ(calls("StoreStats"), 1);
        StopProfileService();
    }
}

// Objective resources in a pack the resource system loads: "Quests/Find" and "Quests/FindAgain"
// share the alias "FIND", "Quests/Done" is checked.
class QuestObjectiveFilesTest : public QuillProgressFunctionsTest
{
protected:
    void SetUp() override
    {
        QuillProgressFunctionsTest::SetUp();
        MountTables(m_data,
                    {{"Quests/Find.Quest", "QuestObjective { ObjectiveAlias = \"FIND\"; IconAlias = \"Eye\"; }"},
                     {"Quests/Done.Quest", "QuestObjective { ObjectiveAlias = \"DONE\"; bChecked = true; }"},
                     {"Quests/FindAgain.Quest", "QuestObjective { ObjectiveAlias = \"FIND\"; }"}});
    }
    void TearDown() override
    {
        // The rules and their missions go before the resource system, since a mission may still
        // hold objectives loaded from it. The data root is reset while the folder, a member, still
        // exists.
        QuillProgressFunctionsTest::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    TempFolder m_data;
};

TEST_F(QuestObjectiveFilesTest, ObjectivesLoadedFromFilesAreFoundListedAndRemoved)
{
    // The mission is assigned to m without local, so later rows can use it. Adding goes by
    // resource name, with or without .Quest, while asking and removing go by alias.
    // GetQuestForMission gives alias, checked, two numbers and icon, so select(5, ...) picks the
    // icon: Eye there means that the first FIND objective was kept, as FindAgain names no icon.
    const Case cases[] = {
        {"m = game.GetGameMission() game.AddQuestObjective(m, 'Quests/Find') "
         "return game.HasQuestObjective(m, 'FIND'), game.GetNumQuestsForMission(m), game.GetQuestForMission(m, 1)",
         "true,1,FIND,false,-1,-1,Eye"},
        // A second resource of the same alias leaves the first; an unknown name adds nothing.
        {"game.AddQuestObjective(m, 'Quests/FindAgain.Quest') game.AddQuestObjective(m, 'Quests/Nothing') "
         "return game.GetNumQuestsForMission(m), select(5, game.GetQuestForMission(m, 1))",
         "1,Eye"},
        // Checked objectives are listed first.
        {"game.AddQuestObjective(m, 'Quests/Done') "
         "return game.GetNumQuestsForMission(m), #game.GetActiveQuestMissions(), game.GetQuestForMission(m, 1)",
         "2,1,DONE,true,-1,-1,"},
        {"return game.GetQuestForMission(m, 3)", ""},
        {"game.RemoveQuestObjective(m, 'FIND') game.RemoveQuestObjective(m, 'NotHeld') "
         "return game.HasQuestObjective(m, 'FIND'), game.HasQuestObjective(m, 'DONE'), game.GetNumQuestsForMission(m)",
         "false,true,1"},
        {"game.RemoveQuestObjective(m, 'DONE') return game.GetNumQuestsForMission(m), #game.GetActiveQuestMissions()",
         "0,0"},
    };
    RunCases(m_lua, cases, std::size(cases));
}
} // namespace
