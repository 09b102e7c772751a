/*
 * Checks how a world and its manager turn elapsed time into ticks, what one tick does and in which
 * order, and how changes made during a tick take effect. Recording versions of the session, the
 * systems and the physics world write their calls as lines into the log that the probe components
 * use, and tests compare it with an expected list. SetUp installs the systems, a test that needs
 * the session installs it itself, and TearDown removes both. Later tests record component ticks in
 * g_ticks instead, which holds no system calls.
 */
#include "sim/CoDamageableBase.h"
#include "sim/CoInteraction.h"
#include "sim/CoLocomotion.h"
#include "sim/IPhysicsWorld.h"
#include "sim/SimHooks.h"
#include "sim/SimulationManager.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Goes into the same log as the probes' own lines, so one comparison covers the order of systems
// and components together.
void RecordSystemCall(const std::string& line)
{
    SimTest::Log().push_back(line);
}
} // namespace

// Probes of the key classes the tick runs, under their real names.
#define SIM_KEY_PROBE(Class)                                                                                           \
    class Class final : public Component                                                                               \
    {                                                                                                                  \
        QUILL_RTTI(Class)                                                                                              \
    public:                                                                                                            \
        void Tick(float) override { RecordSystemCall(#Class ".tick"); }                                                \
    };                                                                                                                 \
    QUILL_RTTI_DEFINE(Class, Component, MemoryTag::Object, RTTICreate<Class>, nullptr, nullptr)

SIM_KEY_PROBE(CoSkeleton)
SIM_KEY_PROBE(CoSimulation)
SIM_KEY_PROBE(CoTriggerVolume)
SIM_KEY_PROBE(CoController)
SIM_KEY_PROBE(CoNavigation)

// The locomotion key class is the real abstract base; the probe is a concrete class below it.
class CoLocomotionTickProbe final : public CoLocomotion
{
    QUILL_RTTI(CoLocomotionTickProbe)
public:
    CoLocomotionTickProbe() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
    // Logs the name of the key class, not the probe's own, so that the expected lists read in
    // terms of key classes.
    void Tick(float) override { RecordSystemCall("CoLocomotion.tick"); }
};
// The interaction key class is real too; the probe derives from it.
class CoInteractionTickProbe final : public CoInteraction
{
    QUILL_RTTI(CoInteractionTickProbe)
public:
    void Tick(float) override { RecordSystemCall("CoInteraction.tick"); }
};
QUILL_RTTI_DEFINE(CoInteractionTickProbe, CoInteraction, MemoryTag::Object, RTTICreate<CoInteractionTickProbe>, nullptr,
                  nullptr)

QUILL_RTTI_DEFINE(CoLocomotionTickProbe, CoLocomotion, MemoryTag::Object, RTTICreate<CoLocomotionTickProbe>, nullptr,
                  nullptr)
SIM_KEY_PROBE(CoObstacleAvoidance)
SIM_KEY_PROBE(CoCamera)
SIM_KEY_PROBE(CoCameraController)
// The damageable key class is real too; the probe derives from it.
class CoDamageableTickProbe final : public CoDamageableBase
{
    QUILL_RTTI(CoDamageableTickProbe)
public:
    void Tick(float) override { RecordSystemCall("CoDamageableBase.tick"); }
};
QUILL_RTTI_DEFINE(CoDamageableTickProbe, CoDamageableBase, MemoryTag::Object, RTTICreate<CoDamageableTickProbe>,
                  nullptr, nullptr)

namespace
{
void RegisterKeyProbes()
{
    CoSkeleton::StaticType();
    CoSimulation::StaticType();
    CoTriggerVolume::StaticType();
    CoController::StaticType();
    CoInteractionTickProbe::StaticType();
    CoNavigation::StaticType();
    CoLocomotionTickProbe::StaticType();
    CoObstacleAvoidance::StaticType();
    CoCamera::StaticType();
    CoCameraController::StaticType();
    CoDamageableTickProbe::StaticType();
    Entity::ForgetKnownClasses();
}

// A session whose supply of input the test sets. readyRows below 0 is an endless supply, 0 is
// none, and a positive number runs down by one with each ConsumeInput. Setting inputReady to false
// holds input back whatever readyRows says.
class RecordingSession final : public ISimSession
{
public:
    void EndTick() override { RecordSystemCall("gateway.tick"); }
    void SetInsideTick(bool inside) override { RecordSystemCall(inside ? "gateway.inside" : "gateway.outside"); }
    bool IsInputReady(s32) override { return inputReady && readyRows != 0; }
    u32 CountReadyTicks(s32 world, u32 wanted) override
    {
        if (!IsInputReady(world))
            return 0;
        return readyRows < 0 ? wanted : std::min(wanted, u32(readyRows));
    }
    void ConsumeInput(s32 world, float) override
    {
        // Guarded so that -1 stays -1. After the last row is used, readyRows is 0 and IsInputReady
        // turns false.
        if (readyRows > 0)
            --readyRows;
        RecordSystemCall("input.consume " + std::to_string(world));
    }
    bool HasJoinedNetworkPlayers() override { return false; }
    void ClearInputBuffers() override { RecordSystemCall("input.clear"); }
    void TickRules(float) override { RecordSystemCall("rules.tick"); }
    bool inputReady = true;
    int readyRows = -1; // rows of input arrived; -1 for always ready
};

class RecordingSystems final : public ISimSystems
{
public:
    void TickCutscenes(float) override { RecordSystemCall("cutscenes"); }
    void ApplyPendingPhysics(Component* c) override
    {
        RecordSystemCall(std::string("pending ") + c->GetType()->GetNameText());
    }
    void PhysicsListenersStepUpdate(SimWorld&) override { RecordSystemCall("listeners.step"); }
    void AnimateSkeletons(SimWorld&, const Array<Component*>& s) override
    {
        RecordSystemCall("skeletons.animate " + std::to_string(s.Count()));
    }
    void PhysicsPostStep(SimWorld&) override { RecordSystemCall("listeners.post"); }
    void RunSkinningJobs(SimWorld&, const Array<Component*>&) override { RecordSystemCall("skinning"); }
    void DispatchParticles(SimWorld&) override { RecordSystemCall("particles"); }
    void BeforeMainWorldTicks(float simulatedTime) override
    {
        // Turns the time back into a count of ticks. The half added below rounds to the nearest
        // whole number, so a quotient of 1.9999 logs as 2 where a plain cast would give 1.
        const float ticks = simulatedTime / SimWorld::GetDefaultPeriod();
        RecordSystemCall("before " + std::to_string(int(ticks + 0.5f)));
    }
    void EvaluateSkeletons(SimWorld&, const Array<Component*>&) override { RecordSystemCall("skeletons.evaluate"); }
    void BeforeObstacleAvoidance(SimWorld&) override { RecordSystemCall("avoidance.before"); }
    void AfterObstacleAvoidance(SimWorld&) override { RecordSystemCall("avoidance.after"); }
    void UpdateNavigation(SimWorld&, const Array<Component*>&, float) override
    {
        RecordSystemCall("navigation.update");
    }
    void DeleteQueuedDomains() override { RecordSystemCall("domains.delete"); }
    void DeliverNavigationTasks(SimWorld&) override { RecordSystemCall("navigation.deliver"); }
    void ProcessNavigationWork(SimWorld&) override { RecordSystemCall("navigation.work"); }
    bool IsRenderThreadIdle() override { return renderIdle; }
    void ClearMouseButton(u32 button) override { RecordSystemCall("mouse.button " + std::to_string(button)); }
    void ClearSimulationMouseMovement() override { RecordSystemCall("mouse.clear"); }
    // False stands for a busy renderer, which lets a frame run its due ticks; true can make the
    // frame stop early.
    bool renderIdle = false;
};

class RecordingPhysics final : public IPhysicsWorld
{
public:
    void StepSimulation(float, s32 maxSubSteps, float fixedStep) override
    {
        EXPECT_EQ(maxSubSteps, 1);
        EXPECT_FLOAT_EQ(fixedStep, 0.033333335f);
        // The world must be marked as stepping while this runs. If it were not, the different line
        // would break the comparison with the expected list.
        RecordSystemCall(IsStepping() ? "physics.step" : "physics.step-unmarked");
    }
    void Release() override {}
    void RecentreTiles() override { RecordSystemCall("physics.recentre"); }
};

class SimWorldTest : public SimFixture
{
protected:
    void SetUp() override
    {
        // Runs before the base fixture, so that the key classes are registered by the time it
        // creates its world.
        RegisterKeyProbes();
        SimFixture::SetUp();
        SimHooks::SetSystems(&m_systems);
    }
    void TearDown() override
    {
        // The hooks point at members of this fixture, so they are cleared before those members are
        // destroyed. The session is cleared whether or not the test installed it.
        SimHooks::SetSession(nullptr);
        SimHooks::SetSystems(nullptr);
        SimFixture::TearDown();
    }

    RecordingSystems m_systems;
    RecordingSession m_session;
};

struct StepCase
{
    const char* name;
    std::vector<float> framesInPeriods; // frame times in periods; negative means seconds
    float startAccumulator;             // in periods
    s32 tickLimit;
    std::vector<int> ticks; // per frame
};

// Feeds each row's frame times to a world and counts the ticks per frame. A start of 0.91 periods
// is enough for a tick and 0.89 is not, so a tick may come up to a tenth of a period early. The
// row starting with -0.6 is a frame of 0.6 seconds: it ticks once, the zero-length frame after it
// ticks once from the remaining backlog, and the third finds too little left.
TEST_F(SimWorldTest, FixedStepTicksByTheAccumulator)
{
    const StepCase cases[] = {
        {"a frame of one period ticks once", {1, 1, 1}, 0, 2, {1, 1, 1}},
        {"a frame of two periods ticks twice", {2, 2}, 0, 2, {2, 2}},
        {"a long frame ticks once, then the backlog is clamped", {-0.6f, 0, 0}, 0, 2, {1, 1, 0}},
        {"less than a tenth missing ticks", {0}, 0.91f, 2, {1}},
        {"more than a tenth missing does not", {0}, 0.89f, 2, {0}},
        {"the limit holds back a big frame", {10}, 0, 2, {2}},
        {"no limit (SetMaxTicks 0 stores -1)", {10}, 0, -1, {10}},
    };
    for (const StepCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new world for each row, so that no accumulator or limit carries over from the row
        // before.
        SimWorld world(s32(WorldType::WORLD_FX), nullptr);
        world.Initialize();
        world.SetTickLimit(c.tickLimit);
        const float period = world.GetPeriod();
        world.SetAccumulator(c.startAccumulator * period);
        for (size_t f = 0; f < c.framesInPeriods.size(); ++f)
        {
            const float frame = c.framesInPeriods[f];
            world.Advance(frame < 0 ? -frame : frame * period);
            // Has to be read before the loop, since the ticks use up the accumulated time it
            // counts from.
            const u32 due = world.CountDueTicks();
            int ticks = 0;
            while (world.NeedsTick())
            {
                world.Tick();
                ++ticks;
            }
            EXPECT_EQ(ticks, c.ticks[f]) << "frame " << f;
            EXPECT_EQ(due, u32(ticks)) << "frame " << f << ": the count before the ticks";
        }
    }
}

// The frame's particle pass comes before the main world's ticks, with the time they simulate; the
// systems it sets aside are dispatched inside each tick; a frame that ticked the main world lets go
// of the first mouse button after the main world's ticks and takes back the mouse movement its
// input read, once, after all its worlds.
TEST_F(SimWorldTest, TheFramesWorkBeforeTheTicksKnowsTheirTime)
{
    SimulationManager manager;
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Game), nullptr));
    SimWorld* main = manager.GetWorld(0);
    main->Initialize();
    manager.SetRunning(true);
    const float period = main->GetPeriod();
    // readyRows of -1 leaves input out of the question. With two periods due and one row ready,
    // CountReadyTicks answers min(2, 1) = 1, so the time announced before the ticks is that of one
    // tick. An idle renderer also cuts two due ticks to one, and the announced time must already
    // allow for that.
    struct FrameCase
    {
        const char* name;
        float periods;
        bool renderIdle;
        int readyRows;
        std::vector<std::string> calls;
    };
    const FrameCase cases[] = {
        {"two ticks", 2.0f, false, -1, {"before 2", "particles", "particles", "mouse.button 0", "mouse.clear"}},
        {"no tick: nothing before", 0.5f, false, -1, {}},
        {"a starving renderer gets the frame after one tick",
         2.0f,
         true,
         -1,
         {"before 1", "particles", "mouse.button 0", "mouse.clear"}},
        {"two due, one row of input arrived: one tick's time",
         2.0f,
         false,
         1,
         {"before 1", "particles", "mouse.button 0", "mouse.clear"}},
        {"no row of input: nothing before", 2.0f, false, 0, {}},
    };
    SimHooks::SetSession(&m_session);
    for (const FrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_systems.renderIdle = c.renderIdle;
        m_session.readyRows = c.readyRows;
        // The same manager serves all rows. The half period of the second row, or the tick that
        // the idle renderer held back, would otherwise count towards the next frame.
        main->SetAccumulator(0.0f);
        SimTest::Log().clear();
        manager.Update(c.periods * period);
        std::vector<std::string> calls;
        // rfind with position 0 matches only at the start of the line. This keeps the before,
        // particles and mouse lines and drops the gateway, input and other system lines.
        for (const std::string& call : SimTest::Log())
            if (call.rfind("before", 0) == 0 || call == "particles" || call.rfind("mouse.", 0) == 0)
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(SimWorldTest, TimeParametersApplyAtTheNextTick)
{
    SimulationManager manager;
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Game), nullptr));
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_FX), nullptr));
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Debug), nullptr));
    for (u32 i = 0; i < 3; ++i)
        manager.GetWorld(i)->Initialize();
    manager.SetWorldTimeParameter(1, 2.0f);
    SimWorld* main = manager.GetWorld(0);
    // The new speed is stored but not yet in force: the limit is still 2 and becomes 8 with the
    // tick below.
    EXPECT_EQ(main->GetTickLimit(), 2);
    main->Advance(main->GetPeriod());
    ASSERT_TRUE(main->NeedsTick());
    main->Tick();
    EXPECT_EQ(main->GetTickLimit(), 8);
    EXPECT_FLOAT_EQ(main->GetTimeScale(), 2.0f);
    manager.SetWorldTimeParameter(0, 0.5f); // step scale halves the period and doubles the rate
    // World 1 has not ticked since the first parameter was set, so both take effect in the one
    // tick below.
    manager.GetWorld(1)->Advance(0);
    manager.GetWorld(1)->SetAccumulator(1.0f);
    manager.GetWorld(1)->Tick();
    EXPECT_FLOAT_EQ(manager.GetWorld(1)->GetPeriod(), SimWorld::GetDefaultPeriod() * 0.5f);
    EXPECT_FLOAT_EQ(manager.GetWorld(1)->GetRate(), SimWorld::GetDefaultRate() * 2.0f);
    EXPECT_FLOAT_EQ(manager.GetWorld(1)->GetTimeScale(), 1.0f); // speed 2 x step scale 0.5
    // The debug world keeps its own settings.
    manager.GetWorld(2)->SetAccumulator(1.0f);
    // Both parameters were set before this tick, yet the limit stays 2 where the main world went
    // to 8.
    manager.GetWorld(2)->Tick();
    EXPECT_EQ(manager.GetWorld(2)->GetTickLimit(), 2);
}

