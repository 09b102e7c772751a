/*
 * Tests triggers that override climate, post effects and audio around the player, the meta
 * environment that joins several triggers into one zone, and the script functions for climate,
 * clock, weather and music. The fixture mounts a small pack, replaces the climate loader with one
 * that returns nothing, and builds a spherical trigger from text data. Moving the player updates
 * the contents of the triggers and then ticks them, which pushes, reweights or releases layers in
 * the environment manager. The tests read the weights of those layers, and mostly place the player
 * so that the weight is a simple fraction of the edge width.
 */
#include "game/rules/EnvironmentManager.h"
#include "game/world/CoEnvironmentTrigger.h"
#include "game/world/CoMetaEnvironment.h"
#include "game/world/WorldObjectsRegistration.h"
#include "reflection/AttributeModifier.h"
#include "reflection/TextInputDataStream.h"
#include "render/SceneGraph.h"
#include "net/lockstep/SetupData.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"
#include "world/Level.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
const Climate* NoClimate(RsHandle)
{
    return nullptr;
}

// A trigger sphere of radius 20 at the origin, the player on the x axis, a pack naming two
// climates and an audio environment, and the environment manager with climates that never load
// (the layers are what is looked at).
class EnvironmentTriggerTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        Level::RegisterTypes();         // and in data
        AttributeModifier::RegisterEnums();
        GetScriptTable(ScriptLibrary::Game).Register(m_lua);
        GetScriptTable(ScriptLibrary::Sound).Register(m_lua);
        GetScriptTable(ScriptLibrary::Music).Register(m_lua);
        // Drops whatever the registrations left on the stack, since a later test reads its results
        // by absolute index.
        lua_settop(m_lua, 0);
        ClimateRuntime::Loaders loaders;
        loaders.climate = &NoClimate;
        // Set before the manager is created and put back after it is destroyed, so the manager
        // does not work with the resource loaders.
        ClimateRuntime::SetLoaders(loaders);
        m_environment = EnvironmentManager::Create();
        MountTables(m_data, {{"Climates/Rainy.Climt", "Climate {}"},
                             {"Climates/Sunny.Climt", "Climate {}"},
                             {"Audio/Cave.AEnv", "AudioEnvironment {}"}});
        // The names can be resolved once the pack is mounted, and must be before the trigger is
        // made: its text names the rainy climate.
        m_rainy = Resolve("Climates/Rainy.Climt", RsBuiltinType::Climate);
        m_sunny = Resolve("Climates/Sunny.Climt", RsBuiltinType::Climate);
        m_cave = Resolve("Audio/Cave.AEnv", RsBuiltinType::AudioEnvironment);
        ASSERT_TRUE(RsHandle(m_rainy).IsValid() && RsHandle(m_sunny).IsValid() && RsHandle(m_cave).IsValid());
        // Text data names them through the fixture's naming, which the resource start-up replaced.
        RsHandle::Hooks hooks;
        hooks.lookup = &LookupTestResource;
        hooks.getName = &TestResourceName;
        RsHandle::SetHooks(hooks);
        m_trigger = MakeTrigger("Cave", "CoEnvironmentTrigger{Sphere=<<0,0,0>,20>;ClimateOverride=@Climates/Rainy.Climt;"
                                        "PostModifiers=[FloatAttributeModifier{AttributeName=Exposure;"
                                        "ModifierMode=kAMM_Add;Value=1;}];}");
    }
    void TearDown() override
    {
        s_extraNames.clear();
        // Undoes the set-up from the inside out: the manager goes before the loaders are put back,
        // and the resource system and the data root are reset after the base tear-down.
        EnvironmentManager::Destroy();
        ClimateRuntime::SetLoaders(ClimateRuntime::ResourceLoaders());
        BattleFixture::TearDown();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // The pack's handle word of the name, which text data names it by too.
    static u32 Resolve(const char* name, RsBuiltinType type)
    {
        const u32 word = RsHandleWord::FromName(name, &Rs_BuiltinType(type));
        // Kept so that a name in text data leads to the same word as the pack.
        s_extraNames[name] = word;
        return word;
    }

    CoEnvironmentTrigger* MakeTrigger(const char* name, const char* text)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        auto* trigger = new CoEnvironmentTrigger();
        TextInputDataStream in(text, 0);
        // The attributes are read before the component joins its entity, so it starts out with its
        // shape and overrides in place. A text error marks the test as failed but still returns
        // the trigger. The entity's name is what scripts and '@' references in text find it by.
        Attribute::ReadTyped(in, trigger, CoEnvironmentTrigger::GetAttributes());
        EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
        entity->AddComponent(trigger);
        return trigger;
    }
    // Moves the player and updates the triggers (the cave's when none are given).
    void MovePlayer(float x, std::vector<CoEnvironmentTrigger*> triggers = {})
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        if (triggers.empty())
            triggers.push_back(m_trigger);
        for (CoEnvironmentTrigger* trigger : triggers)
        {
            // The order matters: the first call settles who is inside, and the tick then sets the
            // weight from the player's position. The other way round, the tick would work with the
            // previous occupants.
            trigger->UpdateContents();
            trigger->Tick(kStep);
        }
    }
    // The weight of the climate layer the slot names; -1 when it names none.
    float ClimateWeight(const EnvironmentSlot& slot) const
    {
        const EnvironmentLayerStack::Layer* layer = m_environment->GetClimates().Find(slot);
        // -1 lies outside the range of weights, which keeps a missing layer apart from one that
        // has faded to 0.
        return layer != nullptr ? layer->weight : -1.0f;
    }

    TempFolder m_data;
    u32 m_rainy = 0;
    u32 m_sunny = 0;
    u32 m_cave = 0;
    EnvironmentManager* m_environment = nullptr;
    CoEnvironmentTrigger* m_trigger = nullptr;
};

