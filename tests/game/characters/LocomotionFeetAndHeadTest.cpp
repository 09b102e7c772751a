// The character locomotion's foot placement and head look: the nodes it places on the skeleton from
// its reflected settings, the targets it writes and the feet it reads back.
#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_FootIK.h"
#include "anim/ik/BlendNode_LookAt.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "core/Log.h"
#include "reflection/TextInputDataStream.h"
#include "sim/SimRegistration.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The text ends in a semicolon so that more settings can be appended to it. The order sets the
// indexes the tests use: the Lf_ leg is 0 and the Rt_ leg is 1.
const char* const kLegs = "LegIKs = [ LegSetup { HipJoint = Lf_Leg; KneeJoint = Lf_Knee; AnkleJoint = Lf_Ankle; },"
                          " LegSetup { HipJoint = Rt_Leg; KneeJoint = Rt_Knee; AnkleJoint = Rt_Ankle; } ];";

// Builds walkers in a small animation world. m_entity and m_skeleton are overwritten by each
// MakeWalker call, so Stack() and SlotOn() look at the latest walker only; a test that needs
// several keeps the returned pointers itself.
class LocomotionFeetAndHeadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimRegistration::Register();
        CharacterRegistration::Register();
        ASSERT_TRUE(AnimTestRig::BuildWalkerRig(m_rig));
        m_anim.Start();
    }
    void TearDown() override { m_anim.Stop(); }

    // A walker whose locomotion reads its settings from text.
    CoLocomotionCharacter* MakeWalker(const std::string& settings, const vec3& at = vec3(), const quat& facing = quat())
    {
        m_entity = Entity::Create(Name::Intern("Walker"), m_anim.world, nullptr);
        // The transform must be on the entity before the next line reaches it through
        // GetTransform().
        m_entity->AddComponent(new CoTransform());
        m_entity->GetTransform()->SetWorldTransform(at, facing);
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&m_rig);
        m_entity->AddComponent(m_skeleton);
        const std::string text = "CoLocomotionCharacter { " + settings + " }";
        TextInputDataStream in(text.data(), int(text.size()));
        RTTIObject* read = nullptr;
        // An ASSERT cannot be used here because it returns without a value, and this function has
        // to return the legs.
        EXPECT_TRUE(RTTIObject::CreateFromStream(in, read, CoLocomotionCharacter::StaticType()));
        auto* legs = static_cast<CoLocomotionCharacter*>(read);
        m_entity->AddComponent(legs);
        return legs;
    }

    BlendStack& Stack() { return *m_skeleton->GetRootBlendStack(); }
    // The slot of the node, checked to be on the layer.
    BlendSlot* SlotOn(BlendNode* node, u32 layer)
    {
        // The slot is found by its node across the stack, then looked for by address among the
        // layer's active slots. This tells a node on the wrong layer from one that has no slot.
        BlendSlot* slot = Stack().FindBlendNodeSlot(node);
        EXPECT_NE(slot, nullptr);
        bool onLayer = false;
        // The loop variable must be a reference: the address of a copy would never equal the
        // slot's.
        for (BlendSlot& s : Stack().GetLayer(layer).active)
            onLayer = onLayer || &s == slot;
        EXPECT_TRUE(onLayer) << "layer " << layer;
        return slot;
    }

    Rig m_rig;
    AnimTestRig::AnimWorld m_anim;
    Entity* m_entity = nullptr;
    CoSkeleton* m_skeleton = nullptr;
};

