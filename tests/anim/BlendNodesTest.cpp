/*
 * Checks how blend nodes pass weights, phases and event requests on to their children. The simpler
 * blends get stub leaves that record what reaches them, while the speed-driven blend gets playback
 * nodes over generated clips, whose rates, weights, phases and root motion flags are read back.
 * Children are created with new and handed to a blend without being deleted here, but the iterator
 * and the mirror a blend returns are deleted by the test. The event log is shared by the whole
 * file, so it has to be cleared before a run whose order is checked.
 */
#include "anim/blend/BlendNode_Blend.h"
#include "anim/blend/BlendNode_Control.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_log;

// A leaf that logs the weights it is updated with and the event requests it gets.
class LoggingNode final : public BlendNode
{
public:
    // coversAll is the answer UpdateEvents gives and alive the answer Update gives. The name
    // pointer is kept without a copy, so it must outlive the node; string literals and a static
    // array serve for that here.
    LoggingNode(const char* name, bool coversAll = false, bool alive = true)
        : BlendNode(kPlayback), m_name(name), m_coversAll(coversAll), m_alive(alive)
    {
    }
    float GetPhase() const override { return phase; }
    void SetPhase(float p) override { phase = p; }
    bool Update(float w, float) override
    {
        // Stored before the alive flag is returned, so a finished leaf still shows the weight it
        // was given.
        weight = w;
        return m_alive;
    }
    bool UpdateEvents(u8*) override
    {
        g_log.push_back(m_name);
        return m_coversAll;
    }
    // No test here passes -1 down, so a leaf that was never updated stands out.
    float weight = -1.0f;
    float phase = 0.25f;

private:
    const char* m_name;
    bool m_coversAll;
    bool m_alive;
};

TEST(BlendNodesTest, ACrossFadeWeighsItsChildrenByTheBlendAndLivesWithChildA)
{
    auto* a = new LoggingNode("a", false, false);
    auto* b = new LoggingNode("b");
    BlendNode_CrossFade fade(a, b);
    EXPECT_EQ(fade.kind, BlendNode::kComposite);
    // A blend of 0.25 gives the children 0.75 and 0.25; the update weight of 2 then scales these
    // to 1.5 and 0.5.
    fade.SetBlend(0.25f);
    EXPECT_FALSE(fade.Update(2.0f, 0.1f)); // child A has finished
    EXPECT_FLOAT_EQ(a->weight, 1.5f);
    EXPECT_FLOAT_EQ(b->weight, 0.5f);
    fade.SetBlend(1.5f); // not clamped
    // Child A takes 1 - blend, so a blend of 1.5 leaves it 1 - 1.5 = -0.5.
    EXPECT_FLOAT_EQ(fade.GetChild(0).weight, -0.5f);
    EXPECT_FLOAT_EQ(fade.blendValue, 1.5f);
    EXPECT_FLOAT_EQ(fade.GetPhase(), 0.25f);
    fade.SetPhase(0.75f);
    EXPECT_FLOAT_EQ(b->phase, 0.75f);
}

TEST(BlendNodesTest, EventsAskTheHeaviestChildFirstAndStopAtFullCover)
{
    struct Case
    {
        std::vector<float> weights;
        s32 covering; // -1: none
        // Names in the order they must be asked: heaviest first, the lower index first on a tie,
        // ending with the covering child. Weights 0.2, 0.7, 0.2, 0.9 give 3, 1, 0, 2; when child 0
        // covers, child 2 is not asked.
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {{0.4f, 0.6f}, 1, {"1"}},
        {{0.5f, 0.5f}, -1, {"0", "1"}},
        {{0.6f, 0.4f}, -1, {"0", "1"}},
        {{0.2f, 0.7f, 0.2f, 0.9f}, -1, {"3", "1", "0", "2"}},
        {{0.2f, 0.7f, 0.2f, 0.9f}, 0, {"3", "1", "0"}},
    };
    static const char* kNames[] = {"0", "1", "2", "3"};
    for (const Case& c : cases)
    {
        BlendNode_Overlap blend;
        for (u32 i = 0; i < c.weights.size(); ++i)
        {
            // With covering at -1 no index matches, so none of the leaves claims full cover.
            blend.AddChild(new LoggingNode(kNames[i], s32(i) == c.covering));
            blend.GetChild(i).weight = c.weights[i];
        }
        g_log.clear();
        u8 covered[4] = {};
        EXPECT_EQ(blend.UpdateEvents(covered), c.covering >= 0);
        EXPECT_EQ(g_log, c.asked) << c.weights.size() << " children, covering " << c.covering;
    }
}