TEST_F(SimWorldTest, AStarvedRendererStopsTheFrameThenFiveTicksPass)
{
    SimulationManager manager;
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Game), nullptr));
    SimWorld* main = manager.GetWorld(0);
    main->Initialize();
    // Without a limit, only the idle renderer is left to end a frame early.
    main->SetTickLimit(-1);
    manager.SetRunning(true);
    m_systems.renderIdle = true;
    const float period = main->GetPeriod();
    // Two ticks are due, but the first one ends the frame and starts a cool-down of five.
    EXPECT_EQ(manager.AdvanceWorlds(2 * period), 1u);
    EXPECT_EQ(manager.GetCoolDown(), 5);
    // Seven more periods join the one left over. Five ticks use up the cool-down, and the sixth
    // meets the idle renderer again, which restarts it at 5.
    EXPECT_EQ(manager.AdvanceWorlds(7 * period), 6u); // five under the cool-down, the sixth stops again
    EXPECT_EQ(manager.GetCoolDown(), 5);
    m_systems.renderIdle = false;
    manager.Update(period);
    // 1 + 6 ticks were made before this; with the renderer busy, Update adds at least one more.
    EXPECT_GT(manager.GetTotalTicks(), 7u);
    manager.SetRunning(false);
    const u64 total = manager.GetTotalTicks();
    manager.Update(period); // not running: nothing
    EXPECT_EQ(manager.GetTotalTicks(), total);
}

