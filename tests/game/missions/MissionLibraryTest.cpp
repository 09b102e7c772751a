/*
 * Calls the mission functions of the "game" script library from Lua and checks both what they
 * return and what they do to a live mission tree. The fixture registers the functions in the base
 * fixture's state, builds the tree and ticks it until the deepest mission is active. Eval turns a
 * chunk's results into one string, and tables of chunks and expected strings build on it. Where a
 * call has effects, the tests then look directly at missions, domains, entities, lookups or
 * recorded spawns.
 */
#include "tests/game/missions/MissionFixture.h"

#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// Filled by a lookup hook that captures nothing, which is why the record lives outside the
// fixture.
std::vector<std::string> g_lookups;
// Root (with a domain) > Quest (primary) > Quest/Step, all started, behind the "game" library.
class MissionLibraryTest : public MissionFixture
{
protected:
    void SetUp() override
    {
        MissionFixture::SetUp();
        Lua::SetGameState(m_state);
        Mission::RegisterScriptFunctions();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        lua_settop(m_state, 0);
        // Classes are defined before the missions that use them, and Quest before Quest/Step,
        // whose class is stored inside Quest's table.
        DefineClass("Root");
        DefineClass("Quest", "IsPrimaryMission = true");
        DefineClass("Quest/Step");
        m_root =
            new Mission(nullptr, Name::Intern("Root"), new Domain(Name::Intern("RootDomain")), RsRef<MissionData>());
        // Script functions find the tree through the rules; with no root there, GetGameMission
        // returns nothing.
        m_rules.root = m_root;
        m_quest = m_root->StartChild(Name::Intern("Quest"), nullptr, nullptr, nullptr);
        ASSERT_NE(m_quest, nullptr);
        m_step = m_quest->StartChild(Name::Intern("Quest/Step"), nullptr, nullptr, nullptr);
        ASSERT_NE(m_step, nullptr);
        m_root->Tick(0.1f);
        m_root->Tick(0.1f);
        // Queries for the active mission expect the step, so the tests can only begin once it is
        // running.
        ASSERT_EQ(m_step->GetStatus(), kMS_Active);
        (void)TakeCalls();
    }
    void TearDown() override
    {
        // The rules let go of the root before it is deleted, and the missions go before the base
        // TearDown closes their Lua state. m_root may already be null when a test deleted the tree
        // itself; deleting null does nothing.
        m_rules.root = nullptr;
        delete m_root;
        Lua::SetGameState(nullptr);
        MissionFixture::TearDown();
    }

    // The chunk's results, each by tostring, joined by ","; "-" for none, "error" when it raised.
    std::string Eval(const char* chunk)
    {
        // Results start at top + 1, since LUA_MULTRET keeps however many the chunk returns. Both
        // ways out put the stack back to top, so calls to Eval do not pile up values.
        const int top = lua_gettop(m_state);
        // A chunk that does not compile also counts as "error", because the call is skipped when
        // loading fails.
        if (luaL_loadstring(m_state, chunk) != 0 || lua_pcall(m_state, 0, LUA_MULTRET, 0) != 0)
        {
            lua_settop(m_state, top);
            return "error";
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(m_state); ++i)
        {
            // The global tostring is used because lua_tostring gives null for nil, booleans and
            // tables. The pop at the end of each turn restores the stack height that the loop
            // condition reads.
            lua_getglobal(m_state, "tostring");
            lua_pushvalue(m_state, i);
            lua_call(m_state, 1, 1);
            joined += (joined.empty() ? "" : ",") + std::string(lua_tostring(m_state, -1));
            lua_pop(m_state, 1);
        }
        lua_settop(m_state, top);
        return joined.empty() ? "-" : joined;
    }

    Mission* m_root = nullptr;
    Mission* m_quest = nullptr;
    Mission* m_step = nullptr;
};

struct LibraryCase
{
    const char* chunk;
    const char* expected;
};

