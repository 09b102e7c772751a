/*
 * Writes a small five-joint rig to memory, loads it back and compares the two, then tries loads
 * with damaged bytes and refused memory. RigFile carries the path: its constructor serialises a
 * built rig into a header stream and a data block, and Load hands a fresh copy of that block to
 * Rig::Read. A test may edit the streams between those steps. The last test uses no stream and
 * checks how bind transforms compose up the joint tree.
 */
#include "anim/data/AnimStream.h"
#include "anim/data/Rig.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// ASSERT_TRUE returns from the enclosing void function, so a failure here ends this helper but not
// the test that called it.
void BuildFiveJointRig(Rig& rig) { ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig)); }

struct RigFile
{
    AnimStreamWriter header;
    AnimStreamWriter data;
    // Both writers take the same swap flag while the reader in Load is given none, so passing true
    // makes a file whose byte order Load must refuse.
    explicit RigFile(const Rig& rig, bool swap = false) : header(swap), data(swap) { rig.Write(header, data); }

    // Reads into `rig` from a copy of the data block, as a load hands it over; frees the copy on failure.
    bool Load(Rig& rig) const
    {
        u8* block = static_cast<u8*>(Memory::AllocAligned(data.Bytes().Count(), 16, MemoryTag::AnimRuntime));
        std::memcpy(block, data.Bytes().Data(), data.Bytes().Count());
        AnimStreamReader reader(header.Bytes().Data(), header.Bytes().Count());
        // After a successful read the block is not freed here: it stays with the rig, whose tables
        // point into it.
        const bool ok = rig.Read(reader, block, data.Bytes().Count(), "test.rig");
        if (!ok)
            Memory::Free(block);
        return ok;
    }
};

TEST(RigTest, WrittenRigLoadsAndFindsJointsByHash)
{
    Rig built;
    BuildFiveJointRig(built);
    RigFile file(built);
    EXPECT_EQ(file.data.Bytes().Count() % 16, 0u);
    Rig rig;
    ASSERT_TRUE(file.Load(rig));
    EXPECT_EQ(rig.jointCount, 5u);
    EXPECT_EQ(rig.GetLastLevelJointCount(), 3u);
    // Measured from the start of the block, because Load aligns the block itself to only 16 bytes
    // and the absolute address need not be a multiple of 128.
    EXPECT_EQ((reinterpret_cast<u8*>(rig.bindPose) - rig.dataBlock) % 128, 0);
    EXPECT_EQ((reinterpret_cast<u8*>(rig.inverseBind) - rig.dataBlock) % 128, 0);
    EXPECT_STREQ(rig.GetJointName(3), "Arm");
    EXPECT_EQ(rig.FindJoint(Name::Intern("Hand")), 4);
    EXPECT_EQ(rig.FindJoint(Name::Intern("Hand"), 200), 4); // a hint past the end searches from 0
    EXPECT_EQ(rig.FindJoint(Name::Intern("Tail")), Rig::kNoJoint);
    // Joint 2 lies before the hint of 3, so the search has to come round to the joints it skipped.
    EXPECT_EQ(rig.FindJointByHash(Name::HashText("Head", 4), 3), 2);

    // Model bind transform: the hand sits at the end of the turned arm.
    const JointTransform hand = rig.GetJointModelBindTransform(4);
    EXPECT_NEAR(hand.position.x, 0.5f, 1e-6f);
    EXPECT_NEAR(hand.position.y, 1.5f, 1e-6f);
    EXPECT_EQ(rig.GetJointModelBindTransform(0).position, rig.bindPose[0].position);

    Array<u8> subtree;
    // The start joint belongs to its own subtree, so Arm gives two entries, with Hand second.
    rig.CollectSubtreeJoints(3, subtree);
    ASSERT_EQ(subtree.Count(), 2u);
    EXPECT_EQ(subtree[1], 4);
}

TEST(RigTest, SimulationBlockOfNoRecordsLoads)
{
    Rig built;
    BuildFiveJointRig(built);
    built.simulation = new (Memory::AllocAligned(sizeof(RigSimulationBlock), 16, MemoryTag::AnimData))
        RigSimulationBlock;
    built.simulation->value = 2.5f;
    RigFile file(built);
    Rig rig;
    ASSERT_TRUE(file.Load(rig));
    ASSERT_NE(rig.simulation, nullptr);
    EXPECT_EQ(rig.simulation->value, 2.5f);
    EXPECT_EQ(rig.simulation->records.Count(), 0u);
}

