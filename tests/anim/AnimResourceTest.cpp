/*
 * Writes animation resources to a header and a data stream, loads them back, and checks that
 * nothing is lost and that damaged files are refused. Both tests start from a generated clip and
 * go through one helper, which holds the written streams and feeds them to the reader. The first
 * test chains write and load several times, so that the output of a loaded resource can be
 * compared byte for byte with its input. The second spoils one thing per case and expects an empty
 * resource.
 */
#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace
{
// The streams stay open to change between construction and Load, which is how the failure cases
// patch single bytes. The swap flag reaches the header alone; the data stream is written unswapped
// in either case.
struct AnimFile
{
    AnimStreamWriter header;
    AnimStreamWriter data;
    explicit AnimFile(const AnimResource& res, bool swap = false) : header(swap), data(false) { res.Write(header, data); }

    // Read takes over the block only when it succeeds, so each load gets its own copy and a
    // refused one is freed here.
    bool Load(AnimResource& res) const
    {
        u8* block = AnimTestClips::CopyBlock(std::vector<u8>(data.Bytes().begin(), data.Bytes().end()));
        AnimStreamReader reader(header.Bytes().Data(), header.Bytes().Count());
        const bool ok = res.Read(reader, block, data.Bytes().Count(), "test.anim");
        if (!ok)
            Memory::Free(block);
        return ok;
    }
};

TEST(AnimResourceTest, WriteThenReadKeepsEveryFieldAndTheBlockByteForByte)
{
    AnimResource res;
    const u8 joints[] = {0, 1, 3};
    ASSERT_TRUE(AnimTestClips::MakeResource(res, AnimTestClips::Wave(100, 3, true), joints));
    // Eight different bytes, so a swapped or shortened word cannot compare equal.
    res.headerWord = 0x1122334455667788ull;
    res.rootVector = vec3(0.0f, 0.0f, 1.5f);
    res.rootSpeed = 1.5f;
    res.turnRate = 15.0f;
    res.loopWindows.Add({0.25f, 3.0f});
    {
        AnimFile keyless(res); // an empty key list still writes its text, and reads back empty
        AnimResource back;
        ASSERT_TRUE(keyless.Load(back));
        EXPECT_EQ(back.eventKeys.Count(), 0u);
    }
    // The keys go in as 0.5, 0.25, 1.0 and come back as 0.25, 0.5, 1.0. Only the key at 1.0 names
    // a joint, so after loading it is the one at index 2.
    for (float time : {0.5f, 0.25f, 1.0f})
    {
        AnimEventKey key;
        key.Event = new AnimEvent_LoopWindow();
        key.Event->JointName = Name::Intern(time == 1.0f ? "Head" : "");
        key.Time = time;
        res.eventKeys.Add(key);
    }

    AnimFile first(res);
    AnimResource loaded;
    ASSERT_TRUE(first.Load(loaded));
    EXPECT_EQ(loaded.headerWord, res.headerWord);
    EXPECT_EQ(loaded.jointChannelCount, 3);
    EXPECT_EQ(loaded.jointChannelMap[2], 3);
    EXPECT_EQ(loaded.duration, res.duration);
    EXPECT_EQ(loaded.turnRate, 15.0f);
    ASSERT_NE(loaded.GetLoopWindow(), nullptr);
    EXPECT_EQ(loaded.GetLoopWindow()->end, 3.0f);
    ASSERT_EQ(loaded.eventKeys.Count(), 3u);
    EXPECT_EQ(loaded.eventKeys[0].Time, 0.25f); // read back in time order
    EXPECT_EQ(loaded.eventKeys[2].Event->JointName, Name::Intern("Head"));

    // Window edges: a key at the start is in, a key at the end is out.
    Array<AnimEvent*> events(MemoryTag::AnimRuntime);
    // The window from 0.25 to 1.0 takes the keys at 0.25 and 0.5 and leaves out the one at 1.0.
    loaded.GetEventsInWindow(events, 0.25f, 1.0f);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events[0], loaded.eventKeys[0].Event);
    // Emptied so that the next count comes from the second call alone.
    events.Resize(0);
    loaded.GetEventsInWindow(events, 0.0f, 0.25f);
    EXPECT_EQ(events.Count(), 0u);

    // The joint cache answers per rig.
    Rig rig;
    ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig));
    u8 joint = 0;
    // Joints count from the root: Root 0, Spine 1, Head 2.
    ASSERT_EQ(loaded.eventKeys[2].Event->ResolveJoint(&rig, joint), AnimEvent::JointPlace::kJoint);
    EXPECT_EQ(joint, 2);
    EXPECT_EQ(loaded.eventKeys[0].Event->ResolveJoint(&rig, joint), AnimEvent::JointPlace::kEntity); // no joint named
    // A rig made where a freed rig stood is not taken for it: its own "Head" is joint 3.
    {
        // Placement new puts both rigs at one address, so a cache that compared addresses alone
        // would answer 2 for the second rig as well. The storage is no heap block, hence the
        // explicit destructor calls.
        alignas(Rig) unsigned char storage[sizeof(Rig)];
        Rig* freed = new (storage) Rig;
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(*freed));
        // This call fills the cache for the first rig; without it the later lookup would prove
        // nothing.
        ASSERT_EQ(loaded.eventKeys[2].Event->ResolveJoint(freed, joint), AnimEvent::JointPlace::kJoint);
        EXPECT_EQ(joint, 2);
        freed->~Rig();
        Rig* second = new (storage) Rig;
        ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(freed));
        ASSERT_TRUE(AnimTestRig::BuildWalkerRig(*second));
        ASSERT_EQ(loaded.eventKeys[2].Event->ResolveJoint(second, joint), AnimEvent::JointPlace::kJoint);
        EXPECT_EQ(joint, 3);
        second->~Rig();
    }

    AnimFile second(loaded);
    // The sizes must agree first, or the comparison could read past the shorter stream.
    ASSERT_EQ(second.data.Bytes().Count(), first.data.Bytes().Count());
    EXPECT_EQ(std::memcmp(second.data.Bytes().Data(), first.data.Bytes().Data(), first.data.Bytes().Count()), 0);
    // The keys were given out of order; once sorted, the header stream round-trips exactly.
    AnimResource again;
    ASSERT_TRUE(second.Load(again));
    AnimFile third(again);
    ASSERT_EQ(third.header.Bytes().Count(), second.header.Bytes().Count());
    EXPECT_EQ(std::memcmp(third.header.Bytes().Data(), second.header.Bytes().Data(), second.header.Bytes().Count()), 0);
}

