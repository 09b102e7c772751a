/*
 * Tests uncompressed animation clips from sampling to storage, and the compression settings read
 * from text. MakeClip builds one clip with known keys, which is either sampled directly or handed
 * to an AnimResource, written to a stream and read into a second resource. Writing that second
 * resource again shows which bytes survive. Damaged copies of the stream must be refused. Types
 * have to be registered before a stream with event objects is read, and the rig lookup also needs
 * the demo data in place.
 */
#include "anim/component/AnimRegistration.h"
#include "anim/data/AnimCompressionParams.h"
#include "anim/data/AnimEvent.h"
#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "anim/data/JointTransform.h"
#include "anim/data/UncompressedSkeletalAnimation.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsHandleWord.h"
#include "tests/resources/DemoDataScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Two joint tracks (one with a single key per component), a float track, a root track with
// translation and rotation, two event keys (one without an object), a pair and a rig name.
UncompressedSkeletalAnimation* MakeClip()
{
    // The caller owns the returned clip: the sampler test deletes it, the others pass it to
    // SetAnimation and do not delete it.
    UncompressedSkeletalAnimation* anim = new UncompressedSkeletalAnimation();
    anim->duration = 2.0f;
    anim->secondFloat = 30.0f;
    anim->countWord = 61;
    anim->jointTracks.Resize(2);
    // The reference points into the track array, so the array gets its final size first.
    UncompressedSkeletalAnimation::JointTrack& arm = anim->jointTracks[0];
    arm.name = Name::Intern("Arm");
    arm.value = 0.5f;
    // Keys hold x, y, z and then the time. This track has keys at 0, 1 and 2 seconds.
    arm.translations.Add({0.0f, 0.0f, 0.0f, 0.0f});
    arm.translations.Add({1.0f, 2.0f, 3.0f, 1.0f});
    arm.translations.Add({1.0f, 2.0f, 5.0f, 2.0f});
    arm.rotations.Add({0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    // Rotation keys hold the quaternion x, y, z, w and then the time. This one is 90 degrees about
    // z at 2 seconds.
    arm.rotations.Add({0.0f, 0.0f, 0.70710678f, 0.70710678f, 2.0f});
    UncompressedSkeletalAnimation::JointTrack& head = anim->jointTracks[1];
    head.name = Name::Intern(std::string(300, 'h').c_str()); // kept as its first 255 characters
    head.scales.Add({2.0f, 2.0f, 2.0f, 0.5f});
    anim->floatTracks.Resize(1);
    anim->floatTracks[0].name = Name::Intern("Blink");
    anim->floatTracks[0].word = 7;
    anim->floatTracks[0].keys.Add({0.0f, 0.0f});
    anim->floatTracks[0].keys.Add({1.0f, 1.0f});
    anim->rootTrack.translations.Add({0.0f, 0.0f, 0.0f, 0.0f});
    // The root moves 4 units along z in 2 seconds, so 2 units each second. Both rotation keys are
    // the identity, which leaves the motion a pure translation.
    anim->rootTrack.translations.Add({0.0f, 0.0f, 4.0f, 2.0f});
    anim->rootTrack.rotations.Add({0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    anim->rootTrack.rotations.Add({0.0f, 0.0f, 0.0f, 1.0f, 2.0f});
    anim->eventKeys.Resize(2);
    AnimEvent_LoopWindow* loop = new AnimEvent_LoopWindow();
    loop->JointName = Name::Intern("Arm");
    anim->eventKeys[0].object = loop;
    anim->eventKeys[0].time = 0.25f;
    // Only the time is set here, so this key goes through the stream without an object.
    anim->eventKeys[1].time = 1.5f;
    anim->pairs.Add({3u, 0xDEADBEEFu});
    anim->rigName = String("Anim/Character.Rig");
    return anim;
}

std::vector<u8> Bytes(const AnimStreamWriter& w)
{
    // Copies the bytes out, so they can be compared, cut and changed apart from the writer.
    return std::vector<u8>(w.Bytes().begin(), w.Bytes().end());
}

class UncompressedAnimTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture, so both calls are repeated within one test run and
        // have to allow that.
        AnimRegistration::RegisterTypes();
        AnimEvent_LoopWindow::StaticType();
    }
};

TEST_F(UncompressedAnimTest, SamplersInterpolateAndHoldTheLastKeyOutsideTheKeys)
{
    UncompressedSkeletalAnimation* anim = MakeClip();
    struct SampleCase
    {
        float time;
        vec3 position;
        float morph;
    };
    // Between keys the value is linear: 1.5 lies halfway between the keys at 1 and 2, so z goes
    // from 3 to 5 and gives 4. The morph keys end at 1 second, so later times hold 1.
    const SampleCase cases[] = {
        {0.0f, vec3(0.0f, 0.0f, 0.0f), 0.0f},  {0.5f, vec3(0.5f, 1.0f, 1.5f), 0.5f},
        {1.5f, vec3(1.0f, 2.0f, 4.0f), 1.0f},  {2.0f, vec3(1.0f, 2.0f, 5.0f), 1.0f},
        {-1.0f, vec3(1.0f, 2.0f, 5.0f), 1.0f}, // before the first key: the last key
        {9.0f, vec3(1.0f, 2.0f, 5.0f), 1.0f},
    };
    for (const SampleCase& c : cases)
    {
        SCOPED_TRACE(c.time);
        JointTransform out[3];
        out[1].position = vec4(7.0f, 7.0f, 7.0f, 0.0f); // a component without keys keeps the caller's value
        anim->SampleJoints(out, c.time, 2);
        EXPECT_NEAR(out[0].position.x, c.position.x, 1e-6f);
        EXPECT_NEAR(out[0].position.y, c.position.y, 1e-6f);
        EXPECT_NEAR(out[0].position.z, c.position.z, 1e-6f);
        EXPECT_EQ(out[1].scale.x, 2.0f); // a single key at every time
        EXPECT_EQ(out[1].position.x, 7.0f);
        // Starts at a value that no case expects, so a sampler that writes nothing is noticed.
        float morph = -1.0f;
        anim->SampleMorphs(&morph, c.time, 1);
        EXPECT_NEAR(morph, c.morph, 1e-6f);
    }
    JointTransform mid;
    anim->SampleJoints(&mid, 1.0f, 1);
    // Time 1 is halfway between the rotation keys at 0 and 2, so the 90 degree turn is at 45
    // degrees and z is sin(22.5 degrees), about 0.383.
    const quat halfway = quat::Slerp(quat(), quat(0.0f, 0.0f, 0.70710678f, 0.70710678f), 0.5f);
    EXPECT_NEAR(mid.rotation.z, halfway.z, 1e-6f);

    EXPECT_TRUE(anim->HasRootMotion());
    JointTransform delta;
    // The root is at z = 1 at 0.5 seconds and at z = 3 at 1.5 seconds, a difference of 2.
    anim->GetRootMotionDelta(delta, 0.5f, 1.5f, 0);
    EXPECT_NEAR(delta.position.z, 2.0f, 1e-5f);
    // The last argument counts the wraps. From z = 3 to the end at 4 is 1, and from the start at 0
    // to z = 1 is 1 more.
    anim->GetRootMotionDelta(delta, 1.5f, 0.5f, 1); // wrapped once: 0.5 to the end, then 0.5 more
    EXPECT_NEAR(delta.position.z, 2.0f, 1e-5f);
    // Changes the clip itself, so it has to come after the samples and deltas above.
    anim->rootTrack.rotations.Resize(0);
    anim->rootTrack.translations.Resize(0);
    anim->rootTrack.scales.Add({1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_FALSE(anim->HasRootMotion()); // scale keys alone are no root motion
    delete anim;
}

TEST_F(UncompressedAnimTest, ResourceRoundTripKeepsTracksEventsPairsAndRigByteForByte)
{
    AnimResource res;
    const u8 joints[] = {0, 1};
    const u8 floats[] = {0};
    // The counts match the clip's two joint tracks and one float track. From here on the clip
    // belongs to the resource.
    ASSERT_TRUE(res.SetAnimation(MakeClip(), joints, 2, floats, 1));
    AnimStreamWriter header, data;
    res.Write(header, data);
    // An uncompressed clip goes entirely into the header stream, which is why the reads below pass
    // a null data block of size 0.
    EXPECT_EQ(data.Bytes().Count(), 0u);

    AnimResource back;
    AnimStreamReader reader(header.Bytes().Data(), header.Bytes().Count());
    ASSERT_TRUE(back.Read(reader, nullptr, 0, "plain.anim"));
    ASSERT_NE(back.animation, nullptr);
    ASSERT_EQ(back.animation->GetType(), u32(SkeletalAnimation::kUncompressed));
    // The cast is valid only because the type was asserted on the line before.
    const auto* anim = static_cast<const UncompressedSkeletalAnimation*>(back.animation);
    EXPECT_EQ(anim->duration, 2.0f);
    EXPECT_EQ(anim->countWord, 61u);
    ASSERT_EQ(anim->jointTracks.Count(), 2u);
    EXPECT_EQ(std::strlen(anim->jointTracks[1].name.Text()), 255u);
    EXPECT_EQ(anim->jointTracks[0].translations.Count(), 3u);
    EXPECT_EQ(anim->floatTracks[0].word, 7u);
    ASSERT_EQ(anim->eventKeys.Count(), 2u);
    ASSERT_NE(anim->eventKeys[0].object, nullptr);
    EXPECT_EQ(static_cast<AnimEvent*>(anim->eventKeys[0].object)->JointName, Name::Intern("Arm"));
    // A missing object comes back as null, and the time of its key is still read correctly after
    // it.
    EXPECT_EQ(anim->eventKeys[1].object, nullptr);
    EXPECT_EQ(anim->eventKeys[1].time, 1.5f);
    ASSERT_EQ(anim->pairs.Count(), 1u);
    EXPECT_EQ(anim->pairs[0].second, 0xDEADBEEFu);
    EXPECT_STREQ(anim->rigName.CStr(), "Anim/Character.Rig");

    // The long name was cut on reading; from then on write and read keep every byte.
    AnimStreamWriter again, againData;
    back.Write(again, againData);
    // The first stream holds the 300 character name in full, the second only the 255 characters
    // that were read, so it must be shorter.
    EXPECT_LT(again.Bytes().Count(), header.Bytes().Count());
    AnimResource third;
    AnimStreamReader againReader(again.Bytes().Data(), again.Bytes().Count());
    ASSERT_TRUE(third.Read(againReader, nullptr, 0, "plain.anim"));
    AnimStreamWriter last, lastData;
    third.Write(last, lastData);
    // Compared with the second stream and not the first, whose longer name can never come back.
    EXPECT_EQ(Bytes(last), Bytes(again));

    // A cut stream, a wrong begin tag and a count past the end all fail and leave nothing behind.
    std::vector<u8> bytes = Bytes(header);
    struct BadCase
    {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<BadCase> bad = {{"cut", std::vector<u8>(bytes.begin(), bytes.begin() + 40)}};
    // Each damaged stream starts from its own copy of the good bytes, so it has a single defect.
    std::vector<u8> huge = bytes;
    const u32 count = 0x7FFFFFFF;
    // The count sits at byte 20. The value is the largest signed 32-bit number, far more tracks
    // than the stream has bytes for. Copying with memcpy needs no alignment of the byte buffer.
    std::memcpy(huge.data() + 4 + 4 + 12, &count, 4); // the joint track count
    bad.push_back({"huge count", huge});
    std::vector<u8> noBegin = bytes;
    // Flipping all bits of the tag's first byte makes it differ from the right value, whatever
    // that is.
    noBegin[4] ^= 0xFF;
    bad.push_back({"begin tag", noBegin});
    for (const BadCase& c : bad)
    {
        SCOPED_TRACE(c.name);
        AnimResource refused;
        AnimStreamReader in(c.bytes.data(), u32(c.bytes.size()));
        EXPECT_FALSE(refused.Read(in, nullptr, 0, "bad.anim"));
        // A failed read must not leave a partly filled clip in the resource.
        EXPECT_EQ(refused.animation, nullptr);
    }
}

TEST_F(UncompressedAnimTest, CompressionParamsDefaultAndReadFromText)
{
    AnimCompressionParams defaults;
    EXPECT_TRUE(defaults.Compression);
    EXPECT_EQ(defaults.CompressionType, AnimCompressionType::kDelta);
    EXPECT_EQ(defaults.ScaleCompression, AnimQuantizationType::kHalf);
    EXPECT_EQ(defaults.RotationTolerance, 0.0001f);

    // Fields the text does not name keep their defaults, which the check of TranslationCompression
    // below relies on.
    const char* text = "AnimCompressionParams{CompressionType=kUncompressed;RotationCompression=kSmallest3;"
                       "PositionTolerance=0.01;RestrictJoints=[\"Spine\",\"Head\"];Compression=false;}";
    TextInputDataStream in(text, int(std::strlen(text)));
    RTTIObject* object = nullptr;
    // Creates the object on the heap and hands it over through the second argument, so the test
    // deletes it at the end.
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, object, AnimCompressionParams::StaticType()));
    auto* params = static_cast<AnimCompressionParams*>(object);
    EXPECT_FALSE(params->Compression);
    EXPECT_EQ(params->CompressionType, AnimCompressionType::kUncompressed);
    EXPECT_EQ(params->RotationCompression, AnimQuantizationType::kSmallest3);
    EXPECT_EQ(params->TranslationCompression, AnimQuantizationType::kOptimal);
    EXPECT_EQ(params->PositionTolerance, 0.01f);
    ASSERT_EQ(params->RestrictJoints.Count(), 2u);
    EXPECT_STREQ(params->RestrictJoints[1].CStr(), "Head");
    delete params;
}
} // namespace

namespace
{
// On the demo data: a clip naming the demo rig reads back with that rig's handle, one naming a rig
// that does not exist with none; both write their name back as it was stored. A name of 300
// characters keeps the reader's 259 and the rest of the chunk still reads.
TEST(UncompressedAnimDemoTest, TheNamedRigResolvesInTheRigManagerAndItsNameIsKept)
{
    // Declared first, so the demo data is there before any rig name is looked up and is released
    // after the resources below are gone.
    DemoDataScope demo;
    AnimRegistration::RegisterTypes();
    // 5 + 291 + 4 = 300 characters, more than the reader keeps.
    const std::string longName = "Anim/" + std::string(291, 'R') + ".Rig";
    struct Case
    {
        std::string rig;
        bool resolves;
        size_t kept;
    };
    const Case cases[] = {{"Anim/Character.Rig", true, 18}, {"Anim/Nobody.Rig", false, 15}, {longName, false, 259}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rig.size());
        UncompressedSkeletalAnimation* clip = MakeClip();
        clip->rigName = String(c.rig.c_str());
        clip->jointTracks[1].name = Name::Intern("Head"); // a name the reader keeps whole
        AnimResource res;
        const u8 joints[] = {0, 1};
        const u8 floats[] = {0};
        ASSERT_TRUE(res.SetAnimation(clip, joints, 2, floats, 1));
        AnimStreamWriter header, data;
        res.Write(header, data);

        AnimResource back;
        AnimStreamReader reader(header.Bytes().Data(), header.Bytes().Count());
        ASSERT_TRUE(back.Read(reader, nullptr, 0, "plain.anim"));
        const auto* anim = static_cast<const UncompressedSkeletalAnimation*>(back.animation);
        const u32 expected = c.resolves ? RsHandleWord::FromName(c.rig.c_str(), &Rs_BuiltinType(RsBuiltinType::Rig))
                                        : RsHandleWord::kNull;
        if (c.resolves)
        {
            // Without this check a failed lookup on the expected side could equal a failed lookup
            // in the reader, and the test would pass with no rig at all.
            EXPECT_TRUE(RsHandleWord::IsValid(expected));
        }
        EXPECT_EQ(anim->rig.GetWord(), expected);
        // For the long name this compares the first 259 characters, so its ending is gone. The
        // other two names are compared whole.
        EXPECT_EQ(std::string(anim->rigName.CStr()), c.rig.substr(0, c.kept));
        EXPECT_EQ(anim->pairs.Count(), 1u); // what comes before the name is all there
        // A name that was cut is written back shorter, so its stream cannot equal the first one.
        if (c.kept != c.rig.size())
            continue;
        AnimStreamWriter again, againData;
        back.Write(again, againData);
        // Holds for the rig that does not exist too, so the name must be written from the stored
        // text and not from the null handle.
        EXPECT_EQ(std::vector<u8>(again.Bytes().begin(), again.Bytes().end()),
                  std::vector<u8>(header.Bytes().begin(), header.Bytes().end()));
    }
}
} // namespace
