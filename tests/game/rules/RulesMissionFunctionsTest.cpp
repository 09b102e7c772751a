/*
 * Drives the mission functions of the script libraries by running Lua chunks, then checks what
 * they did to the C++ mission tree, the completion lists and the checkpoint text. The fixture
 * builds one session with its rules, shares one Lua state between the script tables and the rules,
 * and starts a root mission before a test body runs. Globals set by one chunk stay visible to
 * later chunks of the same test, so the order of Eval calls matters. Mission pointers taken from
 * the tree have to be looked up again once save data replaces that tree.
 */
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneTimeline.h"
#include "game/hud/QuillHUD.h"
#include "game/missions/Mission.h"
#include "net/game/StatList.h"
#include "game/rules/QuillRules.h"
#include "game/rules/RulesScriptFunctions.h"
#include "net/game/GameSession.h"
#include "reflection/TextInputDataStream.h"
#include "tests/app/script/LuaTestState.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace
{
class ScriptedRules final : public GameRules
{
public:
    // Reports no entity through `out`, so the rules run here without a player in the world.
    void SpawnPlayer(s32, const vec3&, const quat&, const PlayerSetupData&, s32, s32, s32, s32, Entity*& out) override
    {
        out = nullptr;
    }
};

class ScriptedSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new ScriptedRules(); }
};

// The current session's rules with the root "GameMission" behind the "game" and "debug"
// libraries; mission classes are tables under `Missions`, and a cancelled mission ends itself.
class RulesMissionFunctionsTest : public ::testing::Test
{
protected:
    // The order matters: types are registered before the rules exist, the session is made current
    // before its rules are fetched, and the Lua state is handed over before the script tables are
    // registered on it. The root mission comes last because its class is looked up in the tables
    // the chunk defines.
    void SetUp() override
    {
        QuillRules::RegisterTypes();
        StatisticsStore::Get().Clear();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        // The cast is unchecked; it holds because CreateRules of this session returns a
        // ScriptedRules.
        m_rules = static_cast<ScriptedRules*>(GameRules::GetCurrent());
        ASSERT_NE(m_rules, nullptr);
        luaL_openlibs(m_lua);
        Lua::SetGameState(m_lua);
        GameRules::SetScriptState(m_lua);
        Mission::RegisterScriptFunctions();
        RulesScriptFunctions::RegisterMissionFunctions();
        GetScriptTable(ScriptLibrary::Game).Register(m_lua);
        GetScriptTable(ScriptLibrary::Debug).Register(m_lua);
        // The class lookup walks a dotted path down from the globals: "Missions.Chapter.Chapter"
        // visits Missions, then Chapter, then the inner Chapter table. Once a part is missing,
        // `class and class[part]` keeps the value nil for the remaining parts, so an unknown path
        // returns nil instead of raising an error. Instances are empty tables that read their
        // fields through `__index`, so writes to one mission don't change its class.
        ASSERT_EQ(luaL_dostring(m_lua, R"(
            local function Class(fields)
                fields.MissionCancel = function(self) game.EndMission(self) end
                return fields
            end
            Missions = {
                GameMission = Class({}),
                Chapter = { Chapter = Class({ MissionCode = "Chapter", IsPrimaryMission = true }) },
                Errand = Class({}),
            }
            function Classlib_CreateInstanceOf(path)
                local class = _G
                for part in string.gmatch(path, "[^.]+") do
                    class = class and class[part]
                end
                if class == nil then return nil end
                return setmetatable({}, { __index = class })
            end
        )"),
                  0);
        m_rules->CreateRootMission(Name::Intern("GameMission"));
        ASSERT_NE(m_rules->GetRootMission(), nullptr);
    }
    // Rules are destroyed while the Lua state is still installed. The global pointers to it are
    // cleared afterwards, because m_lua is a member and dies only after this method returns.
    void TearDown() override
    {
        CutsceneManager::Destroy();
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        (void)DomainManager::FlushDeletedDomains();
        GameRules::SetScriptState(nullptr);
        Lua::SetGameState(nullptr);
        StatisticsStore::Get().Clear();
    }

    // The chunk's results; a raised error fails the test.
    std::string Eval(const char* chunk)
    {
        const std::string results = m_lua.Run(chunk);
        // rfind with position 0 matches only a result that begins with "error", so the word
        // further along is accepted. EXPECT is used because the fatal ASSERT macros can't be used
        // in a function that returns a value.
        EXPECT_EQ(results.rfind("error", 0), std::string::npos) << chunk << ": " << results;
        return results;
    }

    // A saved checkpoint for aborted missions to go back to, as the save data reads it.
    void ReadSavedCheckpoint(const char* serialized)
    {
        // The argument is pasted between quotes without escaping, so it must not contain a double
        // quote itself. For "{Level=Demo;}SaveGameData{}" the field becomes
        // SerializedCheckpoint="{Level=Demo;}SaveGameData{}".
        const std::string text = std::string("Mission{MissionName=GameMission;}Checkpoint{SerializedCheckpoint=\"") +
                                 serialized + "\";}";
        TextInputDataStream stream(text.c_str(), s32(text.size()));
        m_rules->ReadSaveData(stream);
    }

