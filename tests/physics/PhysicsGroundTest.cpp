// The ground that foot placement and secondary motion find through the physics sources, on small
// scenes: a box floor in the main world, characters standing on it and plain entities above it.
// A recording source in front of the physics one shows where, when and on which thread rays go.
#include "physics/PhysicsGround.h"

#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_FootIK.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoSimulation.h"
#include "anim/verlet/VerletSim.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsSystems.h"
#include "sim/SimHooks.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// The world's hooks with the physics and animation passes.
class GroundSystems final : public AnimTestRig::AnimOnlySystems
{
public:
    // The hooks below hand the world's physics passes to PhysicsSystems; what isn't overridden
    // stays as AnimOnlySystems has it.
    void ApplyPendingPhysics(Component* physics) override { PhysicsSystems::ApplyPendingPhysics(physics); }
    bool IsPhysicsCharacter(const Component* physics) override { return PhysicsSystems::IsPhysicsCharacter(physics); }
    void PreUpdateCharacter(Component* character, float dt) override
    {
        PhysicsSystems::PreUpdateCharacter(character, dt);
    }
};

// One ray as a recorder saw it. The foot recorder fills in the result as well, while the
// simulation recorder stores only the ends and the thread, so `hit` and `hitHeight` keep their
// defaults there.
struct CastRecord
{
    vec3 from;
    vec3 to;
    std::thread::id thread;
    bool hit = false;
    float hitHeight = 0.0f;
};

// Forwards to the physics sources and records every ray.
class RecordingFootGround final : public FootGround
{
public:
    // Passed on without a record, so the size of `casts` counts rays alone and a character query
    // never shows up in it.
    bool GetCharacter(Entity* entity, Character& out) override { return physics.GetCharacter(entity, out); }
    bool CastStaticRay(const vec3& from, const vec3& to, Entity* self, float& fraction, vec3& normal) override
    {
        // The record goes in before the real cast and the result is added to it afterwards.
        casts.push_back({from, to, std::this_thread::get_id()});
        casts.back().hit = physics.CastStaticRay(from, to, self, fraction, normal);
        // The fraction turned back into a height: a ray from y = 1 to y = -1 with fraction 0.5
        // gives 1 + (-2) * 0.5 = 0. It means something only when `hit` is true.
        casts.back().hitHeight = from.y + (to.y - from.y) * fraction;
        return casts.back().hit;
    }
    // Public so that a test can ask the physics source directly and leave no trace in `casts`.
    PhysicsFootGround physics;
    std::vector<CastRecord> casts;
};

// The same for the simulation's ground. Its ray names the world it is cast in and answers a
// distance, where the foot ray answers a fraction.
class RecordingSimulationGround final : public SimulationGround
{
public:
    int GetCharacterContact(Entity* entity, vec3& normal) override
    {
        return physics.GetCharacterContact(entity, normal);
    }
    bool CastStaticRay(SimWorld& world, const vec3& from, const vec3& to, Entity* self, vec3& normal,
                       float& distance) override
    {
        casts.push_back({from, to, std::this_thread::get_id()});
        return physics.CastStaticRay(world, from, to, self, normal, distance);
    }
    PhysicsSimulationGround physics;
    std::vector<CastRecord> casts;
};

// A world owned by a SimulationManager, with a static floor, both recorders installed as the
// global ground sources and helpers that make walkers. A test builds its entities with MakeWalker,
// runs the world with Step and then looks at the records.
class PhysicsGroundTest : public SimPhysicsTest
{
protected:
    void SetUp() override
    {
        // The world files components by the classes known when it starts.
        CoSkeleton::StaticType();
        CoSimulation::StaticType();
        CoPhysicsCharacter::RegisterTypes();
        SimPhysicsTest::SetUp();
        ASSERT_TRUE(AnimTestRig::BuildWalkerRig(m_rig));
        // The hooks are in place before a test makes its first entity, so its components meet the
        // physics passes from the start.
        SimHooks::SetSystems(&m_systems);
        m_manager = new SimulationManager();
        m_manager->AddWorld(m_world); // the main world, where foot rays go
        m_world->SetSimulating(true);
        // Both sources are members of the fixture held through global pointers, so TearDown has to
        // clear them before the fixture goes away.
        FootGround::Set(&m_foot);
        SimulationGround::Set(&m_simulation);
        AddFloor();
    }
    // Undoes SetUp in an order that matters: the sources are cleared first, the entities go while
    // their world still exists, and the floor leaves the physics world before the manager deletes
    // it. The hooks, the handle table and the collision set-up go last, because destroying
    // components may still need them.
    void TearDown() override
    {
        FootGround::Set(nullptr);
        SimulationGround::Set(nullptr);
        for (Entity* entity : m_entities)
            entity->Destroy();
        m_entities.clear();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        BeforeWorldDeleted();
        delete m_manager; // deletes the world and its physics world
        // A second flush, for components whose destruction was queued while the world was being
        // deleted.
        Component::FlushPendingDestroys();
        SimHooks::SetSystems(nullptr);
        EntityHandleTable::Destroy();
        Physics::ShutdownCollision();
    }
    // The fixture allocated the floor and its shape, and a Bullet body doesn't delete its shape,
    // so both are freed here. The body comes out of the physics world first, and the shape is
    // deleted before the body because it is reached through it.
    void BeforeWorldDeleted() override
    {
        m_physics->RemoveCollisionObject(m_floor);
        delete m_floor->getCollisionShape();
        delete m_floor;
    }

