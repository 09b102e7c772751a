/*
 * Steps a BlendNode_Control over a 2 s clip with hand-picked times and checks where playback
 * lands. The node is given the clip's address, so the tests declare the clip first and let it
 * outlive the node. Update moves the time, and time, previousTime, loopsCrossed and playing show
 * what the step did. A last test checks enum names against their values.
 */
#include "anim/blend/BlendNode_Control.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Refuses every wrap and counts the offers.
struct RefusingListener final : BlendNode_Control::LoopListener
{
    int offers = 0;
    float overshoot = 0.0f;
    // Returning false refuses the wrap; the node then drops its loop flag and plays on to the end,
    // so no second offer follows.
    bool OnLoop(BlendNode_Control*, float over, bool) override
    {
        ++offers;
        overshoot = over;
        return false;
    }
};

struct PlaybackCase
{
    const char* name;
    bool loop;
    bool holdAtEnd;
    bool skipFirst;
    bool refuse;
    float seekPhase; // < 0: none
    float startTime;
    float steps[3];  // dt per Update; a negative dt means an Update with weight 0
    float time;
    float previousTime;
    s32 loopsCrossed;
    bool result;
    bool playing;
};

// A 2 s clip (61 frames at 30 per second).
const PlaybackCase kCases[] = {
    {"one-shot reaches the end", false, false, false, false, -1, 0.0f, {1.5f, 1.0f, 0}, 2.0f, 1.5f, 0, false, false},
    {"one-shot held at the end", false, true, false, false, -1, 0.0f, {1.5f, 1.0f, 0}, 2.0f, 1.5f, 0, true, false},
    {"loop wraps once", true, false, false, false, -1, 1.8f, {0.6f, 0, 0}, 0.4f, 1.8f, 1, true, true},
    {"loop wraps twice", true, false, false, false, -1, 0.0f, {5.0f, 0, 0}, 1.0f, 0.0f, 2, true, true},
    {"first advance skipped", false, false, true, false, -1, 0.0f, {0.5f, 0, 0}, 0.0f, 0.0f, 0, true, true},
    {"skip then advance", false, false, true, false, -1, 0.0f, {0.5f, 0.5f, 0}, 0.5f, 0.0f, 0, true, true},
    {"refused wrap plays on to the end", true, false, false, true, -1, 1.8f, {0.6f, 0, 0}, 2.0f, 1.8f, 0, false,
     false},
    {"seek waits for a weightless update", false, false, false, false, 0.5f, 0.2f, {0.1f, -0.1f, 0.1f}, 1.1f, 1.0f,
     0, true, true},
};

TEST(PlaybackTest, TimeAdvancesLoopsSeeksAndFinishes)
{
    AnimResource clip;
    const u8 joints[] = {0};
    ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(61, 1), joints));
    // 61 frames make 60 intervals, and 60 / 30 = 2 s. The expected times in the table depend on
    // it.
    ASSERT_FLOAT_EQ(clip.duration, 2.0f);
    for (const PlaybackCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        BlendNode_Control node(&clip, c.loop, Name::Intern("Root"), 0, c.skipFirst);
        RefusingListener listener;
        if (c.refuse)
            node.loopListener = &listener;
        node.holdAtEnd = c.holdAtEnd;
        node.time = c.startTime;
        // This only files a request. In the seek case the time goes 0.2, 0.3, then the weightless
        // update jumps to 0.5 x 2 = 1.0, and the last step reaches 1.1.
        if (c.seekPhase >= 0.0f)
            node.SetNormalizedTime(c.seekPhase);
        bool result = true;
        // A zero marks an unused slot and must not reach Update, as a further call could change
        // previousTime. The result kept is that of the last real step.
        for (float dt : c.steps)
            if (dt != 0.0f)
                result = dt < 0.0f ? node.Update(0.0f, -dt) : node.Update(1.0f, dt);
        EXPECT_NEAR(node.time, c.time, 1e-5f);
        EXPECT_NEAR(node.previousTime, c.previousTime, 1e-5f);
        EXPECT_EQ(node.loopsCrossed, c.loopsCrossed);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(node.playing, c.playing ? 1 : 0);
        if (c.refuse)
        {
            EXPECT_EQ(listener.offers, 1);
            // 1.8 + 0.6 = 2.4 overshoots the 2 s end by 0.4. Once refused, the time stops at 2.0
            // instead of wrapping to 0.4.
            EXPECT_NEAR(listener.overshoot, 0.4f, 1e-5f);
            EXPECT_EQ(node.loop, 0);
        }
    }
}