TEST_F(EnvironmentTriggerTest, TheWeightRisesAcrossTheEdgeBand)
{
    EXPECT_FLOAT_EQ(m_trigger->GetEdgeWidth(), 10.0f);
    // The weight is the depth below the surface divided by the edge width, held between 0 and 1.
    // At x = 18 with width 4 the depth is 2, which gives 0.5. A width of 0 is raised to 0.001, so
    // at x = 19.9995 the depth of 0.0005 gives 0.5 as well.
    const struct
    {
        float x;
        float edgeWidth;
        float weight;
    } kCases[] = {
        {25.0f, 10.0f, 0.0f}, {20.0f, 10.0f, 0.0f}, {15.0f, 10.0f, 0.5f},  {10.0f, 10.0f, 1.0f},
        {0.0f, 10.0f, 1.0f},  {18.0f, 4.0f, 0.5f},  {19.9995f, 0.0f, 0.5f}, {19.0f, 0.0f, 1.0f},
    };
    for (const auto& c : kCases)
    {
        m_trigger->SetEdgeWidth(c.edgeWidth);
        // The contents are not updated here: the factor comes from the position alone, whether or
        // not the player counts as an occupant.
        m_player->GetTransform()->SetWorldTransform(vec3(c.x, 0.0f, 0.0f), quat());
        // The tolerance is needed for the 0.001 wide band, where the rounding of a float near 20
        // already shifts the weight by about 0.002.
        EXPECT_NEAR(m_trigger->GetEdgeFactor(m_player), c.weight, 0.01f) << "x " << c.x << " width " << c.edgeWidth;
    }
    m_trigger->SetEdgeWidth(0.0f);
    EXPECT_FLOAT_EQ(m_trigger->GetEdgeWidth(), 0.001f) << "the width reads back as the one in force";
    EXPECT_EQ(m_trigger->GetEdgeFactor(nullptr), 0.0f);
}