    // A static box whose top is at y = 0.
    void AddFloor()
    {
        // Half extents: the box is 40 by 1 by 40, and its centre at y = -0.5 puts the top at -0.5
        // + 0.5 = 0. The mass of 0 below is what makes it static for Bullet.
        btBoxShape* shape = new btBoxShape(btVector3(20.0f, 0.5f, 20.0f));
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        m_floor = new LWRigidBody(info);
        m_physics->AddRigidBody(m_floor, kLAYER_Fixed);
    }

    // An entity with a character physics (feet at `feet`) or a plain transform, and the walker's
    // skeleton.
    Entity* MakeWalker(const vec3& feet, bool character)
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        // TearDown destroys whatever is in this list, so the returned pointer is only borrowed. A
        // test that destroys a walker itself has to take it out of the list too.
        m_entities.push_back(entity);
        if (character)
        {
            auto* body = new CoPhysicsCharacter();
            body->SetCapsule(0.3f, 1.5f);
            body->SetWorldPosition(feet);
            entity->AddComponent(body);
        }
        else
        {
            auto* transform = new CoTransform();
            transform->SetWorldPosition(feet);
            entity->AddComponent(transform);
        }
        auto* skeleton = new CoSkeleton();
        // The skeleton is given the fixture's own rig, shared by all walkers; they are destroyed
        // in TearDown, before `m_rig` goes.
        skeleton->SetRig(&m_rig);
        entity->AddComponent(skeleton);
        return entity;
    }

    // The tail as a real-ground chain on the entity.
    CoSimulation* AddTail(Entity* entity, float groundRadius)
    {
        auto* simulation = new CoSimulation();
        entity->AddComponent(simulation);
        EXPECT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 3, 0.25f, 0.5f, 0.2f, 0.0f), 0);
        // Ground mode and radius are set before Bind and Start, so the chain's first step already
        // runs with them.
        simulation->GetInstances()[0].groundMode = 3;
        simulation->GetInstances()[0].groundRadius = groundRadius;
        simulation->Bind();
        // Start is given the entity's transform and skeleton, so the entity must already have
        // both, as MakeWalker leaves it.
        simulation->Start(entity->GetTransform(), entity->GetComponent<CoSkeleton>());
        return simulation;
    }

    // Puts a foot node with two legs on the skeleton's root blend stack. The order of adding fixes
    // the indices the tests use: leg 0 is "Lf" and leg 1 is "Rt". With `useRayCasts` false the
    // feet are the cheap kind.
    BlendNode_FootIK* AddFeet(Entity* entity, bool useRayCasts)
    {
        Array<LegSetup> legs(MemoryTag::AnimRuntime);
        legs.Add(AnimTestRig::WalkerLeg("Lf"));
        legs.Add(AnimTestRig::WalkerLeg("Rt"));
        auto* node = new BlendNode_FootIK(legs, useRayCasts, true);
        entity->GetComponent<CoSkeleton>()->GetRootBlendStack()->AddBlendNode(kAP_FootIK, node, 0.0f, 0.1f, -1.0f);
        return node;
    }

    // Each pass gives the world one period of time and then runs the ticks that are due. The tests
    // that count rays per step rely on that coming to one tick per pass.
    void Step(u32 ticks = 1)
    {
        for (u32 i = 0; i < ticks; ++i)
        {
            m_world->Advance(m_world->GetPeriod());
            while (m_world->NeedsTick())
                m_world->Tick();
        }
    }

    Rig m_rig;
    GroundSystems m_systems;
    SimulationManager* m_manager = nullptr;
    LWRigidBody* m_floor = nullptr;
    RecordingFootGround m_foot;
    RecordingSimulationGround m_simulation;
};

