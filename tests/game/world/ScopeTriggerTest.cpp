/*
 * Tests the trigger volume that loads a set of placed objects as a scope when player 0 comes far
 * enough inside and unloads it on leaving. The first fixture puts one trigger in a battle world
 * with two small object data resources, and recognises what is loaded by the name of the effect
 * each one places. Its tests move the player, tick the trigger, and then disturb the loaded scope
 * through scripts, teleports, a world switch, ended domains and tile reloads. The second fixture
 * creates a whole level to check which data a named pod scope resolves to.
 */
#include "game/world/CoScopeTrigger.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/PhysicsWorld.h"
#include "reflection/TypedAttribute.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/RecordingVolumeListener.h"
#include "tests/physics/PhysicsTestScene.h"
#include "tests/world/GameWorldsFixture.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"
#include "world/TileData.h"
#include "world/TileManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// An object data placing one effect of the identifier.
std::string OneEffect(u32 id)
{
    // The identifier ends up in the name of the entity made from the placement, for example "FX7_"
    // and the scope's name, which is how the tests find it.
    ObjectData objects;
    EffectPlacement effect;
    effect.header.placementId = id;
    objects.effects.Add(effect);
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    // Built with an explicit length because the serialised data is binary and may contain zero
    // bytes.
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

RsRef<ObjectData> ObjectDataNamed(const char* name)
{
    // The same name gives an equal handle, which the level test relies on when it compares
    // handles.
    return RsRef<ObjectData>(RsHandle(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::ObjectData))));
}

// A box of half extents 50 around the origin, an edge width of 10, streaming "A.ObjectData".
class ScopeTriggerTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        // The functions go into the script library's table first, then the table goes into the Lua
        // state, so that the game calls in the tests resolve.
        Sim_RegisterScriptFunctions();
        GetScriptTable(ScriptLibrary::Game).Register(m_lua);
        // Drops whatever the registration left on the Lua stack.
        lua_settop(m_lua, 0);
        // A places effect 7 and B places effect 8, so finding one and not the other tells which
        // data a scope was loaded from.
        GameWorldsFixture::MountLevelPack(m_data, {}, {}, {},
                                          {{"Worlds/T/A.ObjectData", "ObjectData", OneEffect(7)},
                                           {"Worlds/T/B.ObjectData", "ObjectData", OneEffect(8)}});
        m_player->SetName(Name::Intern("Hero"));
        // Well outside the box, which ends at 50, so the ticks below load nothing and each test
        // starts with the player out.
        Place(m_player, vec3(100.0f, 0.0f, 0.0f));
        m_trigger = MakeTrigger("Cave", ObjectDataNamed("Worlds/T/A.ObjectData"));
        m_trigger->AddListener(&m_listener);
        // Counts to a fixed tick number and not a fixed number of ticks, so any ticks already done
        // by the base fixture are included.
        while (s_world->GetTickCounter() < 3)
            s_world->Tick();
    }
    void TearDown() override
    {
        // The trigger goes before the base fixture takes the world down, and the flush makes that
        // happen now. The listener it points to is a member and is still alive here.
        Entity* owner = m_trigger->GetOwner();
        owner->Destroy();
        s_world->FlushPendingDestroys();
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // Each trigger made here has the same box around the origin, so a player at the origin is
    // inside all of them at once.
    CoScopeTrigger* MakeTrigger(const char* name, const RsRef<ObjectData>& data)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        auto* trigger = new CoScopeTrigger();
        trigger->SetBox(Box3(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f)));
        // Found by its text name, so renaming the attribute breaks this lookup and the one in
        // Stream at run time, not when compiling.
        const TypedAttribute<RsRef<ObjectData>>* debug =
            FindTypedAttribute<RsRef<ObjectData>>(CoScopeTrigger::StaticType(), "DebugObjectDataToLoad");
        // Set before the component is added, so the trigger enters the world already knowing its
        // data.
        debug->SetValue(trigger, data);
        entity->AddComponent(trigger);
        return trigger;
    }
    // Only moves the transform; no trigger notices until it is ticked or told of a teleport.
    static void Place(Entity* entity, const vec3& at) { entity->GetTransform()->SetWorldTransform(at, quat()); }
    void Walk(const vec3& at)
    {
        Place(m_player, at);
        // Ticks just the main trigger. A test with further triggers has to tick those itself.
        m_trigger->Tick(kStep);
    }
    Entity* Effect(u32 id) { return Effect(*m_trigger, id); }
    Entity* Effect(const CoScopeTrigger& trigger, u32 id)
    {
        // The scope's name is part of the entity's name, so two triggers loading the same data
        // have separate effects that can be told apart.
        return m_manager->GetEntityNamed(Name::Intern(("FX" + std::to_string(id) + "_" + ScopeName(trigger)).c_str()));
    }
    std::string ScopeName() const { return ScopeName(*m_trigger); }
    static std::string ScopeName(const CoScopeTrigger& trigger)
    {
        // An unloaded trigger gives an empty name, so Effect can be called without checking for a
        // scope first.
        return trigger.GetScope() != nullptr ? trigger.GetScope()->GetName() : "";
    }
    // Changes only which data the trigger refers to. A scope that is already loaded stays as it is
    // until something makes the trigger compare again.
    static void Stream(CoScopeTrigger& trigger, const char* data)
    {
        const TypedAttribute<RsRef<ObjectData>>* debug =
            FindTypedAttribute<RsRef<ObjectData>>(CoScopeTrigger::StaticType(), "DebugObjectDataToLoad");
        debug->SetValue(&trigger, ObjectDataNamed(data));
    }

    TempFolder m_data;
    CoScopeTrigger* m_trigger = nullptr;
    RecordingVolumeListener m_listener;
};