    ScriptedSession m_session;
    ScriptedRules* m_rules = nullptr;
    LuaTestState m_lua;
};

// Lets the HUD hook below find the test's local HUD from a lambda that captures nothing.
QuillHUD* g_localHud = nullptr;

struct ScriptCase
{
    // `expected` is the chunk's results as text, joined by commas. A function that returns no
    // value gives "", which differs from one that returns nil and gives "nil".
    const char* chunk;
    const char* expected;
};

TEST_F(RulesMissionFunctionsTest, MissionsStartOnceAndCompletionsKeepTheirFirstList)
{
    // The cases share one Lua state and one mission tree and must stay in this order: the second
    // Errand is refused because the first still runs, and `errand` is a global set by an earlier
    // case. In the volume case the call with two coordinates returns nothing, so two calls yield
    // the single result "true".
    const ScriptCase cases[] = {
        {"return game.StartMainMission('Chapter')", ""}, // the number is required
        {"return game.StartMainMission('Chapter', 1, 'TITLE', 'DESCRIPTION') ~= nil", "true"},
        {"return game.GetMissionName(game.GetMission('Chapter/Chapter'))", "Chapter/Chapter"},
        {"return game.IsMainMissionRunning('Chapter'), game.IsMainMissionRunning('Errand')", "true,false"},
        {"return game.StartMainMission('Chapter', 2)", ""}, // its code runs already
        {"errand = game.StartMission('Errand'); return errand ~= nil", "true"},
        {"return game.StartMission('Errand')", ""},
        {"return game.GetMissionName(game.GetMissionParent(errand))", "GameMission"},
        {"return game.StartMission('Errand/Step', errand) ~= nil", "false"}, // no class: no script object
        {"return game.StartMission()", ""},
        {"game.SetMissionComplete('Gate'); game.SetMissionComplete('Gate', true)", ""},
        {"game.SetMissionComplete('Apples', true)", ""},
        {"return game.IsMissionComplete('Gate'), game.IsMissionComplete('Apples'), game.IsMissionComplete('X')",
         "true,true,false"},
        {"return game.IsPositionWithinActiveVolume(1, 2, 3), game.IsPositionWithinActiveVolume(1, 2)", "true"},
        {"return debug.DumpMissionsCompleted()", ""},
    };
    for (const ScriptCase& c : cases)
        EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;

    Mission* chapter = m_rules->GetRootMission()->FindByName(Name::Intern("Chapter/Chapter"));
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->GetTitleLineCode(), Name::Intern("TITLE"));
    EXPECT_EQ(chapter->GetDescriptionLineCode(), Name::Intern("DESCRIPTION"));
    // Gate was completed twice, first without the flag and then with `true`. One entry in each
    // list, with Gate in the primary one, shows that the second call neither moved nor duplicated
    // it.
    ASSERT_EQ(m_rules->GetCompletedPrimary().Count(), 1u);
    EXPECT_EQ(m_rules->GetCompletedPrimary()[0], Name::Intern("Gate"));
    ASSERT_EQ(m_rules->GetCompletedSecondary().Count(), 1u);
    EXPECT_EQ(m_rules->GetCompletedSecondary()[0], Name::Intern("Apples"));

    EXPECT_EQ(Eval("game.ClearCompletedMissions(); return game.IsMissionComplete('Gate')"), "false");

    // Ending every mission also takes the local player's line codes off its HUD.
    QuillHUD hud(nullptr);
    Array<String> lines;
    lines.Add(String("*ERRAND_LINE"));
    // The line never expires, so its slot going inactive below has to come from ending the
    // missions and not from elapsed time.
    hud.SetLineCodeSlot(2, lines, HUD::kNeverExpires);
    g_localHud = &hud;
    QuillHUD::Hooks hooks;
    hooks.isGameRunning = []() { return true; };
    hooks.localPlayerHud = []() { return g_localHud; };
    // The hooks are a local passed by address, so they are taken out again right after the one
    // call that needs them.
    QuillHUD::SetHooks(&hooks);
    EXPECT_EQ(Eval("game.EndAllMissions(); return game.GetMission('Errand')"), "nil");
    QuillHUD::SetHooks(nullptr);
    EXPECT_EQ(m_rules->GetRootMission()->GetActiveChildren().Count(), 0u);
    EXPECT_EQ(hud.GetLineCodeSlot(2)->active, 0);
}