TEST_F(SimWorldTest, InputThatIsNotReadyHoldsTheWorld)
{
    SimHooks::SetSession(&m_session);
    m_session.inputReady = false;
    SimWorld world(s32(WorldType::WORLD_FX), nullptr);
    world.Initialize();
    // One full period is due, so input is the only thing left that can hold the tick back.
    world.Advance(world.GetPeriod());
    EXPECT_FALSE(world.NeedsTick());
    m_session.inputReady = true;
    // There is no further Advance: the time gathered while waiting is kept and still gives its
    // tick.
    EXPECT_TRUE(world.NeedsTick());
}

// Every key class ticks in its place among the other subsystems' steps.
TEST_F(SimWorldTest, TheTickRunsItsStepsInOrder)
{
    SimHooks::SetSession(&m_session);
    SimWorld* main = new SimWorld(s32(WorldType::WORLD_Game), new RecordingPhysics);
    main->Initialize();
    Entity* entity = Entity::Create(Name::Intern("Probe"), main, nullptr);
    // Attachment order is not tick order.
    entity->AddComponent(new CoProbe);
    entity->AddComponent(new CoLocomotionTickProbe);
    entity->AddComponent(new CoDamageableTickProbe);
    entity->AddComponent(new CoCamera);
    entity->AddComponent(new CoCameraController);
    entity->AddComponent(new CoObstacleAvoidance);
    entity->AddComponent(new CoNavigation);
    entity->AddComponent(new CoInteractionTickProbe);
    entity->AddComponent(new CoController);
    entity->AddComponent(new CoTriggerVolume);
    entity->AddComponent(new CoSimulation);
    entity->AddComponent(new CoSkeleton);
    // The rigid body is created before the plain CoPhysics but ticks after it, so creation order
    // does not decide here either.
    Entity* body = Entity::Create(Name::Intern("Body"), main, nullptr);
    body->AddComponent(new CoPhysicsRigidBody);
    Entity* physics = Entity::Create(Name::Intern("Physics"), main, nullptr);
    physics->AddComponent(new CoPhysics);
    physics->AddComponent(new CoTransform); // filed, never ticked

    // Drops the lines that attaching the probes has written.
    SimTest::Log().clear();
    main->SetAccumulator(main->GetPeriod());
    main->Tick();
    // The log must match line for line, so an extra call fails as surely as a lost one. CoSkeleton
    // shows up only as the 1 in "skeletons.animate 1" and has no tick line of its own. CoProbe,
    // which belongs to no key class, ticks after the key classes. Queued domains are deleted
    // twice, the second time after the navigation work.
    const Lines expected = {
        "gateway.tick",
        "gateway.inside",
        "input.consume 0",
        "cutscenes",
        "pending CoPhysics",
        "pending CoPhysicsRigidBody",
        "listeners.step",
        "physics.step",
        "skeletons.animate 1",
        "CoPhysics.tick",
        "CoPhysicsRigidBody.tick",
        "listeners.post",
        "skinning",
        "CoCameraController.tick",
        "CoCamera.tick",
        "CoTriggerVolume.tick",
        "particles",
        "skeletons.evaluate",
        "CoSimulation.tick",
        "CoController.tick",
        "CoInteraction.tick",
        "CoDamageableBase.tick",
        "CoNavigation.tick",
        "avoidance.before",
        "CoObstacleAvoidance.tick",
        "avoidance.after",
        "navigation.update",
        "CoLocomotion.tick",
        "CoProbe.tick",
        "rules.tick",
        "domains.delete",
        "navigation.deliver",
        "physics.recentre",
        "navigation.work",
        "domains.delete",
        "gateway.outside",
    };
    EXPECT_EQ(SimTest::Log(), expected);
    EXPECT_EQ(main->GetTickCounter(), 1);

    // Not simulating: cameras only, physics still steps.
    SimTest::Log().clear();
    main->SetSimulating(false);
    main->SetAccumulator(main->GetPeriod());
    main->Tick();
    Lines ticked;
    for (const std::string& line : SimTest::Log())
    {
        // Component lines start with "Co" and system lines in lower case, so "pending CoPhysics"
        // is left out.
        if (line.rfind("Co", 0) == 0)
            ticked.push_back(line);
    }
    const Lines cameras = {"CoCameraController.tick", "CoCamera.tick"};
    EXPECT_EQ(ticked, cameras);
    EXPECT_NE(std::find(SimTest::Log().begin(), SimTest::Log().end(), "physics.step"), SimTest::Log().end());
    delete main;
}