TEST_F(ScopeTriggerTest, PlayerZeroLoadsOneEdgeWidthInsideAndUnloadsOnLeaving)
{
    // The order of the steps is part of the test: x = 45 comes twice, unloaded on the way in and
    // loaded on the way out.
    struct Step
    {
        float x;
        bool loaded;
    };
    // Along x: inside the box but not yet 10 from the face, 10 inside every face, back to 5 inside,
    // then out.
    const Step walk[] = {{45.0f, false}, {41.0f, false}, {40.0f, true}, {45.0f, true}, {51.0f, false}};
    // The nearest face is at 50. At 41 the player is 9 inside, short of the edge width of 10, and
    // at 40 exactly 10, which is enough. Once loaded, the scope stays until the player is past the
    // face, at 51.
    for (const Step& step : walk)
    {
        SCOPED_TRACE(step.x);
        Walk(vec3(step.x, 0.0f, 0.0f));
        EXPECT_EQ(m_trigger->GetScope() != nullptr, step.loaded);
        if (step.loaded)
        {
            Entity* effect = Effect(7);
            ASSERT_NE(effect, nullptr);
            // The scope's entities are put in the manager's world 1.
            EXPECT_EQ(effect->GetWorld(), m_manager->GetWorld(1));
        }
    }
    // One entry and one exit over five steps: moving about inside the box, across the edge width,
    // reports nothing further.
    EXPECT_EQ(m_listener.events, (std::vector<std::string>{"+Hero", "-Hero"}));
    EXPECT_EQ(m_trigger->GetClump()->GetReferences(), 0) << "the approach's reference is dropped on leaving";
}

TEST_F(ScopeTriggerTest, EdgeWidthAndOtherPlayers)
{
    const TypedAttribute<float>* width = FindTypedAttribute<float>(CoScopeTrigger::StaticType(), "EdgeWidth");
    ASSERT_NE(width, nullptr);
    EXPECT_FLOAT_EQ(width->GetValue(m_trigger), 10.0f);
    width->SetValue(m_trigger, 0.0f);
    // The setter raises a width of 0 to 0.001, so the stored width stays above zero.
    EXPECT_FLOAT_EQ(width->GetValue(m_trigger), 0.001f);
    width->SetValue(m_trigger, 10.0f);

    // Created at the centre of the box while the first player still stands at x = 100, so anything
    // the trigger does is due to the second one.
    Entity* other = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("TestPlayer"),
                                            DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    other->SetName(Name::Intern("Second"));
    // Slot 1 makes this entity a player the trigger looks at. It is reported to the listeners like
    // player 0 but loads nothing.
    m_rules->SetPlayerEntity(1, other);
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events, std::vector<std::string>{"+Second"});
    EXPECT_EQ(m_trigger->GetScope(), nullptr) << "only player 0 loads";
}

