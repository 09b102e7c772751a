/*
 * Takes made-up clips through the encoder, the loader and the samplers, and compares what comes
 * out with the source clip. The first two tests pin the small number codecs on their own, so a
 * failure there helps to explain failures further down. The middle tests decode whole clips, with
 * MaxError as the yardstick for joints, and hold the four-lane decoder against the one-channel
 * one. The last two cover refusals as well: damaged blocks must not load, and conversion text the
 * encoder cannot honour must not parse into AnimEncodeOptions.
 */
#include "anim/data/CompressedAnimDecode.h"
#include "anim/data/JointTransform.h"
#include "anim/data/SkeletalAnimation.h"
#include "tests/anim/AnimTestClips.h"
#include "tools/AnimText.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

// The block layout's names unqualified in this file's own namespace only (batch builds join files).
namespace CompressedAnimTests
{
using namespace CompressedAnim;

TEST(CompressedAnimTest, HalfAndSmallestThreeGoldenValues)
{
    // Exponent zero counts as an ordinary exponent here, not as zero or a denormal: 0x0000 decodes
    // to 1.0 x 2^-15 = 3.0517578e-05, so the format has no exact zero. 0x3555 has exponent 13 and
    // mantissa 341, which gives 2^-2 x (1 + 341/1024) = 0.333251953.
    const struct
    {
        u16 half;
        float value;
    } halves[] = {{0x3C00, 1.0f},     {0xC000, -2.0f},          {0x3555, 0.333251953f},
                  {0x7BFF, 65504.0f}, {0x0000, 3.0517578e-05f}, {0x8000, -3.0517578e-05f}};
    for (const auto& h : halves)
    {
        SCOPED_TRACE(h.half);
        EXPECT_EQ(HalfToFloatRebased(h.half), h.value);
    }
    const u8 bytes[6] = {0x40, 0x00, 0x80, 0x01, 0x00, 0x03};
    const quat q = DecodeSmallest3(bytes);
    EXPECT_FLOAT_EQ(q.x, 2.1579845e-05f);
    EXPECT_FLOAT_EQ(q.y, 2.1579845e-05f);
    EXPECT_FLOAT_EQ(q.z, 2.1579845e-05f);
    // The largest component follows from the other three: 1 - 3 x (2.158e-5)^2 is short of 1 by
    // only 1.4e-9, less than a float can show there, so an exact comparison holds.
    EXPECT_EQ(q.w, 1.0f);

    // This pins the approximation, not the true arc cosine: acos(0.5) is 1.0471976, about 0.0012
    // less than the value expected here.
    EXPECT_FLOAT_EQ(FastBlendAngle(0.5f), 1.0483605f);
    EXPECT_FLOAT_EQ(FastBlendAngle(0.0f), 1.5707963f);
    const quat p = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 30.0f);
    // Blending a rotation with itself must be a plain weighted sum without renormalising. The
    // expected value repeats the same arithmetic because p x (1 - t) + p x t can round to
    // something other than p.
    for (float t : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(FastBlend(p, p, t), quat(p.x * (1.0f - t) + p.x * t, p.y * (1.0f - t) + p.y * t,
                                           p.z * (1.0f - t) + p.z * t, p.w * (1.0f - t) + p.w * t));
}

TEST(CompressedAnimTest, EncoderInversesRoundTrip)
{
    // Ten mantissa bits make one step at most 1/1024 of the value. Near 1234.5 the halves are 1
    // apart, so the round trip is off by 0.5, inside the allowed 1.21.
    for (float f : {1.0f, -2.0f, 0.5f, 1234.5f, 0.001f})
        EXPECT_NEAR(HalfToFloatRebased(FloatToRebasedHalf(f)), f, std::fabs(f) / 1024.0f);
    // Half of 130 degrees gives |w| = cos 65 = 0.42 but |z| = 0.8 x sin 65 = 0.73, so the
    // component left out of the bytes is z and not w.
    const quat q = quat::FromAxisAngle(vec3(0.6f, 0.0f, -0.8f), -130.0f);
    u8 bytes[6];
    EncodeSmallest3(q, bytes);
    const quat back = DecodeSmallest3(bytes);
    // q and -q are the same rotation and the codec may return either, so the signs are matched
    // before components are compared.
    const float sign = quat::Dot(q, back) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(back.x * sign, q.x, 5e-5f);
    EXPECT_NEAR(back.w * sign, q.w, 5e-5f);
}

// Returns the largest difference in a single component of position, scale or rotation; the fourth
// component of position and scale is not compared. Only a, the decoded side, is normalised, so b
// must already hold a unit rotation.
float MaxError(const JointTransform& a, const JointTransform& b)
{
    JointTransform n = a;
    JointTransform::NormalizeRotation(n);
    const float sign = quat::Dot(n.rotation, b.rotation) < 0.0f ? -1.0f : 1.0f;
    float e = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        e = std::max(e, std::fabs(n.position[i] - b.position[i]));
        e = std::max(e, std::fabs(n.scale[i] - b.scale[i]));
    }
    // Indexing from x relies on the quaternion's x, y, z and w being four floats in a row.
    const float* q = &n.rotation.x;
    const float* r = &b.rotation.x;
    for (int i = 0; i < 4; ++i)
        e = std::max(e, std::fabs(q[i] * sign - r[i]));
    return e;
}