// Destroys its entity and a sibling component while the rest list runs.
class CoSelfDestruct final : public Component
{
public:
    // Runs in the middle of a pass over the list that holds both this component and the CoProbe.
    // The probe is detached at once, while the entity is only marked and is deleted when the tick
    // ends.
    void Tick(float) override
    {
        Entity* entity = GetOwner();
        entity->DestroyComponent(entity->GetComponent<CoProbe>());
        entity->Destroy();
    }
};

TEST_F(SimWorldTest, AnEntityDestroyedMidTickIsDeletedAtTheTicksEnd)
{
    SimWorld* main = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    main->Initialize();
    Entity* entity = Entity::Create(Name::Intern("Doomed"), main, nullptr);
    entity->AddComponent(new CoSelfDestruct);
    entity->AddComponent(new CoProbe); // behind it in the same list: detached, so skipped
    entity->AddComponent(new CoLocomotionTickProbe);
    // A handle gives null once its entity is deleted, so it can still be asked when the raw
    // pointer has gone stale.
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    SimTest::Log().clear();
    main->SetAccumulator(main->GetPeriod());
    main->Tick();
    // No flush is called here: the tick itself has to empty the entity and component queues before
    // it returns.
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(Component::PendingDestroyCount(), 0u);
    EXPECT_EQ(main->GetPendingDestroyCount(), 0u);
    for (const std::string& line : SimTest::Log())
        EXPECT_NE(line, "CoProbe.tick");
    EXPECT_EQ(main->GetTickList(SimWorld::kKeyClassCount).Count(), 0u);
    delete main;
}