TEST_F(ScopeTriggerTest, ScriptsSwitchTriggersAndTeleportsUnloadFirst)
{
    // The centre is 50 from each face, far beyond the edge width, so a single tick enters and
    // loads.
    Walk(vec3());
    ASSERT_NE(m_trigger->GetScope(), nullptr);
    ASSERT_NE(Effect(7), nullptr);

    // Off: unloaded at once, outside a step, without reporting who was inside.
    Run("game.SetScopesEnabled(false)");
    EXPECT_EQ(m_trigger->GetScope(), nullptr);
    EXPECT_FALSE(m_trigger->IsActive());
    // The name is written out because the scope that supplied its second half is gone.
    EXPECT_EQ(m_manager->GetEntityNamed(Name::Intern("FX7_")), nullptr);
    EXPECT_EQ(m_listener.events, std::vector<std::string>{"+Hero"});
    Run("game.SetScopesEnabled(true)");
    // With nothing loaded, switching on leaves the loading to the next tick. Compare the reload
    // below, where no tick is needed.
    m_trigger->Tick(kStep);
    ASSERT_NE(m_trigger->GetScope(), nullptr) << "entered again";

    // The data changed: enabling again reloads the scope from the new data.
    Stream(*m_trigger, "Worlds/T/B.ObjectData");
    // The trigger is on already, yet the call still compares the loaded data with the attribute
    // and swaps effect 7 for effect 8 at once.
    Run("game.SetScopesEnabled(true)");
    ASSERT_NE(m_trigger->GetScope(), nullptr);
    EXPECT_NE(Effect(8), nullptr);
    EXPECT_EQ(Effect(7), nullptr);

    // By name: only the triggers streaming that scope.
    m_trigger->SetScopeToLoad(Name::Intern("Cave"));
    Run("game.SetScopeEnabled('Grotto', false)");
    EXPECT_TRUE(m_trigger->IsActive());
    // Two calls in one chunk. The second uses a name that no trigger carries, and must neither
    // fail nor undo the first.
    Run("game.SetScopeEnabled('Cave', false) game.SetScopeEnabled('NeverInterned', false)");
    EXPECT_FALSE(m_trigger->IsActive());
    // With the name cleared, the trigger loads again from the data set through the attribute.
    m_trigger->SetScopeToLoad(Name());
    // Activating it directly has the same follow-up as the script: the next tick does the loading.
    m_trigger->SetActive(true);
    m_trigger->Tick(kStep);
    ASSERT_NE(m_trigger->GetScope(), nullptr);

    // A teleport out of the box: the scope goes before the player moves.
    CoScopeTrigger::BeforeTeleport(m_player, vec3(500.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_trigger->GetScope(), nullptr);
    EXPECT_EQ(m_listener.events.back(), "-Hero");
    EXPECT_FALSE(m_trigger->IsOccupied());
    // A teleport has three steps in a fixed order: BeforeTeleport with the destination, the move
    // itself, then AfterTeleport. The first unloads what is being left and the last loads what is
    // being entered.
    Place(m_player, vec3(500.0f, 0.0f, 0.0f));
    CoScopeTrigger::BeforeTeleport(m_player, vec3());
    Place(m_player, vec3());
    // Loads without a tick, so the scope is there as soon as the teleport is done.
    CoScopeTrigger::AfterTeleport(m_player, vec3());
    EXPECT_EQ(m_listener.events.back(), "+Hero") << "back into the box";
    EXPECT_NE(m_trigger->GetScope(), nullptr);
}

TEST_F(ScopeTriggerTest, WorldSwitchReloadsEveryLoadedScopeWhoseDataChanged)
{
    // Three triggers start with the same data. Two get new data before the switch and the third
    // serves as the control.
    CoScopeTrigger* grotto = MakeTrigger("Grotto", ObjectDataNamed("Worlds/T/A.ObjectData"));
    CoScopeTrigger* unchanged = MakeTrigger("Hall", ObjectDataNamed("Worlds/T/A.ObjectData"));
    Walk(vec3());
    // Walk ticked the main trigger only, so these two load through their own ticks.
    grotto->Tick(kStep);
    unchanged->Tick(kStep);
    ASSERT_NE(Effect(*grotto, 7), nullptr);
    // Kept to compare by address later: a reload to the same data would be a needless one, and
    // this is meant to show it.
    const ObjectScope* kept = unchanged->GetScope();
    ASSERT_NE(kept, nullptr);

    Stream(*m_trigger, "Worlds/T/B.ObjectData");
    Stream(*grotto, "Worlds/T/B.ObjectData");
    // No trigger is ticked after this, so the reloads seen below are done by the notification
    // itself.
    TileManager::NotifyWorldSwitched();
    for (const CoScopeTrigger* trigger : {m_trigger, grotto})
    {
        SCOPED_TRACE(trigger->GetOwner()->GetName().Text());
        ASSERT_NE(trigger->GetScope(), nullptr);
        EXPECT_NE(Effect(*trigger, 8), nullptr);
        EXPECT_EQ(Effect(*trigger, 7), nullptr);
    }
    EXPECT_EQ(unchanged->GetScope(), kept) << "the same data stays loaded";

    // TearDown destroys only the main trigger, so the extra ones are removed here.
    for (CoScopeTrigger* trigger : {grotto, unchanged})
        trigger->GetOwner()->Destroy();
    s_world->FlushPendingDestroys();
}

// A domain ended under a loaded scope (a script's domain.Destroy, DestroyByName then a flush,
// debug.DeleteDomain) leaves the scope without it: unloading and deleting the scope touch the
// domain no more, and the next load makes a domain of its own.
TEST_F(ScopeTriggerTest, ADomainEndedUnderALoadedScopeIsForgotten)
{
    DomainManager::RegisterScriptFunctions();
    GetScriptTable(ScriptLibrary::Domain).Register(m_lua);
    const struct
    {
        const char* how;
        // A plain function pointer, so the lambdas below can't capture anything and are handed the
        // Lua state, though only one of them uses it.
        void (*end)(lua_State* state, Domain* domain);
    } endings[] = {
        {"destroyed", [](lua_State*, Domain* domain) { domain->Destroy(); }},
        {"destroyed by name and flushed",
         [](lua_State* state, Domain* domain)
         {
             lua_getglobal(state, "domain");
             // The domain table stays on the stack below the function. The call takes off the
             // function and its argument and returns nothing, so the table is on top again for the
             // second lookup.
             lua_getfield(state, -1, "DestroyByName");
             lua_pushstring(state, domain->GetName().Text());
             // A failing ASSERT inside the lambda leaves only the lambda; the loop carries on to
             // its own checks.
             ASSERT_EQ(lua_pcall(state, 1, 0, 0), 0);
             lua_getfield(state, -1, "CleanupDeletedDomains");
             ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0);
             // Removes the domain table, so each round leaves the stack empty.
             lua_settop(state, 0);
         }},
        {"deleted", [](lua_State*, Domain* domain) { delete domain; }},
    };
    for (const auto& ending : endings)
    {
        SCOPED_TRACE(ending.how);
        Walk(vec3());
        ASSERT_NE(m_trigger->GetScope(), nullptr);
        // This pointer must not be used after the ending has run, as the domain may already be
        // freed. The checks below go through the scope instead.
        Domain* domain = m_trigger->GetScope()->GetDomain();
        ASSERT_NE(domain, nullptr);
        ending.end(m_lua, domain);
        // The scope forgets the domain as soon as it ends, before the flush that follows.
        EXPECT_EQ(m_trigger->GetScope()->GetDomain(), nullptr);
        (void)DomainManager::FlushDeletedDomains();
        // Leaving unloads a scope that has no domain any more. It also puts the player outside
        // again, so the next round starts with a fresh entry.
        Walk(vec3(500.0f, 0.0f, 0.0f));
        EXPECT_EQ(m_trigger->GetScope(), nullptr);
    }
    Walk(vec3());
    ASSERT_NE(m_trigger->GetScope(), nullptr);
    ASSERT_NE(m_trigger->GetScope()->GetDomain(), nullptr);
    // The link runs both ways: the new scope knows its domain and that domain knows the scope.
    EXPECT_EQ(m_trigger->GetScope()->GetDomain()->GetScope(), m_trigger->GetScope());
}