// Only a mission under a chapter can be aborted, and only with a saved checkpoint to return to;
// the cancelled mission's reaping asks for the saved checkpoint at the next update.
TEST_F(RulesMissionFunctionsTest, AbortingNeedsDepthTwoAndASavedCheckpoint)
{
    ASSERT_EQ(Eval("chapter = game.StartMainMission('Chapter', 1); return chapter ~= nil"), "true");
    ASSERT_EQ(Eval("step = game.StartMission('Errand', chapter); return step ~= nil"), "true");
    Mission* root = m_rules->GetRootMission();
    // The new missions are ticked twice before the step is expected to be the active mission.
    root->Tick(0.1f);
    root->Tick(0.1f);
    Mission* step = root->FindByName(Name::Intern("Errand"));
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(root->GetActiveMission(), step);

    EXPECT_EQ(Eval("game.AbortCurrentMission(); return game.AbortableMission()"), "false"); // nothing saved
    // The refused abort leaves kMER_Interrupted here, whereas the accepted one further down leaves
    // kMER_Cancelled.
    EXPECT_EQ(step->GetEndReason(), kMER_Interrupted);
    ReadSavedCheckpoint("{Level=Demo;}SaveGameData{}");
    root = m_rules->GetRootMission(); // the save data brought a tree of its own
    // A checkpoint now exists, but the chapter sits directly under the root, so depth alone makes
    // the answer false. The chapter is started again because the new tree doesn't contain the old
    // one.
    EXPECT_EQ(Eval("chapter = game.StartMainMission('Chapter', 1); return game.AbortableMission()"), "false");
    ASSERT_EQ(Eval("step = game.StartMission('Errand', chapter); return step ~= nil"), "true");
    root->Tick(0.1f);
    root->Tick(0.1f);
    EXPECT_EQ(Eval("return game.AbortableMission()"), "true");

    // A cutscene on screen makes it unabortable for the question only.
    CutsceneManager* cutscenes = CutsceneManager::Create();
    Cutscene resource;
    resource.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    resource.CutsceneMode = true;
    cutscenes->StartCutsceneRef(cutscenes->CreateCutsceneRefFor(resource));
    ASSERT_TRUE(cutscenes->IsCutsceneActive());
    EXPECT_EQ(Eval("return game.AbortableMission()"), "false");

    // The cutscene is still active here, yet the abort goes through: the step is marked cancelled
    // and can still be found in the tree.
    EXPECT_EQ(Eval("game.AbortCurrentMission()"), "");
    step = root->FindByName(Name::Intern("Errand"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetEndReason(), kMER_Cancelled);
    CutsceneManager::Destroy();
    // Cancelling alone requests nothing. The tick that follows removes the step, and only then is
    // the restore flag set, so checking it before and after pins down the moment.
    EXPECT_FALSE(m_rules->IsRestoreSavedRequested());
    root->Tick(0.1f);
    EXPECT_EQ(root->FindByName(Name::Intern("Errand")), nullptr);
    EXPECT_TRUE(m_rules->IsRestoreSavedRequested());
}

// An exclusive mission holds back the autosave and the death checkpoints, never the player's own.
TEST_F(RulesMissionFunctionsTest, AnExclusiveMissionHoldsBackOnlyCheckpointsOfKindZero)
{
    ASSERT_EQ(Eval("return game.StartMission('Errand') ~= nil"), "true");
    // An Errand started without a parent becomes the root's exclusive child, which is the
    // condition the checkpoint calls below depend on.
    ASSERT_NE(m_rules->GetRootMission()->GetExclusiveChild(), nullptr);
    m_rules->SaveCheckpoint(0);
    EXPECT_TRUE(m_rules->GetCheckpointText().IsEmpty());
    for (s32 kind : {1, 2, 3})
    {
        // Emptied for each kind, so text left by the previous kind can't satisfy the search for
        // "Errand".
        m_rules->SetCheckpointText(String());
        m_rules->SaveCheckpoint(kind);
        EXPECT_NE(std::string(m_rules->GetCheckpointText().CStr()).find("Errand"), std::string::npos) << kind;
    }
    EXPECT_EQ(Eval("game.EndAllMissions()"), "");
    m_rules->SetCheckpointText(String());
    // The same call that wrote nothing earlier now produces text, which ties the earlier refusal
    // to the running mission and not to kind 0 itself.
    m_rules->SaveCheckpoint(0);
    EXPECT_FALSE(m_rules->GetCheckpointText().IsEmpty());
}
} // namespace

// A parent mission from a script while the rules hold no root (the tree is being replaced): no
// mission starts and nothing is read through the missing root.
TEST_F(RulesMissionFunctionsTest, StartingUnderAParentWithoutARootStartsNothing)
{
    // Created with no parent and with a domain of its own, so this mission doesn't depend on the
    // root that is removed below.
    Mission* loose = m_rules->CreateMission(nullptr, Name::Intern("Errand"), new Domain(Name::Intern("Loose")),
                                            RsRef<MissionData>(), nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_TRUE(Mission::PushScriptObject(m_lua, loose));
    lua_setglobal(m_lua, "loose");
    m_rules->SetRootMission(nullptr);
    // Both forms are tried, with an explicit parent and without one; each returns no value at all,
    // not nil.
    EXPECT_EQ(Eval("return game.StartMission('Step', loose)"), "");
    EXPECT_EQ(Eval("return game.StartMission('Step')"), "");
    EXPECT_EQ(loose->GetActiveChildren().Count(), 0u);
    // No tree holds this mission, so the test deletes it itself.
    delete loose;
}