TEST_F(MissionLibraryTest, QueriesAnswerOverTheTree)
{
    // The expected strings tell three refusals apart: "nil" is a returned nil, "-" is no result at
    // all, as with a surplus argument, and "error" is a raised error, as with a plain table or a
    // number in place of a mission. The cases share one state and run in order: cancel triggers
    // switched off by one case stay off until the next passes 0, which is true in Lua.
    const LibraryCase cases[] = {
        {"return game.GetMission('Nope')", "nil"},
        {"return game.GetMission(7)", "nil"},
        {"return game.GetMission('Quest/Step') == instances['Quest.Step']", "true"},
        {"return game.GetMissionName(game.GetMission('Quest/Step'))", "Quest/Step"},
        {"return game.GetGameMission() == instances.Root", "true"},
        {"return game.GetMissionParent(game.GetGameMission())", "-"},
        {"return game.GetMissionName(game.GetMissionParent(instances['Quest.Step']))", "Quest"},
        {"return game.IsMissionStarted(instances.Quest)", "true"},
        {"return game.GetMissionName(game.GetActiveMission())", "Quest/Step"},
        {"return game.GetMissionName(game.GetPrimaryMission())", "Quest"},
        {"return game.GetMissionName(game.GetExclusiveMission())", "Quest"},
        {"return game.GetGoMission()", "-"},
        {"return game.GetMissionContact(instances.Quest)", "-"},
        // A mission without a domain of its own, asked for its own only.
        {"return game.GetDomainForMission(instances.Quest, true)", "nil"},
        {"return game.ClearDomain(nil)", "-"},
        {"return game.GetMissionName(instances.Quest, 1)", "-"},
        {"return game.GetMissionName({})", "error"},
        {"return game.GetMissionName(12)", "error"},
        {"return game.AreCancelTriggersEnabled()", "true"},
        {"game.EnableCancelTriggers(false) return game.AreCancelTriggersEnabled()", "false"},
        {"game.EnableCancelTriggers(0) return game.AreCancelTriggersEnabled()", "true"},
    };
    for (const LibraryCase& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Eval(c.chunk), c.expected);
    }
    EXPECT_EQ(Eval("game.SetMissionTitleAndDescription(instances.Quest, 'QuestTitle', 'QuestText')"), "-");
    EXPECT_EQ(m_quest->GetTitleLineCode(), Name::Intern("QuestTitle"));
    EXPECT_EQ(m_quest->GetDescriptionLineCode(), Name::Intern("QuestText"));
}

