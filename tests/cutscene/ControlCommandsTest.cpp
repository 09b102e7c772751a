// The removal, script, chain, terrain, end-marker and origin commands, played by the manager
// beside probe commands that write the order of events to the probe log.

#include "app/DebugConsole.h"
#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcControlCommands.h"
#include "cutscene/commands/CcEntityRemoval.h"
#include "cutscene/commands/CcSetCutsceneOrigin.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Playback is stepped at a fixed 60 updates a second, so the step counts in the tests read as
// time: 60 steps are one second.
constexpr float kControlStep = 1.0f / 60.0f;

// probe(text): the Lua side of the probe log.
int LuaProbe(lua_State* state)
{
    // The prefix tells script lines from those of the probe commands in the shared log. The script
    // must pass a string or number, since lua_tostring returns null for other types.
    CutsceneProbeLog::Add(std::string("lua ") + lua_tostring(state, 1));
    return 0;
}

// Plays cutscenes through a real manager, with three worlds, a Lua state and recording services
// around it. Tests build a resource from commands, start it, step it with Run and then read the
// probe log or the state of the world.
class ControlCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        // Replaces the wait during preloading with nothing, so the tests do not spend real time in
        // it.
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        // The log is static and keeps its lines from one test to the next.
        CutsceneProbeLog::Lines().clear();
        EntityHandleTable::Create();
        simulation = std::make_unique<SimulationManager>();
        // The order matters to searches by name, which go through the worlds as added: an entity
        // in the game world is found before one of the same name in the debug world.
        for (WorldType type : {WorldType::WORLD_Game, WorldType::WORLD_FX, WorldType::WORLD_Debug})
        {
            auto* world = new SimWorld(s32(type), nullptr);
            world->Initialize();
            simulation->AddWorld(world);
        }
        manager = CutsceneManager::Create();
        lua = luaL_newstate();
        luaL_openlibs(lua);
        lua_register(lua, "probe", &LuaProbe);
        console = std::make_unique<DebugConsole>(lua);
        DebugConsole::Publish(console.get());
    }
    void TearDown() override
    {
        // The manager goes first, while the services, worlds and console its cutscenes may use
        // still exist. The console is unpublished before it is destroyed, and the Lua state it was
        // given is closed after it.
        CutsceneManager::Destroy();
        DebugConsole::Publish(nullptr);
        console.reset();
        lua_close(lua);
        simulation.reset();
        // Finishes component destruction left over from the worlds while the handle table still
        // exists.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }

    // Leaves everything but the start time at its default. The command belongs to nobody until
    // Resource adds it to a timeline.
    template <class C>
    static C* Make(float start)
    {
        C* command = new C();
        command->StartTime = start;
        return command;
    }
    static CcLuaCommand* Lua(float start, const char* text)
    {
        auto* command = Make<CcLuaCommand>(start);
        command->LuaCommand.Assign(text);
        return command;
    }
    // Without preload lines the log holds the shot, start and finish events alone, so the tests
    // can compare it whole.
    static CcProbe* Probe(const char* label, float start, u32 key = 0x3000)
    {
        CcProbe* probe = MakeProbe(label, start, key);
        probe->LogPreload = false;
        return probe;
    }
    // Owned by the test; the commands are sorted as a resource's are.
    Cutscene& Resource(std::initializer_list<CutsceneCommand*> commands)
    {
        auto resource = std::make_unique<Cutscene>();
        resource->Timeline = new CutsceneTimeline();
        for (CutsceneCommand* command : commands)
            resource->Timeline->Commands.Add(command);
        // Orders by start time, then by order key. This is why tests may list commands in any
        // order and still expect a fixed one.
        resource->Timeline->SortCommands();
        resources.push_back(std::move(resource));
        return *resources.back();
    }
    // Creates and starts in one go. A test that binds actors makes the two calls itself, because
    // the binding has to sit between them.
    CutsceneRef* Start(const Cutscene& resource)
    {
        CutsceneRef* ref = manager->CreateCutsceneRefFor(resource);
        manager->StartCutsceneRef(ref);
        return ref;
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            manager->Update(kControlStep);
    }
    // The entity's own name is what the kill and locator commands search for; the role it plays in
    // a cutscene is bound separately, under a name of its own. It gets a transform so that tests
    // can place it.
    Entity* Named(const char* name, WorldType world = WorldType::WORLD_Game)
    {
        Entity* entity = Entity::Create(Name::Intern("Prop"), simulation->GetWorld(u32(world)), nullptr);
        entity->AddComponent(new CoTransform);
        entity->SetName(Name::Intern(name));
        return entity;
    }
    static const std::vector<std::string>& Log() { return CutsceneProbeLog::Lines(); }

    RecordingServices services;
    std::unique_ptr<SimulationManager> simulation;
    CutsceneManager* manager = nullptr;
    lua_State* lua = nullptr;
    std::unique_ptr<DebugConsole> console;
    // Destroyed with the fixture, after TearDown has removed the manager, so a resource outlives
    // the cutscenes started from it.
    std::vector<std::unique_ptr<Cutscene>> resources;
};

