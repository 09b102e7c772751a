/*
 * Runs skeleton components in small worlds and checks blend weights, poses, root motion, culling,
 * mirrored and followed skeletons, joint attachments and clip events. The fixture holds one
 * five-joint rig and one walk clip, which skeletons and nodes use by pointer, so teardown deletes
 * the worlds before those members go. A typical test adds nodes to a component's blend stack,
 * steps the world a period at a time and reads the result. Where a test has to act between passes
 * or compare with a ticked twin, it stops the world from simulating and calls the animation passes
 * itself.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/AnimSystems.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimEvent.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "core/Log.h"
#include "render/CoRenderMesh.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using AnimTestRig::AnimOnlySystems;

// Counts completions and deletions of the nodes it listens to.
struct NodeWatcher final : BlendNode::CompleteListener, BlendNode::DeleteListener
{
    int completed = 0;
    int deleted = 0;
    Skeleton* skeleton = nullptr;
    // 99 means that no completion came and 98 that one came without a skeleton to ask; neither can
    // be mistaken for the expected count of 0.
    u32 requestsAtCompletion = 99;
    void OnNodeComplete(BlendNode*) override
    {
        ++completed;
        requestsAtCompletion = skeleton ? skeleton->GetSampleRequests().Count() : 98;
    }
    bool OnNodeDeleted(BlendNode*) override
    {
        ++deleted;
        return true;
    }
};

class CoSkeletonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The handle table is made before any world or entity and destroyed last in TearDown(),
        // after the worlds and the pending components are gone.
        EntityHandleTable::Create();
        CoSkeleton::StaticType();
        CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        SimHooks::SetSystems(&m_systems);
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        // The clip drives joints 0, 1 and 3 of the five. Its 31 frames span 30 intervals, which at
        // 30 per second make a clip of one second.
        const u8 joints[] = {0, 1, 3};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_walk, AnimTestClips::Wave(31, 3, true), joints));
    }
    void TearDown() override
    {
        for (SimWorld* world : m_worlds)
        {
            // Entities still pending are flushed while their world exists; components left pending
            // are flushed once all the worlds are deleted, and only then are the systems unhooked.
            world->FlushPendingDestroys();
            delete world;
        }
        Component::FlushPendingDestroys();
        SimHooks::SetSystems(nullptr);
        EntityHandleTable::Destroy();
    }

    SimWorld* MakeWorld(WorldType type)
    {
        SimWorld* world = new SimWorld(s32(type), nullptr);
        world->Initialize();
        world->SetSimulating(true);
        // The fixture owns the world from here and deletes it in TearDown(), so a test destroys
        // entities but never a world.
        m_worlds.push_back(world);
        return world;
    }

    CoSkeleton* MakeCharacter(SimWorld* world, const Rig* rig = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), world, nullptr);
        entity->AddComponent(new CoTransform());
        CoSkeleton* skeleton = new CoSkeleton();
        // The rig is set before the component is added, and the transform is already on the
        // entity, so callers can use the skeleton and its blend stack without a step in between.
        skeleton->SetRig(rig ? rig : &m_rig);
        entity->AddComponent(skeleton);
        return skeleton;
    }

    static void Step(SimWorld* world)
    {
        // Time is advanced by one period and the loop then runs whatever ticks have come due, so a
        // test can count its time as steps times GetPeriod().
        world->Advance(world->GetPeriod());
        while (world->NeedsTick())
            world->Tick();
    }

    AnimOnlySystems m_systems;
    Rig m_rig;
    Rig m_claimingRig; // one test's own, outliving its worlds
    // Nodes keep playing this clip by address, and a test may add event keys to it; the fixture is
    // built anew for each test, so such keys do not reach the next one.
    AnimResource m_walk;
    std::vector<SimWorld*> m_worlds;
};

TEST_F(CoSkeletonTest, BlendInFollowsSmoothstepAndNewerSlotsRetireOlderOnes)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* skeleton = MakeCharacter(world);
    ASSERT_NE(skeleton->GetSkeleton(), nullptr);
    BlendStack* stack = skeleton->GetBlendStack();
    NodeWatcher watcher;
    // The second argument makes the clip repeat; the fourth is the root motion flags, which the
    // master test passes as 2 and reads back from rootMotionFlags.
    BlendNode_Control* first = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false);
    first->deleteListener = &watcher;
    stack->AddBlendNode(kAP_Idle, first, 0.5f, 0.2f, -1.0f);
    const float dt = world->GetPeriod();
    // The loop runs to 0.6 s, past the blend-in of 0.5 s, so the clamp at 1 is covered as well as
    // the ramp.
    for (int step = 1; step * dt < 0.6f; ++step)
    {
        Step(world);
        const float w = std::min(1.0f, float(step) * dt / 0.5f);
        SCOPED_TRACE(step);
        EXPECT_NEAR(stack->GetBlendNodeWeight(first), w, 1e-5f);
        // The slot's weight rises linearly and the node's own weight is its smoothstep: a slot at
        // 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
        EXPECT_NEAR(first->weight, 3.0f * w * w - 2.0f * w * w * w, 1e-5f);
    }
    EXPECT_EQ(first->weight, 1.0f);

    BlendNode_Control* second = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false);
    stack->AddBlendNode(kAP_Idle, second, 0.0f, 0.2f, -1.0f);
    Step(world); // the newer slot takes the whole layer; the older one is retired
    Step(world); // and deleted at the next node update
    // The first node has been deleted by now, so from here on only the second may be read.
    EXPECT_EQ(watcher.deleted, 1);
    EXPECT_EQ(stack->GetBlendNodeWeight(second), 1.0f);
    ASSERT_EQ(stack->GetLayer(kAP_Idle).active.Count(), 1u);
    EXPECT_EQ(stack->GetLayer(kAP_Idle).active[0].node, second);
}

TEST_F(CoSkeletonTest, CompletionsAreReportedAfterTheEvaluation)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* skeleton = MakeCharacter(world);
    NodeWatcher watcher;
    watcher.skeleton = skeleton->GetSkeleton();
    // With false as the second argument the clip plays once and completes; a repeating one would
    // keep the loop below going to its cap.
    BlendNode_Control* node = new BlendNode_Control(&m_walk, false, Name::Intern("Root"), 0, false);
    node->completeListener = &watcher;
    skeleton->GetBlendStack()->AddBlendNode(kAP_Gesture, node, 0.0f, 0.2f, -1.0f);
    int steps = 0;
    // The cap of 200 steps turns a completion that never comes into a failed check instead of an
    // endless loop.
    while (watcher.completed == 0 && steps < 200)
    {
        Step(world);
        ++steps;
    }
    EXPECT_EQ(watcher.completed, 1);
    EXPECT_EQ(watcher.requestsAtCompletion, 0u); // the frame's lists were already emptied
    // Completion falls on a whole step, so two periods of slack are allowed around the clip's
    // length.
    EXPECT_NEAR(float(steps) * world->GetPeriod(), m_walk.duration, 2.0f * world->GetPeriod());
}

TEST_F(CoSkeletonTest, RootMotionMovesTheEntityAndWorkersMatchInlineEvaluation)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* ticked = MakeCharacter(world);
    SimWorld* manual = MakeWorld(WorldType::WORLD_Debug);
    // This world does not simulate: its skeleton moves only through the two calls in the loop
    // below, which must get the same dt as the ticked world to stay level with it.
    manual->SetSimulating(false);
    CoSkeleton* inlineSkeleton = MakeCharacter(manual);
    for (CoSkeleton* s : {ticked, inlineSkeleton})
    {
        BlendNode_Control* node = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 3, false);
        // The zero y scale drops the vertical part of the root's motion. That is why the expected
        // length below uses x and z alone and y has to stay exactly 0.
        node->rootTranslationScale = vec3(1.0f, 0.0f, 1.0f);
        s->GetBlendStack()->AddBlendNode(kAP_Movement, node, 0.0f, 0.2f, -1.0f);
    }
    const float dt = world->GetPeriod();
    CoTransform* transform = CoTransform::Find(ticked->GetOwner());
    for (int step = 0; step < 5; ++step)
    {
        const vec3 before = transform->GetWorldPosition();
        Step(world);
        inlineSkeleton->PrepareAnimation(0, dt, nullptr);
        inlineSkeleton->PostAnimationUpdate();

        // The clip's root walks 0.05 forward per frame at 30 per second and turns half a degree.
        JointTransform delta;
        m_walk.animation->GetRootMotionDelta(delta, float(step) * dt, float(step + 1) * dt, 0);
        const vec3 moved = transform->GetWorldPosition() - before;
        // Only lengths are compared: the clip also turns the entity, so the direction of a later
        // step depends on the heading gathered so far, while its length does not.
        EXPECT_NEAR(moved.Length(), std::sqrt(delta.position.x * delta.position.x + delta.position.z * delta.position.z),
                    1e-4f);
        EXPECT_EQ(moved.y, 0.0f);
        // The poses have to match bit for bit, not just closely, so that where a skeleton is
        // evaluated makes no difference at all.
        ASSERT_EQ(std::memcmp(ticked->GetSkeleton()->GetPose()->Locals(),
                              inlineSkeleton->GetSkeleton()->GetPose()->Locals(), 5 * sizeof(JointTransform)),
                  0);
    }
    EXPECT_EQ(transform->GetWorldPosition(), CoTransform::Find(inlineSkeleton->GetOwner())->GetWorldPosition());
}

// The renderer's camera as the culling test sees it: every plane keeps x at or below `edge`.
struct CameraServices final : IRenderServices
{
    RenderCamera camera;
    bool active = false;
    const RenderCamera* GetActiveCamera() override { return active ? &camera : nullptr; }
    void LookAtXBelow(float edge)
    {
        active = true;
        // All planes are the same, so the view is a half space. With an edge of 6.2 a point at x =
        // 0 gives 0 - 6.2 = -6.2 and is kept; with an edge of -6.2 it gives 6.2 and is out.
        for (Plane& plane : camera.planes.planes)
            plane = Plane(1.0f, 0.0f, 0.0f, -edge);
    }
};

TEST_F(CoSkeletonTest, SkeletonsOutOfViewKeepTheirPoseUntilTheLatePassSeesThem)
{
    CameraServices services;
    // The services object is a local of this test, so the pointer is cleared again at the end,
    // before the object goes out of scope.
    SceneGraph::SetServices(&services);
    SimWorld* world = MakeWorld(WorldType::WORLD_Debug);
    // With simulation off, the two animation passes run only where the test calls them, which lets
    // it move the camera between them.
    world->SetSimulating(false);
    // Each meshed character has a twin without a mesh, which is never culled.
    CoSkeleton* still = MakeCharacter(world);
    CoSkeleton* stillTwin = MakeCharacter(world);
    CoSkeleton* walker = MakeCharacter(world);
    CoSkeleton* walkerTwin = MakeCharacter(world);
    for (CoSkeleton* s : {still, walker})
    {
        CoRenderMesh* mesh = new CoRenderMesh();
        mesh->sphere = Sphere(vec3(0.0f, 0.0f, 0.0f), 1.0f);
        s->GetOwner()->AddComponent(mesh);
    }
    for (CoSkeleton* s : {still, stillTwin, walker, walkerTwin})
        s->GetBlendStack()->AddBlendNode(
            kAP_Movement,
            new BlendNode_Control(&m_walk, true, Name::Intern("Root"), s == walker || s == walkerTwin ? 3 : 0, false),
            0.0f, 0.2f, -1.0f);
    Array<Component*> list(MemoryTag::Entity);
    // Each pass gets all four skeletons, so a character and its twin always take the same steps
    // and differ only through culling.
    for (CoSkeleton* s : {still, stillTwin, walker, walkerTwin})
        list.Add(s);
    auto samePose = [](CoSkeleton* a, CoSkeleton* b) {
        return std::memcmp(a->GetSkeleton()->GetPose()->Locals(), b->GetSkeleton()->GetPose()->Locals(),
                           5 * sizeof(JointTransform)) == 0;
    };
    auto position = [](CoSkeleton* s) { return CoTransform::Find(s->GetOwner())->GetWorldPosition(); };

    // In view (the sphere reaches x = 1.1 + 5 at most).
    services.LookAtXBelow(6.2f);
    // The two passes in this order make one step: the animation pass first, then the late pass,
    // which looks at the view again.
    AnimSystems::AnimateSkeletons(*world, list);
    AnimSystems::EvaluateSkeletons(*world, list);
    EXPECT_FALSE(still->IsCulled());
    ASSERT_TRUE(samePose(still, stillTwin));

    // Out of view for a whole step: the pose stays; root motion is still wanted and evaluated.
    services.LookAtXBelow(-6.2f);
    JointTransform kept[5];
    std::memcpy(kept, still->GetSkeleton()->GetPose()->Locals(), sizeof(kept));
    AnimSystems::AnimateSkeletons(*world, list);
    AnimSystems::EvaluateSkeletons(*world, list);
    EXPECT_TRUE(still->IsCulled());
    EXPECT_EQ(std::memcmp(kept, still->GetSkeleton()->GetPose()->Locals(), sizeof(kept)), 0);
    // The twin has moved on, which shows that the clip did change the pose in this step and that
    // the kept pose is a result of culling.
    EXPECT_FALSE(samePose(still, stillTwin));
    // The walker is out of view too, but its nodes carry root motion flags, so it is evaluated
    // like its twin.
    EXPECT_TRUE(samePose(walker, walkerTwin));
    EXPECT_EQ(position(walker), position(walkerTwin));

    // Culled in the animation pass, in view by the late pass: evaluated there with the nodes the
    // step updated, and the root motion is applied once.
    AnimSystems::AnimateSkeletons(*world, list);
    EXPECT_FALSE(samePose(still, stillTwin));
    services.LookAtXBelow(6.2f);
    AnimSystems::EvaluateSkeletons(*world, list);
    EXPECT_TRUE(samePose(still, stillTwin));
    EXPECT_TRUE(samePose(walker, walkerTwin));
    // Root motion applied in both passes would put the walker ahead of its twin here.
    EXPECT_EQ(position(walker), position(walkerTwin));
    // Two characters that never left the origin would also have equal positions; this rules that
    // out.
    EXPECT_NE(position(walker), vec3(0.0f, 0.0f, 0.0f));

    // Without a camera nothing is culled.
    services.active = false;
    EXPECT_FALSE(still->IsCulled());
    SceneGraph::SetServices(nullptr);
}
} // namespace

namespace
{
TEST_F(CoSkeletonTest, AnAccessoryAnswersItsWearersRigAndPose)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* wearer = MakeCharacter(world);
    Rig other;
    // A second rig object, so that the pointer comparisons below can tell the hat's own rig from
    // its wearer's.
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(other, false));
    Entity* entity = Entity::Create(Name::Intern("Hat"), world, nullptr);
    entity->AddComponent(new CoTransform());
    CoSkeleton* hat = new CoSkeleton();
    hat->SetRig(&other);
    entity->AddComponent(hat);
    EXPECT_EQ(hat->GetRootRig(), &other);
    hat->AttachToSkeleton(wearer->GetOwner());
    EXPECT_EQ(hat->GetRootRig(), &m_rig);
    EXPECT_EQ(hat->GetRootPose(), wearer->GetSkeleton());
    hat->AttachToSkeleton(nullptr);
    // Detaching does not bring back the hat's own rig, although it was never unset: the answer is
    // null from then on.
    EXPECT_EQ(hat->GetRootRig(), nullptr);
}

TEST_F(CoSkeletonTest, CopyPoseTakesJointsByNameAndMastersClear)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* source = MakeCharacter(world);
    CoSkeleton* target = MakeCharacter(world);
    source->GetBlendStack()->AddBlendNode(kAP_Idle, new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false),
                                         0.0f, 0.2f, -1.0f);
    Step(world);
    Step(world);
    target->CopyPoseFrom(*source);
    const Pose* from = source->GetSkeleton()->GetPose();
    const Pose* to = target->GetSkeleton()->GetPose();
    EXPECT_EQ(to->Locals()[0].position, vec4(0.0f, 0.0f, 0.0f, 0.0f)); // joint 0 becomes the identity
    for (u32 j = 1; j < 5; ++j)
        EXPECT_EQ(std::memcmp(&to->Locals()[j], &from->Locals()[j], sizeof(JointTransform)), 0) << "joint " << j;
    // Copying writes local transforms only, so the joint has to be flagged for its world transform
    // to be worked out again; the mask leaves the other flag bits out of the check.
    EXPECT_EQ(to->Flags()[3] & Pose::kWorldStale, Pose::kWorldStale);

    target->SetMaster(source->GetOwner(), 7);
    EXPECT_TRUE(target->HasMaster());
    EXPECT_EQ(target->GetAnimMap(), 7u);
    // Clearing the master drops the map number as well, even though 7 is passed again.
    target->SetMaster(nullptr, 7);
    EXPECT_FALSE(target->HasMaster());
    EXPECT_EQ(target->GetAnimMap(), 0u);
}

TEST_F(CoSkeletonTest, AMasterSkeletonsLayersAreMirroredAndDropWithIt)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* master = MakeCharacter(world);
    CoSkeleton* mirror = MakeCharacter(world);
    BlendStack* from = master->GetBlendStack();
    BlendStack* to = mirror->GetBlendStack();
    BlendNode_Control* walk = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 2, false);
    walk->playRate = 0.5f;
    // A blend-in of 0.5 s gives a rate of 2 per second, so the weight can still be on its way up
    // when the copy is compared after three steps.
    from->AddBlendNode(kAP_Movement, walk, 0.5f, 0.0f, -1.0f);
    // A node on an explicit joint list cannot be mirrored: its layer gets no node.
    BlendNode_Control* arm = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false);
    const Name armJoints[] = {Name::Intern("Arm")};
    arm->SetJointNames(armJoints, 1);
    from->AddBlendNode(kAP_Turn, arm, 0.0f, 0.0f, -1.0f);
    from->AddBlendNode(kAP_Idle, new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false), 0.0f, 0.0f,
                       -1.0f); // not a mirrored layer
    mirror->SetMaster(master->GetOwner(), 0);

    const float dt = world->GetPeriod();
    for (int step = 0; step < 3; ++step)
        Step(world);
    // GetLayer() needs an index below the layer count, so the count is checked first here, and
    // again by the short circuit for the idle layer below.
    ASSERT_GT(to->GetLayerCount(), u32(kAP_Movement));
    BlendLayer& layer = to->GetLayer(kAP_Movement);
    ASSERT_EQ(layer.active.Count(), 1u);
    const BlendSlot& source = from->GetLayer(kAP_Movement).active[0];
    const BlendSlot& copy = layer.active[0];
    ASSERT_NE(copy.node, nullptr);
    // The mirror plays a node of its own; only the id ties it to the master's node, and that id
    // decides whether the copy is kept.
    ASSERT_NE(copy.node, walk);
    EXPECT_EQ(copy.node->id, walk->id);
    EXPECT_EQ(copy.node->isMirror, 1);
    EXPECT_EQ(copy.node->priority, s32(kAP_Movement));
    const BlendNode_Control& played = *static_cast<const BlendNode_Control*>(copy.node);
    EXPECT_EQ(played.playRate, 0.5f);
    EXPECT_EQ(played.rootMotionFlags, 2u);
    // The mirror takes the master's state after the master's update, then takes its own step.
    EXPECT_NEAR(played.time, walk->time + 0.5f * dt, 1e-6f);
    // The copied weight is one step of the source's rate ahead of the source, capped at 1: a
    // source at 0.98 with a step of 0.05 gives 1, not 1.03.
    EXPECT_NEAR(copy.weight, std::min(1.0f, source.weight + source.rate * dt), 1e-6f);
    // A slot may have been mirrored without its node, so what is checked is that each slot is
    // empty, not that the layer has none.
    for (const BlendSlot& slot : to->GetLayer(kAP_Turn).active)
        EXPECT_EQ(slot.node, nullptr);
    EXPECT_TRUE(to->GetLayerCount() <= u32(kAP_Idle) || to->GetLayer(kAP_Idle).active.IsEmpty());
    const BlendNode* kept = copy.node;
    Step(world);
    EXPECT_EQ(to->GetLayer(kAP_Movement).active[0].node, kept); // kept while the ids match

    // The master's stopped node takes its mirror with it; a master that is gone is dropped.
    from->StopBlendNode(walk);
    from->StopBlendNode(arm);
    Step(world);
    Step(world);
    for (const BlendSlot& slot : to->GetLayer(kAP_Movement).active)
        EXPECT_EQ(slot.node, nullptr);
    master->GetOwner()->Destroy();
    // The flush removes the master for good before the next step, in which the mirror finds it
    // gone and drops it.
    world->FlushPendingDestroys();
    Step(world);
    EXPECT_FALSE(mirror->HasMaster());
}
} // namespace

namespace
{
// A component given a leader follows it from the next step, evaluating after it; the copies go
// at once when it leaves the leader, and when the leader goes.
TEST_F(CoSkeletonTest, ALeaderGivenToTheComponentIsFollowedUntilItGoes)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* leader = MakeCharacter(world);
    CoSkeleton* follower = MakeCharacter(world);
    BlendNode_Control* walk = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false);
    // With no blend-in the leader's clip has full weight from the first step, so leader and
    // follower can be compared bit for bit.
    leader->GetBlendStack()->AddBlendNode(kAP_Movement, walk, 0.0f, 0.0f, -1.0f);
    follower->SetLeader(leader->GetOwner(), RsRef<AnimMap>(), 0.0f);
    for (int step = 0; step < 3; ++step)
        Step(world);
    // Copies for a leader live in the skeleton's own follower list, not in the layers of the blend
    // stack as a master's do. The reference is only used while this first following lasts.
    const Array<BlendNode*>& copies = follower->GetSkeleton()->GetFollowers();
    ASSERT_EQ(copies.Count(), 1u);
    const auto* copy = static_cast<const BlendNode_Control*>(copies[0]);
    EXPECT_EQ(copy->id, walk->id);
    EXPECT_EQ(copy->GetAnimation(), &m_walk); // no map: the leader's own clip
    EXPECT_EQ(copy->time, walk->time);        // synced after the leader's step, never advanced itself
    ASSERT_EQ(std::memcmp(follower->GetSkeleton()->GetPose()->Locals(), leader->GetSkeleton()->GetPose()->Locals(),
                          5 * sizeof(JointTransform)),
              0);

    // Leaving the leader drops the copies at once, before any further step.
    follower->SetLeader(nullptr, RsRef<AnimMap>(), 0.0f);
    EXPECT_TRUE(follower->GetSkeleton()->GetFollowers().IsEmpty());
    Step(world);
    // Checked again after a step to show that the old leader does not bring the copies back.
    EXPECT_TRUE(follower->GetSkeleton()->GetFollowers().IsEmpty());

    follower->SetLeader(leader->GetOwner(), RsRef<AnimMap>(), 0.0f);
    Step(world);
    ASSERT_EQ(follower->GetSkeleton()->GetFollowers().Count(), 1u);
    leader->GetOwner()->Destroy();
    world->FlushPendingDestroys();
    Step(world);
    EXPECT_TRUE(follower->GetSkeleton()->GetFollowers().IsEmpty());
}

TEST_F(CoSkeletonTest, AnEntityAttachedToAJointFollowsIt)
{
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* walker = MakeCharacter(world);
    BlendNode_Control* node = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 3, false);
    walker->GetBlendStack()->AddBlendNode(kAP_Movement, node, 0.0f, 0.2f, -1.0f);
    Entity* prop = Entity::Create(Name::Intern("Prop"), world, nullptr);
    CoTransform* propTransform = new CoTransform();
    prop->AddComponent(propTransform);
    const Transform offset = Transform::Set(vec3(0.0f, 0.1f, 0.0f), quat());
    ASSERT_TRUE(walker->GetSkeleton()->AttachToJointByName(Name::Intern("Arm"), propTransform, &offset));
    // A joint name the rig lacks is refused, and the loop below shows that the refused call leaves
    // the attachment to the arm in place.
    EXPECT_FALSE(walker->GetSkeleton()->AttachToJointByName(Name::Intern("Tail"), propTransform, &offset));
    for (int step = 0; step < 4; ++step)
    {
        Step(world);
        Transform arm;
        ASSERT_TRUE(walker->GetSkeleton()->GetJointTransformByName(Name::Intern("Arm"), arm));
        // The offset is given in the joint's frame, so it turns with the arm before it is added:
        // an unturned arm at (0, 1, 0) puts the prop at (0, 1.1, 0).
        const vec3 expected = arm.position + quat::Rotate(arm.rotation, offset.position);
        const vec3 at = propTransform->GetWorldPosition();
        EXPECT_NEAR(at.x, expected.x, 1e-4f);
        EXPECT_NEAR(at.y, expected.y, 1e-4f);
        EXPECT_NEAR(at.z, expected.z, 1e-4f);
    }
    // Without this the loop would also pass for a walker and a prop that both stood still.
    EXPECT_GT(CoTransform::Find(walker->GetOwner())->GetWorldPosition().z, 0.05f); // the walker moved
}
} // namespace

namespace
{
// Counts what happens to its copies.
struct CountingEvent final : AnimEvent
{
    // The clip's event is cloned and the copies are what start and stop, so the counts are static
    // to be shared by them all.
    static inline int s_started = 0;
    static inline int s_stopped = 0;
    static inline const AnimResource* s_source = nullptr;
    AnimEvent* Clone() const override { return new CountingEvent(*this); }
    void Start(Skeleton*, Entity*) override
    {
        ++s_started;
        s_source = SourceAnim;
    }
    // Returning true leaves the copy live, so it is the node's stop that ends it and not the event
    // itself.
    bool Update(Skeleton*, Entity*, float) override { return true; }
    void Stop(Skeleton*) override { ++s_stopped; }
};

TEST_F(CoSkeletonTest, EventsStartWhenCrossedAndEndWhenTheirNodeStops)
{
    // Static counts outlast a test, so they are set back before the first event can start.
    CountingEvent::s_started = CountingEvent::s_stopped = 0;
    AnimEventKey key;
    key.Event = new CountingEvent();
    key.Time = 0.1f;
    m_walk.eventKeys.Add(key);
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* skeleton = MakeCharacter(world);
    BlendStack* stack = skeleton->GetBlendStack();
    BlendNode_Control* walk = new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false);
    stack->AddBlendNode(kAP_Idle, walk, 0.0f, 0.0f, -1.0f);
    // Eight steps pass 0.1 s but end well before the clip comes round to the key again at 1.1 s,
    // so exactly one start is expected.
    for (int step = 0; step < 8; ++step) // past 0.1 s
        Step(world);
    EXPECT_EQ(CountingEvent::s_started, 1);
    EXPECT_EQ(CountingEvent::s_source, &m_walk); // the started copy knows the clip that fired it
    EXPECT_EQ(skeleton->GetSkeleton()->GetLiveEventCount(), 1u);

    EXPECT_EQ(CountingEvent::s_stopped, 0);
    stack->StopBlendNode(walk); // removed at once: its live events end at the next update
    Step(world);
    EXPECT_EQ(skeleton->GetSkeleton()->GetLiveEventCount(), 0u);
    EXPECT_EQ(CountingEvent::s_started, CountingEvent::s_stopped);
}
} // namespace

namespace
{
// Keeps the joint names of the copies started.
struct JointEvent final : AnimEvent
{
    // Holds one entry for each start, so the test can count the starts of each joint.
    static inline std::vector<Name> s_started;
    AnimEvent* Clone() const override { return new JointEvent(*this); }
    void Start(Skeleton*, Entity*) override { s_started.push_back(JointName); }
};

// On a rig whose coarser level claims more joints than its pose holds, an event on a joint past the
// pose is never started and is logged once however often the clip crosses it; the clip's other
// events start as before, one on a joint only finer levels have on the entity.
TEST_F(CoSkeletonTest, AnEventOnAJointPastTheRigsPoseIsNotStartedAndLoggedOnce)
{
    // The fixture's member is used instead of a local because the skeleton keeps using the rig
    // until TearDown() deletes the world, after the test's locals are gone.
    Rig& claiming = m_claimingRig;
    ASSERT_TRUE(AnimTestRig::BuildRigClaimingPastItsPose(claiming));
    for (const char* joint : {"Spine", "Arm", "Hand"})
    {
        AnimEventKey key;
        key.Event = new JointEvent();
        key.Event->JointName = Name::Intern(joint);
        // The three events share one time and differ only in their joint, so a missing start can
        // only come from the joint.
        key.Time = 0.1f;
        m_walk.eventKeys.Add(key);
    }
    struct Lines
    {
        std::string text;
        static void Sink(void* context, u32, s32, const char* line) { static_cast<Lines*>(context)->text += line; }
    } lines;
    // The sink writes into a local, so it is removed before the test ends; it is added before the
    // character is made, to catch a warning given at any point.
    Log::Get().AddSink(&Lines::Sink, &lines);
    JointEvent::s_started.clear();
    SimWorld* world = MakeWorld(WorldType::WORLD_Game);
    CoSkeleton* skeleton = MakeCharacter(world, &claiming);
    // A node that drives no joint of the rig still fires its clip's events.
    BlendNode_Control* walk = new BlendNode_Control(&m_walk, true, Name::Intern("Nowhere"), 0, false);
    skeleton->GetBlendStack()->AddBlendNode(kAP_Idle, walk, 0.0f, 0.0f, -1.0f);
    // In 2.5 s the key is crossed at 0.1, 1.1 and 2.1 s; the next crossing would be at 3.1 s.
    const int steps = int(2.5f / world->GetPeriod()); // the one-second clip crosses 0.1 s three times
    for (int step = 0; step < steps; ++step)
        Step(world);
    Log::Get().RemoveSink(&lines, &Lines::Sink);

    const Name arm = Name::Intern("Arm");
    EXPECT_EQ(std::count(JointEvent::s_started.begin(), JointEvent::s_started.end(), arm), 0);
    EXPECT_EQ(std::count(JointEvent::s_started.begin(), JointEvent::s_started.end(), Name::Intern("Spine")), 3);
    EXPECT_EQ(std::count(JointEvent::s_started.begin(), JointEvent::s_started.end(), Name::Intern("Hand")), 3);
    const std::string warning = "on joint 'Arm': joint 3 lies past the 2 joints of the rig's pose";
    const size_t first = lines.text.find(warning);
    EXPECT_NE(first, std::string::npos) << lines.text;
    // The search starts one past the first match, so any hit is a second warning. If there was no
    // first match, npos + 1 wraps to 0 and the search covers the whole text, again finding
    // nothing.
    EXPECT_EQ(lines.text.find(warning, first + 1), std::string::npos) << lines.text;
    // Stopping the node and stepping once ends the event copies that are still live before the
    // world is torn down.
    skeleton->GetBlendStack()->StopBlendNode(walk);
    Step(world);
}
} // namespace
