/*
 * Calls the animation functions that scripts see through a real Lua state and checks what they do
 * to the entities behind them. The fixture mounts a pack with one clip, starts the resource
 * system, builds a world with two entities and publishes both as Lua globals. Each test then runs
 * short chunks: values given back to Lua are compared as text, while parents, blend layers and
 * components are inspected directly in C++. Counting results with select('#') tells a call that
 * returned nothing from one that returned nil.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/AnimRegistration.h"
#include "anim/component/AnimScriptFunctions.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "core/EntityHandleTable.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimPackClips.h"
#include "tests/resources/PackFixture.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The five-joint rig on a character "walker" (at (10, 0, 0)) and a bare entity "lamp" in the
// game's Lua state, with the clip "Anim/Wave.Anim" in a mounted pack.
class AnimScriptTest : public testing::Test
{
protected:
    // The order matters: the pack is in place before the resource thread starts, the entity table
    // exists before the first entity, and the script functions are registered before the Lua state
    // opens.
    void SetUp() override
    {
        ASSERT_TRUE(AnimPackClips::AddWave(m_writer, "Anim/Wave.Anim", m_rig, m_clip, true));
        StartResourcesOverPack(m_root, m_writer);
        AnimRegistration::RegisterTypes();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();

        EntityHandleTable::Create();
        Entity::ForgetKnownClasses();
        SimHooks::SetSystems(&m_systems);
        AnimScriptFunctions::Register();
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        m_script.Open();

        Entity* walker = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        CoTransform* transform = new CoTransform();
        walker->AddComponent(transform);
        transform->SetWorldPosition(vec3(10.0f, 0.0f, 0.0f));
        m_skeleton = new CoSkeleton();
        // The skeleton is given the address of a fixture member, which lives on until after
        // TearDown has deleted the world.
        m_skeleton->SetRig(&m_rig);
        walker->AddComponent(m_skeleton);
        m_script.SetGlobal("walker", walker);

        Entity* lamp = Entity::Create(Name::Intern("Lamp"), m_world, nullptr);
        m_lamp = new CoTransform();
        lamp->AddComponent(m_lamp);
        // The lamp differs from the walker in both x and y, so snapping onto the walker and
        // keeping its place give different positions.
        m_lamp->SetWorldPosition(vec3(0.0f, 5.0f, 0.0f));
        m_script.SetGlobal("lamp", lamp);
    }
    // Taken down from the users to what they use: the script state that names the entities goes
    // first, then the world, then the components still waiting for destruction, and the entity
    // table only after them. The hooks are cleared because they point at a member of this fixture.
    void TearDown() override
    {
        m_script.Close();
        m_world->FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        SimHooks::SetSystems(nullptr);
        EntityHandleTable::Destroy();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // A chunk's results arrive as text, and so does an error message, which is why tests search
    // the string for one. A chunk that returns nothing gives an empty string.
    std::string Run(const char* chunk) { return m_script.Run(chunk); }

    AnimTestRig::AnimOnlySystems m_systems;
    Rig m_rig;
    AnimResource m_clip;
    PackWriter m_writer;
    TempFolder m_root;
    SimWorld* m_world = nullptr;
    SimScriptState m_script;
    CoSkeleton* m_skeleton = nullptr;
    CoTransform* m_lamp = nullptr;
};

TEST_F(AnimScriptTest, AttachingSnapsOrKeepsTheWorldPlacementAndAMissingJointLeavesTheChild)
{
    // By default the child snaps onto the parent; detaching keeps where it is.
    EXPECT_EQ(Run("return tostring(game.SetAttachParent(lamp, walker))"), "true");
    // Without a joint name the parent is the walker's own transform.
    EXPECT_EQ(m_lamp->GetParent(), m_skeleton->GetOwner()->GetTransform());
    // The lamp stood at x = 0, so 10 can only come from the snap.
    EXPECT_NEAR(m_lamp->GetWorldPosition().x, 10.0f, 1e-5f);
    EXPECT_EQ(Run("return tostring(game.GetAttachParent(lamp) == walker)"), "true");
    EXPECT_EQ(Run("return tostring(game.SetAttachParent(lamp, nil))"), "true");
    EXPECT_EQ(m_lamp->GetParent(), nullptr);
    // Still 10 with no parent left: the world position was carried over, not the local one.
    EXPECT_NEAR(m_lamp->GetWorldPosition().x, 10.0f, 1e-5f);

    // With keep-world the child stays where it is.
    m_lamp->SetWorldPosition(vec3(0.0f, 5.0f, 0.0f));
    // The nil holds the place of the joint name, so that keep-world can follow it.
    EXPECT_EQ(Run("return tostring(game.SetAttachParent(lamp, walker, nil, true))"), "true");
    EXPECT_NEAR(m_lamp->GetWorldPosition().x, 0.0f, 1e-5f);
    EXPECT_NEAR(m_lamp->GetWorldPosition().y, 5.0f, 1e-5f);
    // Detached again so that the null parent checked below is the result of the refused call, not
    // of this one.
    Run("game.SetAttachParent(lamp, nil)");

    // A joint of the rig parents under the joint; one the rig lacks answers nothing.
    EXPECT_EQ(Run("return select('#', game.SetAttachParent(lamp, walker, 'Tail'))"), "0");
    // A refused joint must not leave a half-made attachment, such as one to the walker itself.
    EXPECT_EQ(m_lamp->GetParent(), nullptr);
    EXPECT_EQ(Run("return select('#', game.SetAttachParent(lamp, lamp, 'Head'))"), "0"); // no skeleton
    EXPECT_EQ(Run("return tostring(game.SetAttachParent(lamp, walker, 'Head'))"), "true");
    EXPECT_NE(m_lamp->GetParent(), nullptr);
    // The parent is neither null nor the walker's transform, so the lamp hangs from something that
    // stands for the joint.
    EXPECT_NE(m_lamp->GetParent(), m_skeleton->GetOwner()->GetTransform());

    // Leaving the parent out is not the same as passing nil: nil detaches and answers true, a
    // missing argument answers nothing.
    EXPECT_EQ(Run("return select('#', game.SetAttachParent(lamp))"), "0");
    // Only the parent may be nil; a nil child raises an error.
    EXPECT_NE(Run("return game.SetAttachParent(nil, walker)").find("expected Entity, got nil"), std::string::npos);
}

TEST_F(AnimScriptTest, JointTransformsComeFromTheRootPose)
{
    // The walker stands at (10, 0, 0) and Spine and Head each add one unit of y, which gives (10,
    // 2, 0).
    EXPECT_EQ(Run("local x, y, z = game.GetJointTransform(walker, 'Head') return x .. ',' .. y .. ',' .. z"), "10,2,0");
    EXPECT_EQ(Run("return select('#', game.GetJointTransform(walker, 'Tail'))"), "0");
    EXPECT_EQ(Run("return select('#', game.GetJointTransform(lamp, 'Head'))"), "0");
}

TEST_F(AnimScriptTest, PlayAnimAddsAControlNodeAndClearBlendStackFadesItsLayer)
{
    BlendStack* stack = m_skeleton->GetRootBlendStack();
    ASSERT_NE(stack, nullptr);
    Run("game.PlayAnim(walker, 'Anim/NoSuchClip.Anim', 1)");
    Run("game.PlayAnim(lamp, 'Anim/Wave.Anim', 1)"); // no skeleton
    Run("game.PlayAnim(walker, 'Anim/Wave.Anim')");   // too few arguments
    // None of the three refused calls may create a layer, not even an empty one.
    EXPECT_EQ(stack->GetLayerCount(), 0u);

    Run("game.PlayAnim(walker, 'Anim/Wave.Anim', 1, -1, 0.1, true, false, false, 'Spine', 0.25, 2)");
    // Playing on layer 1 of an empty stack makes layer 0 too, so the count is 2.
    ASSERT_EQ(stack->GetLayerCount(), 2u);
    ASSERT_EQ(stack->GetLayer(1).active.Count(), 1u);
    // This reference is read only before the next script call; later checks look the slot up
    // again.
    const BlendSlot& slot = stack->GetLayer(1).active[0];
    // The cast is unchecked and relies on PlayAnim putting a control node into the slot.
    auto* node = static_cast<BlendNode_Control*>(slot.node);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(slot.rate, 10.0f); // a negative blend-in is 0.1 s
    // No tick has run since the call, so at a rate of 10 per second the weight has not yet left
    // zero.
    EXPECT_FLOAT_EQ(slot.weight, 0.0f);
    EXPECT_EQ(node->loop, 1);
    EXPECT_EQ(node->rootMotionFlags, 0u);
    EXPECT_FLOAT_EQ(node->playRate, 2.0f);

    // Layers 0 and 1 exist, so -1 and 99 fall outside on either side and must change nothing.
    Run("game.ClearBlendStack(walker, -1) game.ClearBlendStack(walker, 99)");
    EXPECT_EQ(stack->GetLayer(1).active[0].fading, 0);
    Run("game.ClearBlendStack(walker, 1)");
    // Clearing starts a fade and does not remove the slot, so the count stays at 1 until the fade
    // has run.
    ASSERT_EQ(stack->GetLayer(1).active.Count(), 1u);
    EXPECT_EQ(stack->GetLayer(1).active[0].fading, 1);
    EXPECT_LE(stack->GetLayer(1).active[0].fadeOutTime, 0.1f);
}

TEST_F(AnimScriptTest, CopyPoseHandsTheSourcesSimulationToTheTarget)
{
    Entity* twin = Entity::Create(Name::Intern("Twin"), m_world, nullptr);
    twin->AddComponent(new CoTransform());
    auto* twinSkeleton = new CoSkeleton();
    twinSkeleton->SetRig(&m_rig);
    twin->AddComponent(twinSkeleton);
    // The target begins with a simulation of its own, so the test can tell whether a copy leaves
    // it or replaces it.
    auto* own = new CoCustomSimulation();
    twin->AddComponent(own);
    m_script.SetGlobal("twin", twin);

    // A source without a simulation gives its pose alone.
    EXPECT_EQ(Run("debug.CopyPose(walker, twin)"), "");
    // Looked up through the base type, so any kind of simulation put in its place would be
    // noticed.
    EXPECT_EQ(twin->GetComponent<CoSimulation>(), own);

    auto* simulation = new CoCustomSimulation();
    auto* head = new CoCustomSimulation::Setup;
    head->BaseJoint = Name::Intern("Head");
    simulation->GetSetups().Add(head);
    m_skeleton->GetOwner()->AddComponent(simulation);
    EXPECT_EQ(Run("debug.CopyPose(walker, twin)"), "");
    auto* built = twin->GetComponent<CoCustomSimulation>();
    ASSERT_NE(built, nullptr);
    // The target must get a new component, neither its old one nor the one that the source still
    // owns.
    EXPECT_NE(built, own);
    EXPECT_NE(built, simulation);
    // Destruction is only pending until the next flush, so the old component can still be read
    // here.
    EXPECT_TRUE(own->IsDestroyPending());
    ASSERT_EQ(built->GetSetups().Count(), 1u);
    EXPECT_EQ(built->GetSetups()[0]->BaseJoint, head->BaseJoint);
    // The simulation is copied, not moved: the source remains its owner.
    EXPECT_EQ(simulation->GetOwner(), m_skeleton->GetOwner());

    EXPECT_NE(Run("debug.CopyPose(walker, nil)").find("expected Entity, got nil"), std::string::npos);
}
} // namespace