TEST_F(ControlCommandsTest, LuaCommandsRunOnceInTheirStepAndInOrderWhenSkipped)
{
    CutsceneRef* ref = Start(Resource({Lua(0.05f, "probe('one')"), Probe("p", 0.05f, 0xA010),
                                       Lua(0.05f, "error('broken')"), Lua(0.05f, "probe('two')"),
                                       Make<CcLuaCommand>(0.05f), Lua(5.0f, "probe('three')"),
                                       Lua(9.0f, "probe('four')"), Probe("end", 9.0f, 0xFF00)}));
    Run(4); // 0.05 s is reached in the fourth step
    // The Lua commands (0xA020) start after the probe of the same time (0xA010); the error between
    // them stops nothing, and the empty one runs nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{"shot+ p", "shot+ end", "start p", "finish p", "lua one", "lua two"}));
    // Ten more steps show that a command already run is not run again while its cutscene plays on.
    Run(10);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "lua one"), 1);
    EXPECT_TRUE(manager->IsPlaying(ref)); // the error stopped nothing

    CutsceneProbeLog::Lines().clear();
    // Set on the playing instance, so the skip below is allowed to act on it.
    ref->instance->skippable = true;
    // Skipping runs what has not started yet, in timeline order: the script at 5 s, then the one
    // at 9 s, then the probe of the same time with the higher key. The scripts already run stay
    // out of the log.
    manager->SkipAllCutscenes();
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"subtitle cleared", "lua three", "lua four", "start end", "finish end skipped"}));
}

TEST_F(ControlCommandsTest, TheLastNullCommandIsTheDurationAndOverlappingFreezesEndAtTheFirstEnd)
{
    CutsceneRef* longer = Start(Resource({Make<CcFreezeTerrainLOD>(0.0f), Probe("sound", 8.0f),
                                          Make<CcNullCommand>(12.0f)}));
    // The null command does nothing but extend the timeline: its 12 s outlast the probe at 8 s.
    EXPECT_FLOAT_EQ(longer->GetDuration(), 12.0f);
    CutsceneRef* shorter = Start(Resource({Make<CcFreezeTerrainLOD>(0.0f), Make<CcNullCommand>(1.0f)}));
    // Starting a cutscene runs none of its commands yet; the freeze comes with the first updates.
    EXPECT_FALSE(CcFreezeTerrainLOD::IsTerrainFrozen());
    Run(2);
    EXPECT_TRUE(CcFreezeTerrainLOD::IsTerrainFrozen());
    Run(60); // the shorter ends after a second and lets the terrain go for both
    EXPECT_EQ(manager->GetState(shorter), -1);
    EXPECT_TRUE(manager->IsPlaying(longer));
    // The frozen state is one static flag and not a count, so the first cutscene to end clears it
    // although the longer one also froze the terrain.
    EXPECT_FALSE(CcFreezeTerrainLOD::IsTerrainFrozen());
    // 662 steps in all, about 11 s: past the probe at 8 s and short of the end at 12 s. The next
    // 120 steps go beyond it.
    Run(60 * 10);
    EXPECT_TRUE(manager->IsPlaying(longer)); // the null command at 12 s holds it after the sound
    Run(60 * 2);
    EXPECT_EQ(manager->GetEntryCount(), 0u);
}

TEST_F(ControlCommandsTest, KillingRemovesTheFirstLiveEntityOfTheNameBeforeCreationAtTheSameTime)
{
    Entity* first = Named("LanternA");
    Entity* other = Named("LanternA", WorldType::WORLD_Debug);
    auto* kill = Make<CcKillEntity>(0.0f);
    kill->EntityName = Name::Intern("LanternA");
    auto* again = Make<CcKillEntity>(0.0f);
    again->EntityName = Name::Intern("LanternA");
    auto* nobody = Make<CcKillEntity>(0.0f);
    nobody->EntityName = Name::Intern("Nobody");
    // Besides the real target, the list has a second kill of the same name, one for an unknown
    // name and one with no name. None of them may stop the probe from starting.
    Cutscene& resource = Resource({Probe("create", 0.0f, 0x2001), kill, again, nobody, Make<CcKillEntity>(0.0f)});
    EXPECT_EQ(resource.Timeline->Commands[0], kill); // 0x2000 sorts before 0x2001
    Start(resource);
    Run(2);
    EXPECT_TRUE(first->IsDestroyPending());
    EXPECT_FALSE(other->IsDestroyPending()); // world order: the main world's is found first
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "start create"), 1);
}