// A reload of the flagged tiles takes every loaded scope's entities down with the tiles' and makes
// them again in a new domain once the removed domains are gone; a trigger that went meanwhile is
// passed over.
TEST_F(ScopeTriggerTest, ATileReloadRemakesEveryLoadedScopesEntities)
{
    CoScopeTrigger* grotto = MakeTrigger("Grotto", ObjectDataNamed("Worlds/T/A.ObjectData"));
    Walk(vec3());
    grotto->Tick(kStep);
    ASSERT_NE(m_trigger->GetScope(), nullptr);
    ASSERT_NE(grotto->GetScope(), nullptr);
    // Kept across the reload, because the scope object is expected to survive while its domain is
    // replaced.
    ObjectScope* kept = m_trigger->GetScope();
    ASSERT_NE(kept->GetDomain(), nullptr);

    // Answers how many loaded scopes were taken down, here those of the main trigger and of
    // Grotto.
    EXPECT_EQ(TileManager::KillTriggerScopes(), 2u);
    EXPECT_EQ(kept->GetDomain(), nullptr);
    // Destroyed between the two halves of the reload, so the second half meets a trigger that was
    // counted in the first but no longer exists.
    grotto->GetOwner()->Destroy();
    s_world->FlushPendingDestroys();
    (void)DomainManager::FlushDeletedDomains();
    // Called only after the flush, once the old domains are really gone. No tick is needed for the
    // entities to come back.
    TileManager::RemakeTriggerScopes();
    EXPECT_EQ(m_trigger->GetScope(), kept) << "the scope stays; its entities are made anew";
    ASSERT_NE(kept->GetDomain(), nullptr);
    EXPECT_EQ(kept->GetDomain()->GetScope(), kept);
    EXPECT_EQ(TileManager::KillTriggerScopes(), 1u) << "the destroyed trigger is gone";
    // Pairs with the call above, so the main trigger's entities are back before TearDown destroys
    // it.
    TileManager::RemakeTriggerScopes();
}

