/*
 * Checks how set-ups written as data turn into running verlet simulations. Set-up entries are
 * first passed through text and back; after that a component holding set-ups is added to a
 * character built on a small rig, and the resulting VerletSim constraints, pins and counters are
 * read directly. The fixture supplies the world, the systems and the rig, and the skeletons point
 * at that rig, so it has to outlive them. Later tests change a running component by adding a
 * constraint to another entity, replacing its data, or asking for data that is not loaded yet.
 * Expected numbers follow from the rig's spacing of one unit per joint.
 */
#include "anim/verlet/CoCustomSimulation.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/verlet/SimulationData.h"
#include "anim/verlet/VerletSim.h"
#include "core/EntityHandleTable.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/IOR_Base.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/resources/RowsOnlyFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Parses one value from text. A parse error is recorded with the text and the reader's message but
// does not stop the test, so the caller still gets whatever was read and its own checks run as
// well.
template <class T>
T ReadValue(const char* text)
{
    T value;
    TextInputDataStream in(text, 0);
    AttributeValue<T>::Read(in, value);
    EXPECT_FALSE(in.HasErrors()) << text << ": " << in.GetLastMessage();
    return value;
}

template <class T>
bool SameEntries(const Array<T>& a, const Array<T>& b)
{
    // Comparing the counts first keeps the loop from indexing past the end of b when it is the
    // shorter list. Two empty lists are equal.
    if (a.Count() != b.Count())
        return false;
    for (u32 i = 0; i < a.Count(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Returns a std::string so that the text is copied out before the stream that produced it is
// destroyed.
template <class T>
std::string WriteValue(const T& value)
{
    TextOutputDataStream out;
    AttributeValue<T>::Write(out, value);
    return out.Finish().CStr();
}

TEST(SimulationSetupValuesTest, EntriesReadWithOrWithoutTheirBracketsAndRoundTrip)
{
    // The first entry has its angle brackets and the second is four bare values, so the reader has
    // to take 2, 3, 0.25 and 1 as one entry and still arrive at a count of two.
    const auto sticks = ReadValue<Array<SimStickEntry>>("[<0, 1, 1.5, 0.5>, 2, 3, 0.25, 1]");
    ASSERT_EQ(sticks.Count(), 2u);
    EXPECT_EQ(sticks[0], (SimStickEntry{0, 1, 1.5f, 0.5f}));
    EXPECT_EQ(sticks[1], (SimStickEntry{2, 3, 0.25f, 1.0f}));
    EXPECT_TRUE(SameEntries(ReadValue<Array<SimStickEntry>>(WriteValue(sticks).c_str()), sticks));
    EXPECT_TRUE(ReadValue<Array<SimStickEntry>>("[]").IsEmpty());

    SimFixedEntry fixed{3, vec3(1.0f, 2.0f, 3.0f), 0.5f, Name::Intern("Head")};
    Array<SimFixedEntry> fixedList(MemoryTag::Container);
    fixedList.Add(fixed);
    const auto fixedBack = ReadValue<Array<SimFixedEntry>>(WriteValue(fixedList).c_str());
    ASSERT_EQ(fixedBack.Count(), 1u);
    EXPECT_EQ(fixedBack[0], fixed);

    Array<SimPlaneColliderEntry> planes(MemoryTag::Container);
    // One plane has an empty name and the next names a joint, so both forms have to survive the
    // text.
    planes.Add({Plane(vec3(0.0f, 2.0f, 0.0f), 1.0f), Name()});
    planes.Add({Plane(vec3(1.0f, 0.0f, 0.0f), -0.5f), Name::Intern("Spine")});
    EXPECT_TRUE(SameEntries(ReadValue<Array<SimPlaneColliderEntry>>(WriteValue(planes).c_str()), planes))
        << WriteValue(planes);

    Array<SimCapsuleEntry> capsules(MemoryTag::Container);
    capsules.Add({Capsule{vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 2.0f, 0.0f), 0.25f}, Name::Intern("Arm")});
    EXPECT_TRUE(SameEntries(ReadValue<Array<SimCapsuleEntry>>(WriteValue(capsules).c_str()), capsules))
        << WriteValue(capsules);
}

// Root > Head > (Tail1 > Tail2 > Tail3), (Ring1 > Ring2 > Ring3), (Hair1 > Hair2), (Lock1 > Lock2).
struct SetupRig
{
    // Skeletons are given the address of this rig, so a SetupRig has to stay where it is while
    // they use it.
    Rig rig;
    std::vector<std::string> names;
    SetupRig()
    {
        std::vector<std::pair<std::string, s16>> joints{{"Root", -1}, {"Head", 0}};
        for (const char* base : {"Tail", "Ring", "Hair", "Lock"})
        {
            const int count = std::string(base) == "Hair" || std::string(base) == "Lock" ? 2 : 3;
            // The first joint of a branch hangs on index 1, the Head; a later one hangs on the
            // joint pushed just before it. When Tail2 is added the list holds three joints, so its
            // parent is 2, which is Tail1. The final order is Root 0, Head 1, Tail 2 to 4, Ring 5
            // to 7, Hair 8 and 9, Lock 10 and 11.
            for (int i = 1; i <= count; ++i)
                joints.push_back({base + std::to_string(i), s16(i == 1 ? 1 : joints.size() - 1)});
        }
        std::vector<Rig::JointDesc> descs;
        // The names are all stored before a pointer is taken from one of them. If the vector grew
        // afterwards, its strings could move and the pointers already in descs would dangle.
        for (const auto& j : joints)
            names.push_back(j.first);
        for (u32 i = 0; i < joints.size(); ++i)
        {
            JointTransform bind;
            // Each joint but the root sits one unit below its parent, which puts Head at y -1,
            // Tail1 at -2 and Tail3 at -4. The expected positions and lengths in the tests rest on
            // this.
            if (i > 0)
                bind.position = vec4(0.0f, -1.0f, 0.0f, 0.0f);
            descs.push_back({names[i].c_str(), joints[i].second, bind});
        }
        EXPECT_TRUE(rig.Build(descs.data(), u32(descs.size())));
    }
};

// Gives each test its own simulating game world, plus helpers that build characters on the shared
// rig.
class CoCustomSimulationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The handle table and the systems are in place before the world is made, and TearDown
        // removes them after the world is gone. Keep the two orders mirrored.
        EntityHandleTable::Create();
        CoSkeleton::StaticType();
        CoTransform::StaticType();
        CoCustomSimulation::RegisterTypes();
        RegisterAnimationPriorityNames();
        Entity::ForgetKnownClasses();
        SimHooks::SetSystems(&m_systems);
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        m_world->SetSimulating(true);
    }
    void TearDown() override
    {
        // Entities waiting to be destroyed are flushed while their world still exists. Components
        // are flushed once the world is deleted, but before the handle table goes.
        m_world->FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        SimHooks::SetSystems(nullptr);
        EntityHandleTable::Destroy();
    }

    // Makes a second character to pin things to. With the entity at (10, 0, 0), its Head joint is
    // at (10, -1, 0).
    Entity* MakeAnchor(const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern("Anchor"), m_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldPosition(at);
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig.rig);
        entity->AddComponent(skeleton);
        return entity;
    }

    // The set-ups are handed over to the component, which is added to a ready character.
    CoCustomSimulation* Attach(std::initializer_list<CoCustomSimulation::Setup*> setups)
    {
        // The order matters: transform and skeleton first, then the simulation with its set-ups
        // already filled in, because adding the component is what builds the instances. A set-up
        // added afterwards would miss that build.
        Entity* entity = Entity::Create(Name::Intern("Wearer"), m_world, nullptr);
        entity->AddComponent(new CoTransform());
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig.rig);
        entity->AddComponent(skeleton);
        CoCustomSimulation* simulation = new CoCustomSimulation();
        for (CoCustomSimulation::Setup* setup : setups)
            simulation->GetSetups().Add(setup);
        entity->AddComponent(simulation);
        return simulation;
    }

    // The hooks hold the address of this member until TearDown resets them to null.
    AnimTestRig::AnimOnlySystems m_systems;
    SimWorld* m_world = nullptr;
    SetupRig m_rig;
};