TEST_F(ControlCommandsTest, RemovingARoleUnbindsItForLaterCommands)
{
    Entity* guard = Named("Guard");
    auto* remove = Make<CcRemoveEntity>(0.0f);
    remove->ActorName = Name::Intern("guard");
    auto* removeUnbound = Make<CcRemoveEntity>(0.0f);
    removeUnbound->ActorName = Name::Intern("ghost");
    auto* follow = Make<CcSetCutsceneOriginToActor>(1.0f);
    follow->Actor = Name::Intern("guard");
    CutsceneRef* ref = manager->CreateCutsceneRefFor(Resource({remove, removeUnbound, follow, Probe("end", 2.0f)}));
    ref->instance->BindActor(guard, Name::Intern("guard"));
    // The same entity holds a second role, so the second removal meets an entity already on its
    // way out and must still clear its own role.
    ref->instance->BindActor(guard, Name::Intern("ghost"));
    // Placed away from the origin so that following the actor would show as 5 in the last check
    // instead of 0.
    guard->GetTransform()->SetWorldPosition(vec3(5.0f, 0.0f, 0.0f));
    manager->StartCutsceneRef(ref);
    Run(3);
    EXPECT_TRUE(guard->IsDestroyPending());
    EXPECT_EQ(ref->instance->FindActor(Name::Intern("guard")), nullptr);
    EXPECT_EQ(ref->instance->FindActor(Name::Intern("ghost")), nullptr);
    // Brings the total to 63 steps, just past the 1 s at which the origin command starts.
    Run(60);
    EXPECT_FLOAT_EQ(ref->instance->GetOrigin().Row(3).x, 0.0f); // the later command found no actor
}

TEST_F(ControlCommandsTest, OriginCommandsRunFirstAtTheirTimeAndTheLastOfThemWins)
{
    Entity* actor = Named("Hero");
    actor->GetTransform()->SetWorldPosition(vec3(1.0f, 2.0f, 3.0f));
    Entity* locator = Named("Locator");
    locator->GetTransform()->SetWorldPosition(vec3(7.0f, 0.0f, 0.0f));
    locator->GetTransform()->SetWorldRotation(Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)));

    auto* fixed = Make<CcSetCutsceneOrigin>(0.0f);
    fixed->Position = vec3(9.0f, 9.0f, 9.0f);
    auto* toActor = Make<CcSetCutsceneOriginToActor>(0.0f);
    toActor->Actor = Name::Intern("hero");
    auto* toLocator = Make<CcSetCutsceneOriginToLocator>(0.0f);
    toLocator->Locator = Name::Intern("Locator");
    auto* unknown = Make<CcSetCutsceneOriginToLocator>(0.0f);
    unknown->Locator = Name::Intern("Missing");
    Cutscene& resource =
        Resource({Probe("shot", 0.0f, 0x400), Probe("late", 0.0f, 0x1000), toLocator, unknown, toActor, fixed,
                  Make<CcNullCommand>(5.0f)});
    // Fixed position, actor and locator have rising keys, so the origin is set to 9, then to the
    // actor's 1, then to the locator's 7. The two locator commands share a key, and the one with
    // an unknown name changes nothing.
    const std::vector<u32> keys = {0x400, 0x500, 0x501, 0x502, 0x502, 0x1000};
    for (u32 i = 0; i < keys.size(); ++i)
        EXPECT_EQ(resource.Timeline->Commands[i]->GetOrderKey(), keys[i]) << i;
    EXPECT_EQ(resource.Timeline->Commands[1], fixed);

    CutsceneRef* ref = manager->CreateCutsceneRefFor(resource);
    ref->instance->BindActor(actor, Name::Intern("hero"));
    manager->StartCutsceneRef(ref);
    Run(2);
    const vec3 origin = ref->instance->GetOrigin().Row(3);
    EXPECT_FLOAT_EQ(origin.x, 7.0f); // the locator's, set last
    // A quarter turn about Y has a quaternion y of sin(45°), about 0.7071, so the origin takes the
    // locator's rotation as well as its position.
    EXPECT_NEAR(ref->instance->GetOriginRotation().y, 0.70710677f, 1e-5f);

    // Alone: an unbound actor or an empty locator leaves the origin; the defaults are the world's.
    CutsceneHelpers::Scope scope(ref->instance);
    CcSetCutsceneOriginToActor unbound;
    unbound.Actor = Name::Intern("nobody");
    unbound.Start();
    CcSetCutsceneOriginToLocator empty;
    empty.Start();
    EXPECT_FLOAT_EQ(ref->instance->GetOrigin().Row(3).x, 7.0f);
    CcSetCutsceneOrigin defaults;
    defaults.Start();
    EXPECT_FLOAT_EQ(ref->instance->GetOrigin().Row(3).x, 0.0f);
    EXPECT_FLOAT_EQ(ref->instance->GetOriginRotation().w, 1.0f);
}
} // namespace