// Queues a tick-end work that records whether the entity it destroyed is still there.
class CoTickEndQueuer final : public Component
{
public:
    void Tick(float) override
    {
        Entity* entity = GetOwner();
        // Taken before Destroy, so that Record can later ask whether the entity is still there.
        EntityRef::FromObject(entity, s_handle);
        entity->Destroy();
        // Destroy has only marked the entity, so its owner and world can still be reached. The
        // const_cast is there for the void pointer parameter; Record only reads the text.
        GetOwner()->GetWorld()->RunAfterTick(&Record, const_cast<char*>("first"));
        GetOwner()->GetWorld()->RunAfterTick(&Record, const_cast<char*>("second"));
    }
    static void Record(void* context)
    {
        SimTest::Log().push_back(std::string(static_cast<const char*>(context)) +
                                 (s_handle.Get() != nullptr ? " saw the entity" : " after the flush"));
    }
    // Static because Record is a static function and runs after this component has been deleted
    // with its entity.
    static inline EntityRef s_handle;
};

TEST_F(SimWorldTest, TickEndWorkRunsAfterTheTicksLastFlushInOrder)
{
    SimWorld* main = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    main->Initialize();
    Entity* entity = Entity::Create(Name::Intern("Queuer"), main, nullptr);
    entity->AddComponent(new CoTickEndQueuer);
    SimTest::Log().clear();
    main->SetAccumulator(main->GetPeriod());
    main->Tick();
    const Lines& log = SimTest::Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"domains.delete", "first after the flush", "second after the flush"}))
        << "after the tick's last domain deletion and flush";
    EXPECT_FALSE(main->IsInsideTick());

    SimTest::Log().clear();
    // The handle is already stale from the tick above, so the expected text is again "after the
    // flush".
    main->RunAfterTick(&CoTickEndQueuer::Record, const_cast<char*>("outside"));
    EXPECT_EQ(SimTest::Log(), Lines{"outside after the flush"}) << "at once outside a tick";
    // The static handle would outlive the handle table that TearDown destroys, so it is given up
    // here.
    CoTickEndQueuer::s_handle.Release();
    delete main;
}

