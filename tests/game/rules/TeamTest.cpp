/*
 * Drives CoTeam components and the team records of the current session's rules, and checks what
 * joining, moving and leaving do to member lists, class counts, hooks and messages. The fixture
 * makes its session current, and the team code reaches the rules through that pointer; several
 * tests clear it to show what happens without a session. The script fixture opens a Lua state on
 * top of this and calls the same team operations as game functions, together with the hint and
 * respawn functions. Entities stay in the fixture's list until TearDown deletes them.
 */
#include "app/DebugConsole.h"
#include "core/Enum.h"
#include "core/EntityHandleTable.h"
#include "game/rules/CoTeam.h"
#include "game/rules/HintTable.h"
#include "net/game/MapRegistry.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "net/lockstep/SetupData.h"
#include "physics/CollisionFilter.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/MessageListener.h"
#include "tests/sim/SimScriptFixture.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/ObjectData.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

// A second entity class, so members of two classes share a team.
class TeamTestCrate final : public Entity
{
    QUILL_RTTI(TeamTestCrate)
};
// Team counts its members under this registered class name, so kCrateClass below has to spell it
// the same way.
QUILL_RTTI_DEFINE(TeamTestCrate, Entity, MemoryTag::Entity, RTTICreate<TeamTestCrate>, nullptr, nullptr)

namespace
{
// Rules that note the team hooks they are given, as "added <team>", "removed <team>" and
// "surrendered <team>", and each batch of level entities as "level entities".
class TeamTestRules final : public GameRules
{
public:
    // Spawning yields no entity here; the reference is still written, so that a caller reads null
    // and not an unset pointer.
    void SpawnPlayer(s32, const vec3&, const quat&, const PlayerSetupData&, s32, s32, s32, s32, Entity*& out) override
    {
        out = nullptr;
    }
    // The hooks keep the team number and drop the entity. The log therefore shows the order of
    // events, while who is a member is checked on the records.
    void OnTeamMemberAdded(Entity*, s32 team) override { hooks.push_back("added " + std::to_string(team)); }
    void OnTeamMemberRemoved(Entity*, s32 team) override { hooks.push_back("removed " + std::to_string(team)); }
    void OnTeamSurrendered(s32 team) override { hooks.push_back("surrendered " + std::to_string(team)); }
    void OnLevelEntitiesCreated() override { hooks.push_back("level entities"); }
    std::vector<std::string> hooks;
};

// Supplies the logging rules when the session makes its rules object, which is what makes the
// static_cast in SetUp valid.
class TeamTestSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new TeamTestRules(); }
};

// Records the team changes an entity is told of, as "old>new".
class TeamChangeLog final : public MessageListener
{
public:
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        // The parameter is the base Message, so the kind is checked before the cast and other
        // messages are passed over.
        if (RTTIType::IsKindOf(message.GetType(), TeamChangedMessage::StaticType()))
        {
            const auto& changed = static_cast<const TeamChangedMessage&>(message);
            // A move from kTEAM_Player0 to kTEAM_Hostile becomes "1>3"; the default team appears
            // as -2.
            entries.push_back(std::to_string(changed.oldTeam) + ">" + std::to_string(changed.newTeam));
        }
    }
    std::vector<std::string> entries;
};

// The game's session with its rules; entities with a team component are made outside any world.
class TeamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuillRules::RegisterTypes();
        (void)TeamTestCrate::StaticType();
        // The handle table has to exist before the first entity is made, and the session has to be
        // current before its rules are fetched through GameRules::GetCurrent.
        EntityHandleTable::Create();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        m_rules = static_cast<TeamTestRules*>(GameRules::GetCurrent());
        ASSERT_NE(m_rules, nullptr);
    }
    // Entities and their pending components go while the handle table and the rules still exist.
    // The session pointer is cleared before the rules are destroyed, so nobody can reach them
    // through it while they go.
    void TearDown() override
    {
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        (void)DomainManager::FlushDeletedDomains();
    }

    Entity* Make(TeamType team, bool crate = false)
    {
        Entity* entity = crate ? new TeamTestCrate() : new Entity();
        auto* component = new CoTeam();
        // The team is set while the component has no owner, so the entity joins when the component
        // is attached. That gives one "added" hook for each entity made this way, and no
        // "removed".
        component->SetTeam(team);
        entity->AddComponent(component);
        m_entities.push_back(entity);
        return entity;
    }
    // Dereferences the record, so call it only for a team that has one; kTEAM_Default has none.
    Team& Record(s32 team) { return *m_rules->GetTeam(team); }

    TeamTestSession m_session;
    // Borrowed from the session, which creates and destroys the rules.
    TeamTestRules* m_rules = nullptr;
    // The entities TearDown deletes. A test that makes one without Make has to push it here
    // itself.
    std::vector<Entity*> m_entities;
};

