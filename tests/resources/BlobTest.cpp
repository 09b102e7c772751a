/*
 * Follows a blob's memory from the manager's read buffer to its release. AllocateBuffers makes the
 * block, Construct or Load makes a blob that takes the block over, and then either KeepBuffers
 * leaves the block to the blob, to be freed by Destroy, or FreeBuffers gives it back after a
 * failed load. Large blocks that are given back wait in a list for later loads of their size
 * class. The manager and that list are shared by all the tests here.
 */
#include "resources/Blob.h"

#include "core/Array.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
RsTypeDescriptor* BlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// Loads a blob the way a completed read does: the manager's block receives the bytes, a memory
// file over it goes to Construct.
Blob* LoadBlob(const std::string& bytes, Array<RsBufferBlock>& blocks)
{
    BlobRsManager& manager = BlobRsManager::Get();
    const RsEntryHeader header = {};
    manager.AllocateBuffers(RsHandleWord::kNull, header, u32(bytes.size()), blocks);
    // Even an empty blob gets one block, of size 0. Callers assert on the null returned otherwise.
    if (blocks.Count() != 1 || blocks[0].size != bytes.size())
        return nullptr;
    std::memcpy(blocks[0].data, bytes.data(), bytes.size());
    MemFile* file = MemFile::CreateView(blocks[0].data, blocks[0].size, "blob");
    File* files[] = {file};
    void* instance = manager.Construct(nullptr, BlobType(), header, nullptr, files, 1, nullptr);
    // The file is only a view: deleting it leaves the block alive, which the blob's data points
    // into.
    delete file;
    return static_cast<Blob*>(instance);
}

TEST(BlobTest, ABlobTakesOverItsReadBufferWithoutCopying)
{
    Rs_RegisterBuiltinTypes();
    for (const std::string& bytes : {std::string("clump list bytes"), std::string()})
    {
        SCOPED_TRACE(bytes.size());
        Array<RsBufferBlock> blocks;
        Blob* blob = LoadBlob(bytes, blocks);
        ASSERT_NE(blob, nullptr);
        // The same address, not merely equal bytes, shows that nothing was copied.
        EXPECT_EQ(blob->data, blocks[0].data);
        EXPECT_EQ(blob->size, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->data), blob->size), bytes);
        EXPECT_EQ(BlobRsManager::Get().GetInstanceSize(BlobType(), blob), bytes.size());
        // Comes before Destroy: the list has to give up the block first, as the blob owns it now
        // and Destroy frees it.
        BlobRsManager::Get().KeepBuffers(blocks);
        BlobRsManager::Get().Destroy(BlobType(), blob); // frees the block too: a leak or double free shows
    }
    // There is no blob without a load, so making an empty one answers null.
    EXPECT_EQ(BlobRsManager::Get().Create(BlobType()), nullptr);

    // A reader that has already passed some bytes leaves the blob the rest; the blob still owns
    // (and Destroy still frees) the whole block.
    {
        Array<RsBufferBlock> blocks;
        BlobRsManager& manager = BlobRsManager::Get();
        manager.AllocateBuffers(RsHandleWord::kNull, RsEntryHeader{}, 10, blocks);
        // Ten characters without the terminator; five are read off below, which leaves "bytes".
        std::memcpy(blocks[0].data, "skip:bytes", 10);
        MemFile* file = MemFile::CreateView(blocks[0].data, blocks[0].size, "blob");
        char skipped[5];
        ASSERT_EQ(file->Read(skipped, 5), 5);
        Blob* blob = static_cast<Blob*>(manager.Load(nullptr, BlobType(), RsEntryHeader{}, nullptr, file, nullptr));
        delete file;
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->data), blob->size), "bytes");
        manager.KeepBuffers(blocks);
        manager.Destroy(BlobType(), blob);
    }

    // A failed load gives the block back.
    Array<RsBufferBlock> blocks;
    BlobRsManager::Get().AllocateBuffers(RsHandleWord::kNull, RsEntryHeader{}, 64, blocks);
    BlobRsManager::Get().FreeBuffers(blocks);
}