TEST_F(SimWorldTest, NamesAreFoundInTheFirstWorldFirst)
{
    SimulationManager manager;
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_Game), nullptr));
    manager.AddWorld(new SimWorld(s32(WorldType::WORLD_FX), nullptr));
    // The entity in the second world is created first, so finding inMain cannot be owed to
    // creation order.
    Entity* inFx = Entity::Create(Name::Intern("Twin"), manager.GetWorld(1), nullptr);
    inFx->SetName(Name::Intern("Twin"));
    Entity* inMain = Entity::Create(Name::Intern("Twin"), manager.GetWorld(0), nullptr);
    inMain->SetName(Name::Intern("Twin"));
    EXPECT_EQ(manager.GetEntityNamed(Name::Intern("Twin")), inMain);
    inMain->Destroy();
    // Once the entity is out of the first world, the lookup goes on to the second.
    manager.GetWorld(0)->FlushPendingDestroys();
    EXPECT_EQ(manager.GetEntityNamed(Name::Intern("Twin")), inFx);
    // Leaves the manager without worlds; a lookup then gives null.
    manager.ResetWorlds();
    EXPECT_EQ(manager.GetWorldCount(), 0u);
    EXPECT_EQ(manager.GetEntityNamed(Name::Intern("Twin")), nullptr);
}

// An entity whose name a later entity took is out of the name table but still the world's: killing
// the world's entities and deleting the world take it too (ASan reports it otherwise).
TEST_F(SimWorldTest, EntitiesShadowedByALaterNameAreKilledWithTheWorld)
{
    SimWorld* world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    Entity* first = Entity::Create(Name::Intern("Twin"), world, nullptr);
    first->SetName(Name::Intern("Twin"));
    Entity* second = Entity::Create(Name::Intern("Twin"), world, nullptr);
    second->SetName(Name::Intern("Twin"));
    // The same name in another world, to show that the killing stops at the world it was asked of.
    Entity* elsewhere = Entity::Create(Name::Intern("Twin"), m_world, nullptr);
    elsewhere->SetName(Name::Intern("Twin"));
    EntityRef firstRef;
    EntityRef::FromObject(first, firstRef);

    // Only marks the entities, which is why their flags can still be read until the flush below.
    world->KillAllNamedEntities();
    EXPECT_TRUE(first->IsDestroyPending());
    EXPECT_TRUE(second->IsDestroyPending());
    EXPECT_FALSE(elsewhere->IsDestroyPending());
    world->FlushPendingDestroys();
    EXPECT_EQ(firstRef.Get(), nullptr);

    // A second pair with one shadowed entity, this time left alive so that deleting the world has
    // to take it.
    Entity::Create(Name::Intern("Twin"), world, nullptr)->SetName(Name::Intern("Twin"));
    Entity::Create(Name::Intern("Twin"), world, nullptr)->SetName(Name::Intern("Twin"));
    delete world;
    EXPECT_FALSE(elsewhere->IsDestroyPending());
}
} // namespace