TEST_F(EnvironmentTriggerTest, EnteringPushesTheOverridesTickingFollowsThePlayerAndLeavingReleasesAtOnce)
{
    // Exists before the first push, so that the trigger's post modifiers show up in its count of
    // sets.
    SceneGraph scene;
    MovePlayer(30.0f);
    EXPECT_EQ(ClimateWeight(m_trigger->GetOverrides().climate), -1.0f);

    // 5 deep in a band of 10 gives 0.5; the move to x = 12 below is 8 deep and gives 0.8.
    MovePlayer(15.0f);
    EXPECT_FLOAT_EQ(ClimateWeight(m_trigger->GetOverrides().climate), 0.5f);
    EXPECT_EQ(m_environment->GetClimates().Count(), 1u);
    EXPECT_EQ(scene.ModifierSetCount(), 1u);
    EXPECT_EQ(m_trigger->GetOccupant(), m_player);

    MovePlayer(12.0f);
    EXPECT_FLOAT_EQ(ClimateWeight(m_trigger->GetOverrides().climate), 0.8f);
    EXPECT_EQ(m_environment->GetClimates().Count(), 1u) << "the weight changes, the layer stays";
    // The runtime's stack has a bottom entry that stays when nothing is pushed, so one pushed
    // layer makes two and is found at index 1.
    ASSERT_EQ(m_environment->GetClimateRuntime()->GetStackCount(), 2u);
    EXPECT_FLOAT_EQ(m_environment->GetClimateRuntime()->GetStackLayer(1).weight, 0.8f);

    MovePlayer(19.5f); // still inside: the weight fades in the band
    EXPECT_FLOAT_EQ(ClimateWeight(m_trigger->GetOverrides().climate), 0.05f);
    MovePlayer(20.5f); // out through the surface: gone at once
    EXPECT_EQ(m_environment->GetClimates().Count(), 0u);
    EXPECT_EQ(scene.ModifierSetCount(), 0u);
    EXPECT_EQ(m_trigger->GetOccupant(), nullptr);
    EXPECT_EQ(m_environment->GetClimateRuntime()->GetStackCount(), 1u);
}

TEST_F(EnvironmentTriggerTest, ADefaultClimateSetInsteadOfPushedStaysAfterLeaving)
{
    CoEnvironmentTrigger* porch =
        MakeTrigger("Porch", "CoEnvironmentTrigger{AABB=<<-5,-5,-5>,<5,5,5>>;SetDefaultClimate=True;"
                             "ClimateOverride=@Climates/Sunny.Climt;}");
    // Only the porch is updated, because x = 0 also lies inside the cave's sphere and updating
    // that one would push its climate.
    MovePlayer(0.0f, {porch});
    EXPECT_EQ(m_environment->GetClimate(), m_sunny);
    EXPECT_EQ(m_environment->GetClimates().Count(), 0u) << "nothing pushed";
    MovePlayer(30.0f, {porch});
    EXPECT_EQ(m_environment->GetClimate(), m_sunny);
}

TEST_F(EnvironmentTriggerTest, ScriptsSwitchTheTriggerOffAndTheEntityArgumentIsChecked)
{
    MovePlayer(0.0f);
    ASSERT_EQ(m_environment->GetClimates().Count(), 1u);
    Run("game.SetTriggerActive('Cave', true)"); // no change: nothing happens
    EXPECT_EQ(m_environment->GetClimates().Count(), 1u);
    // The release happens within the call; no update or tick follows before the checks.
    Run("game.SetTriggerActive('Cave', false)");
    EXPECT_EQ(m_environment->GetClimates().Count(), 0u);
    EXPECT_FALSE(m_trigger->IsOccupied());
    Run("game.SetTriggerActive('Cave', true)");
    MovePlayer(0.0f);
    EXPECT_EQ(m_environment->GetClimates().Count(), 1u) << "the next update finds the player again";

    Run("game.SetAudioEnvironment('Cave', 'Audio/Cave.AEnv') game.SetAudioEnvironment(nil, 'Audio/Cave.AEnv')");
    EXPECT_EQ(m_trigger->GetAudioEnvironment().GetWord(), m_cave);

    // Run through luaL_dostring because the error itself is the result: an unknown name and nil
    // must both fail. The message is popped before the next chunk.
    EXPECT_NE(luaL_dostring(m_lua, "game.SetTriggerActive('Nobody', false)"), 0);
    EXPECT_NE(std::string(lua_tostring(m_lua, -1)).find("nonexistent entity name"), std::string::npos);
    lua_settop(m_lua, 0);
    EXPECT_NE(luaL_dostring(m_lua, "game.SetTriggerActive(nil, false)"), 0);
    lua_settop(m_lua, 0);
}