TEST(PlaybackTest, EmptyLoopWindowDoesNotWrapForEver)
{
    AnimResource clip;
    const u8 joints[] = {0};
    ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(61, 1), joints));
    // The window has no length, so taking it off the time again and again would never bring the
    // time back inside.
    clip.loopWindows.Add({1.0f, 1.0f});
    BlendNode_Control node(&clip, true, Name::Intern("Root"), 0, false);
    node.time = 0.5f;
    EXPECT_TRUE(node.Update(1.0f, 0.75f));
    EXPECT_EQ(node.loopsCrossed, 0);
    EXPECT_FLOAT_EQ(node.time, 1.25f); // the step does not wrap: time moves on
}

TEST(PlaybackTest, WrapsThatCannotMoveTheTimeBackEnd)
{
    // A step to infinity, and a window narrower than half the spacing of floats near the time:
    // taking the window off leaves the time where it was, so the wrap must end some other way.
    const struct
    {
        const char* name;
        float rate;
        float loopStart;
        // In the second case the window is 2^-23 wide while floats near 3 lie 2^-22 apart: 3 -
        // 2^-23 falls halfway and rounds back to 3. In the first, infinity minus 2 is still
        // infinity.
        float dt;
    } cases[] = {
        {"infinite rate", std::numeric_limits<float>::infinity(), 0.0f, 0.1f},
        {"window below the time's precision", 1.0f, std::nextafter(2.0f, 0.0f), 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimResource clip;
        const u8 joints[] = {0};
        ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(61, 1), joints));
        clip.loopWindows.Add({c.loopStart, 2.0f});
        BlendNode_Control node(&clip, true, Name::Intern("Root"), 0, false);
        node.playRate = c.rate;
        EXPECT_TRUE(node.Update(1.0f, c.dt));
        // Where exactly the time lands is left open; it has to be inside the window, with at least
        // one wrap counted.
        EXPECT_GE(node.time, c.loopStart);
        EXPECT_LE(node.time, 2.0f);
        EXPECT_GE(node.loopsCrossed, 1);
    }
}

TEST(PlaybackTest, PhasesAndNodeIds)
{
    AnimResource clip;
    const u8 joints[] = {0};
    ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(61, 1), joints));
    BlendNode_Control a(&clip, false, Name::Intern("Root"), 0, false);
    BlendNode_Control b(&clip, false, Name::Intern("Root"), 0, false);
    EXPECT_GE(a.id, 1u);
    // Ids are handed out in order of construction, so this holds only while no other node is
    // created between a and b.
    EXPECT_EQ(b.id, a.id + 1);
    // Phases are clamped to 0..1: 1.5 becomes 1, the clip's end at 2 s. SetNormalizedTime clamps
    // as well, but stores a seek instead of moving the time.
    a.SetPhase(1.5f);
    EXPECT_FLOAT_EQ(a.time, 2.0f);
    EXPECT_FLOAT_EQ(a.GetPhase(), 1.0f);
    a.SetNormalizedTime(-1.0f);
    EXPECT_EQ(a.seekTime, 0.0f);
    EXPECT_EQ(a.seekRequested, 1);
    // The caller owns the iterator. It yields the node's one clip and then null, which marks the
    // end.
    std::unique_ptr<BlendNode::NodeIterator> it(a.CreateIterator());
    EXPECT_EQ(it->Next(), &clip);
    EXPECT_EQ(it->Next(), nullptr);
}
} // namespace

#include "anim/component/AnimRegistration.h"
#include "anim/data/AnimEnums.h"
#include "anim/data/CompressedAnimFormat.h"
#include "core/Enum.h"

namespace
{
TEST(AnimEnumsTest, NamesReadAndWriteByValue)
{
    // Registration comes before the lookups by name below.
    AnimRegistration::RegisterTypes();
    EXPECT_EQ(Enum::GetValue(typeid(AnimationPriority), "kAP_HeadLook"), 15);
    EXPECT_STREQ(Enum::GetName(typeid(AnimationPriority), 15), "kAP_HeadLook");
    EXPECT_EQ(Enum::GetValue(typeid(AnimationPriority), "kAP_Tembrel"), 12);
    // The Encoding names carry an Anim:: prefix although the type lives in CompressedAnim; the
    // prefix is part of the text looked up.
    EXPECT_EQ(Enum::GetValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Smallest3_48"), 2);
    EXPECT_EQ(Enum::GetValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Smallest3_32"), 3);
    EXPECT_EQ(Enum::GetValue(typeid(AnimCompressionType), "kDelta"), 2);
    EXPECT_STREQ(Enum::GetName(typeid(AnimQuantizationType), 4), "kOptimal");
}
} // namespace