struct EncodingCase
{
    const char* name;
    // The vec3 field sets both the scale and the translation encoding; inside this struct its name
    // hides the vector type.
    u8 rotation, vec3, morph;
    u32 frames;
    bool root;
    u32 segments;
};

// The frame counts are picked for the number of segments they produce: 40 stay in one, 100 need
// two and 140 need three. A change to how the encoder cuts segments has to be matched here.
const EncodingCase kEncodingCases[] = {
    {"floats, one segment", kACT_None, kACT_None, kACT_None, 40, false, 1},
    {"halves and smallest three, two segments", kACT_Smallest3_48, kACT_Half, kACT_Half, 100, false, 2},
    {"floats with root tracks, three segments", kACT_None, kACT_None, kACT_None, 140, true, 3},
    {"chosen encodings, single frame", AnimEncodeOptions::kAuto, AnimEncodeOptions::kAuto, AnimEncodeOptions::kAuto, 1,
     false, 1},
};

TEST(CompressedAnimTest, EveryEncodingDecodesWithinToleranceAndLanesMatchTheReference)
{
    for (const EncodingCase& c : kEncodingCases)
    {
        SCOPED_TRACE(c.name);
        const AnimClipSource clip = AnimTestClips::Wave(c.frames, 6, c.root, 2);
        AnimEncodeOptions options;
        options.rotationEncoding = c.rotation;
        options.scaleEncoding = options.translationEncoding = c.vec3;
        options.morphEncoding = c.morph;
        options.positionTolerance = options.scaleTolerance = 0.01f; // halves hold about 3 digits
        options.rotationTolerance = 0.001f;
        std::string error;
        const std::vector<u8> bytes = EncodeAnimation(clip, options, error);
        ASSERT_FALSE(bytes.empty()) << error;
        std::unique_ptr<CompressedSkeletalAnimation> anim(AnimTestClips::Load(bytes));
        ASSERT_TRUE(anim);
        const HeaderView h = HeaderView::Parse(anim->GetData());
        // The table holds one entry more than there are segments, so a lone entry describes no
        // segment at all; LoaderRefusesBrokenBlocks expects that to be refused.
        EXPECT_EQ(h.segmentEntries, c.segments + 1);
        // With a single frame nothing can vary, so all 6 rotation channels become constant.
        EXPECT_EQ(h.constantCount[kRotation], c.frames > 1 ? 1u : 6u); // channel 1 never moves
        EXPECT_EQ(anim->HasRootMotion(), c.root);

        // MaxError folds every component into one number, so the larger tolerance has to serve for
        // all of them: max(0.01, 0.001) x 1.01 = 0.0101.
        const float tolerance = std::max(options.positionTolerance, options.rotationTolerance) * 1.01f;
        JointTransform out[17];
        for (u32 f = 0; f < c.frames; ++f)
        {
            anim->SampleJoints(out, float(f) / clip.sampleRate, 6);
            for (u32 j = 0; j < 6; ++j)
                ASSERT_LE(MaxError(out[j], clip.Joint(f, j)), tolerance) << "frame " << f << " joint " << j;
            float morphs[9];
            anim->SampleMorphs(morphs, float(f) / clip.sampleRate, 2);
            // Morph values are stored frame by frame with two channels each, so channel 1 of frame
            // f sits at f x 2 + 1.
            ASSERT_NEAR(morphs[1], clip.morphs[f * 2 + 1], options.morphTolerance * 1.01f);
        }

        // Random times: the four-lane decoder equals the one-channel reference bit for bit.
        std::mt19937 random(7);
        // The range runs 0.1 s past both ends so that the clamping below is exercised too.
        std::uniform_real_distribution<float> times(-0.1f, clip.Duration() + 0.1f);
        for (int i = 0; i < 50; ++i)
        {
            const float time = times(random);
            JointTransform lanes[17], reference[17];
            // Cleared because the comparison covers all nine floats, although only two channels
            // are decoded.
            float morphLanes[9] = {}, morphReference[9] = {};
            float frame = std::max(0.0f, time * h.sampleRate);
            const u32 s = FindSegment(h, frame);
            const float offset = frame - float(h.SegmentStart(s));
            u32 index = u32(offset);
            float fraction = offset - std::floor(offset);
            // Past the last interval the pose stays at that interval's end. With an interior count
            // of 3, an offset of 4.2 gives index 4, which becomes index 3 with fraction 1.
            if (index > h.SegmentInteriorCount(s))
                index = h.SegmentInteriorCount(s), fraction = 1.0f;
            const u8* segment = h.block + h.SegmentOffset(s);
            DecodeSegmentChannels(segment, lanes, morphLanes, h, h.SegmentInteriorCount(s), index, fraction, 6, 2);
            DecodeSegmentChannelsScalar(segment, reference, morphReference, h, h.SegmentInteriorCount(s), index,
                                        fraction, 6, 2);
            // The whole array is compared, not just the six decoded joints, so a decoder that
            // disturbs entries beyond its joints in its own way fails as well.
            ASSERT_EQ(std::memcmp(lanes, reference, sizeof(lanes)), 0) << "time " << time;
            ASSERT_EQ(std::memcmp(morphLanes, morphReference, sizeof(morphLanes)), 0);
        }

        // Past the end: the last frame's values; before the start: the first frame's.
        JointTransform end[17], last[17];
        anim->SampleJoints(end, clip.Duration() + 5.0f, 6);
        anim->SampleJoints(last, clip.Duration(), 6);
        EXPECT_EQ(std::memcmp(end, last, sizeof(end)), 0);
    }
}

