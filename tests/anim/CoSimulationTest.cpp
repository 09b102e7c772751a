#include "anim/verlet/CoSimulation.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/BlendNode_Simulation.h"
#include "anim/verlet/HairSim.h"
#include "anim/verlet/SimulationGround.h"
#include "core/EntityHandleTable.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Joints hanging down from the head, one unit apart, under names of every numbering scheme.
struct NamedRig
{
    Rig rig;
    std::vector<std::string> names;

    // Each entry is a name and its parent's index; every joint sits one unit below its parent.
    explicit NamedRig(const std::vector<std::pair<std::string, s16>>& joints, const u8* levels = nullptr,
                      u32 levelCount = 1)
    {
        std::vector<Rig::JointDesc> descs;
        for (const auto& j : joints)
            names.push_back(j.first);
        for (u32 i = 0; i < joints.size(); ++i)
        {
            JointTransform bind;
            if (i > 0)
                bind.position = vec4(0.0f, -1.0f, 0.0f, 0.0f);
            descs.push_back({names[i].c_str(), joints[i].second, bind});
        }
        EXPECT_TRUE(rig.Build(descs.data(), u32(descs.size()), levels, levelCount));
    }
};

std::vector<std::pair<std::string, s16>> ChainJoints()
{
    std::vector<std::pair<std::string, s16>> joints{{"Root", -1}, {"Head", 0}};
    // Tail1 .. Tail9 then Tail10 .. Tail12, each below the one before.
    for (int i = 1; i <= 12; ++i)
        joints.push_back({"Tail" + std::to_string(i), s16(joints.size() - 1)});
    joints.push_back({"Braid01", 1});
    joints.push_back({"Braid02", s16(joints.size() - 1)});
    joints.push_back({"RingA", 1});
    joints.push_back({"RingB", s16(joints.size() - 1)});
    joints.push_back({"Bell", 1});
    joints.push_back({"BellTip", s16(joints.size() - 1)});
    joints.push_back({"Lock1", 1});
    joints.push_back({"LockB", s16(joints.size() - 1)});
    return joints;
}

class CoSimulationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoSimulation::StaticType();
        m_anim.Start();
        m_world = m_anim.world;
    }
    void TearDown() override
    {
        m_anim.Stop();
        SimulationGround::Set(nullptr);
    }

    // An entity with a transform and a skeleton of the rig, and a simulation component added last.
    CoSimulation* MakeCharacter(const Rig& rig)
    {
        m_entity = Entity::Create(Name::Intern("Wearer"), m_world, nullptr);
        m_entity->AddComponent(new CoTransform());
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&rig);
        m_entity->AddComponent(m_skeleton);
        CoSimulation* simulation = new CoSimulation();
        m_entity->AddComponent(simulation);
        return simulation;
    }

    void BindAndStart(CoSimulation* simulation)
    {
        simulation->Bind();
        simulation->Start(m_entity->GetTransform(), m_skeleton);
    }

    void Step() { m_anim.Step(); }

    AnimTestRig::AnimWorld m_anim;
    SimWorld* m_world = nullptr;
    Entity* m_entity = nullptr;
    CoSkeleton* m_skeleton = nullptr;
};

struct NumberCase
{
    const char* base;
    std::vector<s32> numbers;
    s32 scheme; // after the last number
    bool allFound;
};

TEST_F(CoSimulationTest, NumberedJointsAreFoundInEachSchemeAndTheFirstFindFixesIt)
{
    NamedRig named(ChainJoints());
    const NumberCase cases[] = {
        {"Tail", {1, 2, 9, 10, 11, 12}, 2, true}, // one digit, then two from 10
        {"Braid", {1, 2}, 2, true},
        {"Ring", {1, 2}, 3, true},
        {"Lock", {1, 2}, 1, false}, // started with a digit: never falls back to letters
    };
    for (const NumberCase& c : cases)
    {
        SCOPED_TRACE(c.base);
        s32 scheme = 0;
        u8 start = 0;
        bool allFound = true;
        for (s32 number : c.numbers)
        {
            const u8 joint = CoSimulation::FindNumberedJoint(Name::Intern(c.base), number, start, scheme, named.rig);
            allFound = allFound && joint != Rig::kNoJoint;
            if (joint != Rig::kNoJoint)
                start = u8(joint + 1);
        }
        EXPECT_EQ(allFound, c.allFound);
        EXPECT_EQ(scheme, c.scheme);
    }
    // A base name too long for the name buffer is a missing joint, not an overflow.
    s32 scheme = 0;
    EXPECT_EQ(CoSimulation::FindNumberedJoint(Name::Intern(std::string(200, 'x').c_str()), 1, 0, scheme, named.rig),
              Rig::kNoJoint);
}