// A built rig's collision capsules are stored as the simulation block's records and come back from
// a load in their joints' frames; a record naming no joint of the rig is dropped.
TEST(RigTest, CollisionCapsulesTravelInTheSimulationBlock)
{
    Rig built;
    BuildFiveJointRig(built);
    built.collisionCapsules.Add({2, vec3(0.0f, 0.1f, 0.0f), vec3(0.0f, 0.4f, 0.0f), 0.25f});
    built.collisionCapsules.Add({4, vec3(-0.5f, 0.0f, 1.0f), vec3(0.5f, 0.0f, 1.0f), 0.1f});
    built.collisionCapsules.Add({9, vec3(), vec3(), 1.0f});
    RigFile file(built);
    Rig rig;
    ASSERT_TRUE(file.Load(rig));
    ASSERT_NE(rig.simulation, nullptr);
    // The record for joint 9 is still counted here; it is dropped only when capsules are made from
    // the records, which leaves two.
    EXPECT_EQ(rig.simulation->records.Count(), 3u);
    ASSERT_EQ(rig.collisionCapsules.Count(), 2u);
    EXPECT_EQ(rig.collisionCapsules[0].joint, 2);
    EXPECT_FLOAT_EQ(rig.collisionCapsules[0].radius, 0.25f);
    const RigCollisionCapsule& second = rig.collisionCapsules[1];
    EXPECT_EQ(second.joint, 4);
    EXPECT_EQ(second.p0, vec3(-0.5f, 0.0f, 1.0f));
    EXPECT_EQ(second.p1, vec3(0.5f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(second.radius, 0.1f);
}

TEST(RigTest, SimulationBlockWithoutMemoryFailsTheLoad)
{
    Rig built;
    BuildFiveJointRig(built);
    built.simulation = new (Memory::AllocAligned(sizeof(RigSimulationBlock), 16, MemoryTag::AnimData))
        RigSimulationBlock;
    RigFile file(built);
    // Only AnimData requests are refused. Load's own copy of the block is tagged AnimRuntime and
    // still succeeds, so the failure arises inside Rig::Read.
    Memory::SetFailHook([](size_t, MemoryTag tag) { return tag == MemoryTag::AnimData; });
    Rig rig;
    const bool loaded = file.Load(rig);
    Memory::SetFailHook(nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(rig.jointCount, 0u);
    EXPECT_EQ(rig.simulation, nullptr);
}

TEST(RigTest, BadFilesFailAndLeaveNothingBehind)
{
    Rig built;
    BuildFiveJointRig(built);
    struct Case
    {
        const char* name;
        void (*apply)(RigFile&);
    };
    // Each entry damages one spot of an otherwise good file, so a refusal comes from that spot
    // alone. The sums are byte offsets into the header and hold only while the written layout
    // stays as it is.
    const Case cases[] = {
        {"leading word 1", [](RigFile& f) { f.header.Data()[0] = 1; }},
        {"wrong end offset", [](RigFile& f) { f.header.Data()[4 + 8 + 20 + 8 + 32 + 28] += 16; }},
        {"parent after child", [](RigFile& f) {
             // Byte 80 of the header holds where the parent table starts in the data block. Its
             // entries are two bytes wide, so adding 2 * 2 reaches joint 2, whose parent becomes
             // 4, a joint that comes after it.
             u32 parents;
             std::memcpy(&parents, f.header.Data() + 4 + 8 + 20 + 8 + 32 + 8, 4);
             f.data.Data()[parents + 2 * 2] = 4;
         }},
        {"missing end tag", [](RigFile& f) { f.header.Data()[f.header.Bytes().Count() - 1] = 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFile file(built);
        c.apply(file);
        Rig rig;
        EXPECT_FALSE(file.Load(rig));
        EXPECT_EQ(rig.jointCount, 0u);
        EXPECT_EQ(rig.simulation, nullptr);
    }
    RigFile bigEndian(built, true);
    Rig rig;
    EXPECT_FALSE(bigEndian.Load(rig));
}
} // namespace

namespace
{
// root > spine > (head, arm > hand): the walk up from a joint stops at b (then t places it) or at
// the root (then the root's bind transform does).
TEST(RigTest, TransformUnderAJointComposesTheBindChainUpToIt)
{
    Rig rig;
    BuildFiveJointRig(rig);
    const Transform t = Transform::Set(vec3(1.0f, 2.0f, 3.0f), quat::FromAxisAngle(vec3(0, 1, 0), 90.0f));
    const auto bind = [&rig](u32 j) {
        Transform out;
        JointTransform::Assign(out, rig.bindPose[j]);
        return out;
    };
    Transform model4;
    JointTransform::Assign(model4, rig.GetJointModelBindTransform(4));
    struct Case
    {
        u32 a, b;
        Transform expected;
    };
    // The bind transform of b never enters the product: from 4 under 1 the walk takes bind(4) and
    // bind(3), meets 1 and puts t in its place.
    const Case cases[] = {
        {0, 2, bind(0)},                                                                // joint 0 alone
        {4, 4, model4},                                                                 // b never met: t ignored
        {4, 3, Transform::Multiply(t, bind(4))},                                        // stopped at the parent
        {4, 1, Transform::Multiply(t, Transform::Multiply(bind(3), bind(4)))},          // one joint further up
        {2, 0, Transform::Multiply(t, Transform::Multiply(bind(1), bind(2)))},          // b is the root itself
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " under " << c.b);
        Transform out;
        rig.GetJointTransformUnder(c.a, t, out, c.b);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.position[i], c.expected.position[i], 1e-5f);
        // A quaternion and its negative are the same rotation, so the sign of the dot product is
        // dropped.
        EXPECT_NEAR(std::fabs(quat::Dot(out.rotation, c.expected.rotation)), 1.0f, 1e-6f);
    }
}
} // namespace