// The scene graph's terrain tiles as the level services hand them over.
struct EnteredTile
{
    vec3 position;
    // The column first, then the row.
    u32 id[2];
    vec3 scale;
    bool resources;
};
// At namespace scope because the service callback captures nothing. The test clears it first, as
// it outlives a single run.
std::vector<EnteredTile> s_enteredTiles;

TEST_F(ScopeTriggerTest, ALoadedScopeEntersTheTerrainTilesAsAnEmptyTileUnderItsSceneIds)
{
    s_enteredTiles.clear();
    // A copy, so the services in place before the test can be put back afterwards.
    const LevelServices saved = LevelServicesRegistry::Get();
    LevelServices services;
    services.addTerrainTile = [](const vec3& position, const u32 id[2], const TileData& tile)
    {
        // True if the tile carries even one of these five resources. The test expects none, since
        // the scope enters the terrain as an empty tile.
        const bool resources = tile.PlacedObjects.IsValid() || tile.VisualObjects.IsValid() ||
                               tile.Heightfield_.IsValid() || tile.TerrainShape.IsValid() ||
                               tile.PathTileData_.IsValid();
        // The identifiers arrive as a pointer, so both values are copied out to outlast the call.
        s_enteredTiles.push_back({position, {id[0], id[1]}, tile.Scale, resources});
    };
    LevelServicesRegistry::Register(services);
    Walk(vec3());
    // Put back before the first check, because a failing ASSERT leaves the test at once and would
    // otherwise leave this callback registered for the tests after it.
    LevelServicesRegistry::Reset();
    LevelServicesRegistry::Register(saved);

    const ObjectScope* scope = m_trigger->GetScope();
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(s_enteredTiles.size(), 1u);
    const EnteredTile& tile = s_enteredTiles[0];
    EXPECT_EQ(tile.position, scope->GetPosition());
    // Passed on as unsigned, so both are turned back into s32 for the comparison.
    EXPECT_EQ(s32(tile.id[0]), ObjectScope::kPodSceneColumn);
    EXPECT_EQ(s32(tile.id[1]), scope->GetSceneRow());
    EXPECT_EQ(tile.scale, vec3(512.0f, 1.0f, 512.0f));
    EXPECT_FALSE(tile.resources);
    EXPECT_NE(Effect(7), nullptr) << "the visual objects follow the entry";
}
} // namespace