TEST_F(MissionLibraryTest, DomainsComeFromTheMissionOrItsNearestAncestorAndClearingKillsTheirEntities)
{
    DefineClass("Siege");
    DefineClass("Siege/Camp");
    auto* data = new MissionData();
    // The data found under Missions/Siege gives Siege a domain of its own. Quest is started
    // without data and has none.
    data->MissionName = Name::Intern("SiegeDomain");
    (void)AddData("Missions/Siege", data);
    Mission* siege = m_root->StartChild(Name::Intern("Siege"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(siege != nullptr && siege->GetDomain() != nullptr);
    ASSERT_NE(siege->StartChild(Name::Intern("Siege/Camp"), nullptr, nullptr, nullptr), nullptr);
    // Kept as Lua globals so that the cases can compare with ==, which for tables means identity:
    // asking twice for one domain must give the same table.
    Run("rootDomain = game.GetDomainForMission(instances.Root) siegeDomain = game.GetDomainForMission(instances.Siege)");

    const LibraryCase cases[] = {
        {"return type(rootDomain), type(siegeDomain), rootDomain ~= siegeDomain", "table,table,true"},
        // Without a domain of its own: the nearest ancestor's, skipping none that has one.
        {"return game.GetDomainForMission(instances['Quest.Step']) == rootDomain", "true"},
        {"return game.GetDomainForMission(instances['Siege.Camp']) == siegeDomain", "true"},
        {"return game.GetDomainForMission(instances['Siege.Camp'], false) == siegeDomain", "true"},
        {"return game.GetDomainForMission(instances['Siege.Camp'], true)", "nil"},
        // Its own whatever the flag.
        {"return game.GetDomainForMission(instances.Siege, true) == siegeDomain", "true"},
        {"return game.GetDomainForMission()", "-"},
        {"return game.GetDomainForMission(instances.Siege, true, 1)", "-"},
    };
    for (const LibraryCase& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Eval(c.chunk), c.expected);
    }

    SimWorld* world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
    world->Initialize();
    // Two entities in Siege's domain and one in the root's, so clearing the first must leave the
    // second alone.
    Entity* wall = Entity::Create(Name::Intern("Wall"), world, siege->GetDomain());
    Entity* tent = Entity::Create(Name::Intern("Tent"), world, siege->GetDomain());
    Entity* keep = Entity::Create(Name::Intern("Keep"), world, m_root->GetDomain());
    ASSERT_TRUE(wall != nullptr && tent != nullptr && keep != nullptr);

    // Nil, nothing and a mission's table name no domain: nothing dies.
    EXPECT_EQ(Eval("game.ClearDomain(nil) game.ClearDomain() game.ClearDomain(siegeDomain, 1)"), "-");
    EXPECT_FALSE(wall->IsDestroyPending());
    EXPECT_EQ(siege->GetDomain()->GetEntityCount(), 2u);

    // The domain found through the child: its entities are marked, the root's live on.
    EXPECT_EQ(Eval("game.ClearDomain(game.GetDomainForMission(instances['Siege.Camp']))"), "-");
    EXPECT_TRUE(wall->IsDestroyPending());
    EXPECT_TRUE(tent->IsDestroyPending());
    // The domain counts 0 at once, although the entities are so far only marked for destruction.
    EXPECT_EQ(siege->GetDomain()->GetEntityCount(), 0u);
    EXPECT_FALSE(keep->IsDestroyPending());

    // This test takes the tree down itself because its world has to outlive the missions and their
    // domains. The order is root, deleted domains, world, then the entities still waiting to be
    // destroyed. Nulling m_root keeps TearDown from deleting it again.
    m_rules.root = nullptr;
    delete m_root;
    m_root = nullptr;
    DomainManager::FlushDeletedDomains();
    delete world;
    Component::FlushPendingDestroys();
}

TEST_F(MissionLibraryTest, OutcomesAndEndsReachTheMissions)
{
    // Without a mission, the one the player is on; with nil, the same.
    EXPECT_EQ(Eval("game.CompleteMission(nil)"), "-");
    // The step is the active mission, so it is the one that a nil argument reaches.
    EXPECT_NE(TakeCalls().find("Quest.Step:MissionComplete()"), std::string::npos);
    EXPECT_EQ(m_step->GetEndReason(), kMER_Completed);
    EXPECT_EQ(Eval("game.FailMission(instances.Quest)"), "-");
    EXPECT_EQ(m_quest->GetEndReason(), kMER_Failed);
    EXPECT_EQ(Eval("game.CancelMission(instances.Quest)"), "-");
    // Quest had already failed; the later outcome replaces the earlier end reason.
    EXPECT_EQ(m_quest->GetEndReason(), kMER_Cancelled);

    // One argument (or nil as the second): ended, but in the parent's table until its next tick.
    EXPECT_EQ(Eval("game.EndMission(instances['Quest.Step'], nil)"), "-");
    EXPECT_TRUE(m_step->HasEnded());
    EXPECT_EQ(Eval("return game.GetMissionName(game.GetMission('Quest/Step'))"), "Quest/Step");
    m_root->Tick(0.1f);
    EXPECT_EQ(Eval("return game.GetMission('Quest/Step')"), "nil");

    // True as the second: removed and deleted at once, the table no longer bound.
    EXPECT_EQ(Eval("game.EndMission(instances.Quest, true) return instances.Quest.__cpp_ref"), "false");
    EXPECT_EQ(Eval("return game.GetMission('Quest')"), "nil");
    // The call above deleted the mission, so the pointer must not be used again.
    m_quest = nullptr;

    // No rules, no root: nothing is completed.
    m_rules.root = nullptr;
    (void)TakeCalls();
    EXPECT_EQ(Eval("game.CompleteMission() return game.GetGameMission()"), "-");
    EXPECT_EQ(TakeCalls().find("MissionComplete"), std::string::npos);
}

TEST_F(MissionLibraryTest, CutscenePathsThatWouldNotFitAreRefusedNotCut)
{
    // Replaces the fixture's lookup in place. It returns no handle, so nothing is loaded and just
    // the request is recorded.
    m_resourceHooks.lookup = [](const char* name, const char* typeName)
    {
        g_lookups.push_back(std::string(typeName) + ":" + name);
        return u32(RsHandle::kNone);
    };
    g_lookups.clear();
    // "Cutscenes/" is 10 characters, and 117 more make 127, the longest path still looked up. One
    // more letter makes 128 and is refused.
    const std::string fits = "Cutscenes/" + std::string(117, 'a'); // 127 characters
    const std::string tooLong = fits + "b";
    struct PathCase
    {
        std::string argument;
        std::vector<std::string> lookups;
    };
    // An empty lookup list means that the path was refused before a resource was asked for; a
    // shortened path would show up here as a lookup. In the first case the path ends at the space,
    // and " extra" is dropped.
    const PathCase cases[] = {
        {"Cutscenes/Gate.cut extra", {"Cutscene:Cutscenes/Gate.cut"}},
        {fits, {"Cutscene:" + fits}},
        {tooLong, {}},
        {tooLong + std::string(300, 'c'), {}},
        {"", {}},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.argument.size());
        // Cleared for each case, so a lookup from one path cannot count for the next.
        g_lookups.clear();
        const std::string chunk = "game.PreloadMissionCutscene(instances.Quest, '" + c.argument + "')";
        EXPECT_EQ(Eval(chunk.c_str()), "-");
        EXPECT_EQ(g_lookups, c.lookups);
    }
    // A missing path is ignored quietly, while a number in place of the mission raises an error.
    EXPECT_EQ(Eval("game.PreloadMissionCutscene(instances.Quest)"), "-");
    EXPECT_EQ(Eval("game.PreloadMissionCutscene(12, 'Cutscenes/Gate.cut')"), "error");
}