TEST(CompressedAnimTest, AClipKeepsTheRateItWasSampledAt)
{
    AnimClipSource clip = AnimTestClips::Wave(16, 2);
    // Only the rate changes, the 16 frames stay: 15 intervals at 15 per second last 1 s, where 30
    // per second would give 0.5 s.
    clip.sampleRate = 15.0f;
    std::string error;
    std::unique_ptr<CompressedSkeletalAnimation> anim(AnimTestClips::Load(EncodeAnimation(clip, {}, error)));
    ASSERT_TRUE(anim) << error;
    EXPECT_EQ(anim->GetFrameRate(), 15.0f);
    EXPECT_NEAR(anim->GetDuration(), 1.0f, 1e-6f);
}

TEST(CompressedAnimTest, RootMotionDeltaFollowsTheRootTrack)
{
    const AnimClipSource clip = AnimTestClips::Wave(61, 2, true, 0);
    std::string error;
    std::unique_ptr<CompressedSkeletalAnimation> anim(AnimTestClips::Load(EncodeAnimation(clip, {}, error)));
    ASSERT_TRUE(anim);
    JointTransform d;
    // Equal start and end times with no whole cycle between them must give no motion at all, hence
    // the exact comparisons.
    anim->GetRootMotionDelta(d, 0.5f, 0.5f, 0);
    EXPECT_EQ(d.position, vec4(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(d.rotation, quat());

    // From 0 to 1 s the root walks 1.5 forward and turns 15 degrees.
    anim->GetRootMotionDelta(d, 0.0f, 1.0f, 0);
    EXPECT_NEAR(d.position.z, 1.5f, 1e-3f);
    // The dot product of two unit quaternions is the cosine of half the angle between them, so
    // 1e-6 allows about 0.16 degrees.
    EXPECT_NEAR(quat::Dot(d.rotation, quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 15.0f)), 1.0f, 1e-6f);

    // Two whole cycles ahead: the end of one cycle applied twice more.
    JointTransform two;
    anim->GetRootMotionDelta(two, 0.0f, 0.0f, 2);
    JointTransform e;
    SampleCompressedRoot(anim->GetData(), e, clip.Duration(), nullptr);
    JointTransform expected;
    // The result is the middle argument. The root turns while it walks, so the second cycle's walk
    // is turned by the first's rotation and the position is not simply doubled.
    JointTransform::Compose(e, expected, e);
    EXPECT_NEAR(two.position.x, expected.position.x, 1e-4f);
    EXPECT_NEAR(two.position.z, expected.position.z, 1e-4f);
}

TEST(CompressedAnimTest, LoaderRefusesBrokenBlocks)
{
    const AnimClipSource clip = AnimTestClips::Wave(100, 4, true, 1);
    std::string error;
    const std::vector<u8> good = EncodeAnimation(clip, {}, error);
    ASSERT_FALSE(good.empty());
    const char* why = "";
    // The undamaged block has to pass first; otherwise the refusals below would prove nothing
    // about the damage.
    u8* block = AnimTestClips::CopyBlock(good);
    EXPECT_TRUE(Validate(block, u32(good.size()), why)) << why;
    Memory::Free(block);

    struct Corruption
    {
        const char* name;
        void (*apply)(std::vector<u8>&);
    };
    const Corruption corruptions[] = {
        {"one segment entry", [](std::vector<u8>& b) { b[kOffSegmentEntries] = 1, b[kOffSegmentEntries + 1] = 0; }},
        {"fixed part past the end", [](std::vector<u8>& b) { b[kOffFixedSize] = 0xFF, b[kOffFixedSize + 1] = 0xFF; }},
        {"channel index past the count", [](std::vector<u8>& b) { b[kHeaderSize] = 200; }},
        {"segment offset past the end",
         [](std::vector<u8>& b)
         {
             // The table's place is read from the header, which is still intact here. Byte 2 of a
             // little-endian address weighs 65536, so the first one becomes at least 127 x 65536 =
             // 8323072.
             const HeaderView h = HeaderView::Parse(b.data());
             const u32 at = u32(h.segmentAddresses - b.data());
             b[at + 2] = 0x7F;
         }},
        {"truncated", [](std::vector<u8>& b) { b.resize(b.size() - 40); }},
        {"short", [](std::vector<u8>& b) { b.resize(96); }},
    };
    for (const Corruption& c : corruptions)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one corruption from adding to the next.
        std::vector<u8> bad = good;
        c.apply(bad);
        u8* copy = AnimTestClips::CopyBlock(bad);
        // A refused block still belongs to the caller, which is why the copy is freed here
        // afterwards.
        EXPECT_EQ(CompressedSkeletalAnimation::Create(copy, u32(bad.size()), why), nullptr);
        Memory::Free(copy);
    }
}