TEST(AnimResourceTest, BadFilesFailAndLeaveTheResourceEmpty)
{
    AnimResource res;
    const u8 joints[] = {0, 1};
    ASSERT_TRUE(AnimTestClips::MakeResource(res, AnimTestClips::Wave(20, 2), joints));
    // The swap flag is a field of its own because it is chosen when the file is written, while
    // apply patches bytes already written.
    struct Case
    {
        const char* name;
        bool swap;
        void (*apply)(AnimFile&);
    };
    // Each patch breaks one rule of an otherwise valid file. Flipping all bits of the last byte
    // changes it whatever it held, and the map case writes 9 against a clip of two joint channels.
    const Case cases[] = {
        {"big-endian target", true, [](AnimFile&) {}},
        {"unknown form word", false, [](AnimFile& f) { f.header.Data()[0] = 7; }},
        {"uncompressed form", false, [](AnimFile& f) { f.header.Data()[0] = 0; }},
        {"missing end tag", false, [](AnimFile& f) { f.header.Data()[f.header.Bytes().Count() - 1] ^= 0xFF; }},
        {"map longer than the clip", false, [](AnimFile& f) { f.header.Data()[4 + 8] = 9; }},
        {"broken block", false, [](AnimFile& f) { f.data.Data()[CompressedAnim::kOffSegmentEntries] = 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimFile file(res, c.swap);
        c.apply(file);
        AnimResource loaded;
        EXPECT_FALSE(file.Load(loaded));
        // Load has already freed the block at this point, so a pointer kept by the resource would
        // dangle.
        EXPECT_EQ(loaded.animation, nullptr);
        EXPECT_EQ(loaded.mapBlock, nullptr);
    }
}
} // namespace