// Doesn't use the fixture, which would install its own recorders in place of the sources that
// InitPhysics registers. The casts also give null for a missing source, so they check presence and
// type together.
TEST(PhysicsGroundRegistrationTest, PhysicsStartUpRegistersBothSourcesAndShutDownClearsThem)
{
    PhysicsSystems::InitPhysics();
    EXPECT_NE(dynamic_cast<PhysicsFootGround*>(FootGround::Get()), nullptr);
    EXPECT_NE(dynamic_cast<PhysicsSimulationGround*>(SimulationGround::Get()), nullptr);
    PhysicsSystems::ShutdownPhysics();
    EXPECT_EQ(FootGround::Get(), nullptr);
    EXPECT_EQ(SimulationGround::Get(), nullptr);
}

TEST_F(PhysicsGroundTest, SourcesAnswerFromTheCharacterAndTheStaticRay)
{
    Entity* standing = MakeWalker(vec3(0.0f, 0.05f, 0.0f), true);
    Entity* falling = MakeWalker(vec3(5.0f, 10.0f, 0.0f), true);
    Entity* plain = MakeWalker(vec3(-5.0f, 0.5f, 0.0f), false);
    // Time for the first walker to settle from 0.05 above the floor, while the second, started at
    // 10, is still in the air.
    Step(10);

    vec3 normal;
    // The contact codes seen here: 0 for a character standing on ground, 2 for one in the air and
    // -1 for an entity without a character.
    EXPECT_EQ(m_simulation.GetCharacterContact(standing, normal), 0);
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(m_simulation.GetCharacterContact(falling, normal), 2);
    EXPECT_EQ(m_simulation.GetCharacterContact(plain, normal), -1);

    FootGround::Character character;
    ASSERT_TRUE(m_foot.GetCharacter(standing, character));
    EXPECT_TRUE(character.onGround);
    EXPECT_FALSE(character.rootOnlyOrStatic);
    EXPECT_NEAR(character.groundNormal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(character.groundPoint.y, 0.0f, 0.02f);
    ASSERT_TRUE(m_foot.GetCharacter(falling, character));
    EXPECT_FALSE(character.onGround);
    EXPECT_FALSE(m_foot.GetCharacter(plain, character));
    // Either state alone must raise the flag, which was false above while the character was in its
    // usual state.
    for (const RTTIType* state :
         {CoPhysicsCharacter::PhysStatic::StaticType(), CoPhysicsCharacter::PhysRootOnly::StaticType()})
    {
        SCOPED_TRACE(state->GetName().Text());
        ASSERT_TRUE(standing->GetComponent<CoPhysicsCharacter>()->ForceState(state));
        ASSERT_TRUE(m_foot.GetCharacter(standing, character));
        EXPECT_TRUE(character.rootOnlyOrStatic);
    }

    // The foot ray answers a fraction of the main world's static geometry; the simulation ray a
    // distance in the given world.
    float fraction = 0.0f;
    // Halfway from y = 1 to y = -1 lies the floor at 0, hence 0.5. The ray stands at x = 7, z = 3,
    // away from the three walkers.
    ASSERT_TRUE(m_foot.physics.CastStaticRay(vec3(7.0f, 1.0f, 3.0f), vec3(7.0f, -1.0f, 3.0f), nullptr, fraction, normal));
    EXPECT_NEAR(fraction, 0.5f, 1e-4f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    float distance = 0.0f;
    ASSERT_TRUE(m_simulation.physics.CastStaticRay(*m_world, vec3(1.0f, 2.0f, 1.0f), vec3(1.0f, -2.0f, 1.0f), nullptr, normal,
                                                   distance));
    EXPECT_NEAR(distance, 2.0f, 1e-4f);
    // This ray ends at y = 0.5, above the floor, and must miss: the source answers for the segment
    // it is given, not for the line beyond it.
    EXPECT_FALSE(
        m_simulation.physics.CastStaticRay(*m_world, vec3(1.0f, 2.0f, 1.0f), vec3(1.0f, 0.5f, 1.0f), nullptr, normal,
                                           distance));
}

// The three places a tail can get its ground from, in order of preference. A standing character
// supplies its own plane and no ray is cast; without a character one ray is cast, and it finds the
// floor from 0.5 up (reach 0.66 + 0.74 = 1.4) but not from 3.0. For the middle case the plane
// distance is 0.1 + 0.01 - 0.5 = -0.39.
TEST_F(PhysicsGroundTest, TailGroundComesFromTheCharacterElseTheRayElseNothing)
{
    struct TailCase
    {
        const char* name;
        bool character;
        float height;
        size_t casts;        // rays of one step
        u32 groundCount;     // the tail's after the step
        float planeDistance; // groundRadius 0.1 less the ground distance, and the plane's 0.01 margin
    };
    // The chain is 0.2 + 0.27 + 0.27 long: the ray reaches 0.66 + that below the entity.
    const TailCase cases[] = {
        {"standing character", true, 0.05f, 0, 1, 0.11f},
        {"plain entity 0.5 above the box", false, 0.5f, 1, 1, 0.11f - 0.5f},
        {"plain entity far above", false, 3.0f, 1, 0, 0.0f},
    };
    for (const TailCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* entity = MakeWalker(vec3(float(m_entities.size()) * 3.0f, c.height, 0.0f), c.character);
        Step(10); // the character settles on the floor
        CoSimulation* tail = AddTail(entity, 0.1f);
        // The chain's first step after Start is left out of the count; the records are cleared
        // after it, so they hold exactly one later step.
        Step();
        m_simulation.casts.clear();
        Step();
        EXPECT_EQ(m_simulation.casts.size(), c.casts);
        const VerletSim& sim = *tail->GetInstances()[0].simulation;
        EXPECT_EQ(sim.groundCount, c.groundCount);
        if (c.groundCount != 0)
        {
            EXPECT_NEAR(sim.ground.normal.y, 1.0f, 1e-4f);
            EXPECT_NEAR(sim.ground.distance, c.planeDistance, 1e-3f);
        }
        entity->Destroy();
        // Taken off the list as well, or TearDown would destroy the same entity again.
        m_entities.pop_back();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
}

// Foot rays must be cast after the movement of the same tick. Each round moves the body by 0.05,
// so rays placed from the position before the move would be off by far more than the 1e-4 allowed.
TEST_F(PhysicsGroundTest, FeetCastOneRayPerLegAfterTheCharacterMovedUnlessCheap)
{
    Entity* walker = MakeWalker(vec3(0.0f, 0.05f, 0.0f), true);
    Step(10);
    BlendNode_FootIK* feet = AddFeet(walker, true);
    auto* body = walker->GetComponent<CoPhysicsCharacter>();
    // Step runs the world on the test's own thread, so each ray has to carry this id.
    const std::thread::id simulationThread = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i)
    {
        m_foot.casts.clear();
        body->MoveBy(vec3(0.05f, 0.0f, 0.0f), quat(), CoTransform::kMoveAndRotate);
        Step();
        ASSERT_EQ(m_foot.casts.size(), 2u) << "one ray per leg";
        // The rays start above the ankles of the body as the movement step left it.
        const vec3 at = body->GetWorldPosition();
        EXPECT_NEAR(m_foot.casts[0].from.x, at.x + 0.15f, 1e-4f);
        EXPECT_NEAR(m_foot.casts[1].from.x, at.x - 0.15f, 1e-4f);
        for (const CastRecord& cast : m_foot.casts)
        {
            EXPECT_EQ(cast.thread, simulationThread);
            // The floor, not the walker's own body that the rays start inside.
            EXPECT_TRUE(cast.hit);
            EXPECT_NEAR(cast.hitHeight, 0.0f, 1e-3f);
        }
    }
    EXPECT_TRUE(feet->GetLeg(0).planted);
    EXPECT_TRUE(feet->GetLeg(1).planted);

    // Cheap feet use the standing character's ground plane and cast nothing.
    walker->GetComponent<CoSkeleton>()->GetRootBlendStack()->StopBlendNode(feet);
    // The ray-casting node is stopped and given this step; `casts` is cleared only afterwards, so
    // rays it may still send don't count against the cheap feet.
    Step();
    BlendNode_FootIK* cheap = AddFeet(walker, false);
    m_foot.casts.clear();
    Step(3);
    EXPECT_TRUE(m_foot.casts.empty());
    EXPECT_TRUE(cheap->GetLeg(0).planted);
    EXPECT_TRUE(cheap->GetLeg(1).planted);
}
} // namespace