const Name kEntityClass = Name::Intern("Entity");
const Name kCrateClass = Name::Intern("TeamTestCrate");

TEST_F(TeamTest, MembersJoinTheirTeamAndMoveWithSetTeam)
{
    Entity* a = Make(kTEAM_Player0);
    Entity* b = Make(kTEAM_Player0);
    EXPECT_EQ(Record(kTEAM_Player0).CountOfClass(kEntityClass), 2);
    EXPECT_EQ(Record(kTEAM_Player0).GetMembers().Count(), 2u);
    EXPECT_EQ(Record(kTEAM_Neutral).GetMembers().Count(), 0u);

    TeamChangeLog log;
    a->AddMessageListener(&log);
    CoTeam* team = CoTeam::Find(a);
    ASSERT_NE(team, nullptr);
    team->SetTeam(kTEAM_Player0); // the same team: no message, no change
    team->SetTeam(kTEAM_Hostile);
    EXPECT_EQ(log.entries, std::vector<std::string>{"1>3"});
    // Two joins from Make, then the single move, which leaves the old team before it enters the
    // new one. Setting the same team again adds nothing to the list.
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"added 1", "added 1", "removed 1", "added 3"}));
    EXPECT_EQ(Record(kTEAM_Player0).CountOfClass(kEntityClass), 1);
    EXPECT_EQ(Record(kTEAM_Hostile).CountOfClass(kEntityClass), 1);
    EXPECT_EQ(Record(kTEAM_Hostile).GetMembers()[0], a);

    // A team without a record (the default) leaves every team; back to a team joins it again.
    team->SetTeam(kTEAM_Default);
    EXPECT_EQ(Record(kTEAM_Hostile).GetMembers().Count(), 0u);
    EXPECT_EQ(Record(kTEAM_Hostile).CountOfClass(kEntityClass), 0);
    team->SetTeam(kTEAM_Player0);
    // The change is announced even though the old team, -2, has no record to leave.
    EXPECT_EQ(log.entries.back(), "-2>1");
    EXPECT_EQ(Record(kTEAM_Player0).CountOfClass(kEntityClass), 2);
    // The log is a local of this test, so it has to come off the entity before the test returns
    // and TearDown deletes the entity.
    a->RemoveMessageListener(&log);

    // Detaching leaves the team; the last of a class removes its count.
    b->RemoveComponent(CoTeam::Find(b));
    EXPECT_EQ(Record(kTEAM_Player0).CountOfClass(kEntityClass), 1);
    a->RemoveComponent(CoTeam::Find(a));
    EXPECT_EQ(Record(kTEAM_Player0).CountOfClass(kEntityClass), 0);
    EXPECT_EQ(Record(kTEAM_Player0).GetMembers().Count(), 0u);
}

// Removing an entity that is not a member of that team changes neither the members nor the counts.
TEST_F(TeamTest, RemovingANonMemberLeavesTheTeamUnchanged)
{
    Entity* member = Make(kTEAM_Player1);
    Entity* stranger = Make(kTEAM_Player0);
    // The stranger has the same class as the member, so lowering the count without first finding
    // the entity in the list would show here as 0 instead of 1.
    Record(kTEAM_Player1).RemoveMember(stranger);
    EXPECT_EQ(Record(kTEAM_Player1).CountOfClass(kEntityClass), 1);
    ASSERT_EQ(Record(kTEAM_Player1).GetMembers().Count(), 1u);
    EXPECT_EQ(Record(kTEAM_Player1).GetMembers()[0], member);
}