TEST_F(CoSimulationTest, ChainsAreBuiltAlongNumberedJointsOrABaseAndItsTip)
{
    NamedRig named(ChainJoints());
    CoSimulation* simulation = MakeCharacter(named.rig);

    EXPECT_EQ(simulation->BuildChain(Name::Intern("Bell"), 0, 0, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    const CoSimulation::Instance& bell = simulation->GetInstances()[0];
    ASSERT_EQ(bell.joints.Count(), 2u);
    EXPECT_EQ(bell.rootJoint, named.rig.FindJoint(Name::Intern("Bell")));
    EXPECT_FLOAT_EQ(bell.length, 1.0f);
    const auto* header = reinterpret_cast<const VerletChainHeader*>(bell.simulation->chains[0]);
    EXPECT_FLOAT_EQ(header->totalLength, 0.0f); // taut ratio 0: no taut pass
    EXPECT_FLOAT_EQ(header->split, 0.2f);
    const auto* link = reinterpret_cast<const VerletChainLink*>(bell.simulation->chains[0] + 2);
    EXPECT_FLOAT_EQ(link->minLength, 0.5f);
    EXPECT_FLOAT_EQ(link->maxLength, 1.0f);

    // No "HeadTip": nothing is built.
    EXPECT_EQ(simulation->BuildChain(Name::Intern("Head"), 3, 3, 0.25f, 0.5f, 0.2f, 0.0f), -1);
    EXPECT_EQ(simulation->GetInstances().Count(), 1u);
    // A range with the last number below the first builds nothing either.
    EXPECT_EQ(simulation->BuildChain(Name::Intern("Tail"), 5, 2, 0.25f, 0.5f, 0.2f, 0.0f), -1);

    EXPECT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 12, 0.25f, 0.5f, 0.5f, 0.5f), 1);
    const CoSimulation::Instance& tail = simulation->GetInstances()[1];
    EXPECT_EQ(tail.joints.Count(), 12u);
    EXPECT_EQ(tail.lowestJoint, 2);
    EXPECT_FLOAT_EQ(tail.length, 11.0f);
    EXPECT_FLOAT_EQ(tail.rootPosition.y, -2.0f);
    header = reinterpret_cast<const VerletChainHeader*>(tail.simulation->chains[0]);
    EXPECT_FLOAT_EQ(header->totalLength, 11.0f);
    ASSERT_EQ(tail.simulation->fixedConstraints.Count(), 1u);
    EXPECT_EQ(tail.simulation->fixedConstraints[0].slot, -1);
}

TEST_F(CoSimulationTest, StrandsFollowTheRootAndFallBackToJointZero)
{
    NamedRig named(ChainJoints());
    CoSimulation* simulation = MakeCharacter(named.rig);
    Array<Name> strands(MemoryTag::Container);
    strands.Add(Name::Intern("Braid"));
    strands.Add(Name::Intern("Ring"));
    strands.Add(Name::Intern("Nothing"));
    EXPECT_EQ(simulation->BuildStrands(Name::Intern("Head"), strands, 0.3f, 2.0f, 5.0f, 0.5f), 0);
    const CoSimulation::Instance& hair = simulation->GetInstances()[0];
    EXPECT_EQ(hair.rootJoint, 1);
    EXPECT_EQ(hair.joints.Count(), 5u);
    ASSERT_EQ(hair.simulation->GetStrandCount(), 2u);
    EXPECT_EQ(hair.simulation->GetStrandCounts()[0], 2);
    EXPECT_FLOAT_EQ(hair.length, 2.0f); // the length scale times the longest strand
    EXPECT_FLOAT_EQ(hair.rootPosition.y, -2.0f);
    EXPECT_FLOAT_EQ(hair.simulation->hairStiffness, 5.0f);
    EXPECT_FLOAT_EQ(hair.simulation->particleMass, 0.3f);

    Array<Name> none(MemoryTag::Container);
    none.Add(Name::Intern("Nothing"));
    EXPECT_EQ(simulation->BuildStrands(Name::Intern("Missing"), none, 0.3f, 1.0f, 0.0f, 1.0f), -1);
    EXPECT_EQ(simulation->GetInstances().Count(), 1u);
}