TEST_F(LocomotionFeetAndHeadTest, TheFootNodeTakesTheSettingsAndFollowsTheConditions)
{
    struct FeetCase
    {
        const char* settings;
        bool rayCasts;
        bool alignAnkles;
        bool fullSolve;
    };
    // The second row sets both the cheap and the steps-only option and expects no ray casts, no
    // ankle alignment and no full solve.
    const FeetCase cases[] = {
        {"AlignAnkles = true;", true, true, true},
        {"UseCheapFootIK = true; FootIKFootStepsOnly = true;", false, false, false},
    };
    for (const FeetCase& c : cases)
    {
        SCOPED_TRACE(c.settings);
        CoLocomotionCharacter* legs = MakeWalker(std::string(kLegs) + c.settings);
        m_anim.Step();
        BlendNode_FootIK* node = legs->GetFootIK();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetLegCount(), 2u);
        EXPECT_EQ(node->UsesRayCasts(), c.rayCasts);
        EXPECT_EQ(node->AlignsAnkles(), c.alignAnkles);
        EXPECT_EQ(node->IsFullSolve(), c.fullSolve);
        // The legs have to be the node's listener to hear of its deletion; otherwise they would
        // keep a pointer to a dead node.
        EXPECT_EQ(node->deleteListener, legs);
        BlendSlot* slot = SlotOn(node, kAP_FootIK);
        EXPECT_EQ(slot->weight, 1.0f); // no blend-in
        EXPECT_NEAR(slot->fadeOutTime, 0.1f, 1e-6f);
        m_entity->Destroy();
        // Destroy() leaves the entity pending and the flush finishes the job, so the next row
        // starts without the old walker. The node pointer must not be used after this.
        m_anim.world->FlushPendingDestroys();
    }

    // No legs: no node. Disabled later: the slot fades out and the node is let go of.
    CoLocomotionCharacter* none = MakeWalker("AlignAnkles = true;");
    m_anim.Step();
    EXPECT_EQ(none->GetFootIK(), nullptr);
    m_entity->Destroy();
    m_anim.world->FlushPendingDestroys();
    CoLocomotionCharacter* legs = MakeWalker(kLegs);
    m_anim.Step();
    BlendNode_FootIK* node = legs->GetFootIK();
    ASSERT_NE(node, nullptr);
    legs->SetDisableFootIK(true);
    m_anim.Step();
    EXPECT_EQ(legs->GetFootIK(), nullptr);
    // The feet go with the node, so code that indexes them has to check the count again after a
    // step.
    EXPECT_EQ(legs->GetFootCount(), 0u);

    // A node the skeleton deletes is forgotten, and the next step places a new one.
    legs->SetDisableFootIK(false);
    m_anim.Step();
    ASSERT_NE(legs->GetFootIK(), nullptr);
    // A fade of zero length deletes the node within this call. No step runs before the next check,
    // so the null seen there comes from the deletion notice itself.
    Stack().FadeOutLayer(kAP_FootIK, 0.0f);
    EXPECT_EQ(legs->GetFootIK(), nullptr);
    m_anim.Step();
    ASSERT_NE(legs->GetFootIK(), nullptr);
    EXPECT_EQ(legs->GetFootIK()->deleteListener, legs);
}

// A log sink whose context is the vector to fill. The line is copied into a std::string, so the
// text passed in need not outlive the call.
void CollectLines(void* context, u32, s32, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// A leg whose joints the rig lacks is left alone, the other still placed, and the data is reported
// once however many entities of it there are.
TEST_F(LocomotionFeetAndHeadTest, ALegTheRigLacksIsSkippedAndReportedOnce)
{
    std::vector<std::string> lines;
    ASSERT_TRUE(Log::Get().AddSink(&CollectLines, &lines));
    const std::string legs = "LegIKs = [ LegSetup { HipJoint = Lf_Leg; KneeJoint = Lf_Knee; AnkleJoint = Lf_Ankle; },"
                             " LegSetup { HipJoint = Tail_Leg; KneeJoint = Rt_Knee; AnkleJoint = Rt_Ankle; } ];";
    std::vector<CoLocomotionCharacter*> walkers;
    // Both walkers stay alive and share the same leg text, so a report made per entity would be
    // counted twice.
    for (int i = 0; i < 2; ++i)
    {
        walkers.push_back(MakeWalker(legs + "AlignAnkles = true;", vec3(float(i) * 3.0f, 0.0f, 0.0f)));
        m_anim.Step();
    }
    // The sink points at a local vector, so it is removed before an ASSERT below can leave the
    // test early. RemoveSink takes the context first, the reverse of AddSink.
    Log::Get().RemoveSink(&lines, &CollectLines);
    u32 reports = 0;
    // Counts only the lines that name the joint the rig lacks, so other log output does not
    // matter.
    for (const std::string& line : lines)
        reports += line.find("Tail_Leg") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1u);
    for (CoLocomotionCharacter* walker : walkers)
    {
        ASSERT_NE(walker->GetFootIK(), nullptr);
        EXPECT_NE(walker->GetFootIK()->GetLeg(0).state, nullptr);
        // The skipped leg keeps its place with a null state. Indexes therefore still match the
        // order in LegIKs, and a reader has to check the state before using it.
        EXPECT_EQ(walker->GetFootIK()->GetLeg(1).state, nullptr);
    }
}