TEST_F(CoCustomSimulationTest, AttachingBuildsEveryKindOfSetupAndStarts)
{
    auto* chain = new CoCustomSimulation::Setup;
    // The base name and the number range together name the joints Tail1, Tail2 and Tail3, which
    // become particles 0, 1 and 2.
    chain->BaseJoint = Name::Intern("Tail");
    chain->FirstJoint = 1;
    chain->LastJoint = 3;
    chain->Steps = 7;
    chain->MaxParticleSpeed = 0.5f;
    chain->RootDamping = vec3(0.3f, 0.3f, 0.3f);
    chain->GroundCollision = true;
    // Fixed constraints and spheres are each added twice, once without a joint and once with a
    // joint the rig lacks. The first of each pair must be kept and the second dropped.
    chain->FixedConstraints.Add({2, vec3(), 0.5f, Name()});
    chain->FixedConstraints.Add({2, vec3(), 0.5f, Name::Intern("NoSuchJoint")});
    chain->SphereColliders.Add({Sphere(vec3(), 0.5f), Name()});
    chain->SphereColliders.Add({Sphere(vec3(), 0.5f), Name::Intern("NoSuchJoint")});
    chain->CapsuleColliders.Add({Capsule{vec3(), vec3(0.0f, 1.0f, 0.0f), 0.2f}, Name::Intern("Head")});
    chain->PlaneColliders.Add({Plane(vec3(0.0f, 2.0f, 0.0f), 1.0f), Name()});
    chain->WorldConstraints.Add(2);

    auto* ring = new CoCustomSimulation::RingSetup;
    ring->BaseJoint = Name::Intern("Ring");
    ring->FirstJoint = 1;
    ring->LastJoint = 3;

    auto* hair = new CoCustomSimulation::HairSetup;
    hair->HairRoot = Name::Intern("Head");
    hair->HairStrands.Add(Name::Intern("Hair"));
    hair->HairStrands.Add(Name::Intern("Lock"));
    hair->HairPoseWeight = 0.75f;
    Array<float> weights(MemoryTag::Container);
    weights.Add(0.5f);
    hair->HairRestConstraints.Add(weights); // one list for two strands: ignored

    auto* missing = new CoCustomSimulation::Setup;
    missing->BaseJoint = Name::Intern("Nothing");
    missing->FirstJoint = 1;
    missing->LastJoint = 2;

    CoCustomSimulation* simulation = Attach({chain, ring, hair, missing});
    // The set-up that cannot be built comes last, so instances 0, 1 and 2 still line up with
    // chain, ring and hair.
    ASSERT_EQ(simulation->GetInstances().Count(), 3u); // the missing chain is skipped
    EXPECT_NE(simulation->GetBlendNode(), nullptr);
    EXPECT_FALSE(simulation->IsInactive());

    const CoSimulation::Instance& c = simulation->GetInstances()[0];
    const VerletSim& cs = *c.simulation;
    EXPECT_EQ(c.steps, 7);
    EXPECT_EQ(c.groundMode, 3);
    // The speed of 0.5 given in the set-up is not copied as it stands; it arrives as a threshold
    // of 0.25.
    EXPECT_FLOAT_EQ(cs.speedThreshold, 0.25f);
    EXPECT_EQ(cs.rootRotationLag, vec3(0.3f, 0.3f, 0.3f));
    EXPECT_FLOAT_EQ(cs.windWavingFrequency, 10.0f);
    ASSERT_EQ(cs.fixedConstraints.Count(), 2u); // the anchor and the model-space one
    // A fixed constraint without a joint uses slot 0, whereas a sphere without one uses -1, so an
    // empty joint name means a different frame for the two kinds.
    EXPECT_EQ(cs.fixedConstraints[1].slot, 0);
    ASSERT_EQ(cs.sphereColliders.Count(), 1u);
    EXPECT_EQ(cs.sphereColliders[0].slot, -1); // no joint: the root frame
    ASSERT_EQ(cs.capsuleColliders.Count(), 1u);
    // Head is the first named joint that the rig has, so it takes the slot after 0. The missing
    // names before it used up no slot.
    EXPECT_EQ(cs.capsuleColliders[0].slot, 1);
    ASSERT_EQ(cs.planeColliders.Count(), 1u);
    // The normal was given with length 2 and must arrive with length 1, while the distance stays 1
    // and is not scaled along with it.
    EXPECT_EQ(cs.planeColliders[0].normal, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(cs.planeColliders[0].distance, 1.0f);
    ASSERT_EQ(cs.worldPins.Count(), 1u);
    EXPECT_EQ(cs.worldPins[0].particle, 2);

    const VerletSim& rs = *simulation->GetInstances()[1].simulation;
    ASSERT_EQ(rs.rangeConstraints.Count(), 2u);
    // Ring1 and Ring3 are the pair two units apart at rest, so the allowed length runs from 1.8 to
    // 2.2, a tenth either way.
    EXPECT_FLOAT_EQ(rs.rangeConstraints[1].minLength, 2.0f * 0.9f);
    EXPECT_FLOAT_EQ(rs.rangeConstraints[1].maxLength, 2.0f * 1.1f);
    EXPECT_FLOAT_EQ(rs.rangeConstraints[1].hardness, 0.5f);
    EXPECT_EQ(rs.fixedConstraints.Count(), 3u); // the anchor and two rest pins of 0.1
    EXPECT_FLOAT_EQ(rs.fixedConstraints[2].weight, 0.1f);

    const CoSimulation::Instance& h = simulation->GetInstances()[2];
    EXPECT_FLOAT_EQ(h.weight, 0.75f);
    EXPECT_EQ(h.simulation->GetStrandCount(), 2u);
    // Reset added the anchor and the two strand roots; the ignored weights added nothing.
    EXPECT_EQ(h.simulation->fixedConstraints.Count(), 3u);
}

// Covers the opposite order to Attach: the simulation is there first and finds no rig to build on.
TEST_F(CoCustomSimulationTest, ASkeletonAddedAfterTheComponentStillGetsTheSimulations)
{
    Entity* entity = Entity::Create(Name::Intern("Late"), m_world, nullptr);
    entity->AddComponent(new CoTransform());
    CoCustomSimulation* simulation = new CoCustomSimulation();
    auto* tail = new CoCustomSimulation::Setup;
    tail->BaseJoint = Name::Intern("Tail");
    tail->FirstJoint = 1;
    tail->LastJoint = 3;
    simulation->GetSetups().Add(tail);
    entity->AddComponent(simulation);
    EXPECT_TRUE(simulation->GetInstances().IsEmpty()); // no rig yet
    CoSkeleton* skeleton = new CoSkeleton();
    // The rig is set before the skeleton is added, so that adding it is enough to build the
    // instances and the blend node. The test makes no further call on the simulation.
    skeleton->SetRig(&m_rig.rig);
    entity->AddComponent(skeleton);
    EXPECT_EQ(simulation->GetInstances().Count(), 1u);
    EXPECT_NE(simulation->GetBlendNode(), nullptr);
}

TEST_F(CoCustomSimulationTest, ACopyForAnotherRigKeepsOnlyTheSetupsItsJointsCarry)
{
    CoCustomSimulation original;
    auto* tail = new CoCustomSimulation::Setup;
    tail->BaseJoint = Name::Intern("Tail");
    tail->FirstJoint = 1;
    tail->LastJoint = 3;
    auto* hair = new CoCustomSimulation::HairSetup;
    hair->HairStrands.Add(Name::Intern("Hair"));
    // Hair1 is in the rig but Braid1 is not, and one missing strand is enough to drop the whole
    // set-up. The copy is left with tail and lock, in their old order.
    hair->HairStrands.Add(Name::Intern("Braid"));
    auto* lock = new CoCustomSimulation::HairSetup;
    lock->HairStrands.Add(Name::Intern("Lock"));
    original.GetSetups().Add(tail);
    original.GetSetups().Add(hair);
    original.GetSetups().Add(lock);

    CoCustomSimulation* copy = original.CreateCopyForRig(m_rig.rig); // the rig has no "Braid1"
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetSetups().Count(), 2u);
    // The set-ups are duplicated, not shared: the pointer differs while the contents match. The
    // check on the type below shows that a duplicate also keeps its derived class.
    EXPECT_NE(copy->GetSetups()[0], tail);
    EXPECT_EQ(copy->GetSetups()[0]->BaseJoint, tail->BaseJoint);
    EXPECT_EQ(copy->GetSetups()[1]->GetType(), CoCustomSimulation::HairSetup::StaticType());
    EXPECT_EQ(copy->GetSetups()[1]->HairStrands[0], Name::Intern("Lock"));
    // The copy was never added to an entity, so the test has to destroy it itself.
    Component::Destroy(copy);
}