TEST_F(EnvironmentTriggerTest, AMetaEnvironmentSumsItsMembersSoOverlapsDoNotFade)
{
    SceneGraph scene;
    // Two overlapping spheres; the player at the surface of one and deep in the other.
    CoEnvironmentTrigger* east = MakeTrigger("East", "CoEnvironmentTrigger{Sphere=<<30,0,0>,20>;}");
    Entity* zoneEntity = Entity::Create(Name::Intern(""), s_world, nullptr);
    auto* zone = new CoMetaEnvironment();
    // The members are named by entity, so both triggers must exist and carry their names before
    // this text is read.
    TextInputDataStream in("CoMetaEnvironment{EnvironmentTriggers=[@Cave,@East];ClimateOverride=@Climates/Sunny.Climt;"
                           "PostModifiers=[FloatAttributeModifier{AttributeName=Exposure;Value=2;}];}",
                           0);
    Attribute::ReadTyped(in, zone, CoMetaEnvironment::GetAttributes());
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    zoneEntity->AddComponent(zone);
    Array<EntityRef> members = zone->GetEnvironmentTriggers();
    ASSERT_EQ(members.Count(), 2u);
    ASSERT_EQ(members[0].Get(), m_trigger->GetOwner());
    ASSERT_EQ(members[1].Get(), east->GetOwner());
    zone->Tick(kStep); // registers with both members
    EXPECT_FALSE(m_environment->HasClimate(zone->GetOverrides().climate));

    // The cave adds a full 1 (10 deep in a band of 10) and the east sphere 0, as its surface is at
    // 30 - 20 = 10.
    MovePlayer(10.0f, {m_trigger, east}); // 10 inside the cave, at the east sphere's surface
    zone->Tick(kStep);
    EXPECT_FLOAT_EQ(ClimateWeight(zone->GetOverrides().climate), 1.0f);
    MovePlayer(15.0f, {m_trigger, east}); // 5 inside each: 0.5 + 0.5
    zone->Tick(kStep);
    EXPECT_FLOAT_EQ(ClimateWeight(zone->GetOverrides().climate), 1.0f);
    // x = 45 is 25 beyond the cave's surface and 15 from the east centre, so 5 deep there: 0 +
    // 0.5.
    MovePlayer(45.0f, {m_trigger, east}); // left the cave: 5 inside the east sphere only
    zone->Tick(kStep);
    EXPECT_FLOAT_EQ(ClimateWeight(zone->GetOverrides().climate), 0.5f);
    // Counted after the player has left the cave, whose own set is gone by then, so the drop by
    // one that follows is the zone's set.
    const u32 sets = scene.ModifierSetCount();
    MovePlayer(60.0f, {m_trigger, east}); // out of both: removed at once, before the next tick
    EXPECT_FALSE(m_environment->HasClimate(zone->GetOverrides().climate));
    EXPECT_EQ(scene.ModifierSetCount(), sets - 1);
    // The scene is a local that is destroyed when the test body ends, before the tear-down, so the
    // zone is taken off its entity while the scene still exists.
    zoneEntity->RemoveComponent(zone);
}