TEST_F(TeamTest, FindMembersOfClassByExactClassOrClassChain)
{
    Entity* plain = Make(kTEAM_Hostile);
    Entity* crate = Make(kTEAM_Hostile, true);
    Entity* doomed = Make(kTEAM_Hostile, true);
    // Outside a world, Destroy leaves the entity in place, only marked: it still counts towards
    // its class, as the 2 below shows, and TearDown deletes it with the others.
    doomed->Destroy();
    const Team& hostile = Record(kTEAM_Hostile);
    EXPECT_EQ(hostile.CountOfClass(kCrateClass), 2);

    // Without an array the first live match is returned. Exact matching passes over the crate when
    // asked for Entity, though its class derives from it.
    EXPECT_EQ(hostile.FindMembersOfClass(kCrateClass, true, nullptr), crate);
    EXPECT_EQ(hostile.FindMembersOfClass(kEntityClass, true, nullptr), plain);
    Array<Entity*> found(MemoryTag::Gameplay);
    // With an array the matches are appended there and the result is null, so a null return does
    // not mean that nothing was found.
    EXPECT_EQ(hostile.FindMembersOfClass(kEntityClass, false, &found), nullptr);
    ASSERT_EQ(found.Count(), 2u); // both live members; the one queued for destruction is skipped
    EXPECT_EQ(found[0], plain);
    EXPECT_EQ(found[1], crate);
    // A class no member is counted under finds nothing by exact class.
    EXPECT_EQ(hostile.FindMembersOfClass(Name::Intern("RTTIObject"), true, nullptr), nullptr);
    // By class chain the common base matches too, so the first member, plain, comes back.
    EXPECT_EQ(hostile.FindMembersOfClass(Name::Intern("RTTIObject"), false, nullptr), plain);
}

// The attitude is that of the first entity towards the second and need not be mutual: Hostile
// towards Neutral is neutral, but Neutral towards Hostile is hostile. The table holds both orders
// of that pair.
TEST_F(TeamTest, RelationshipFollowsTheTeamTable)
{
    struct Case
    {
        TeamType first;
        TeamType second;
        Attitude expected;
    };
    const Case cases[] = {
        {kTEAM_Hostile, kTEAM_Neutral, kAT_Neutral}, {kTEAM_Neutral, kTEAM_Hostile, kAT_Hostile},
        {kTEAM_Player0, kTEAM_Player0, kAT_Friendly}, {kTEAM_Player0, kTEAM_Player1, kAT_Hostile},
        {kTEAM_Player1, kTEAM_Hostile, kAT_Hostile}, {kTEAM_Neutral, kTEAM_Player1, kAT_Neutral},
        {kTEAM_Default, kTEAM_Hostile, kAT_Neutral},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        EXPECT_EQ(GameRules::GetTeamRelationship(Make(c.first), Make(c.second)), c.expected);
    }
    // An entity without a team component and a null entity are both answered with neutral, even
    // towards a hostile one.
    Entity* loner = new Entity();
    m_entities.push_back(loner);
    EXPECT_EQ(GameRules::GetTeamRelationship(loner, Make(kTEAM_Hostile)), kAT_Neutral);
    EXPECT_EQ(GameRules::GetTeamRelationship(nullptr, Make(kTEAM_Hostile)), kAT_Neutral);
}

// The team attribute goes through the setter, so data that sets it moves the entity too.
TEST_F(TeamTest, TeamAttributeUsesTheSetterAndNamesItsValues)
{
    Entity* entity = Make(kTEAM_Neutral);
    CoTeam* team = CoTeam::Find(entity);
    const Attribute* attribute = team->GetType()->FindAttribute(Name::Intern("Team"));
    ASSERT_NE(attribute, nullptr);
    // A plain write to the field would satisfy the GetTeam check but leave the member count at 0;
    // the count of 1 below needs the setter.
    static_cast<const TypedAttribute<TeamType>*>(attribute)->SetValue(team, kTEAM_Player1);
    EXPECT_EQ(team->GetTeam(), kTEAM_Player1);
    EXPECT_EQ(Record(kTEAM_Player1).GetMembers().Count(), 1u);
    // Pins the numbers behind the enumerator names, so renumbering an enum would fail here.
    EXPECT_EQ(Enum::GetValue(typeid(TeamType), "kTEAM_Default"), -2);
    EXPECT_EQ(Enum::GetValue(typeid(SlotType), "kST_PassiveAI"), 7);
    EXPECT_EQ(Enum::GetValue(typeid(FactionType), "kFT_RANDOM"), 7);
}