TEST_F(CoCustomSimulationTest, LoopsPinTheirLastParticleAndClothPanelsAreStitched)
{
    auto* loop = new CoCustomSimulation::Setup;
    loop->BaseJoint = Name::Intern("Tail");
    loop->FirstJoint = 1;
    loop->LastJoint = 3;
    loop->IsLoop = true;
    auto* cloth = new CoCustomSimulation::ClothSetup;
    cloth->HairRoot = Name::Intern("Head");
    cloth->HairStrands.Add(Name::Intern("Ring"));
    cloth->HairStrands.Add(Name::Intern("Tail"));
    cloth->PanelStiff = 0.5f;
    CoCustomSimulation* simulation = Attach({loop, cloth});
    ASSERT_EQ(simulation->GetInstances().Count(), 2u);

    const VerletSim& ls = *simulation->GetInstances()[0].simulation;
    // A chain's storage begins with its header, which is why its start can be read as one.
    const auto* header = reinterpret_cast<const VerletChainHeader*>(ls.chains[0]);
    EXPECT_FLOAT_EQ(header->split, 0.5f);
    ASSERT_EQ(ls.fixedConstraints.Count(), 2u);
    // Particle 2 is Tail3, the end of the loop. It is pinned at full weight, next to the anchor
    // pin at index 0.
    EXPECT_EQ(ls.fixedConstraints[1].particle, 2);
    EXPECT_FLOAT_EQ(ls.fixedConstraints[1].weight, 1.0f);

    // Two strands of three: depths 1 and 2 are joined.
    const VerletSim& cs = *simulation->GetInstances()[1].simulation;
    ASSERT_EQ(cs.stickConstraints.Count(), 2u);
    // Particles 0 to 2 are one strand and 3 to 5 the other, so 2 and 5 are the two tips, at depth
    // 2. The roots, 0 and 3, are not joined.
    EXPECT_EQ(cs.stickConstraints[0].a, 2);
    EXPECT_EQ(cs.stickConstraints[0].b, 5);
    EXPECT_FLOAT_EQ(cs.stickConstraints[0].stiffness, 0.5f);
}

