// The hanging cage: a two-particle swing between the skeleton's "Cage" and "Cage_Prop" joints,
// turned into the cage joint's rotation by an adjust node.
#include "anim/verlet/CoSimulation_D23_Tall.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendNode_Adjust.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/VerletSim.h"
#include "reflection/RTTIType.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Root > Chain (3 up, turned a quarter about y) > cage joint 0.5 below > prop 1 below it.
bool BuildCageRig(Rig& rig, const char* cage, const char* prop)
{
    // In model space the cage joint stands at y = 3 - 0.5 = 2.5 and the prop at 2.5 - 1 = 1.5. The
    // quarter turn leaves those heights alone but sets the cage joint's parent frame apart from
    // the entity's, so a swing not carried into that frame shows up as a wrong rotation.
    JointTransform chain;
    chain.position = vec4(0.0f, 3.0f, 0.0f, 0.0f);
    chain.rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    JointTransform down;
    down.position = vec4(0.0f, -0.5f, 0.0f, 0.0f);
    JointTransform bottom;
    bottom.position = vec4(0.0f, -1.0f, 0.0f, 0.0f);
    // The second value is the parent's index in this same array, -1 for the root, so the entries
    // have to keep this order. A caller makes a joint missing by naming it differently.
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()}, {"Chain", 0, chain}, {cage, 1, down}, {prop, 2, bottom}};
    return rig.Build(joints, 4);
}

class CageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoSimulation_D23_Tall::StaticType();
        m_anim.Start();
    }
    void TearDown() override { m_anim.Stop(); }

    // An entity with a transform (unless told), a skeleton of the rig (unless null) and the cage.
    CoSimulation_D23_Tall* MakeCage(const Rig* rig, bool transform = true)
    {
        m_entity = Entity::Create(Name::Intern("Cage"), m_anim.world, nullptr);
        if (transform)
            m_entity->AddComponent(new CoTransform());
        if (rig)
        {
            m_skeleton = new CoSkeleton();
            m_skeleton->SetRig(rig);
            m_entity->AddComponent(m_skeleton);
        }
        // The cage goes on last: the tests read its simulation and adjust node right after this,
        // without a step, so attaching has to find the transform and the rigged skeleton already
        // in place.
        auto* cage = new CoSimulation_D23_Tall();
        m_entity->AddComponent(cage);
        return cage;
    }

    AnimTestRig::AnimWorld m_anim;
    Entity* m_entity = nullptr;
    // Set only when MakeCage() gets a rig; a call without one leaves the previous value, so a test
    // that makes several cages clears it between them.
    CoSkeleton* m_skeleton = nullptr;
};

TEST_F(CageTest, AttachingBuildsThePinnedStickAndTheAdjustNodeOnTheSimulationLayer)
{
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("CoSimulation_D23_Tall")), CoSimulation_D23_Tall::StaticType());
    Rig rig;
    ASSERT_TRUE(BuildCageRig(rig, "Cage", "Cage_Prop"));
    CoSimulation_D23_Tall* cage = MakeCage(&rig);
    const VerletSim* sim = cage->GetSimulation();
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->particleCount, 2u);
    EXPECT_NEAR(sim->current[0].y, 2.5f, 1e-5f);
    EXPECT_NEAR(sim->current[1].y, 1.5f, 1e-5f);
    ASSERT_EQ(sim->fixedConstraints.Count(), 1u);
    EXPECT_EQ(sim->fixedConstraints[0].particle, 0);
    EXPECT_EQ(sim->fixedConstraints[0].weight, 1.0f);
    ASSERT_EQ(sim->stickConstraints.Count(), 1u);
    EXPECT_EQ(sim->stickConstraints[0].b, 1);
    EXPECT_NEAR(sim->stickConstraints[0].restLength, 1.0f, 1e-5f);
    EXPECT_EQ(sim->stickConstraints[0].stiffness, 0.9f);
    ASSERT_EQ(sim->coneLimits.Count(), 1u);
    // 0.017453292 is one degree in radians; the limit is held as a cosine, here cos 35 degrees,
    // about 0.819.
    EXPECT_NEAR(sim->coneLimits[0].cosLimit, std::cos(35.0f * 0.017453292f), 1e-6f);
    EXPECT_EQ(sim->coneLimits[0].value, 0.5f);
    EXPECT_EQ(sim->particleMass, 1.5f);
    EXPECT_EQ(sim->damping, 0.998f);
    EXPECT_EQ(sim->collisionMargin, 1.0f);
    EXPECT_EQ(sim->rootTranslationLag, vec3());
    EXPECT_EQ(sim->rootRotationLag, vec3());
    ASSERT_EQ(sim->jointSlotCount, 1u);
    EXPECT_EQ(sim->jointSlotMatrices[0], mat4::Identity());

    BlendStack* stack = m_skeleton->GetRootBlendStack();
    ASSERT_NE(cage->GetAdjustNode(), nullptr);
    // Layers up to index 20 have to exist now; the test for missing parts uses the same 21 to show
    // that none was added for the cage.
    EXPECT_GE(stack->GetLayerCount(), 21u);
    BlendSlot* slot = stack->FindBlendNodeSlot(cage->GetAdjustNode());
    ASSERT_NE(slot, nullptr);
    // No step has run yet, so the weight is still 0; a rate of 10 per second reaches 1 in 0.1 s,
    // as long as the fade out.
    EXPECT_EQ(slot->weight, 0.0f);
    EXPECT_NEAR(slot->rate, 10.0f, 1e-4f);
    EXPECT_NEAR(slot->fadeOutTime, 0.1f, 1e-6f);
    EXPECT_EQ(stack->FindBlendNodeSlot(cage->GetAdjustNode()),
              &stack->GetLayer(kAP_Simulation).active.Last());
}