TEST(BlobTest, ABlobFromAPackLivesInItsRowUntilTheLastRelease)
{
    TempFolder root;
    PackWriter writer;
    writer.Add(MakeEntry("Data/Main.Clumps", "Blob", "the clump list"));
    PutPack(root, "Win/Packs/Base.~p", writer);
    File::SetRoot(File::kDataRoot, root.Path().c_str());
    Rs_RegisterBuiltinTypes();
    // The settings are global, so they are reset in case another test changed them, and set before
    // Rs_Init.
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();

    const u32 handle = RsHandleWord::FromName("Data/Main.Clumps", BlobType());
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    EXPECT_EQ(RsHandleWord::GetDescriptor(handle)->manager, &BlobRsManager::Get());
    RsFile* file = RsHandleWord::GetFile(handle);
    std::string tail;
    std::string data;
    RsEntryInfo info;
    // The pack counts its entries from 0 and its rows start at GetFirstRow, so the difference is
    // the entry's index.
    ASSERT_TRUE(ReadEntryBack(*file, RsHandleWord::ToRow(handle) - file->GetFirstRow(), tail, data, info));
    Array<RsBufferBlock> blocks;
    Blob* blob = LoadBlob(data, blocks);
    ASSERT_NE(blob, nullptr);
    BlobRsManager::Get().KeepBuffers(blocks);

    // No loading threads are started here, so the test does their work by hand: it has read and
    // constructed the blob and now puts it in its row.
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const u32 row = RsHandleWord::ToRow(handle);
    rows->GetRow(row)->info |= Rs_Row::kInUse; // as the request that asked for it did
    // The row owns the blob from here on, so the test does not destroy it itself.
    rows->SetInstance(row, blob);
    EXPECT_TRUE(RsHandleWord::IsLoaded(handle));
    EXPECT_EQ(rows->TryAcquire(row), blob);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->data), blob->size), "the clump list");
    rows->Release(row, BlobType()); // the last reference: a blob may be unloaded
    EXPECT_FALSE(RsHandleWord::IsLoaded(handle));
    EXPECT_EQ(rows->GetRow(row)->instance, 0u);

    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}

TEST(BlobTest, UnloadedLargeBuffersServeTheNextLoadsOfTheirSize)
{
    BlobRsManager& manager = BlobRsManager::Get();
    // Buffers kept from earlier loads would upset the counts below.
    manager.DropKeptBuffers();
    const u32 large = 96 << 10;
    auto allocate = [&](u32 size)
    {
        Array<RsBufferBlock> blocks;
        manager.AllocateBuffers(RsHandleWord::kNull, RsEntryHeader{}, size, blocks);
        EXPECT_EQ(blocks.Count(), 1u);
        EXPECT_EQ(blocks[0].size, size);
        // Also catches a reused buffer that is smaller than the size it is handed out for.
        std::memset(blocks[0].data, 0x5a, size); // the whole block is writable
        return blocks[0].data;
    };
    auto giveBack = [&](void* data)
    {
        Array<RsBufferBlock> blocks;
        // The size is given as 0, so the manager has to find the buffer's size class without it.
        blocks.Add(RsBufferBlock{data, 0});
        manager.FreeBuffers(blocks);
    };

    void* first = allocate(large);
    void* second = allocate(large - 100); // the same size class
    void* small = allocate(BlobRsManager::kKeepFrom - 1);
    giveBack(first);
    giveBack(second);
    giveBack(small);
    EXPECT_EQ(manager.GetKeptCount(), 2u) << "small buffers go back to the heap";
    // This buffer was made for 100 bytes less, so it can serve the full size only because buffers
    // are made as large as their class.
    EXPECT_EQ(allocate(large), second) << "the most recently freed first";
    void* other = allocate(large + BlobRsManager::kSizeClass);
    // The first buffer is still in the list at this point but is passed over, which leaves it for
    // the next request.
    EXPECT_NE(other, first) << "another size class makes its own";
    EXPECT_EQ(allocate(large - 1), first);
    EXPECT_EQ(manager.GetKeptCount(), 0u);
    // Puts buffers in the list again, so it is not empty when the loops below fill it up.
    giveBack(second);
    giveBack(first);
    giveBack(other);

    // The list stops at its count; the rest goes to the heap.
    std::vector<void*> many;
    // All are allocated before one is given back; taking turns would reuse the same buffer and
    // never fill the list. kKeepFrom is the smallest size that is kept.
    for (u32 i = 0; i < BlobRsManager::kKeptCount + 3; ++i)
        many.push_back(allocate(BlobRsManager::kKeepFrom));
    for (void* data : many)
        giveBack(data);
    EXPECT_EQ(manager.GetKeptCount(), BlobRsManager::kKeptCount);
    manager.DropKeptBuffers();
    EXPECT_EQ(manager.GetKeptCount(), 0u);
}
} // namespace
