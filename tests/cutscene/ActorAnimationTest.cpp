/*
 * Drives cutscene commands by hand against one actor and checks what they leave on its blend
 * stack, its simulation and its transform. The fixture gives the actor a five-joint rig and enters
 * clips as rows that already count as loaded. A play command goes through OnLoaded, which derives
 * its totals, then Start, Update and Finish, and some tests leave steps out to look at one alone.
 * Deleting a command is a step of its own: there its node goes, unless held, and simulation
 * weights come back.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/verlet/CoSimulation.h"
#include "cutscene/commands/CcActorBehaviour.h"
#include "cutscene/commands/CcActorPlacement.h"
#include "anim/pose/Skeleton.h"
#include "cutscene/commands/CcActorPlayAnim.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// An actor "hero" with a five-joint skeleton, and clips entered as loaded rows.
class ActorAnimationTest : public CutsceneWorldTest
{
protected:
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        CutsceneHelpers::Set(&m_helpers);
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig, false));
        m_hero = MakeEntity("hero", true);
        m_hero->GetTransform()->SetWorldPosition(vec3(1.0f, 0.0f, 0.0f));
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&m_rig);
        m_hero->AddComponent(m_skeleton);
    }
    void TearDown() override
    {
        // The static pointer set in SetUp refers to a member, so it is cleared before the fixture
        // dies; left in place, it would dangle into the next test.
        CutsceneHelpers::Set(nullptr);
        CutsceneWorldTest::TearDown();
    }

    // A loaded clip of `frames` frames at 30 per second, with root motion when asked.
    RsRef<AnimResource> Clip(u32 frames, bool root)
    {
        // The frame count includes both ends, so a clip lasts (frames - 1) / 30 seconds: 61 frames
        // give 2 s, 31 give 1 s and a single frame gives 0.
        auto clip = std::make_unique<AnimResource>();
        const u8 joints[] = {0, 1, 2, 3, 4};
        EXPECT_TRUE(AnimTestClips::MakeResource(*clip, AnimTestClips::Wave(frames, 5, root, 0), joints));
        return Enter(std::move(clip));
    }
    // A clip resource of length 0 without data, as a broken export leaves it.
    RsRef<AnimResource> EmptyClip() { return Enter(std::make_unique<AnimResource>()); }
    // The row holds the bare address while m_clips holds the ownership. Moving the unique_ptr, or
    // growing the vector later, does not move the clip itself, so the address stays good as long
    // as m_clips keeps the clip.
    RsRef<AnimResource> Enter(std::unique_ptr<AnimResource> clip)
    {
        const u32 row = m_rows.AddRows(1, &Rs_BuiltinType(RsBuiltinType::AnimResource), 0);
        Rs_Row* r = m_rows.GetRow(row);
        r->instance = uptr(clip.get());
        r->references = 1; // the test's own, so releases never unload it
        r->info |= Rs_Row::kInUse;
        m_clips.push_back(std::move(clip));
        return RsRef<AnimResource>(RsHandle::FromRow(row));
    }
    CcActorPlayAnim* Play(RsRef<AnimResource> clip)
    {
        auto* play = new CcActorPlayAnim();
        play->ActorName = Name::Intern("hero");
        play->Animation = clip;
        return play;
    }
    // Takes the place of the cutscene's own stepping. The skipped flag goes in before Start so
    // that Start can act on it, and the command is marked as started afterwards.
    static void Begin(CcActorPlayAnim* play, bool skipped = false)
    {
        play->SetSkipped(skipped);
        play->Start();
        play->SetStarted(true);
    }
    BlendStack* Stack() { return m_skeleton->GetRootBlendStack(); }
    // The nodes in the active slots of a layer (a removed node is never touched again).
    u32 NodesOnLayer(s32 layer)
    {
        // The cast also puts a negative layer out of range: -1 becomes 4294967295, so the answer
        // is 0 and not a bad index.
        if (u32(layer) >= Stack()->GetLayerCount())
            return 0;
        u32 count = 0;
        for (const BlendSlot& slot : Stack()->GetLayer(u32(layer)).active)
            count += slot.node ? 1 : 0;
        return count;
    }

    Rs_InstanceMgr m_rows;
    std::vector<std::unique_ptr<AnimResource>> m_clips;
    CutsceneHelpers m_helpers;
    Rig m_rig;
    Entity* m_hero = nullptr;
    CoSkeleton* m_skeleton = nullptr;
};

TEST_F(ActorAnimationTest, InitializeDerivesDurationAndRootTotalsAsOneTable)
{
    const RsRef<AnimResource> twoSeconds = Clip(61, true);
    const RsRef<AnimResource> oneSecond = Clip(31, true);
    ASSERT_NEAR(m_clips[0]->duration, 2.0f, 1e-4f);
    ASSERT_NEAR(m_clips[1]->duration, 1.0f, 1e-4f);
    // One frame with root tracks: length 0, yet a root sample that a NaN end time would spread.
    const RsRef<AnimResource> empty = Clip(1, true);
    ASSERT_EQ(m_clips[2]->duration, 0.0f);
    ASSERT_NE(m_clips[2]->animation, nullptr);

    struct Row
    {
        const char* what;
        RsRef<AnimResource> clip;
        bool loop;
        float loopFrames, speed, easeIn;
        float duration;
        bool rootMotion;
    };
    // A one-shot lasts clip length / speed, so 2 s at speed 2 is 1 s, and speed 0 counts as 1. A
    // timed loop takes its length from the frame setting alone, 90 / 30 = 3 s, even over a clip of
    // length 0. A total of 0 stands for an endless loop as well as for an empty one-shot. Root
    // totals are derived just for one-shots that have some length and no ease-in.
    const Row rows[] = {
        {"one-shot 2 s at speed 2", twoSeconds, false, 0.0f, 2.0f, 0.0f, 1.0f, true},
        {"speed 0 plays at 1", oneSecond, false, 0.0f, 0.0f, 0.0f, 1.0f, true},
        {"timed loop of 90 frames on 1 s", oneSecond, true, 90.0f, 1.0f, 0.0f, 3.0f, false},
        {"timed loop of a clip of length 0", empty, true, 90.0f, 1.0f, 0.0f, 3.0f, false},
        {"one-shot of length 0", empty, false, 0.0f, 1.0f, 0.0f, 0.0f, false},
        {"loop forever", oneSecond, true, 0.0f, 1.0f, 0.0f, 0.0f, false},
        {"ease-in disables root motion", oneSecond, false, 0.0f, 1.0f, 15.0f, 1.0f, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CcActorPlayAnim> play(Play(row.clip));
        play->ShouldLoop = row.loop;
        play->LoopingPlaybackDuration = row.loopFrames;
        play->PlaybackSpeed = row.speed;
        play->EaseInTime = row.easeIn;
        play->OnLoaded();
        EXPECT_NEAR(play->TotalDuration, row.duration, 1e-4f);
        EXPECT_TRUE(std::isfinite(play->TotalRootTranslation.x) && std::isfinite(play->TotalRootTranslation.z));
        EXPECT_TRUE(std::isfinite(play->TotalRootRotation.w));
        // Measures how far the totals are from no motion. A quaternion and its negative are the
        // same rotation, so w is taken without its sign and the identity adds 0.
        const float moved =
            std::fabs(play->TotalRootTranslation.z) + std::fabs(1.0f - std::fabs(play->TotalRootRotation.w));
        if (row.rootMotion)
            EXPECT_GT(moved, 0.1f);
        else
            EXPECT_EQ(moved, 0.0f);
    }
    // The rows' clips are acquired and released in pairs: the test's own reference is left.
    for (const RsRef<AnimResource>& clip : {twoSeconds, oneSecond, empty})
        EXPECT_EQ(m_rows.GetRow(clip.GetRow())->references, 1u);

    // Done once elapsed passes 0.999 s of a 1 s total.
    std::unique_ptr<CcActorPlayAnim> play(Play(twoSeconds));
    play->PlaybackSpeed = 2.0f;
    play->OnLoaded();
    Begin(play.get());
    // 0.998 s falls short of the limit; another 0.0015 s makes 0.9995 s, which is past it though
    // still under the full second.
    play->Update(0.998f);
    EXPECT_FALSE(play->IsDone());
    play->Update(0.0015f);
    EXPECT_TRUE(play->IsDone());
}

TEST_F(ActorAnimationTest, StartPutsTheNodeOnTheLayerTheSettingsChooseWithItsBlendIn)
{
    const RsRef<AnimResource> clip = Clip(31, false);
    struct Row
    {
        const char* what;
        const char* startJoint;
        s32 priorityIndex;
        bool facial;
        float easeIn;
        s32 layer;
        float weight, rate; // rate -1: not compared
    };
    // With a start joint the priority index picks the layer, 22 for 0 and 23 for 1, while a facial
    // animation goes to 24. An ease-in of 15 frames is 0.5 s, so its slot begins at weight 0 and
    // gains 2.0 per second; the instant rows have weight 1 at once.
    const Row rows[] = {
        {"full body", "", 1, false, 0.0f, 21, 1.0f, -1.0f},
        {"start joint, index 0", "Spine", 0, false, 0.0f, 22, 1.0f, -1.0f},
        {"start joint, index 1", "Spine", 1, false, 0.0f, 23, 1.0f, -1.0f},
        {"facial", "", 0, true, 0.0f, 24, 1.0f, -1.0f},
        {"ease in 15 frames", "", 0, false, 15.0f, 21, 0.0f, 2.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::unique_ptr<CcActorPlayAnim> play(Play(clip));
        play->PriorityAnimStartJoint = Name::Intern(row.startJoint);
        play->PriorityIndex = row.priorityIndex;
        play->FacialAnimation = row.facial;
        play->EaseInTime = row.easeIn;
        Begin(play.get());
        BlendNode* top = play->GetTopNode();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(play->GetLayer(), row.layer);
        EXPECT_EQ(top->layerIndex, row.layer);
        EXPECT_EQ(top->deleteListener, play.get());
        EXPECT_EQ(play->GetBodyNode() == nullptr, row.facial);
        const BlendSlot* slot = Stack()->FindBlendNodeSlot(top);
        ASSERT_NE(slot, nullptr);
        EXPECT_NEAR(slot->weight, row.weight, 1e-5f);
        if (row.rate >= 0.0f) // an instant node's rate is the stack's own
        {
            EXPECT_NEAR(slot->rate, row.rate, 1e-4f);
        }
        if (BlendNode_Control* body = play->GetBodyNode())
        {
            // An ease-in clears the node's root motion flags, in step with the zero root totals
            // that OnLoaded derives for such a command.
            EXPECT_EQ(body->rootMotionFlags, row.easeIn > 0.0f ? 0u : 3u);
            EXPECT_EQ(body->holdAtEnd, row.startJoint[0] == 0 ? 1 : 0);
        }
        EXPECT_EQ(NodesOnLayer(row.layer), 1u);
        // From here on top, slot and body may dangle, so the check after it asks the layer and not
        // the node.
        play.reset(); // removes the node: no HoldLastFrame
        EXPECT_EQ(NodesOnLayer(row.layer), 0u);
    }
}

TEST_F(ActorAnimationTest, SkippedBodyAnimationPutsNoNodeButFinishStillMovesTheActorByItsTotals)
{
    std::unique_ptr<CcActorPlayAnim> play(Play(Clip(31, false)));
    // Set by hand: the clip has no root motion, and OnLoaded, which derives these totals, is not
    // called.
    play->TotalDuration = 1.0f;
    play->TotalRootTranslation = vec3(0.0f, 0.0f, 2.0f);
    play->TotalRootRotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    Begin(play.get(), true);
    EXPECT_EQ(play->GetTopNode(), nullptr);
    play->Finish();
    // The move is made in the frame the actor had before the turn: (1, 0, 0) plus (0, 0, 2) gives
    // (1, 0, 2). Had the quarter turn come first, the 2 units would lie along x. For 90 degrees
    // about y the quaternion's y is sin 45 = sqrt(0.5), compared without its sign.
    const Transform placed = m_hero->GetTransform()->GetWorldTransform();
    EXPECT_NEAR(placed.position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(placed.position.z, 2.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(placed.rotation.y), std::sqrt(0.5f), 1e-4f);
}

TEST_F(ActorAnimationTest, HoldLastFrameKeepsTheNodeAfterTheCommandAndTimedLoopsRemoveItAtFinish)
{
    const RsRef<AnimResource> clip = Clip(31, false);
    BlendNode* held = nullptr;
    {
        std::unique_ptr<CcActorPlayAnim> play(Play(clip));
        play->HoldLastFrame = true;
        play->OnLoaded();
        Begin(play.get());
        held = play->GetTopNode();
        ASSERT_NE(held, nullptr);
        play->Update(1.0f);
        ASSERT_TRUE(play->IsDone());
        play->Finish(); // a one-shot shows its last frame
        EXPECT_EQ(play->GetTopNode(), held);
        EXPECT_NEAR(play->GetBodyNode()->time, m_clips[0]->duration, 1e-5f);
    }
    ASSERT_NE(Stack()->FindBlendNodeSlot(held), nullptr);
    // The command has to sign off as listener when it goes. The node outlives it, and a later
    // removal would otherwise call into a deleted object.
    EXPECT_EQ(held->deleteListener, nullptr);

    // A timed loop of a clip of length 0 ends in its start step without a fault and leaves the
    // actor where it stood.
    std::unique_ptr<CcActorPlayAnim> loop(Play(EmptyClip()));
    loop->ShouldLoop = true;
    loop->LoopingPlaybackDuration = 3.0f;
    loop->OnLoaded();
    std::unique_ptr<CcActorPlayAnim> timed(Play(clip));
    timed->ShouldLoop = true;
    // 45 frames are 1.5 s, so the end comes halfway through the second pass of the 1 s clip.
    timed->LoopingPlaybackDuration = 45.0f;
    timed->OnLoaded();
    Begin(timed.get());
    BlendNode* node = timed->GetTopNode();
    ASSERT_NE(node, nullptr);
    timed->Update(1.5f);
    ASSERT_TRUE(timed->IsDone());
    timed->Finish();
    // A timed loop gives up its node in Finish, while the command still exists. The held node of
    // the earlier command shares layer 21 and must not go with it.
    EXPECT_EQ(timed->GetTopNode(), nullptr);
    EXPECT_EQ(NodesOnLayer(21), 1u); // only the held one
    const vec3 at = m_hero->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(at.x, 1.0f, 1e-4f);
    EXPECT_NEAR(at.z, 0.0f, 1e-4f);
}
// The hero's simulation has two chains based at "Head" (0.3, 0.7) and one at "Spine" (0.5): a
// weight command sets both head chains and gives both the first one's old weight back, at the end
// of the shot with CurrentShotOnly, else when the instance goes.
TEST_F(ActorAnimationTest, SimulationWeightsOfEveryChainAtTheBaseJointComeBackAsTheFirstOnesWeight)
{
    auto* simulation = new CoSimulation();
    m_hero->AddComponent(simulation);
    const struct
    {
        u8 root;
        float weight;
    } chains[] = {{2, 0.3f}, {1, 0.5f}, {2, 0.7f}};
    // AddDefault gives the index of the new instance. The reference is fetched anew each round,
    // since adding to the array may move the earlier instances.
    for (const auto& chain : chains)
    {
        CoSimulation::Instance& instance = simulation->GetInstances()[simulation->GetInstances().AddDefault()];
        instance.rootJoint = chain.root;
        instance.weight = chain.weight;
    }
    const auto weights = [simulation] {
        std::vector<float> out;
        for (const CoSimulation::Instance& instance : simulation->GetInstances())
            out.push_back(instance.weight);
        return out;
    };
    for (const bool shotOnly : {true, false})
    {
        SCOPED_TRACE(shotOnly ? "current shot only" : "whole instance");
        auto* weight = new CcActorSetSimulationWeight();
        weight->ActorName = Name::Intern("hero");
        weight->BaseJoint = Name::Intern("Head");
        weight->Weight = 0.9f;
        weight->CurrentShotOnly = shotOnly;
        weight->Start();
        weight->SetStarted(true);
        // Both Head chains take 0.9 and the Spine chain between them keeps 0.5, so the match goes
        // by joint and does not stop at the first hit.
        EXPECT_EQ(weights(), (std::vector<float>{0.9f, 0.5f, 0.9f}));
        weight->OnShotEnd();
        // With CurrentShotOnly the weights come back here and the deletion leaves them alone;
        // without it the shot end changes nothing and the deletion restores them.
        EXPECT_EQ(weights(), shotOnly ? (std::vector<float>{0.3f, 0.5f, 0.3f}) : (std::vector<float>{0.9f, 0.5f, 0.9f}));
        delete weight;
        EXPECT_EQ(weights(), (std::vector<float>{0.3f, 0.5f, 0.3f}));
        // The third chain came back as 0.3, the first one's weight. It is set apart again, or the
        // second round could not tell whose weight was given back.
        simulation->GetInstances()[2].weight = 0.7f;
    }
}
// A warp to a joint of the hero puts the rider on the joint (plus the offset) turned only to the
// joint's heading, whatever pitch and roll the joint has.
TEST_F(ActorAnimationTest, AWarpToAJointTakesItsPlaceAndOnlyItsHeading)
{
    m_hero->GetTransform()->SetWorldRotation(Euler::ToQuat(Euler(20.0f, 90.0f, 30.0f)));
    Entity* rider = MakeEntity("rider", true);
    Transform joint;
    ASSERT_TRUE(m_skeleton->GetRootPose()->GetJointTransformByName(Name::Intern("Hand"), joint));
    const Euler jointAngles = quat::ToEuler(joint.rotation);
    // With an upright joint, the checks of the rider's pitch and roll would pass even if the full
    // rotation were copied.
    ASSERT_GT(std::fabs(jointAngles.x) + std::fabs(jointAngles.z), 1.0f); // the joint is tilted

    auto* warp = new CcActorSetTransformToJoint();
    warp->ActorName = Name::Intern("rider");
    warp->ActorToAttachTo = Name::Intern("hero");
    warp->JointToAttachTo = Name::Intern("Hand");
    warp->AttachmentOffset = vec3(0.0f, 1.0f, 0.0f);
    warp->Start();
    const vec3 at = rider->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(at.x, joint.position.x, 1e-4f);
    // The offset of 1 along y arrives as 1 along the world's y, so it does not tilt with the
    // joint.
    EXPECT_NEAR(at.y, joint.position.y + 1.0f, 1e-4f);
    EXPECT_NEAR(at.z, joint.position.z, 1e-4f);
    const Euler turned = quat::ToEuler(rider->GetTransform()->GetWorldRotation());
    EXPECT_NEAR(turned.x, 0.0f, 1e-3f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-3f);
    EXPECT_NEAR(turned.y, jointAngles.y, 1e-3f);
    delete warp;
}
} // namespace