TEST_F(CoCustomSimulationTest, ExternalConstraintsPinWorldParticlesToAnotherEntitysJoint)
{
    auto* chain = new CoCustomSimulation::Setup;
    chain->BaseJoint = Name::Intern("Tail");
    chain->FirstJoint = 1;
    chain->LastJoint = 3;
    // World pins and fixed constraints are listed in the same particle order, 2 and then 1. World
    // pin 0 therefore goes with fixed constraint 1, and world pin 1 with fixed constraint 2, as
    // the anchor pin takes index 0.
    chain->WorldConstraints.Add(2);
    chain->WorldConstraints.Add(1); // a second pin, which the external constraint leaves alone
    chain->FixedConstraints.Add({2, vec3(), 0.5f, Name()});
    chain->FixedConstraints.Add({1, vec3(), 0.5f, Name()});
    auto* free = new CoCustomSimulation::Setup;
    free->BaseJoint = Name::Intern("Ring");
    free->FirstJoint = 1;
    free->LastJoint = 3;
    CoCustomSimulation* simulation = Attach({chain, free});
    Entity* anchor = MakeAnchor(vec3(10.0f, 0.0f, 0.0f));

    simulation->AddExternalConstraint(vec3(), 1, anchor, Name::Intern("Head")); // no world pins
    // The other two refusals: a joint the anchor's rig does not have, and instance 5 when there
    // are two. A refused constraint must leave no entry behind.
    simulation->AddExternalConstraint(vec3(), 0, anchor, Name::Intern("NoSuchJoint"));
    simulation->AddExternalConstraint(vec3(), 5, anchor, Name::Intern("Head"));
    EXPECT_EQ(simulation->GetExternalConstraintCount(), 0u);

    simulation->AddExternalConstraint(vec3(0.0f, 0.0f, 1.0f), 0, anchor, Name::Intern("Head"));
    ASSERT_EQ(simulation->GetExternalConstraintCount(), 1u);
    const VerletSim& sim = *simulation->GetInstances()[0].simulation;
    // The anchor's Head is at (10, -1, 0), and the offset of (0, 0, 1) brings the target to (10,
    // -1, 1).
    EXPECT_EQ(sim.worldPins[0].offset, vec4(10.0f, -1.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(sim.worldPins[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(sim.fixedConstraints[1].weight, 0.0f); // the particle's own pin lets go
    EXPECT_EQ(sim.worldPins[1].offset, vec4());
    EXPECT_FLOAT_EQ(sim.worldPins[1].weight, 0.0f);
    EXPECT_FLOAT_EQ(sim.fixedConstraints[2].weight, 0.5f);

    // Destroy leaves the entity pending, so the flush is needed before the update can find it
    // gone. The anchor pointer must not be used after that.
    anchor->Destroy();
    m_world->FlushPendingDestroys();
    simulation->UpdateExternalConstraints();
    EXPECT_FLOAT_EQ(sim.worldPins[0].weight, 0.0f);
    // With the target gone the particle's own pin takes over again, at full weight and not at the
    // 0.5 it was set up with.
    EXPECT_FLOAT_EQ(sim.fixedConstraints[1].weight, 1.0f);
}

TEST_F(CoCustomSimulationTest, SwappingDataKeepsTheMotionOfJointsThatStaySimulated)
{
    auto* tail = new CoCustomSimulation::Setup;
    tail->BaseJoint = Name::Intern("Tail");
    tail->FirstJoint = 1;
    tail->LastJoint = 3;
    CoCustomSimulation* simulation = Attach({tail});
    VerletSim& before = *simulation->GetInstances()[0].simulation;
    // Place and previous place differ by 0.25 in x, and that difference is the particle's motion.
    // Both values have to be carried over for the motion to survive the swap.
    before.current[2] = vec4(0.5f, -4.0f, 0.0f, 0.0f); // Tail3
    before.previous[2] = vec4(0.25f, -4.0f, 0.0f, 0.0f);

    SimulationData data;
    // The ring goes first and the new tail starts at Tail2, so Tail3 moves from instance 0,
    // particle 2 to instance 1, particle 1. Carrying state over by index would fail here; it has
    // to go by joint.
    auto* ring = new CoCustomSimulation::RingSetup;
    ring->BaseJoint = Name::Intern("Ring");
    ring->FirstJoint = 1;
    ring->LastJoint = 3;
    data.Setups.Add(ring);
    auto* shorter = new CoCustomSimulation::Setup;
    shorter->BaseJoint = Name::Intern("Tail");
    shorter->FirstJoint = 2;
    shorter->LastJoint = 3;
    data.Setups.Add(shorter);
    simulation->ReplaceSimulationData(data);

    ASSERT_EQ(simulation->GetInstances().Count(), 2u);
    EXPECT_NE(simulation->GetBlendNode(), nullptr);
    const VerletSim& after = *simulation->GetInstances()[1].simulation;
    EXPECT_EQ(after.current[1], vec4(0.5f, -4.0f, 0.0f, 0.0f)); // Tail3 kept its place and motion
    EXPECT_EQ(after.previous[1], vec4(0.25f, -4.0f, 0.0f, 0.0f));
    // The instance that kept its motion and the newly added ring both have to start with the same
    // settle count.
    EXPECT_EQ(after.settleCounter, 20u);
    EXPECT_EQ(simulation->GetInstances()[0].simulation->settleCounter, 20u);
    EXPECT_GE(simulation->GetSettleCounter(), 2);
}

TEST_F(CoCustomSimulationTest, OtherDataIsOnlyAskedForUntilLoadedAndThenSwappedInWithoutWaiting)
{
    Rs_InstanceMgr rows;
    RowsOnlyFile file(2);
    ASSERT_TRUE(file.Refresh());
    const RsRef<SimulationData> base(RsHandle::FromRow(file.GetFirstRow()));
    const RsRef<SimulationData> next(RsHandle::FromRow(file.GetFirstRow() + 1));
    // Starts without set-ups and so without instances, which means the single instance at the end
    // can only come from the new data.
    CoCustomSimulation* simulation = Attach({});
    simulation->SetSimDataRef(base);

    // Not loaded: a load is queued at priority 1000, nothing is held and the current data stays.
    simulation->SetSimulationData(next);
    ASSERT_TRUE(rows.IsQueued(next.GetRow()));
    EXPECT_EQ(rows.GetRow(next.GetRow())->acquisitions, 0u);
    // A step taken while the data is still missing must neither wait for it nor drop the current
    // data.
    simulation->Tick(1.0f / 60.0f);
    EXPECT_EQ(simulation->GetSimData(), base);
    // The request is looked for under 0 and then under 1, so the test does not depend on which of
    // the two holds it.
    IOR_Base* queued = rows.GetIoMgr()->TakeNext(0);
    if (!queued)
        queued = rows.GetIoMgr()->TakeNext(1);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->queuePriority, 1000u);
    // The request is given up instead of being carried out, since the test fills in the row by
    // hand below.
    rows.AbandonRequest(static_cast<IOR_Asset*>(queued));

    // Loaded: the next step runs on the new data's set-ups.
    SimulationData data;
    auto* tail = new CoCustomSimulation::Setup;
    tail->BaseJoint = Name::Intern("Tail");
    tail->FirstJoint = 1;
    tail->LastJoint = 3;
    data.Setups.Add(tail);
    Rs_Row* r = rows.GetRow(next.GetRow());
    r->instance = uptr(&data);
    r->references = 1; // the test's own, so releases never unload it
    r->info |= Rs_Row::kInUse;
    simulation->SetSimulationData(next);
    simulation->Tick(1.0f / 60.0f);
    EXPECT_EQ(simulation->GetSimData(), next);
    EXPECT_EQ(simulation->GetInstances().Count(), 1u);
    // The data is declared after the rows and is therefore destroyed before them; without this
    // line the row would still point at a dead object.
    r->instance = 0; // the data is the test's
}

TEST_F(CoCustomSimulationTest, DataSuppliesTheSetupsAndOptionsAndItsTextRoundTrips)
{
    SimulationData data;
    EXPECT_TRUE(data.RagdollCollision);
    EXPECT_EQ(data.AnimPriority, kAP_Simulation);
    auto* hair = new CoCustomSimulation::HairSetup;
    hair->HairRoot = Name::Intern("Head");
    hair->HairStrands.Add(Name::Intern("Hair"));
    hair->HairStiff = 2.0f;
    data.Setups.Add(hair);
    // Both options are moved off the defaults checked above, so a reader that skipped them would
    // be noticed.
    data.RagdollCollision = false;
    data.AnimPriority = kAP_Idle;

    TextOutputDataStream out;
    RsWriteRecord<SimulationData>(&data, out);
    const std::string text = out.Finish().CStr();
    TextInputDataStream in(text.c_str(), 0);
    void* object = nullptr;
    ASSERT_TRUE(RsReadRecord<SimulationData>(&object, in)) << text;
    SimulationData* back = static_cast<SimulationData*>(object);
    EXPECT_FALSE(back->RagdollCollision);
    EXPECT_EQ(back->AnimPriority, kAP_Idle);
    ASSERT_EQ(back->Setups.Count(), 1u);
    // The list holds base pointers, so the text has to carry the class of each set-up for the
    // reader to create a HairSetup again.
    ASSERT_EQ(back->Setups[0]->GetType(), CoCustomSimulation::HairSetup::StaticType());
    EXPECT_FLOAT_EQ(back->Setups[0]->HairStiff, 2.0f);
    ASSERT_EQ(back->Setups[0]->HairStrands.Count(), 1u);

    CoCustomSimulation simulation;
    back->AnimPriority = AnimationPriority(-1); // what a name missing from the enumeration reads as
    simulation.ApplySimulationData(*back);
    // The invalid priority must not reach the component, which ends up with the simulation
    // priority.
    EXPECT_EQ(simulation.GetAnimationPriority(), kAP_Simulation);
    ASSERT_EQ(simulation.GetSetups().Count(), 1u);
    // The component is still alive when the record is freed below, so sharing the pointer would
    // leave it dangling.
    EXPECT_NE(simulation.GetSetups()[0], back->Setups[0]); // a clone
    EXPECT_TRUE(simulation.GetSetups()[0]->strands);
    // The reader allocated this object, so it is taken apart by hand: the destructor runs first,
    // because freeing the block does not release what the members hold.
    back->~SimulationData();
    Memory::Free(back);
}
} // namespace