namespace
{
std::vector<std::string> g_ticks;

// A component of the rest list that records its number when ticked and runs a hook once. With
// ownRun it files the direct run entry of its class, otherwise the default one.
template <bool ownRun>
class CoNumbered final : public Component
{
public:
    explicit CoNumbered(int number) : m_number(number) {}
    void Tick(float) override
    {
        g_ticks.push_back(std::to_string(m_number));
        if (onTick)
        {
            // Moved out and cleared before it is called, so that the hook runs once. A moved-from
            // std::function has no specified content, hence the explicit null.
            std::function<void()> hook = std::move(onTick);
            onTick = nullptr;
            hook();
        }
    }
    // CoNumbered<true> and CoNumbered<false> are separate classes, so one list can mix both kinds
    // of entry.
    TickRunFn GetTickRun() const override { return ownRun ? &TickRunOf<CoNumbered> : &TickEach; }

    std::function<void()> onTick;

private:
    int m_number;
};

// Gives a CoNumbered made with or without its own run the hook to run at its next tick.
void SetTickHook(Component* component, bool ownRun, std::function<void()> hook)
{
    // ownRun must match the way the component was made, because static_cast does not check it.
    if (ownRun)
        static_cast<CoNumbered<true>*>(component)->onTick = std::move(hook);
    else
        static_cast<CoNumbered<false>*>(component)->onTick = std::move(hook);
}

class RecordingState final : public ComponentState
{
public:
    explicit RecordingState(const char* line) : m_line(line) {}
    void Tick(float) override { g_ticks.push_back(m_line); }

private:
    std::string m_line;
};
} // namespace

TEST_F(SimWorldTest, ChangesToAListDuringItsPassWaitForTheNextPass)
{
    for (bool ownRun : {true, false})
    {
        SCOPED_TRACE(ownRun ? "direct run" : "through the class table");
        Entity* entity = MakeEntity();
        auto make = [ownRun](int number) -> Component*
        {
            return ownRun ? static_cast<Component*>(new CoNumbered<true>(number))
                          : static_cast<Component*>(new CoNumbered<false>(number));
        };
        Component* first = make(0);
        Component* victim = make(1);
        entity->AddComponent(first);
        entity->AddComponent(victim);
        entity->AddComponent(make(2));
        entity->AddComponent(make(3));
        // Removing slot 1 moves the last component into it; the pass must not see that, nor the
        // component attached behind it.
        std::function<void()> hook = [entity, victim, make]
        {
            // Runs while component 0 ticks. The list goes from 0 1 2 3 to 0 3 2 when slot 1 is
            // filled from the end, and then to 0 3 2 4.
            entity->DestroyComponent(victim);
            entity->AddComponent(make(4));
        };
        SetTickHook(first, ownRun, std::move(hook));

        g_ticks.clear();
        m_world->SetAccumulator(m_world->GetPeriod());
        m_world->Tick();
        // The running pass keeps the order it began with: 1 is skipped as detached, 3 keeps its
        // turn after 2, and 4 has to wait.
        EXPECT_EQ(g_ticks, (Lines{"0", "2", "3"}));

        g_ticks.clear();
        m_world->SetAccumulator(m_world->GetPeriod());
        m_world->Tick();
        // The second pass shows the list as it now stands. The hook is used up and changes nothing
        // more.
        EXPECT_EQ(g_ticks, (Lines{"0", "3", "2", "4"}));

        entity->Destroy();
        m_world->FlushPendingDestroys();
        EXPECT_EQ(m_world->GetTickList(SimWorld::kKeyClassCount).Count(), 0u);
    }
}

