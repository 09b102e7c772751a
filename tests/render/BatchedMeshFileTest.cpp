/*
 * Checks the batched mesh reader against bytes produced by the matching writer, so no sample file
 * is needed. One small description feeds every test: it is written and read back intact, damaged
 * before or after writing, cut short at each length, or read while a memory block is refused. The
 * fixture collects log lines in a string, which lets tests require silence on success and a line
 * naming the file on failure.
 */
#include "render/BatchedMeshFile.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "tools/BatchedMeshWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Two batches of a cube mesh (8 vertices): three instances of six indices, then two of three.
BatchedMeshDescription TwoBatches()
{
    BatchedMeshDescription d;
    d.batches.push_back({"Meshes/Rock/Rock_LOD0.Mesh", 0, 2, 8, 1, {"Materials/Rock.Mtrl"}});
    d.batches.push_back({"Meshes/Rock/Rock_LOD0.Mesh", 3, 4, 8, 0, {"Materials/Rock.Mtrl", "Materials/Tree.Mtrl"}});
    for (u16 i = 0; i < 5; ++i)
    {
        BatchedMeshDescription::Instance instance;
        const float x = float(i);
        const float box[6] = {x, 0.0f, 0.0f, x + 0.5f, 0.5f, 0.5f};
        std::copy(box, box + 6, instance.bounds);
        instance.batch = i < 3 ? 0 : 1;
        instance.indices = i < 3 ? std::vector<u16>{0, 1, 2, 2, 1, 3} : std::vector<u16>{4, 5, 7};
        d.instances.push_back(instance);
        // The map runs backwards, 4 down to 0, so a reader that ignored it and returned leaf
        // numbers unchanged would fail the check on leaf 0.
        d.leafMap.push_back(u16(4 - i));
    }
    return d;
}

class BatchedMeshFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Log::Get().AddSink(&Sink, this); }
    // The sink holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { Log::Get().RemoveSink(this, &Sink); }
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<BatchedMeshFileTest*>(context)->m_log += line;
    }

    std::string m_log;
};