TEST_F(LocomotionFeetAndHeadTest, EveryStepReadsThePlantedFeet)
{
    // Classified from the animation alone: the bind pose stands on both feet.
    CoLocomotionCharacter* legs = MakeWalker(std::string(kLegs) + "FootIKFootStepsOnly = true;", vec3(4.0f, 0.0f, 1.0f));
    // The first step places the node, and after the second both feet read as planted and just
    // planted. The third step below finds foot 0 still planted but no longer just planted.
    m_anim.Step();
    m_anim.Step();
    ASSERT_EQ(legs->GetFootCount(), 2u);
    const BlendNode_FootIK* node = legs->GetFootIK();
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(legs->GetFoot(i).justPlanted);
        EXPECT_TRUE(legs->GetFoot(i).planted);
        // The legs pass on the node's position unchanged, so exact equality is right here.
        EXPECT_EQ(legs->GetFoot(i).plantedPosition, node->GetLeg(i).plantedPosition);
    }
    // Planted positions are in world space: the walker stands at x = 4 and its feet are 0.15 to
    // either side, giving 4.15 and 3.85.
    EXPECT_NEAR(legs->GetFoot(0).plantedPosition.x, 4.15f, 1e-4f);
    EXPECT_NEAR(legs->GetFoot(1).plantedPosition.x, 3.85f, 1e-4f);
    m_anim.Step();
    EXPECT_TRUE(legs->GetFoot(0).planted);
    EXPECT_FALSE(legs->GetFoot(0).justPlanted);
}

TEST_F(LocomotionFeetAndHeadTest, TheHeadNodeTakesTheSettingsAndTheLookTarget)
{
    struct HeadCase
    {
        const char* settings;
        vec3 forward;
        vec3 up;
        float limit;
        float pitchLimit;
        float blendTime;
    };
    // The first row names only the joint and so pins the defaults: forward +z, up +y, limits of 90
    // and a blend of 0.3. The second changes each of them.
    const HeadCase cases[] = {
        {"HeadJoint = Head;", vec3(0, 0, 1), vec3(0, 1, 0), 90.0f, 90.0f, 0.3f},
        {"HeadJoint = Head; HeadForwardAxis = <1, 0, 0>; HeadUpAxis = <0, 0, 1>; HeadAngleLimit = 45;"
         " HeadYawOnly = true; HeadAngleBlendDuration = 0.5;",
         vec3(1, 0, 0), vec3(0, 0, 1), 45.0f, 0.0f, 0.5f},
    };
    for (const HeadCase& c : cases)
    {
        SCOPED_TRACE(c.settings);
        CoLocomotionCharacter* legs = MakeWalker(c.settings);
        m_anim.Step();
        BlendNode_LookAt* node = legs->GetHeadLookNode();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetJoint(), m_rig.FindJoint(Name::Intern("Head")));
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // its absolute value is what has to be near 1.
        EXPECT_NEAR(std::fabs(quat::Dot(node->GetRestRotation(), quat::FromDirection(c.forward, c.up))), 1.0f, 1e-6f);
        EXPECT_EQ(node->yawLimit, c.limit);
        EXPECT_EQ(node->yawRange, c.limit);
        EXPECT_EQ(node->pitchRange, c.limit);
        // Yaw-only works through the limit alone: in the second row pitchLimit is 0 while
        // pitchRange stays at 45.
        EXPECT_EQ(node->pitchLimit, c.pitchLimit);
        EXPECT_FLOAT_EQ(node->GetBlendTime(), c.blendTime);
        // The target is a point in world space, not a direction, which is why the target test can
        // compare it with world positions.
        EXPECT_EQ(node->targetInWorld, 1);
        EXPECT_EQ(node->targetIsDirection, 0);
        EXPECT_EQ(node->deleteListener, legs);
        BlendSlot* slot = SlotOn(node, kAP_HeadLook);
        EXPECT_EQ(slot->weight, 1.0f);
        EXPECT_NEAR(slot->fadeOutTime, 0.1f, 1e-6f);
        m_entity->Destroy();
        m_anim.world->FlushPendingDestroys();
    }

    // A rig without the joint gets no node; a zero axis a node that drives nothing.
    CoLocomotionCharacter* headless = MakeWalker("HeadJoint = Helmet;");
    m_anim.Step();
    EXPECT_EQ(headless->GetHeadLookNode(), nullptr);
    m_entity->Destroy();
    m_anim.world->FlushPendingDestroys();
    CoLocomotionCharacter* flat = MakeWalker("HeadJoint = Head; HeadUpAxis = <0, 0, 0>;");
    m_anim.Step();
    ASSERT_NE(flat->GetHeadLookNode(), nullptr);
    // The node is placed even so, which means that a non-null head node does not prove the head is
    // driven.
    EXPECT_EQ(flat->GetHeadLookNode()->GetJoint(), Rig::kNoJoint);
    m_entity->Destroy();
    m_anim.world->FlushPendingDestroys();
}