TEST_F(TeamTest, WithoutAGameSessionTeamsAreNotJoined)
{
    GameSession::SetCurrent(nullptr);
    Entity* entity = Make(kTEAM_Player0);
    // With no current session there are no rules to ask for a record, so the lookup gives null,
    // and neither attaching the component nor SetTeam joins anything.
    EXPECT_EQ(CoTeam::GetTeamRecord(CoTeam::Find(entity)), nullptr);
    CoTeam::Find(entity)->SetTeam(kTEAM_Hostile);
    // Making the session current again does not catch up on the missed joins: both records stay
    // empty, although the component holds kTEAM_Hostile.
    GameSession::SetCurrent(&m_session);
    EXPECT_EQ(Record(kTEAM_Player0).GetMembers().Count(), 0u);
    EXPECT_EQ(Record(kTEAM_Hostile).GetMembers().Count(), 0u);
}

// Follows the lookup through its cases: no player, the local player, the player a console command
// runs for, an index without a player, and no session.
TEST_F(TeamTest, CurrentPlayerEntityIsTheLocalPlayersOrNull)
{
    EXPECT_EQ(Debug::GetCurrentPlayerEntity(), nullptr);
    Entity* player = Make(kTEAM_Player0);
    m_rules->SetPlayerEntity(0, player);
    EXPECT_EQ(Debug::GetCurrentPlayerEntity(), player);
    {
        // While a console command runs for player 1, that player's entity.
        Entity* second = Make(kTEAM_Player1);
        m_rules->SetPlayerEntity(1, second);
        lua_State* state = luaL_newstate();
        DebugConsole console(state);
        DebugConsole::Publish(&console);
        console.Execute("__seen = 1", 1); // the command sets the context and clears it
        EXPECT_EQ(Debug::GetCurrentPlayerEntity(), player);
        // Sets by hand the global that a console command sets around its run, so the lookup can be
        // checked from out here. Index 1 gives the second player's entity; 7 belongs to nobody and
        // gives null, with no fallback to the local player.
        lua_pushnumber(state, 1);
        lua_setglobal(state, "__currentPlayer");
        EXPECT_EQ(Debug::GetCurrentPlayerEntity(), second);
        lua_pushnumber(state, 7);
        lua_setglobal(state, "__currentPlayer");
        EXPECT_EQ(Debug::GetCurrentPlayerEntity(), nullptr);
        // The console is a local that works on this Lua state, so it is withdrawn before the state
        // closes and the scope ends.
        DebugConsole::Publish(nullptr);
        lua_close(state);
    }
    // Starting at 5 shows that both outcomes write the slot: 0 when the entity is found, -1 when
    // it is not.
    s32 slot = 5;
    EXPECT_TRUE(m_rules->FindPlayerIndex(player, slot));
    EXPECT_EQ(slot, 0);
    EXPECT_FALSE(m_rules->FindPlayerIndex(Make(kTEAM_Player0), slot));
    EXPECT_EQ(slot, -1);

    EXPECT_EQ(GameRules::GetActivePlayerCount(), 0); // no setup
    auto* setup = new SetupData(3, 2);
    setup->EnsureRecords();
    setup->GetPlayer(0)->kind = kSlotHuman;
    setup->GetPlayer(1)->kind = kSlotComputerFlagged;
    setup->GetPlayer(2)->kind = kSlotHuman;
    m_session.SetSetup(setup);
    // Slots 0 and 2 are human; the computer player in slot 1 is not counted.
    EXPECT_EQ(GameRules::GetActivePlayerCount(), 2);
    // The player entity is still registered with the rules, but the lookup reaches them through
    // the current session and so finds nothing.
    GameSession::SetCurrent(nullptr);
    EXPECT_EQ(Debug::GetCurrentPlayerEntity(), nullptr);
}
// The local player's own team, the opposing player team, and neutral for a team with no opponent.
TEST_F(TeamTest, LocalTeamNotificationNamesOwnOrOpposingTeam)
{
    m_rules->NotifyLocalTeam(true); // no local player
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"surrendered 0"}));
    Entity* player = Make(kTEAM_Player1);
    m_rules->SetPlayerEntity(0, player);
    m_rules->hooks.clear();
    // True names the player's own team, here 2, and false the opposing one, 1.
    m_rules->NotifyLocalTeam(true);
    m_rules->NotifyLocalTeam(false);
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"surrendered 2", "surrendered 1"}));
    CoTeam::Find(player)->SetTeam(kTEAM_Hostile);
    m_rules->hooks.clear();
    m_rules->NotifyLocalTeam(false);
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"surrendered 0"}));
}
// The world's batches reach the rules of the current session, and no rules without one.
TEST_F(TeamTest, EveryBatchOfPlacedEntitiesNotifiesTheCurrentRules)
{
    // An empty batch is enough, because the hook belongs to the batch and not to the entities in
    // it.
    Array<PrototypePlacement*> none(MemoryTag::Level);
    Level::CreatePlacedEntities(none, vec3(), nullptr, 0, nullptr);
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"level entities"}));
    GameSession::SetCurrent(nullptr);
    Level::CreatePlacedEntities(none, vec3(), nullptr, 0, nullptr);
    GameSession::SetCurrent(&m_session);
    Level::CreatePlacedEntities(none, vec3(1.0f, 0.0f, 0.0f), nullptr, 3, nullptr);
    // Three batches leave two entries: the middle one ran without a current session and was not
    // passed to these rules.
    EXPECT_EQ(m_rules->hooks, (std::vector<std::string>{"level entities", "level entities"}));
}
} // namespace