TEST_F(BatchedMeshFileTest, AWrittenSetReadsBackWithItsRangesIndicesAndNames)
{
    const std::vector<u8> bytes = BatchedMeshWriter::Write(TwoBatches());
    BatchedMeshFile file;
    ASSERT_TRUE(file.Read(bytes.data(), bytes.size(), "Rocks.BatchedMesh")) << m_log;
    // These two counts are asserted because the lines below index batches and instances by number.
    ASSERT_EQ(file.BatchCount(), 2u);
    ASSERT_EQ(file.InstanceCount(), 5u);
    EXPECT_EQ(file.IndexCount(), 24u);
    EXPECT_EQ(file.LeafCount(), 5u);
    EXPECT_EQ(file.GetBatch(1).firstInstance, 3u);
    EXPECT_EQ(file.GetBatch(1).lastInstance, 4u);
    EXPECT_EQ(file.GetBatch(0).flags, 1u);
    EXPECT_STREQ(file.Name(file.GetBatch(0).meshName), "Meshes/Rock/Rock_LOD0.Mesh");
    EXPECT_EQ(file.GetBatch(1).materialCount, 2u);
    // Batches share one list of material names and each stores where its run starts, so adding 1
    // gives this batch's second material.
    EXPECT_STREQ(file.Name(file.MaterialNames()[file.GetBatch(1).firstMaterial + 1]), "Materials/Tree.Mtrl");
    const BatchedMeshFile::Instance& fourth = file.GetInstance(3);
    EXPECT_EQ(fourth.batch, 1u);
    // The three instances before it hold six indices each, 3 x 6 = 18. Its own are 4, 5, 7, so the
    // entry at 20 is 7.
    EXPECT_EQ(fourth.firstIndex, 18u);
    EXPECT_EQ(fourth.bounds.min, vec3(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(file.Indices()[fourth.firstIndex + 2], 7u);
    EXPECT_EQ(file.LeafMap()[0], 4u);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(BatchedMeshFileTest, BrokenFilesFailTheLoadWithALineNamingTheFile)
{
    using Edit = std::function<void(BatchedMeshDescription&)>;
    using Patch = std::function<void(std::vector<u8>&)>;
    // Ranges include their last instance and numbering starts at 0: with five instances 4 is the
    // highest valid number, and with eight vertices index 7 is.
    const struct
    {
        const char* name;
        Edit edit;   // on the description before writing, or
        Patch patch; // on the written bytes
    } cases[] = {
        {"a reversed batch range", [](BatchedMeshDescription& d) { d.batches[1] = {"M", 4, 3, 8, 0, {}}; }, nullptr},
        {"a range past the instances", [](BatchedMeshDescription& d) { d.batches[1].lastInstance = 5; }, nullptr},
        {"an instance outside its batch", [](BatchedMeshDescription& d) { d.instances[3].batch = 0; }, nullptr},
        {"an instance of no batch", [](BatchedMeshDescription& d) { d.instances[4].batch = 2; }, nullptr},
        {"an index at the vertex count", [](BatchedMeshDescription& d) { d.instances[1].indices[5] = 8; }, nullptr},
        {"a leaf naming no instance", [](BatchedMeshDescription& d) { d.leafMap[2] = 5; }, nullptr},
        {"too many materials", [](BatchedMeshDescription& d) { d.batches[0].materials.assign(17, "M"); }, nullptr},
        {"a wrong magic", nullptr, [](std::vector<u8>& b) { b[0] = 'X'; }},
        {"a wrong version", nullptr, [](std::vector<u8>& b) { b[4] = 2; }},
        {"a wrong section tag", nullptr, [](std::vector<u8>& b) { b[8] = 'b'; }},
        // The batch count's top byte: 2^24 batches cannot fit the bytes left.
        {"a count past the bytes left", nullptr, [](std::vector<u8>& b) { b[15] = 1; }},
        {"a count whose records pass 32 bits", nullptr,
         [](std::vector<u8>& b) { b[12] = b[13] = b[14] = b[15] = 0xFF; }},
        {"bytes after the end tag", nullptr, [](std::vector<u8>& b) { b.push_back(0); }},
        {"no end tag", nullptr, [](std::vector<u8>& b) { b.resize(b.size() - 4); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's damage never carries into the next.
        BatchedMeshDescription d = TwoBatches();
        if (c.edit)
            c.edit(d);
        std::vector<u8> bytes = BatchedMeshWriter::Write(d);
        if (c.patch)
            c.patch(bytes);
        // Without this, a line left by an earlier case would satisfy the search for the file name.
        m_log.clear();
        BatchedMeshFile file;
        EXPECT_FALSE(file.Read(bytes.data(), bytes.size(), "Broken.BatchedMesh"));
        EXPECT_NE(m_log.find("Broken.BatchedMesh"), std::string::npos) << m_log;
        // A failed read must not leave part of the set visible.
        EXPECT_EQ(file.InstanceCount(), 0u);
    }
}

TEST_F(BatchedMeshFileTest, EveryShortReadFails)
{
    const std::vector<u8> bytes = BatchedMeshWriter::Write(TwoBatches());
    // Starts with no bytes at all and stops one short of the full size, which would load.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        BatchedMeshFile file;
        EXPECT_FALSE(file.Read(bytes.data(), size, "Short.BatchedMesh")) << size;
    }
}

// The k-th block the reader asks for is refused, for every k until a read succeeds: each failed
// read gives back what it had taken.
TEST_F(BatchedMeshFileTest, ARefusedBlockAtAnyPointLeaksNothing)
{
    const std::vector<u8> bytes = BatchedMeshWriter::Write(TwoBatches());
    // Static so that the hook, a lambda without captures, can reach it.
    static int s_countdown = 0;
    for (int k = 0;; ++k)
    {
        SCOPED_TRACE(k);
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::SceneGraph);
        bool loaded = false;
        {
            BatchedMeshFile file;
            s_countdown = k;
            // The tag is tested first, so blocks of other tags don't count down. With k = 2 two
            // blocks pass and the third is refused; the counter then goes negative and later
            // requests pass.
            Memory::SetFailHook([](size_t, MemoryTag tag)
                                { return tag == MemoryTag::SceneGraph && s_countdown-- == 0; });
            loaded = file.Read(bytes.data(), bytes.size(), "Tight.BatchedMesh");
            Memory::SetFailHook(nullptr);
            if (!loaded)
            {
                // Checked while the file object still exists, so the failed read itself must have
                // released its blocks, not the destructor.
                EXPECT_EQ(Memory::GetTagStats(MemoryTag::SceneGraph).blocks, before.blocks);
            }
        }
        // By now the destructor has run, so this also covers the blocks of a successful read.
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::SceneGraph).blocks, before.blocks);
        if (loaded)
        {
            EXPECT_GE(k, 4); // batches, names, material names, instances, indices, leaves
            break;
        }
        // Ends the loop if no read ever succeeds.
        ASSERT_LT(k, 32);
    }
}
} // namespace