namespace
{
// A level whose pod scope "Cave" has the set A in the base state and B in "Ruined".
class ScopeTriggerLevelTest : public testing::Test
{
protected:
    // Stands apart from the battle fixture: it brings its own systems and manager. The hooks and
    // the physics factory are set before the manager starts and are taken back after it has been
    // deleted.
    void SetUp() override
    {
        SimHooks::SetSystems(&m_systems);
        SimulationManager::SetPhysicsWorldFactory(&PhysicsWorld::CreateForSimWorld);
        // Effect identifiers aren't looked at in this fixture; the two resources only need to
        // exist under the names the level refers to.
        GameWorldsFixture::MountLevelPack(m_root,
                                          {{"Worlds/T/T.LevelData",
                                            "LevelData{Scale=<64,100,64>;PodScopes={Cave={Base=\"Worlds/T/A.ObjectData\";"
                                            "Ruined=\"Worlds/T/B.ObjectData\";};};}"}},
                                          {}, {},
                                          {{"Worlds/T/A.ObjectData", "ObjectData", OneEffect(7)},
                                           {"Worlds/T/B.ObjectData", "ObjectData", OneEffect(8)}});
        m_manager = new GameWorldsFixture::Manager();
        m_manager->Initialize();
        const RsRef<LevelData> handle(
            RsHandle(RsHandleWord::FromName("Worlds/T/T.LevelData", &Rs_BuiltinType(RsBuiltinType::LevelData))));
        ASSERT_TRUE(m_manager->CreateLevel(&handle));
    }
    void TearDown() override
    {
        // The level goes before its manager, and the resource system is shut down only once both
        // are gone.
        m_manager->DestroyLevel();
        m_manager->Shutdown();
        delete m_manager;
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        SimulationManager::SetPhysicsWorldFactory(nullptr);
        SimHooks::SetSystems(nullptr);
    }

    GameWorldsFixture::Systems m_systems;
    TempFolder m_root;
    GameWorldsFixture::Manager* m_manager = nullptr;
};
} // namespace

// A trigger naming a pod scope streams the level's set of the current world state, the base set
// where the state has none.
TEST_F(ScopeTriggerLevelTest, APodScopeResolvesToTheSetOfTheLevelsWorldState)
{
    // Lives on the stack and belongs to no entity: it is only asked what it would load and is
    // never ticked.
    CoScopeTrigger trigger;
    FindTypedAttribute<Name>(CoScopeTrigger::StaticType(), "ScopeToLoad")->SetValue(&trigger, Name::Intern("Cave"));
    Level* level = Level::GetCurrent();
    ASSERT_NE(level, nullptr);
    // Night has no entry under Cave in the level data, so it falls back to the base set A, while
    // Ruined has its own and gives B.
    const struct
    {
        const char* state;
        const char* data;
    } cases[] = {{"", "Worlds/T/A.ObjectData"},
                 {"Ruined", "Worlds/T/B.ObjectData"},
                 {"Night", "Worlds/T/A.ObjectData"}};
    // One trigger goes through all the states, so its answer has to follow the level each time.
    // Going from Ruined to Night would show a result that had been kept from the call before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        level->SetGameState(Name::Intern(c.state));
        EXPECT_EQ(trigger.ResolveObjectData(), RsHandle(ObjectDataNamed(c.data)));
    }
}