// The "game" library's team and hint functions, called from a script over the fixture's teams.
class TeamScriptTest : public TeamTest
{
protected:
    // The functions and enums are registered before the state is opened, so that its chunks find
    // the game library and the kTEAM and kTCM names.
    void SetUp() override
    {
        TeamTest::SetUp();
        QuillRules::RegisterScriptFunctions();
        Physics::RegisterCollisionEnums(); // the kTCM_* names of the relationships
        m_script.Open();
    }
    // The state closes first, because its globals refer to entities that the base TearDown
    // deletes.
    void TearDown() override
    {
        m_script.Close();
        TeamTest::TearDown();
    }
    SimScriptState m_script;
};

TEST_F(TeamScriptTest, TeamFunctionsReadAndMoveTeams)
{
    Entity* hostile = Make(kTEAM_Hostile);
    Entity* neutral = Make(kTEAM_Neutral);
    Entity* loner = new Entity();
    m_entities.push_back(loner);
    m_script.SetGlobal("h", hostile);
    m_script.SetGlobal("n", neutral);
    m_script.SetGlobal("l", loner);
    CoTeam::Find(hostile)->SetFaction(kFT_C);

    struct Case
    {
        const char* chunk;
        const char* result;
    };
    // A wrong argument count, or a single-entity query without a match, returns no values at all,
    // which select('#') shows as 0. The list query returns an empty table instead, so its length
    // can be taken directly. An entity without a team component reads as kTEAM_Neutral.
    const Case cases[] = {
        {"return tostring(game.GetTeamType(h) == kTEAM_Hostile)", "true"},
        {"return tostring(game.GetTeamType(l) == kTEAM_Neutral)", "true"},
        {"return tostring(game.GetFaction(h) == kFT_C)", "true"},
        {"return tostring(game.GetAllianceInfo(h, n) == kTCM_NoTeam)", "true"},
        {"return tostring(game.GetAllianceInfo(n, h) == kTCM_Opponent)", "true"},
        {"return tostring(game.GetAllianceInfo(h, l) == kTCM_NoTeam)", "true"},
        // The relationships also compare with the attitudes of the same values.
        {"return tostring(game.GetAllianceInfo(n, h) == kAT_Hostile)", "true"},
        {"return tostring(game.GetAllianceInfo(h, h) == kAT_Friendly)", "true"},
        {"return tostring(game.GetAllianceInfo(h, l) == kAT_Neutral)", "true"},
        {"return select('#', game.GetTeamType(h, n))", "0"},
        {"return tostring(game.GetEntityOnTeamOfType('Entity', 3) == h)", "true"},
        {"return select('#', game.GetEntityOnTeamOfType('TeamTestCrate', 3))", "0"},
        {"return select('#', game.GetEntityOnTeamOfType('Entity', 7))", "0"},
        {"return #game.GetEntitiesOnTeamOfType('Entity', 9)", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_script.Run(c.chunk), c.result) << c.chunk;

    EXPECT_EQ(m_script.Run("game.SetTeam(n, kTEAM_Player1)"), "");
    EXPECT_EQ(CoTeam::Find(neutral)->GetTeam(), kTEAM_Player1);
    // The member count shows that the script call joined the team and did not just store the
    // value.
    EXPECT_EQ(Record(kTEAM_Player1).GetMembers().Count(), 1u);
    EXPECT_EQ(m_script.Run("game.SetTeam(l, kTEAM_Player1)"), ""); // no team component: nothing
    EXPECT_EQ(Record(kTEAM_Player1).GetMembers().Count(), 1u);
    // A number in place of an entity raises a script error, whereas a wrong argument count passes
    // silently.
    EXPECT_NE(m_script.Run("game.GetTeamType(42)").find("error"), std::string::npos);
}

TEST_F(TeamScriptTest, TeamQueriesListMembersByClassAndDomain)
{
    Entity* plain = Make(kTEAM_Player0);
    Entity* crate = Make(kTEAM_Player0, true);
    Entity* other = Make(kTEAM_Player0, true);
    Domain domainObject(Name::Intern("TeamQueryDomain"));
    Domain* domain = &domainObject;
    // Only this crate gets a domain; plain and the first crate have none.
    other->SetDomain(domain);
    m_script.SetGlobal("plain", plain);
    m_script.SetGlobal("crate", crate);
    m_script.SetGlobal("other", other);
    m_script.SetGlobal("d", domain);

    // Exact: only that class; otherwise any class of the chain, in member order.
    EXPECT_EQ(m_script.Run("local t = game.GetEntitiesOnTeamOfType('Entity', 1) return #t .. tostring(t[1] == plain)"),
              "1true");
    // Exact matching is the default, which is why the call above found plain alone. With false the
    // two crates count as Entity as well, giving 3.
    EXPECT_EQ(m_script.Run("local t = game.GetEntitiesOnTeamOfType('Entity', 1, false) return #t"), "3");
    EXPECT_EQ(m_script.Run("return #game.GetEntitiesOnTeamOfType('NoSuchTeamClass', 1, false)"), "0");
    EXPECT_EQ(m_script.Run("local t = game.GetEntitiesOnTeamOfTypeInDomain('TeamTestCrate', 1, d) "
                           "return #t .. tostring(t[1] == other)"),
              "1true");
    // A nil domain selects the members that are in no domain: plain and the first crate, so 2 of
    // the 3.
    EXPECT_EQ(m_script.Run("local t = game.GetEntitiesOnTeamOfTypeInDomain('Entity', 1, nil, false) return #t"), "2");
    // The domain is a local and ends with this test, before TearDown deletes the entity, so the
    // entity has to let go of it here.
    other->SetDomain(nullptr);
}

TEST_F(TeamScriptTest, HintFunctionsSwitchTheRulesHints)
{
    HintTable& hints = *m_rules->GetHints();
    Hint* jump = hints.Add(Name::Intern("HintJump"));
    Hint* swim = hints.Add(Name::Intern("HintSwim"));
    // Adding a known name returns the hint that is already there, so pointers held from the first
    // call stay in use.
    EXPECT_EQ(hints.Add(Name::Intern("HintJump")), jump);

    // Three digits for enabled, showing and activateOnce: "101" is an enabled hint that is set to
    // activate once and is not showing.
    const auto flags = [](const Hint* hint) {
        return std::to_string(hint->enabled) + std::to_string(hint->showing) + std::to_string(hint->activateOnce);
    };
    m_script.Run("game.ActivateHintOnce('HintJump')"); // disabled: nothing
    EXPECT_EQ(flags(jump), "000");
    m_script.Run("game.EnableHint('HintJump', 'extra')"); // wrong count: nothing
    m_script.Run("game.EnableHint('HintUnknownToAll')");
    EXPECT_EQ(flags(jump), "000");
    m_script.Run("game.EnableHint('HintJump') game.ActivateHintOnce('HintJump') game.EnableHint('HintSwim')");
    EXPECT_EQ(flags(jump), "101");
    // Set by hand, so that the disable call has all three flags to clear, "111" to "000", while
    // the other hint keeps its "100".
    jump->showing = 1;
    m_script.Run("game.DisableHint('HintJump')");
    EXPECT_EQ(flags(jump), "000");
    EXPECT_EQ(flags(swim), "100");
    swim->showing = 1;
    m_script.Run("game.DisableAllHints(1)"); // wrong count: nothing
    EXPECT_EQ(flags(swim), "110");
    m_script.Run("game.DisableAllHints()");
    EXPECT_EQ(flags(swim), "000");

    // Without rules the functions change nothing.
    m_script.Run("game.EnableHint('HintSwim')");
    // The hint was enabled just before, so a disable that still reached the rules would turn its
    // "100" into "000".
    GameSession::SetCurrent(nullptr);
    m_script.Run("game.DisableAllHints()");
    GameSession::SetCurrent(&m_session);
    EXPECT_EQ(flags(swim), "100");
}

TEST_F(TeamScriptTest, RespawnFunctionsRegisterAndPointEntities)
{
    Entity* hostile = Make(kTEAM_Hostile);
    Entity* other = Make(kTEAM_Hostile);
    m_script.SetGlobal("h", hostile);
    m_script.SetGlobal("o", other);

    EXPECT_EQ(m_script.Run("game.RegisterEntityForRespawn(h, 3, 1, 2)"), ""); // four arguments: nothing
    EXPECT_EQ(m_rules->GetRespawners().Count(), 0u);
    // The arguments are the entity, its delay and the three coordinates of the point.
    EXPECT_EQ(m_script.Run("game.RegisterEntityForRespawn(h, 3, 1, 2, 4)"), "");
    EXPECT_EQ(m_script.Run("game.RegisterEntityForRespawn(o, 5, 0, 0, 0)"), "");
    // Each entity has its own respawner, but these two share one point.
    ASSERT_EQ(m_rules->GetRespawners().Count(), 2u);
    EXPECT_FLOAT_EQ(m_rules->GetRespawners()[0].delay, 3.0f);
    EXPECT_EQ(m_rules->GetRespawners()[0].team, s32(kTEAM_Hostile));
    // Neither entity was set as a player's, so the index stays -1.
    EXPECT_EQ(m_rules->GetRespawners()[0].playerIndex, -1);
    // The point of the entity's prototype and team: the second registration moved it.
    ASSERT_EQ(m_rules->GetRespawnPoints().Count(), 1u);
    EXPECT_EQ(m_rules->GetRespawnPoints()[0].kind, Name::Intern("Entity"));
    EXPECT_EQ(m_rules->GetRespawnPoints()[0].team, s32(kTEAM_Hostile));
    EXPECT_EQ(m_rules->GetRespawnPoints()[0].position, vec3(0.0f, 0.0f, 0.0f));

    // Setting the flag does not by itself make the entity wait for a respawn. It is stored as 1 or
    // 0, and nil clears it.
    EXPECT_EQ(m_script.Run("game.SetLoadCheckpointOnDeath(h, 1)"), "");
    EXPECT_FALSE(m_rules->IsAwaitingRespawn(hostile));
    EXPECT_EQ(m_rules->GetRespawners()[0].reloadOnDeath, 1);
    EXPECT_EQ(m_script.Run("game.SetLoadCheckpointOnDeath(h, nil)"), "");
    EXPECT_EQ(m_rules->GetRespawners()[0].reloadOnDeath, 0);

    // Both respawners match the name, yet only one is removed: o was registered last and goes, h
    // stays.
    EXPECT_EQ(m_script.Run("game.DeRegisterPrototypeForRespawn('Entity')"), ""); // the newest
    ASSERT_EQ(m_rules->GetRespawners().Count(), 1u);
    EXPECT_TRUE(m_rules->IsRegisteredForRespawn(hostile));
    // Two arguments are the wrong count, so h remains registered.
    EXPECT_EQ(m_script.Run("game.DeRegisterEntityForRespawn(h, o)"), "");
    EXPECT_EQ(m_rules->GetRespawners().Count(), 1u);
    EXPECT_EQ(m_script.Run("game.DeRegisterEntityForRespawn(h)"), "");
    EXPECT_EQ(m_rules->GetRespawners().Count(), 0u);

    EXPECT_EQ(m_script.Run("game.RegisterEntityForRespawn(o, 5, 0, 0, 0)"), "");
    // The extra arguments do not stop this call, unlike DisableAllHints, which does nothing when
    // given one.
    EXPECT_EQ(m_script.Run("game.RemoveAllRespawners(1, 2, 3)"), "");
    EXPECT_EQ(m_rules->GetRespawners().Count(), 0u);
}