TEST_F(CoSimulationTest, JointSlotsAreSharedAndMissingJointsDropConstraints)
{
    NamedRig named(ChainJoints());
    CoSimulation* simulation = MakeCharacter(named.rig);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 3, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    EXPECT_EQ(simulation->GetJointSlotByName(Name()), 0);
    EXPECT_EQ(simulation->GetJointSlotByName(Name::Intern("NoSuchJoint")), -1);
    EXPECT_EQ(simulation->GetJointSlotByName(Name::Intern("Head")), 1);
    EXPECT_EQ(simulation->GetJointSlotByName(Name::Intern("Bell")), 2);
    EXPECT_EQ(simulation->GetJointSlotByName(Name::Intern("Head")), 1);
    EXPECT_EQ(simulation->GetMaxAttachJoint(), named.rig.FindJoint(Name::Intern("Bell")));

    simulation->AddFixedConstraint(Name::Intern("NoSuchJoint"), 0, 2, vec3(), 1.0f);
    simulation->AddFixedConstraint(Name(), 0, 2, vec3(0.0f, 1.0f, 0.0f), 0.25f);
    simulation->AddPlaneConstraint(Name::Intern("Head"), 0, 1, vec4(0.0f, 1.0f, 0.0f, 0.5f), 1.0f);
    const VerletSim& sim = *simulation->GetInstances()[0].simulation;
    ASSERT_EQ(sim.fixedConstraints.Count(), 2u); // the anchor pin and the model-space one
    EXPECT_EQ(sim.fixedConstraints[1].slot, 0);
    EXPECT_FLOAT_EQ(sim.fixedConstraints[1].oneMinusWeight, 0.75f);
    ASSERT_EQ(sim.planeConstraints.Count(), 1u);
    EXPECT_EQ(sim.planeConstraints[0].slot, 1);
}

TEST_F(CoSimulationTest, ActiveSimulationTicksOnTheWorldsTaskAndClaimsItsJoints)
{
    NamedRig named(ChainJoints());
    CoSimulation* simulation = MakeCharacter(named.rig);
    EXPECT_EQ(simulation->GetBlendNode(), nullptr); // started with no instances: no node
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 3, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Bell"), 0, 0, 0.25f, 0.5f, 0.2f, 0.0f), 1);
    BindAndStart(simulation);
    ASSERT_NE(simulation->GetBlendNode(), nullptr);
    EXPECT_FALSE(simulation->IsInactive());

    const BlendNode_Simulation* node = simulation->GetBlendNode();
    ASSERT_EQ(node->GetJointCount(), 3u); // Tail2, Tail3 and BellTip: the chain roots are not driven
    EXPECT_EQ(node->GetJoints()[2], named.rig.FindJoint(Name::Intern("BellTip")));
    EXPECT_EQ(node->priority, kAP_Simulation);

    // Push the tail's tip sideways: the chain swings back under the pins.
    VerletSim& sim = *simulation->GetInstances()[0].simulation;
    sim.current[2].x += 0.5f;
    sim.previous[2].x += 0.5f;
    const float before = sim.current[2].x;
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(simulation->GetStepsSinceDone(), 0);
    EXPECT_LT(sim.current[2].x, before);
    EXPECT_NEAR(sim.current[0].y, -2.0f, 1e-4f); // the root stays pinned on Tail1
    EXPECT_GT(sim.elapsedTime, 0.0f);
}

