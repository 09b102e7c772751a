#include "tests/game/missions/MissionFixture.h"

#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <string>

namespace
{
class MissionTest : public MissionFixture
{
protected:
    void SetUp() override
    {
        MissionFixture::SetUp();
        DefineClass("Root");
        m_root = new Mission(nullptr, Name::Intern("Root"), new Domain(Name::Intern("Root")), RsRef<MissionData>());
    }
    void TearDown() override
    {
        delete m_root;
        MissionFixture::TearDown();
    }

    Mission* Start(const char* name)
    {
        Mission* child = m_root->StartChild(Name::Intern(name), nullptr, nullptr, nullptr);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    Mission* m_root = nullptr;
};

TEST_F(MissionTest, ChildStartsOnTheNextTickAndIsTickedAfterItsOwnChildren)
{
    DefineClass("Quest");
    DefineClass("Quest/Step");
    Mission* quest = m_root->StartChild(Name::Intern("Quest"), "QUEST_TITLE", nullptr, nullptr);
    ASSERT_NE(quest, nullptr);
    EXPECT_EQ(quest->GetParent(), m_root);
    EXPECT_EQ(quest->GetTitleLineCode(), Name::Intern("QUEST_TITLE"));
    EXPECT_TRUE(quest->GetDescriptionLineCode().IsEmpty());
    EXPECT_EQ(quest->GetStatus(), kMS_Unstarted);
    Mission* step = quest->StartChild(Name::Intern("Quest/Step"), nullptr, nullptr, nullptr);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(m_root->FindByName(Name::Intern("Quest/Step")), step);

    m_root->Tick(0.5f);
    EXPECT_EQ(TakeCalls(), "Root:MissionStart(f,f) Quest:MissionStart(f,f) Root:SubMissionStarted(Quest,f,f) "
                           "Quest.Step:MissionStart(f,f) Quest:SubMissionStarted(Quest/Step,f,f) "
                           "Quest.Step:Tick(0.5) Quest:Tick(0.5)");
    EXPECT_EQ(quest->GetStatus(), kMS_Active);
    m_root->Tick(0.25f);
    EXPECT_EQ(TakeCalls(), "Quest.Step:Tick(0.25) Quest:Tick(0.25)");
}

TEST_F(MissionTest, EndedChildIsReapedByTheParentsNextTickOrAtOnce)
{
    DefineClass("Later");
    DefineClass("Now");
    Mission* later = Start("Later");
    Start("Now");
    m_root->Tick(0.1f);
    (void)TakeCalls();

    later->End(false);
    EXPECT_EQ(TakeCalls(), "Later:MissionInterrupted() Later:MissionEnd()");
    EXPECT_EQ(later->GetStatus(), kMS_Ended);
    EXPECT_EQ(m_root->GetActiveChildren().Count(), 2u);
    m_root->Tick(0.1f); // reaped without another "Tick"
    const std::string reaped = TakeCalls();
    EXPECT_EQ(reaped.find("Later:Tick"), std::string::npos) << reaped;
    EXPECT_NE(reaped.find("Root:SubMissionInterrupted(Later)"), std::string::npos) << reaped;
    EXPECT_EQ(m_root->FindByName(Name::Intern("Later")), nullptr);

    // Removed at once: deleted before End returns, its script table no longer bound.
    Mission* now = m_root->FindByName(Name::Intern("Now"));
    now->End(true);
    EXPECT_EQ(m_root->GetActiveChildren().Count(), 0u);
    Run("boundAfterEnd = instances.Now.__cpp_ref");
    lua_getglobal(m_state, "boundAfterEnd");
    EXPECT_TRUE(lua_isboolean(m_state, -1) && !lua_toboolean(m_state, -1));
    lua_pop(m_state, 1);
}

struct OutcomeCase
{
    const char* name;
    void (Mission::*ask)();
    const char* ownCalls; // from the ask to the end
    const char* parentCall;
    int reloads;
    int restores;
    bool completed;
};

const OutcomeCase kOutcomes[] = {
    {"failed", &Mission::Fail, "Job:MissionFail() Job:MissionEnd()", "Root:SubMissionFail(Job)", 1, 0, false},
    {"cancelled", &Mission::Cancel, "Job:MissionCancel() Job:MissionEnd()", "Root:SubMissionCancel(Job)", 0, 1, false},
    {"completed", &Mission::Complete, "Job:MissionComplete() Job:MissionEnd()", "Root:SubMissionComplete(Job)", 0, 0,
     true},
    {"interrupted", nullptr, "Job:MissionInterrupted() Job:MissionEnd()", "Root:SubMissionInterrupted(Job)", 0, 0,
     false},
};

// The outcome's own step runs in End (the reload request, the Completed flag); a cancelled child
// asks for the saved checkpoint when it is reaped, also after End had ended it.
TEST_F(MissionTest, EndReasonDecidesTheCallsAndTheRulesRequests)
{
    DefineClass("Job", "MissionCode = 'JOB_1'");
    for (const OutcomeCase& c : kOutcomes)
    {
        SCOPED_TRACE(c.name);
        m_rules = RecordingRules();
        Mission* job = Start("Job");
        m_root->Tick(0.1f);
        (void)TakeCalls();
        if (c.ask != nullptr)
            (job->*c.ask)();
        job->End(false);
        EXPECT_EQ(TakeCalls(), c.ownCalls);
        EXPECT_EQ(job->IsCompleted(), c.completed);
        m_root->Tick(0.1f);
        EXPECT_EQ(TakeCalls(), c.parentCall);
        EXPECT_EQ(m_rules.reloads, c.reloads);
        EXPECT_EQ(m_rules.restores, c.restores);
        // The code, not the name, is recorded, as a secondary mission; its cleanup autosaves.
        EXPECT_EQ(m_rules.completed.size(), c.completed ? 1u : 0u);
        if (c.completed)
        {
            EXPECT_EQ(m_rules.completed[0], "JOB_1:secondary");
        }
        EXPECT_EQ(m_rules.autosaves, c.completed ? 1 : 0);
    }
}

TEST_F(MissionTest, FailAloneKeepsTheMissionTickingButNotActive)
{
    DefineClass("Main", "MissionCode = 'MAIN'");
    DefineClass("Side", "MissionIsOptional = true");
    Mission* side = Start("Side");
    Mission* main = Start("Main");
    EXPECT_EQ(m_root->GetActiveMission(), main); // an optional mission is not the one the player is on
    EXPECT_EQ(m_root->GetExclusiveChild() != nullptr, true);
    m_root->Tick(0.1f);
    (void)TakeCalls();
    main->Fail();
    m_root->Tick(0.1f);
    const std::string calls = TakeCalls();
    EXPECT_NE(calls.find("Main:Tick(0.1)"), std::string::npos) << calls;
    EXPECT_EQ(m_root->GetActiveMission(), nullptr);
    Array<Mission*> coded(MemoryTag::Gameplay);
    m_root->CollectCodedChildren(coded);
    EXPECT_EQ(coded.Count(), 0u); // failed: no longer interrupted
    EXPECT_EQ(m_root->FindByCode(Name::Intern("MAIN")), main);
    EXPECT_EQ(side->GetEndReason(), kMER_Interrupted);
    m_root->ResetEndReasons();
    EXPECT_EQ(main->GetEndReason(), kMER_Interrupted);
    EXPECT_EQ(m_root->GetActiveMission(), main);
}

struct FlagCase
{
    const char* fields;
    bool repeatable;
    bool abortCheckpoint;
    bool persistent;
    const char* code;
};

const FlagCase kFlagCases[] = {
    {"", true, false, false, ""},
    {"IsPrimaryMission = true, IsRepeatable = true", false, false, false, ""},
    {"IsRepeatable = false, IsAbortCheckpoint = true", false, true, false, ""},
    {"IsPersistent = true, IsAbortCheckpoint = true", true, false, true, ""},
    {"MissionCode = 'C_7'", true, false, false, "C_7"},
};

TEST_F(MissionTest, ScriptFlagsKeepTheirRules)
{
    int index = 0;
    for (const FlagCase& c : kFlagCases)
    {
        SCOPED_TRACE(c.fields);
        const std::string name = "Flags" + std::to_string(index++);
        DefineClass(name.c_str(), c.fields);
        Mission mission(nullptr, Name::Intern(name.c_str()), nullptr, RsRef<MissionData>());
        ASSERT_TRUE(mission.HasScript());
        EXPECT_EQ(mission.IsRepeatable(), c.repeatable);
        EXPECT_EQ(mission.IsAbortCheckpoint(), c.abortCheckpoint);
        EXPECT_EQ(mission.IsPersistent(), c.persistent);
        EXPECT_STREQ(mission.GetMissionCode().Text(), c.code);
    }
    // Without a class the mission runs without calls and keeps the defaults.
    Mission none(nullptr, Name::Intern("NoSuchClass"), nullptr, RsRef<MissionData>());
    EXPECT_FALSE(none.HasScript());
    EXPECT_TRUE(none.IsRepeatable());
    none.Tick(0.1f);
    EXPECT_EQ(none.GetStatus(), kMS_Active);
}

TEST_F(MissionTest, PersistentChainHasNoActiveMission)
{
    DefineClass("Hub", "IsPersistent = true");
    DefineClass("Errand");
    Mission* hub = Start("Hub");
    Mission* errand = hub->StartChild(Name::Intern("Errand"), nullptr, nullptr, nullptr);
    ASSERT_NE(errand, nullptr);
    EXPECT_TRUE(errand->IsPersistentInChain());
    EXPECT_EQ(hub->GetActiveMission(), nullptr);
    EXPECT_EQ(m_root->GetActiveMission(), nullptr); // the only child is persistent
    EXPECT_EQ(m_root->GetExclusiveChild(), nullptr);
}

// The save is asked for while the mission is still new, so a restore of it starts the mission
// as one that was not active.
TEST_F(MissionTest, CheckpointMissionSavesBeforeItsStart)
{
    DefineClass("Gate", "IsCheckpoint = true");
    Mission* gate = Start("Gate");
    m_rules.saving = gate;
    m_root->Tick(0.1f);
    ASSERT_EQ(m_rules.checkpoints.size(), 1u);
    EXPECT_EQ(m_rules.checkpoints[0], "2:1");
    EXPECT_EQ(m_rules.autosaves, 1);
    EXPECT_NE(TakeCalls().find("Gate:MissionStart(f,f)"), std::string::npos);
    EXPECT_EQ(gate->GetStatus(), kMS_Active);
    m_root->Tick(0.1f);
    EXPECT_EQ(m_rules.checkpoints.size(), 1u); // only on the first tick
}
int NameOfMissionArg(lua_State* state)
{
    Mission* mission = Mission::FromScriptArg(state, 1);
    lua_pushstring(state, mission != nullptr ? mission->GetMissionName().Text() : "none");
    return 1;
}

// A script hands a mission back by its instance table; a reference copied to another table names
// the mission only while it lives; anything else is an argument error.
TEST_F(MissionTest, ScriptsHandMissionsBackByTheirTables)
{
    DefineClass("Errand");
    Mission* errand = Start("Errand");
    lua_register(m_state, "NameOf", &NameOfMissionArg);
    Run("copy = { __cpp_ref = instances.Errand.__cpp_ref }");
    Run("first, second = NameOf(instances.Errand), NameOf(copy)");
    lua_getglobal(m_state, "first");
    EXPECT_STREQ(lua_tostring(m_state, -1), "Errand");
    lua_getglobal(m_state, "second");
    EXPECT_STREQ(lua_tostring(m_state, -1), "Errand");
    lua_pop(m_state, 2);

    errand->End(true);
    Run("first, second = NameOf(instances.Errand), NameOf(copy)");
    lua_getglobal(m_state, "first");
    EXPECT_STREQ(lua_tostring(m_state, -1), "none");
    lua_getglobal(m_state, "second");
    EXPECT_STREQ(lua_tostring(m_state, -1), "none"); // the stale copy is not taken for a mission
    lua_pop(m_state, 2);
    EXPECT_NE(luaL_dostring(m_state, "NameOf(42)"), 0);
    lua_settop(m_state, 0);
}
int EndAtOnce(lua_State* state)
{
    if (Mission* mission = Mission::FromScriptArg(state, 1))
        mission->End(true);
    return 0;
}

int RemoveAtOnce(lua_State* state)
{
    Mission* parent = Mission::FromScriptArg(state, 1);
    Mission* child = Mission::FromScriptArg(state, 2);
    if (parent != nullptr)
        parent->RemoveChild(child);
    return 0;
}

// Scripts that end a mission at once from its own end calls, or whose parent removes it from the
// outcome call of its cleanup, get it removed once those calls are over (the sanitizer sees any
// touch of a freed mission).
TEST_F(MissionTest, EndingAgainFromTheEndCallsRemovesOnceTheyAreOver)
{
    lua_register(m_state, "EndAtOnce", &EndAtOnce);
    lua_register(m_state, "RemoveAtOnce", &RemoveAtOnce);
    DefineClass("Stubborn", "MissionEnd = function(self) LogCall(self, 'MissionEnd'); EndAtOnce(self) end");
    DefineClass("Root2", "SubMissionInterrupted = function(self, name) LogCall(self, 'SubMissionInterrupted', name); "
                         "RemoveAtOnce(self, instances[name]) end");
    Mission root(nullptr, Name::Intern("Root2"), nullptr, RsRef<MissionData>());
    Mission* stubborn = root.StartChild(Name::Intern("Stubborn"), nullptr, nullptr, nullptr);
    ASSERT_NE(stubborn, nullptr);
    root.Tick(0.1f);
    (void)TakeCalls();

    stubborn->End(false); // its MissionEnd asks for the removal at once
    EXPECT_EQ(root.GetActiveChildren().Count(), 0u);
    EXPECT_EQ(TakeCalls(), "Stubborn:MissionInterrupted() Stubborn:MissionEnd() Root2:SubMissionInterrupted(Stubborn)");

    Mission* again = root.StartChild(Name::Intern("Stubborn"), nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    root.RemoveChild(again);
    EXPECT_EQ(root.GetActiveChildren().Count(), 0u);
    EXPECT_EQ(TakeCalls(), "Stubborn:MissionInterrupted() Stubborn:MissionEnd() Root2:SubMissionInterrupted(Stubborn)");
}
// The rules bind a restored root to the table the game manager kept: calls go to the new table,
// which learns its mission through "_setCpp"; the old table no longer names the mission.
TEST_F(MissionTest, RebindMovesTheMissionToAnotherTable)
{
    DefineClass("Kept");
    Run("kept = setmetatable({ name = 'Kept2' }, { __index = Missions.Kept })");
    lua_getglobal(m_state, "kept");
    const int reference = luaL_ref(m_state, LUA_REGISTRYINDEX);
    m_root->RebindScript(reference);
    EXPECT_EQ(m_root->GetScriptRef(), reference);
    // The mission's script object needs the engine's glue, which this state lacks: the call is
    // what counts here.
    EXPECT_EQ(TakeCalls().rfind("Kept2:_setCpp(", 0), 0u);
    m_root->Tick(0.5f);
    EXPECT_EQ(TakeCalls(), "Kept2:MissionStart(f,f)");
    Run("oldRef, newRef = instances.Root.__cpp_ref, kept.__cpp_ref");
    lua_getglobal(m_state, "oldRef");
    EXPECT_TRUE(lua_isboolean(m_state, -1) && !lua_toboolean(m_state, -1));
    lua_getglobal(m_state, "newRef");
    EXPECT_EQ(lua_touserdata(m_state, -1), m_root);
    lua_pop(m_state, 2);
}
} // namespace