// A member that already holds the player and a watched entity when the zone registers counts
// both, so the other one leaving does not take the zone's overrides from the player inside.
TEST_F(EnvironmentTriggerTest, AMetaEnvironmentCountsEveryOccupantAMemberHoldsWhenItRegisters)
{
    SceneGraph scene;
    Entity* crate =
        Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("TestPlayer"),
                                DomainManager::GetKnownDomain(kKD_Player), true, vec3(5.0f, 0.0f, 0.0f), quat(), 1.0f);
    ASSERT_NE(crate, nullptr);
    // The crate is not the player, so it counts as an occupant only because the trigger is told to
    // watch it. At x = 5 it is well inside the sphere.
    m_trigger->AddWatchedEntity(crate);
    MovePlayer(0.0f);
    ASSERT_EQ(m_trigger->GetOccupants().Count(), 2u);

    Entity* zoneEntity = Entity::Create(Name::Intern(""), s_world, nullptr);
    auto* zone = new CoMetaEnvironment();
    TextInputDataStream in("CoMetaEnvironment{EnvironmentTriggers=[@Cave];ClimateOverride=@Climates/Sunny.Climt;}", 0);
    Attribute::ReadTyped(in, zone, CoMetaEnvironment::GetAttributes());
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    zoneEntity->AddComponent(zone);
    // Both occupants are already inside, so the zone sees no entry and must take its count from
    // what the member holds. If it counted one, the crate's departure below would bring it to 0
    // with the player still there.
    zone->Tick(kStep); // registers, and counts the player in at once
    EXPECT_FLOAT_EQ(ClimateWeight(zone->GetOverrides().climate), 1.0f);

    crate->GetTransform()->SetWorldTransform(vec3(100.0f, 0.0f, 0.0f), quat());
    // The player stays where it was; the call is made to let the trigger notice that the crate has
    // gone.
    MovePlayer(0.0f);
    ASSERT_EQ(m_trigger->GetOccupants().Count(), 1u);
    zone->Tick(kStep);
    EXPECT_FLOAT_EQ(ClimateWeight(zone->GetOverrides().climate), 1.0f);
    // Now the last occupant leaves, and the overrides go without another tick of the zone.
    MovePlayer(60.0f);
    EXPECT_FALSE(m_environment->HasClimate(zone->GetOverrides().climate));
    zoneEntity->RemoveComponent(zone);
}

TEST_F(EnvironmentTriggerTest, TheWeatherIsShownAroundTheLocalPlayer)
{
    m_player->GetTransform()->SetWorldTransform(vec3(4.0f, 5.0f, 6.0f), quat());
    EXPECT_FALSE(m_environment->GetWeatherFocus(m_rules).valid) << "no active player in the match";
    // The session may or may not have a setup yet. Either way it is reset and slot 0 is made
    // human, which gives the match the active player that the first check lacked.
    if (m_session.GetSetup() == nullptr)
        m_session.SetSetup(new SetupData(1, 1));
    m_session.GetSetup()->Reset();
    m_session.GetSetup()->GetPlayer(0)->kind = kSlotHuman;
    const WeatherFocus focus = m_environment->GetWeatherFocus(m_rules);
    EXPECT_TRUE(focus.valid);
    EXPECT_EQ(focus.position, vec3(4.0f, 5.0f, 6.0f));
    EXPECT_FALSE(m_environment->GetWeatherFocus(nullptr).valid) << "no running game";
    // The battle flag alone takes the focus away, although the player and the match are unchanged.
    m_environment->SetInBattle(true); // in a battle the player's camera is the focus, and there is none
    EXPECT_FALSE(m_environment->GetWeatherFocus(m_rules).valid);
    m_environment->SetInBattle(false);
}