TEST(BlendNodesTest, AnEmptyBlendLivesHasPhaseOneAndCoversNothing)
{
    BlendNode_BlendBase blend;
    EXPECT_TRUE(blend.Update(1.0f, 0.1f));
    EXPECT_FLOAT_EQ(blend.GetPhase(), 1.0f);
    u8 covered[1] = {};
    EXPECT_FALSE(blend.UpdateEvents(covered));
    BlendNode::NodeIterator* clips = blend.CreateIterator();
    // The iterator exists even without children and simply ends at once, so a caller can loop on
    // Next without a special case.
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->Next(), nullptr);
    delete clips;
}

TEST(BlendNodesTest, ABlendsMirrorIsAPlainBlendWhoseChildrenComeWithTheFirstSync)
{
    // Children the leaf cannot mirror leave empty entries, which the mirror steps over.
    BlendNode_CrossFade fade(new LoggingNode("a"), new LoggingNode("b"));
    fade.SetBlend(0.25f);
    BlendNode* mirror = fade.CreateMirror(nullptr);
    ASSERT_NE(mirror, nullptr);
    // The cast is unchecked and relies on the mirror being a plain blend, not another cross-fade.
    auto* plain = static_cast<BlendNode_BlendBase*>(mirror);
    EXPECT_EQ(plain->GetChildCount(), 0u);
    EXPECT_TRUE(fade.SyncMirror(nullptr, mirror));
    ASSERT_EQ(plain->GetChildCount(), 2u);
    EXPECT_EQ(plain->GetChild(0).node, nullptr);
    EXPECT_FLOAT_EQ(plain->GetChild(0).weight, 0.75f);
    EXPECT_FLOAT_EQ(plain->GetChild(1).weight, 0.25f);
    // Both entries hold a null node here, so the update has to step over them and still report the
    // blend alive.
    EXPECT_TRUE(plain->Update(1.0f, 0.1f));
    EXPECT_TRUE(fade.SyncMirror(nullptr, mirror)); // counts agree: nothing rebuilt
    EXPECT_EQ(plain->GetChildCount(), 2u);
    delete mirror;
}

// Playback nodes of 2 s cycles whose clips move at the given root speeds.
class MotionTest : public ::testing::Test
{
protected:
    BlendNode_Control* Cycle(float rootSpeed)
    {
        auto& clip = m_clips.emplace_back(std::make_unique<AnimResource>());
        const u8 joints[] = {0};
        // A fatal assertion returns without a value, which a function returning a pointer cannot
        // do, hence EXPECT.
        EXPECT_TRUE(AnimTestClips::MakeResource(*clip, AnimTestClips::Wave(61, 1), joints));
        clip->rootSpeed = rootSpeed;
        return new BlendNode_Control(clip.get(), true, Name(), 0, false);
    }
    // Owns the clips the nodes point to. Each clip is held by its own pointer, so its address
    // stays put as the vector grows, and the fixture outlives the motion nodes local to a test
    // body.
    std::vector<std::unique_ptr<AnimResource>> m_clips;
};

TEST_F(MotionTest, TheSpeedPicksTheBracketingCyclesWithTheirWeightsAndRates)
{
    BlendNode_Motion motion;
    BlendNode_Control* slow = Cycle(1.0f);
    BlendNode_Control* fast = Cycle(3.0f);
    BlendNode_Control* back = Cycle(2.0f);
    motion.AddMotion(BlendNode_Motion::kForward, slow);
    motion.AddMotion(BlendNode_Motion::kForward, fast);
    motion.AddMotion(BlendNode_Motion::kBackward, back);
    EXPECT_FLOAT_EQ(motion.GetMaxSpeed(), 3.0f);

    struct Case
    {
        float speed;
        BlendNode_Control* primary;
        BlendNode_Control* secondary;
        float primaryWeight, primaryRate, secondaryRate;
        u32 primaryRoot;
    };
    // A rate is the speed over the clip's root speed: at 2 the fast cycle plays at 2/3 and the
    // slow one at 2/1. The primary weight there is (2 - 1) / (3 - 1) = 0.5, but nearer the ends it
    // does not follow that share: 1.5 expects 0.002 rather than 0.25, and 2.9 expects 1 rather
    // than 0.95.
    const Case cases[] = {
        {2.0f, fast, slow, 0.5f, 2.0f / 3.0f, 2.0f, 3},
        {1.5f, fast, slow, 0.002f, 0.5f, 1.5f, 3},
        {1.0f, fast, slow, 0.002f, 1.0f / 3.0f, 1.0f, 3}, // an equal speed is bracketed by the next faster
        {2.9f, fast, slow, 1.0f, 2.9f / 3.0f, 2.9f, 3},
        {5.0f, fast, nullptr, 1.0f, 5.0f / 3.0f, 0.0f, 3},
        {0.0f, slow, nullptr, 1.0f, 0.0f, 0.0f, 0},
        {-2.0f, back, nullptr, 1.0f, 1.0f, 0.0f, 3},
    };
    for (const Case& c : cases)
    {
        // One motion runs through all rows in order, so each speed also starts from the leader the
        // row before left.
        motion.SetSpeed(c.speed);
        EXPECT_EQ(motion.GetPrimary(), c.primary) << c.speed;
        EXPECT_EQ(motion.GetSecondary(), c.secondary) << c.speed;
        EXPECT_NEAR(motion.GetPrimaryWeight(), c.primaryWeight, 1e-6f) << c.speed;
        EXPECT_NEAR(motion.GetSecondaryWeight(), c.secondary ? 1.0f - c.primaryWeight : 0.0f, 1e-6f) << c.speed;
        EXPECT_NEAR(c.primary->playRate, c.primaryRate, 1e-6f) << c.speed;
        EXPECT_EQ(c.primary->rootMotionFlags, c.primaryRoot) << c.speed;
        if (c.secondary)
        {
            EXPECT_NEAR(c.secondary->playRate, c.secondaryRate, 1e-6f) << c.speed;
            EXPECT_EQ(c.secondary->rootMotionFlags, 3u) << c.speed;
        }
    }
    // Relies on the last row having made the backward cycle the leader with flags 3; only bit 1
    // may remain.
    motion.DisableRootTranslation();
    EXPECT_EQ(back->rootMotionFlags, 1u);
}