TEST_F(SimWorldTest, DirectRunsKeepTheListOrderAndUpdateEachMachine)
{
    // The two classes change along the list: 1, then 2, then 3 and 4, then 5, then 6. Running
    // neighbours of one class together must not pull 3 ahead of 2.
    Entity* entity = MakeEntity();
    entity->AddComponent(new CoNumbered<true>(1));
    entity->AddComponent(new CoNumbered<false>(2));
    entity->AddComponent(new CoNumbered<true>(3));
    Component* withMachine = new CoNumbered<true>(4);
    entity->AddComponent(withMachine);
    entity->AddComponent(new CoNumbered<false>(5));
    entity->AddComponent(new CoNumbered<true>(6));
    StateMachine* machine = withMachine->GetOrCreateStateMachine();
    LW::State* state = new RecordingState("4.machine");
    machine->AddState(state);
    machine->ChangeState(state);

    g_ticks.clear();
    m_world->SetAccumulator(m_world->GetPeriod());
    m_world->Tick();
    // The machine of component 4 is updated right after that component's tick and before 5, not in
    // a pass of its own.
    EXPECT_EQ(g_ticks, (Lines{"1", "2", "3", "4", "4.machine", "5", "6"}));
}

TEST_F(SimWorldTest, AMachineMadeDuringItsComponentsTickIsUpdatedThatTick)
{
    for (bool ownRun : {true, false})
    {
        SCOPED_TRACE(ownRun ? "direct run" : "through the class table");
        Entity* entity = MakeEntity();
        Component* maker = ownRun ? static_cast<Component*>(new CoNumbered<true>(1))
                                  : static_cast<Component*>(new CoNumbered<false>(1));
        entity->AddComponent(maker);
        std::function<void()> hook = [maker]
        {
            // The component has no machine when its Tick is called, so the pass has to look for
            // one after Tick returns, not before.
            StateMachine* machine = maker->GetOrCreateStateMachine();
            LW::State* state = new RecordingState("1.machine");
            machine->AddState(state);
            machine->ChangeState(state);
        };
        SetTickHook(maker, ownRun, std::move(hook));

        g_ticks.clear();
        m_world->SetAccumulator(m_world->GetPeriod());
        m_world->Tick();
        EXPECT_EQ(g_ticks, (Lines{"1", "1.machine"}));
        entity->Destroy();
        m_world->FlushPendingDestroys();
    }
}

TEST_F(SimWorldTest, AComponentWhosePositionIsNotKeptIsFoundByItsList)
{
    Entity* entity = MakeEntity();
    Component* kept = new CoNumbered<true>(1);
    Component* lost = new CoNumbered<true>(2);
    entity->AddComponent(kept);
    entity->AddComponent(lost);
    // Positions beyond what a component keeps read back as unknown.
    lost->SetTickSlot(0x7FFFFFFF);
    EXPECT_EQ(lost->GetTickSlot(), Component::kNoTickSlot);

    // With its position unknown, the component has to be searched for in the list; taking the
    // wrong slot would remove the other one instead.
    entity->DestroyComponent(lost);
    const Array<Component*>& rest = m_world->GetTickList(SimWorld::kKeyClassCount);
    ASSERT_EQ(rest.Count(), 1u);
    EXPECT_EQ(rest[0], kept);
    EXPECT_EQ(kept->GetTickSlot(), 0u);
}

TEST_F(SimWorldTest, RemovalFindsComponentsAfterThePhysicsListIsReordered)
{
    // Children are filed before their parents, so the reordering moves every one of them.
    std::vector<CoPhysics*> parents;
    std::vector<CoPhysics*> children;
    for (int i = 0; i < 4; ++i)
    {
        children.push_back(new CoPhysics);
        MakeEntity()->AddComponent(children.back());
    }
    for (int i = 0; i < 4; ++i)
    {
        parents.push_back(new CoPhysics);
        MakeEntity()->AddComponent(parents.back());
        // The parent is set only now, when the child already sits ahead of it in the list. The
        // tick below has to put the parents first.
        children[size_t(i)]->SetParent(parents.back(), nullptr);
    }
    m_world->SetAccumulator(m_world->GetPeriod());
    m_world->Tick();

    // A reference to the live list, so its count falls as the children are destroyed. After the
    // reordering each component must know its new place.
    const Array<Component*>& list = m_world->GetTickList(5);
    for (u32 slot = 0; slot < list.Count(); ++slot)
        EXPECT_EQ(list[slot]->GetTickSlot(), slot);
    for (CoPhysics* child : children)
    {
        Entity* owner = child->GetOwner();
        owner->DestroyComponent(child);
        EXPECT_EQ(list.Find(child), -1);
    }
    // Eight components were filed and four children removed, so the four parents remain.
    EXPECT_EQ(list.Count(), parents.size());
    for (CoPhysics* parent : parents)
        EXPECT_GE(list.Find(parent), 0);
}