// The conversion parameters choose the encoder's encodings and tolerances; what the encoder cannot
// write is refused rather than silently encoded another way.
TEST(CompressedAnimTest, ConversionParametersBecomeEncoderOptions)
{
    constexpr u8 kAuto = AnimEncodeOptions::kAuto;
    struct Case
    {
        const char* body;
        bool ok;
        u8 rotation, scale, translation, morph;
        float position;
    };
    // Expected columns run rotation, scale, translation, morph, while the second text names
    // translation before scale. kFloat stands for kACT_None and kOptimal for kAuto; the empty body
    // shows the defaults.
    const Case cases[] = {
        {"", true, kAuto, kACT_Half, kAuto, kACT_Half, 0.001f},
        {"RotationCompression = kFloat; TranslationCompression = kHalf; ScaleCompression = kOptimal; "
         "PositionTolerance = 0.01;",
         true, kACT_None, kAuto, kACT_Half, kACT_Half, 0.01f},
        {"RotationCompression = kSmallest3; MorphCompression = kFloat;", true, kACT_Smallest3_48, kACT_Half, kAuto,
         kACT_None, 0.001f},
        {"CompressionType = kSpline;", false, 0, 0, 0, 0, 0},
        {"RotationCompression = kHalf;", false, 0, 0, 0, 0, 0},
        {"ScaleCompression = kSmallest3;", false, 0, 0, 0, 0, 0},
        {"MorphCompression = kBitpack;", false, 0, 0, 0, 0, 0},
        {"RestrictJoints = [ \"Hand\" ];", false, 0, 0, 0, 0, 0},
        {"RotationTolerance = 0;", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        AnimEncodeOptions options;
        std::string error;
        const std::string text = std::string("AnimCompressionParams { ") + c.body + " }";
        ASSERT_EQ(AnimText::ParseParams(text, options, error), c.ok) << error;
        if (!c.ok)
        {
            // A refusal must say why. The options are not looked at in that case, so nothing is
            // promised about their contents.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.rotationEncoding, c.rotation);
        EXPECT_EQ(options.scaleEncoding, c.scale);
        EXPECT_EQ(options.translationEncoding, c.translation);
        EXPECT_EQ(options.morphEncoding, c.morph);
        EXPECT_FLOAT_EQ(options.positionTolerance, c.position);
        // No case sets a morph tolerance, so the default has to survive whatever else is parsed.
        EXPECT_FLOAT_EQ(options.morphTolerance, 0.01f);
    }
    AnimEncodeOptions options;
    std::string error;
    // First a well-formed block of another name, then the right name without its closing brace.
    EXPECT_FALSE(AnimText::ParseParams("Rig { }", options, error));
    EXPECT_FALSE(AnimText::ParseParams("AnimCompressionParams {", options, error));
}
} // namespace CompressedAnimTests