TEST_F(CoSimulationTest, SimulationsOutsideTheLevelOfDetailKeepTheirStateAndSeeNoMotion)
{
    std::vector<std::pair<std::string, s16>> joints{{"Root", -1}, {"Head", 0}, {"Tail1", 1}, {"Tail2", 2}};
    const u8 levels[] = {2};
    NamedRig named(joints, levels, 1); // only Root and Head are evaluated
    CoSimulation* simulation = MakeCharacter(named.rig);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 2, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    BindAndStart(simulation);
    VerletSim& sim = *simulation->GetInstances()[0].simulation;
    const vec4 before = sim.current[1];
    m_entity->GetTransform()->SetWorldPosition(vec3(3.0f, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(sim.current[1], before);
    EXPECT_FLOAT_EQ(sim.elapsedTime, 0.0f);

    // Once the joints are in view again the entity's earlier move is not fed in.
    simulation->GetInstances()[0].minSteps = 1;
    Step();
    EXPECT_GT(sim.elapsedTime, 0.0f);
    EXPECT_EQ(sim.smoothedOwnerMotion, vec3());

    // Skinning still builds the dropped joints as extra joints of its copy, but the instance, whose
    // joints are not evaluated, is applied only once they are.
    simulation->GetInstances()[0].positionOnlyPose = true;
    sim.current[1] = vec4(4.0f, -3.0f, 0.0f, 0.0f);
    JointTransform W[4];
    for (u32 i = 0; i < 4; ++i)
        W[i].position = vec4(0.0f, -float(i), 0.0f, 0.0f);
    const Pose& pose = *m_skeleton->GetSkeleton()->GetPose();
    simulation->ApplyChains(pose, 2, 4, W);
    EXPECT_EQ(W[3].position, vec4(0.0f, -3.0f, 0.0f, 0.0f));
    simulation->ApplyChains(pose, 4, 4, W);
    EXPECT_EQ(W[3].position, vec4(4.0f, -3.0f, 0.0f, 0.0f));
}

class FixedGround final : public SimulationGround
{
public:
    int contact = 2;
    int GetCharacterContact(Entity*, vec3& normal) override
    {
        normal = vec3(0.0f, 1.0f, 0.0f);
        return contact;
    }
    bool CastStaticRay(SimWorld&, const vec3&, const vec3&, Entity*, vec3&, float&) override { return false; }
};

TEST_F(CoSimulationTest, GroundComesFromTheFakePlaneOrTheCharacterAndIsClearedWithoutOne)
{
    NamedRig named(ChainJoints());
    FixedGround ground;
    SimulationGround::Set(&ground);
    CoSimulation* simulation = MakeCharacter(named.rig);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 3, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Braid"), 1, 2, 0.25f, 0.5f, 0.2f, 0.0f), 1);
    simulation->GetInstances()[0].groundMode = 1;
    simulation->GetInstances()[0].groundRadius = 0.25f;
    simulation->GetInstances()[1].groundMode = 3;
    simulation->GetInstances()[1].groundRadius = 0.5f;
    BindAndStart(simulation);
    Step();
    // One fake-ground instance gives every ground-colliding instance the plane through the origin.
    const VerletSim& tail = *simulation->GetInstances()[0].simulation;
    const VerletSim& braid = *simulation->GetInstances()[1].simulation;
    EXPECT_EQ(tail.groundCount, 1u);
    EXPECT_EQ(tail.ground.normal, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(tail.ground.distance, 0.26f);
    EXPECT_EQ(braid.groundCount, 1u);
    EXPECT_FLOAT_EQ(braid.ground.distance, 0.51f);

    // Real ground only: the character reports no contact and the ray finds nothing.
    simulation->GetInstances()[0].groundMode = 3;
    Step();
    EXPECT_EQ(tail.groundCount, 0u);
    EXPECT_EQ(braid.groundCount, 0u);
    ground.contact = 0;
    Step();
    EXPECT_EQ(braid.groundCount, 1u);
}

TEST_F(CoSimulationTest, LosingTheSkeletonStopsTheNodeAndTickOnlyCountsDown)
{
    NamedRig named(ChainJoints());
    CoSimulation* simulation = MakeCharacter(named.rig);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 3, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    BindAndStart(simulation);
    ASSERT_NE(simulation->GetBlendNode(), nullptr);

    EXPECT_EQ(m_skeleton->GetSkeleton()->GetChainSource(), simulation); // the skinning applies it
    simulation->SetActive(false);                                       // from outside: not inactive, but no node
    EXPECT_EQ(simulation->GetBlendNode(), nullptr);
    EXPECT_EQ(m_skeleton->GetSkeleton()->GetChainSource(), nullptr);
    EXPECT_FALSE(simulation->IsInactive());
    simulation->Tick(0.1f);
    simulation->Tick(0.1f);
    EXPECT_EQ(simulation->GetSettleCounter(), -2);
    simulation->RaiseSettleCounter(3); // a count left negative stays (compared as unsigned)
    EXPECT_EQ(simulation->GetSettleCounter(), -2);
    // A long idle stops counting at the floor instead of running on towards overflow.
    for (int i = 0; i < 1200; ++i)
        simulation->Tick(0.1f);
    EXPECT_EQ(simulation->GetSettleCounter(), CoSimulation::kIdleSettleFloor);
    simulation->RaiseSettleCounter(3);
    EXPECT_EQ(simulation->GetSettleCounter(), CoSimulation::kIdleSettleFloor);
    simulation->SetActive(true);
    ASSERT_NE(simulation->GetBlendNode(), nullptr);

    m_entity->RemoveComponent(m_skeleton);
    EXPECT_TRUE(simulation->IsInactive());
    EXPECT_EQ(simulation->GetBlendNode(), nullptr);
    Component::Destroy(m_skeleton);
}

TEST_F(CoSimulationTest, RagdollSpheresInsideLargerShapesAreDroppedAndIncludedCapsulesKept)
{
    NamedRig named(ChainJoints());
    const u8 head = 1;
    const u8 bell = named.rig.FindJoint(Name::Intern("Bell"));
    // In the joints' own frames: a big sphere on the head, a small one inside it, a twin of the
    // big one, and a long capsule far away on the bell.
    named.rig.collisionCapsules.Add({head, vec3(), vec3(), 1.0f});
    named.rig.collisionCapsules.Add({head, vec3(0.2f, 0.0f, 0.0f), vec3(0.2f, 0.0f, 0.0f), 0.3f});
    named.rig.collisionCapsules.Add({head, vec3(), vec3(), 1.0f});
    named.rig.collisionCapsules.Add({bell, vec3(0.0f, 0.0f, 50.0f), vec3(0.0f, 0.0f, 60.0f), 0.2f});
    CoSimulation* simulation = MakeCharacter(named.rig);
    ASSERT_EQ(simulation->BuildChain(Name::Intern("Tail"), 1, 2, 0.25f, 0.5f, 0.2f, 0.0f), 0);
    simulation->GetInstances()[0].ragdollIncluded.Add(bell);
    BindAndStart(simulation);

    const VerletSim& sim = *simulation->GetInstances()[0].simulation;
    ASSERT_EQ(sim.sphereColliders.Count(), 1u); // the small one and the twin are inside the first
    EXPECT_FLOAT_EQ(sim.sphereColliders[0].radius, 1.0f);
    EXPECT_EQ(sim.sphereColliders[0].slot, 1);
    ASSERT_EQ(sim.capsuleColliders.Count(), 1u); // included: added however far away
    EXPECT_EQ(sim.capsuleColliders[0].slot, 2);
    EXPECT_EQ(simulation->GetAttachJoints().Count(), 2u);
}

TEST(BlendNodeSimulationTest, FactorsStopAtTheLevelOfDetail)
{
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig)); // two levels: 5 joints, then 3
    Skeleton skeleton(&rig);
    CoSimulation owner;
    CoSimulation::Instance& a = owner.GetInstances()[owner.InitInstance()];
    a.joints.Add(1);
    a.joints.Add(2);
    a.joints.Add(4);
    CoSimulation::Instance& b = owner.GetInstances()[owner.InitInstance()];
    b.joints.Add(0);
    b.joints.Add(2); // joint 2 belongs to both chains: listed twice
    BlendNode_Simulation node(&owner);
    node.Bind(&skeleton);
    ASSERT_EQ(node.GetJointCount(), 3u);
    EXPECT_EQ(node.GetLowestJoint(), 2);

    float totals[5] = {0.0f, 0.0f, 0.5f, 0.0f, 0.2f};
    const float remaining[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    node.Update(0.25f, 0.0f);
    node.TakeJointWeights(1.0f, totals, 5, remaining);
    node.Apply(totals, &skeleton);
    // Both entries of joint 2 claim 0.25 and get factors; joint 4 lies within the finest level.
    EXPECT_GT(node.GetFactors()[0], 0.0f);
    EXPECT_GT(node.GetFactors()[1], 0.0f);
    EXPECT_GT(node.GetFactors()[2], 0.0f);

    skeleton.SetRequestedLod(1);
    // Joint 4 is beyond the coarse level: the pass stops there and leaves it 0.
    float coarse[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    node.TakeJointWeights(1.0f, coarse, 3, remaining);
    node.Apply(coarse, &skeleton);
    node.Unbind();
    EXPECT_EQ(node.GetFactors(), nullptr);

    // Chains of a single joint leave nothing to claim.
    CoSimulation lonely;
    lonely.GetInstances()[lonely.InitInstance()].joints.Add(3);
    BlendNode_Simulation empty(&lonely);
    empty.Bind(&skeleton);
    EXPECT_EQ(empty.GetJointCount(), 0u);
    EXPECT_EQ(empty.GetFactors(), nullptr);
    empty.Apply(totals, &skeleton);
}
} // namespace