TEST_F(CageTest, WithoutEitherJointASkeletonOrATransformThereIsNoSwing)
{
    struct MissingCase
    {
        const char* name;
        const char* cage;
        const char* prop;
        bool skeleton;
        bool transform;
    };
    // Each row takes away one of the four things the cage needs and keeps the other three, so a
    // failure points to a single check.
    const MissingCase cases[] = {
        {"no cage joint", "Hook", "Cage_Prop", true, true},
        {"no prop joint", "Cage", "Weight", true, true},
        {"no skeleton", "Cage", "Cage_Prop", false, true},
        {"no transform", "Cage", "Cage_Prop", true, false},
    };
    for (const MissingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(BuildCageRig(rig, c.cage, c.prop));
        CoSimulation_D23_Tall* cage = MakeCage(c.skeleton ? &rig : nullptr, c.transform);
        EXPECT_EQ(cage->GetSimulation(), nullptr);
        EXPECT_EQ(cage->GetAdjustNode(), nullptr);
        if (m_skeleton && m_skeleton->GetOwner() == m_entity && m_skeleton->GetRootBlendStack())
        {
            EXPECT_LT(m_skeleton->GetRootBlendStack()->GetLayerCount(), 21u);
        }
        m_anim.Step(); // ticks safely
        m_entity->Destroy();
        // Destroy() alone leaves the entity pending; the flush removes it before this pass's rig
        // goes out of scope and before the next cage is made.
        m_anim.world->FlushPendingDestroys();
        m_skeleton = nullptr;
    }
}

TEST_F(CageTest, TheEntitysMotionInItsOwnFrameSwingsTheCageAndAFarSwingIsKept)
{
    Rig rig;
    ASSERT_TRUE(BuildCageRig(rig, "Cage", "Cage_Prop"));
    CoSimulation_D23_Tall* cage = MakeCage(&rig);
    // Facing a quarter turn about y, the entity moves along the world's x: its own z.
    CoTransform* transform = m_entity->GetTransform();
    transform->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f));
    m_anim.Step();
    for (int i = 0; i < 10; ++i)
    {
        transform->SetWorldPosition(transform->GetWorldPosition() + vec3(0.1f, 0.0f, 0.0f));
        m_anim.Step();
    }
    const VerletSim* sim = cage->GetSimulation();
    EXPECT_GT(std::fabs(sim->smoothedOwnerMotion.z), 1e-4f);
    EXPECT_NEAR(sim->smoothedOwnerMotion.x, 0.0f, 1e-6f);
    // The prop lags: the cage joint turns by the swing carried into its parent's frame.
    const quat swing = cage->GetSwing();
    // The w of a unit quaternion is the cosine of half its angle, so this asks for a swing of more
    // than about half a degree.
    EXPECT_LT(std::fabs(swing.w), 0.99999f);
    const BlendNode_Adjust::JointAdjustment& adjustment = cage->GetAdjustNode()->GetAdjustments()[0];
    EXPECT_EQ(adjustment.active, 1);
    const quat parent = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    const quat local = parent.Conjugate() * swing * parent;
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(std::fabs(quat::Dot(adjustment.rotation, local)), 1.0f, 1e-5f);

    // A simulated direction more than about 79 degrees from the animated one keeps the swing: the
    // prop is thrown above the cage and the solver left no pass to pull it back.
    VerletSim* thrown = const_cast<VerletSim*>(sim);
    thrown->iterations = 0;
    // Writing the same point to both runs leaves particle 1 no velocity, since a Verlet step takes
    // it from their difference. Straight up against an animated direction of straight down is 180
    // degrees, far past the limit.
    for (vec4* run : {thrown->current, thrown->previous})
        run[1] = run[0] + vec4(0.0f, 1.0f, 0.0f, 0.0f);
    m_anim.Step();
    EXPECT_EQ(cage->GetSwing(), swing);
}
} // namespace