TEST_F(MotionTest, ANewLeaderTakesTheOldLeadersPhaseAndTheFollowerKeepsInStep)
{
    BlendNode_Motion motion;
    BlendNode_Control* slow = Cycle(1.0f);
    BlendNode_Control* fast = Cycle(3.0f);
    motion.AddMotion(BlendNode_Motion::kForward, slow);
    motion.AddMotion(BlendNode_Motion::kForward, fast);
    motion.SetSpeed(0.5f); // slow alone
    // Set while slow still leads, so the next speed change has a phase to hand over.
    slow->SetPhase(0.3f);
    motion.SetSpeed(2.0f); // fast leads now, from the phase slow had
    EXPECT_NEAR(fast->GetPhase(), 0.3f, 1e-5f);
    EXPECT_TRUE(motion.Update(1.0f, 0.1f));
    EXPECT_NEAR(fast->weight, 0.5f, 1e-6f);
    EXPECT_NEAR(slow->weight, 0.5f, 1e-6f);
    EXPECT_NEAR(slow->GetPhase(), fast->GetPhase(), 1e-4f);

    // Near the start of the cycle the follower's step back wraps to the end of its clip first.
    fast->SetPhase(0.0f);
    motion.Update(1.0f, 0.1f);
    EXPECT_NEAR(slow->GetPhase(), fast->GetPhase(), 1e-4f);
}

TEST_F(MotionTest, ACycleWithoutRootSpeedPlaysAtItsOwnRate)
{
    // An idle clip below a walk: speed 0 falls between them, and the idle takes no division by 0.
    BlendNode_Motion motion;
    BlendNode_Control* idle = Cycle(0.0f);
    BlendNode_Control* walk = Cycle(2.0f);
    motion.AddMotion(BlendNode_Motion::kForward, idle);
    motion.AddMotion(BlendNode_Motion::kForward, walk);
    motion.SetSpeed(0.0f);
    EXPECT_EQ(motion.GetPrimary(), walk);
    EXPECT_EQ(motion.GetSecondary(), idle);
    EXPECT_FLOAT_EQ(idle->playRate, 1.0f);
    // The walk leads although it stands still: its rate is 0 / 2 = 0, while the idle keeps its own
    // rate of 1.
    EXPECT_FLOAT_EQ(walk->playRate, 0.0f);

    BlendNode_Motion alone;
    BlendNode_Control* still = Cycle(0.0f);
    alone.AddMotion(BlendNode_Motion::kForward, still);
    alone.SetSpeed(1.0f);
    EXPECT_FLOAT_EQ(still->playRate, 1.0f);
}

TEST_F(MotionTest, AnEmptyMotionPlaysNothing)
{
    BlendNode_Motion motion;
    motion.SetSpeed(1.0f);
    EXPECT_EQ(motion.GetPrimary(), nullptr);
    EXPECT_TRUE(motion.Update(1.0f, 0.1f));
    // Unlike an empty plain blend, whose phase is 1, an empty motion reports 0.
    EXPECT_FLOAT_EQ(motion.GetPhase(), 0.0f);
    EXPECT_FLOAT_EQ(motion.GetMaxSpeed(), 0.0f);
    u8 covered[1] = {};
    EXPECT_FALSE(motion.UpdateEvents(covered));
}
} // namespace