TEST_F(LocomotionFeetAndHeadTest, TheTargetIsAheadAtHeadHeightAPointOrAFollowedEntity)
{
    const quat facing = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    CoLocomotionCharacter* legs = MakeWalker("HeadJoint = Head;", vec3(1.0f, 0.0f, 2.0f), facing);
    m_anim.Step();
    BlendNode_LookAt* node = legs->GetHeadLookNode();
    ASSERT_NE(node, nullptr);
    // Ahead along the character's facing (+x here), at the head's height of 1.7.
    const vec3 ahead = vec3(1.0f, 0.0f, 2.0f) + quat::Rotate(facing, vec3(0.0f, 1.7f, 10.0f));
    // The quarter turn about y takes (0, 1.7, 10) to (10, 1.7, 0); adding the position (1, 0, 2)
    // gives (11, 1.7, 2).
    EXPECT_NEAR(vec3::Distance(node->target, ahead), 0.0f, 1e-4f);
    // Turned, the point ahead turns with the character.
    const quat back = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 180.0f);
    m_entity->GetTransform()->SetWorldRotation(back);
    m_anim.Step();
    // A half turn takes the same offset to (0, 1.7, -10), and the position brings it to (1, 1.7,
    // -8).
    EXPECT_NEAR(vec3::Distance(node->target, vec3(1.0f, 1.7f, -8.0f)), 0.0f, 1e-4f);
    // Back to the first facing, because the checks at the end compare with the point worked out
    // for it.
    m_entity->GetTransform()->SetWorldRotation(facing);
    m_anim.Step();

    // The look channel's focus on an entity: its position plus the offset, followed as it moves.
    Entity* lantern = Entity::Create(Name::Intern("Lantern"), m_anim.world, nullptr);
    lantern->AddComponent(new CoTransform());
    lantern->GetTransform()->SetWorldPosition(vec3(-3.0f, 0.0f, 0.0f));
    // The same variable goes into each later call on this focus, to change it or release it, so it
    // has to live as long as the focus is used.
    s32 look = -1;
    constexpr s32 kLookAndHead = CoLocomotion::kFocusChannelLook | CoLocomotion::kFocusChannelHead;
    legs->SetFocus(look, lantern, kLookAndHead, 4, vec3(0.0f, 0.5f, 0.0f));
    m_anim.Step();
    EXPECT_EQ(node->target, vec3(-3.0f, 0.5f, 0.0f));
    lantern->GetTransform()->SetWorldPosition(vec3(-3.0f, 0.0f, 4.0f));
    m_anim.Step();
    EXPECT_EQ(node->target, vec3(-3.0f, 0.5f, 4.0f));
    // A focus on the body alone leaves the head with the look channel's entry.
    s32 body = -1;
    // If this entry reached the head, the target's y would be 3 instead of 0.5.
    legs->SetFocus(body, lantern, CoLocomotion::kFocusChannelBody, 9, vec3(0.0f, 3.0f, 0.0f));
    m_anim.Step();
    EXPECT_EQ(node->target, vec3(-3.0f, 0.5f, 4.0f));
    legs->ReleaseFocus(body);
    m_entity->GetTransform()->SetWorldRotation(facing); // the body turned to the lantern meanwhile

    // Looking forward again, released, or at an entity that has gone: the facing.
    const struct
    {
        const char* what;
        // A plain function pointer, so the lambdas below may not capture; they can still use
        // kLookAndHead because it is constexpr.
        void (*clear)(CoLocomotion& legs, s32& handle, Entity* target);
    } clears[] = {
        {"forward", [](CoLocomotion& l, s32& h, Entity*) { l.SetFocus(h, nullptr, kLookAndHead, 4, vec3()); }},
        {"released", [](CoLocomotion& l, s32& h, Entity*) { l.ReleaseFocus(h); }},
        {"target gone", [](CoLocomotion&, s32&, Entity* t) { t->Destroy(); }},
    };
    // The row that destroys the lantern must stay last, since each pass begins by focusing on it
    // again.
    for (const auto& clear : clears)
    {
        legs->SetFocus(look, lantern, kLookAndHead, 4, vec3(0.0f, 0.5f, 0.0f));
        m_anim.Step();
        // Proves the head was on the lantern first, so the return to the point ahead is the work
        // of the row's clear function.
        ASSERT_EQ(node->target, vec3(-3.0f, 0.5f, 4.0f)) << clear.what;
        clear.clear(*legs, look, lantern);
        // Only the last row gets here. The flush runs before the step, so the legs meet a target
        // that is gone, not one still waiting to be destroyed.
        if (lantern->IsDestroyPending())
            m_anim.world->FlushPendingDestroys();
        m_anim.Step();
        EXPECT_NEAR(vec3::Distance(node->target, ahead), 0.0f, 1e-4f) << clear.what;
    }
}
} // namespace