TEST_F(EnvironmentTriggerTest, ScriptClockClimatesAndWeather)
{
    ClimateRuntime* runtime = m_environment->GetClimateRuntime();
    // Hours wrap at 24, so 25 becomes 1:00. Extra minutes carry over in the same way: 10 hours and
    // 90 minutes below become 11:30.
    Run("game.SetTimeOfDay(25)");
    EXPECT_EQ(runtime->GetTimeOfDay(), (TimeOfDay{1, 0, 0.0f}));
    Run("game.SetTimeOfDay(10, 90)");
    EXPECT_EQ(runtime->GetTimeOfDay(), (TimeOfDay{11, 30, 0.0f}));
    Run("game.SetTimeOfDay(1, 2, 3)"); // three arguments: ignored
    EXPECT_EQ(runtime->GetTimeOfDay(), (TimeOfDay{11, 30, 0.0f}));
    // Called with an argument, the function returns no values at all, not nil; select('#') counts
    // them and can tell the two apart.
    Run("n = select('#', game.GetTimeOfDay(1)) h, m, s = game.GetTimeOfDay()");
    lua_getglobal(m_lua, "n");
    lua_getglobal(m_lua, "h");
    lua_getglobal(m_lua, "m");
    // The indexes 1 to 3 match n, h and m only because the stack was empty before they were
    // fetched.
    EXPECT_EQ(lua_tointeger(m_lua, 1), 0);
    EXPECT_EQ(lua_tointeger(m_lua, 2), 11);
    EXPECT_EQ(lua_tointeger(m_lua, 3), 30);
    lua_settop(m_lua, 0);

    // The scale is given as a string on purpose: it is converted to the number 120.
    Run("game.PauseTimeOfDay(true) p = game.IsTimeOfDayPaused() game.SetTimeOfDayScale('120')");
    EXPECT_TRUE(runtime->IsPaused());
    EXPECT_EQ(runtime->GetTimeScale(), 120.0f);

    // One script layer: the same climate twice keeps it, another replaces it, none removes it.
    Run("game.PushClimate('Climates/Rainy.Climt') game.PushClimate('Climates/Rainy.Climt')");
    EXPECT_EQ(m_environment->GetClimates().Count(), 1u);
    Run("game.PushClimate('Climates/Sunny.Climt')");
    ASSERT_EQ(m_environment->GetClimates().Count(), 1u);
    // The count alone would not show the replacement; the layer's resource does.
    EXPECT_EQ(m_environment->GetClimates().At(0).resource, m_sunny);
    Run("game.PushClimate()");
    EXPECT_EQ(m_environment->GetClimates().Count(), 0u);
    Run("game.PushClimate('Climates/Unknown.Climt')"); // a name nobody holds removes too
    EXPECT_EQ(m_environment->GetClimates().Count(), 0u);

    Run("game.SetOverrideClimate('Climates/Rainy.Climt')");
    EXPECT_EQ(runtime->GetOverrideClimate().GetWord(), m_rainy);
    // Without an argument the override is removed, and the runtime then has no override layer at
    // all.
    Run("game.SetOverrideClimate()");
    EXPECT_EQ(runtime->GetOverrideLayer(), nullptr);
    Run("game.SetDefaultClimate('Climates/Sunny.Climt')");
    EXPECT_EQ(m_environment->GetClimate(), m_sunny);

    // nil is read as 0, a fraction is dropped so that 2.7 becomes 2, and -1 goes through unchanged
    // instead of being raised to 0.
    Run("game.ForceWeather(nil)");
    EXPECT_EQ(runtime->GetForcedWeather(), 0);
    Run("game.ForceWeather(2.7)");
    EXPECT_EQ(runtime->GetForcedWeather(), 2);
    Run("game.ForceWeather(-1)");
    EXPECT_EQ(runtime->GetForcedWeather(), -1);

    Run("music.EnableAmbient(false)");
    EXPECT_FALSE(m_environment->GetAudioEnvironmentStack()->IsAmbientMusicEnabled());
    Run("music.EnableAmbient(true)");
    EXPECT_TRUE(m_environment->GetAudioEnvironmentStack()->IsAmbientMusicEnabled());
}
} // namespace