TEST_F(MissionLibraryTest, DataStatesLoadAtTheOffsetAndTheEmptyOneUnloadsEverySet)
{
    DefineClass("Siege");
    DefineClass("Siege/Camp");
    auto* data = new MissionData();
    data->MissionName = Name::Intern("SiegeDomain");
    (void)data->ObjectSets.Set(Name::Intern("Walls"), RsRef<ObjectData>(RsHandle::FromRow(50)));
    (void)data->ObjectSets.Set(Name::Intern("Army"), RsRef<ObjectData>(RsHandle::FromRow(51)));
    // The phase lists both sets, so loading one state must load two sets and record two spawns.
    Array<Name> before(MemoryTag::Gameplay);
    before.Add(Name::Intern("Walls"));
    before.Add(Name::Intern("Army"));
    (void)data->PhaseAliases.Set(Name::Intern("Before"), before);
    (void)AddData("Missions/Siege", data);
    Mission* siege = m_root->StartChild(Name::Intern("Siege"), nullptr, nullptr, nullptr);
    ASSERT_NE(siege, nullptr);
    ASSERT_NE(siege->StartChild(Name::Intern("Siege/Camp"), nullptr, nullptr, nullptr), nullptr);

    // A child without data loads on its nearest ancestor with data; y converts from text, z is
    // missing and reads 0.
    m_spawns.clear();
    EXPECT_EQ(Eval("game.LoadMissionDataState(instances['Siege.Camp'], 'Before', 1, '2')"), "-");
    EXPECT_EQ(siege->GetLoadedSets().Count(), 2u);
    ASSERT_EQ(m_spawns.size(), 2u);
    for (const Spawn& spawn : m_spawns)
    {
        SCOPED_TRACE(spawn.domain);
        EXPECT_EQ(spawn.offset, vec3(1.0f, 2.0f, 0.0f));
    }
    EXPECT_EQ(Eval("game.LoadMissionDataState(instances['Siege.Camp'], 'NoSuchPhase')"), "-");
    // An unknown phase leaves the loaded sets as they were: still 2.
    EXPECT_EQ(siege->GetLoadedSets().Count(), 2u);
    EXPECT_EQ(Eval("game.LoadMissionDataState(instances['Siege.Camp'], '')"), "-");
    EXPECT_EQ(siege->GetLoadedSets().Count(), 0u);
}
} // namespace
