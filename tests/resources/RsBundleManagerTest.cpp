/*
 * Checks that a bundle manager can write an object as a blob with two arrays, load it back in
 * place and free it with its block. PackChain and UnpackChain are the hooks given to s_manager:
 * one splits a Chain into blob and arrays, the other restores the pointers inside the loaded blob.
 * LoadStored plays the part of a read, filling the blocks from AllocateBuffers before Construct
 * runs. Loaded chains live in a main block and are released through it, while those made by Create
 * have none. The tests share s_released, so it is set to zero before each Destroy that checks it.
 */
#include "resources/RsBundleManager.h"

#include "core/Array.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/MemFile.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A bundled object: its values live in the first side array, its label comes from the second.
struct Chain
{
    BundleBlockHeader* block = nullptr;
    u32 count = 0;
    u32* values = nullptr;
    char label[16] = {};
};

int s_released = 0;

// Only counts the call; the chain's memory belongs to the block it was loaded into.
void ReleaseChain(void* object)
{
    (void)object;
    ++s_released;
}

Chain* UnpackChain(void* blob, const RsBundleArrays& arrays)
{
    auto* chain = static_cast<Chain*>(blob);
    // Widened before multiplying: a damaged count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    if (u64(chain->count) * 4 > arrays.firstSize)
        return nullptr;
    // The values are used where they lie, because the first array shares the main block with the
    // blob. The label is copied out, since the second array is in the side block, which does not
    // stay.
    chain->values = reinterpret_cast<u32*>(arrays.first);
    // At most 15 bytes are copied, so the last byte of the label keeps the zero that PackChain
    // wrote into the blob.
    std::memcpy(chain->label, arrays.second, arrays.secondSize < 15 ? arrays.secondSize : 15);
    void* slot = reinterpret_cast<void*>(uptr(1));
    // Index 1 must not have been seen before in this read. Register then ties it to the chain
    // together with the function to call on release.
    if (BundlePointers::ToPointer(&slot) != BundlePointers::Lookup::ReadNext ||
        !BundlePointers::Register(chain, &slot, u32(sizeof(Chain)), ReleaseChain))
        return nullptr;
    return chain;
}

bool PackChain(const Chain& chain, BinaryOutputStream& first, BinaryOutputStream& second, Array<u8>& blob,
               u32& alignment)
{
    // Only the count goes into the image. The pointers stay null and the label empty, so no
    // address of this process ends up in the stored bytes.
    Chain image;
    image.count = chain.count;
    const u8* bytes = reinterpret_cast<const u8*>(&image);
    for (u32 i = 0; i < sizeof(Chain); ++i)
        blob.Add(bytes[i]);
    alignment = alignof(Chain);
    for (u32 i = 0; i < chain.count; ++i)
        first.WriteUInt32(chain.values[i]);
    // The label is stored without its closing zero, so "knot" takes 4 bytes.
    for (const char* c = chain.label; *c; ++c)
        second.GetBytes().Add(u8(*c));
    return true;
}

RsBundleManager<Chain> s_manager(MemoryTag::GameRsrc, UnpackChain, PackChain);
RsTypeDescriptor s_chainType = {"TestChain", "Chn", "test chain", u32(sizeof(Chain)), 0x4, 0x10, 1, 1, &s_manager};

// The read of a request: the stored bytes go into the blocks the manager allocated.
void* LoadStored(const u8* stored, const RsEntryHeader& header, Array<RsBufferBlock>& blocks)
{
    // A refused header leaves no blocks, which is what the count check below catches.
    s_manager.AllocateBuffers(1, header, 0, blocks);
    if (blocks.Count() != 2)
        return nullptr;
    std::memcpy(blocks[0].data, stored, blocks[0].size);
    // The second array follows directly after the bytes of the main block in the stored data.
    std::memcpy(blocks[1].data, stored + blocks[0].size, blocks[1].size);
    File* files[2] = {MemFile::CreateView(blocks[0].data, blocks[0].size, "main"),
                      MemFile::CreateView(blocks[1].data, blocks[1].size, "side")};
    void* instance = s_manager.Construct(nullptr, &s_chainType, header, nullptr, files, 2, nullptr);
    // The views can go at once: the chain lies in the blocks, not in the files.
    delete files[0];
    delete files[1];
    return instance;
}

TEST(RsBundleManagerTest, PackedBundleUnpacksInPlaceAndReleasesWithItsBlock)
{
    u32 values[5] = {3, 1, 4, 1, 5};
    Chain original;
    original.count = 5;
    original.values = values;
    std::strcpy(original.label, "knot");

    MemFile* main = MemFile::CreateGrowable("main");
    MemFile* tail = MemFile::CreateGrowable("tail");
    RsEntryHeader header{};
    s_manager.Write(nullptr, &s_chainType, nullptr, &original, header, tail, main);
    EXPECT_EQ(tail->GetSize(), 0);
    // The first word packs two values: the alignment in the low byte and the blob size above it.
    // An alignment of 16 with a 48-byte blob is 0x3010.
    const u32 alignment = header.words[0] & 0xFF;
    const u32 blobSize = header.words[0] >> 8;
    EXPECT_EQ(alignment, 16u); // at least 16
    EXPECT_EQ(blobSize % 16, 0u);
    EXPECT_GE(blobSize, u32(sizeof(Chain)));
    EXPECT_EQ(header.words[1], 32u); // 20 bytes of values aligned to 16
    EXPECT_EQ(header.words[2], 4u);
    ASSERT_EQ(main->GetSize(), s64(blobSize + header.words[1] + header.words[2]));

    // Taken before the load allocates its blocks, so an equal count at the end shows that both
    // were freed.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::GameRsrc);
    Array<RsBufferBlock> blocks;
    auto* chain = static_cast<Chain*>(LoadStored(main->GetData(), header, blocks));
    // The stored bytes are deleted before the chain is checked, so a pointer left into them would
    // show up below.
    delete main;
    delete tail;
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(static_cast<void*>(chain), blocks[0].data);
    EXPECT_EQ(uptr(blocks[0].data) % 16, 0u);
    ASSERT_EQ(chain->count, 5u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(chain->values[i], values[i]);
    EXPECT_STREQ(chain->label, "knot");
    // The 4 bytes of the second array are not counted. With a 48-byte blob the sum is 48 + 32 +
    // 128 = 208.
    EXPECT_EQ(s_manager.GetInstanceSize(&s_chainType, chain), blobSize + header.words[1] + 128);

    s_manager.KeepBuffers(blocks); // the side block goes, the main block stays with the chain
    s_released = 0;
    s_manager.Destroy(&s_chainType, chain);
    EXPECT_EQ(s_released, 1);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::GameRsrc).blocks, before.blocks);
}

TEST(RsBundleManagerTest, BlockSizesFollowTheHeaderAndDamagedHeadersAreRefused)
{
    struct AllocCase
    {
        const char* what;
        RsEntryHeader header;
        u32 blocks;
        u32 mainSize;
        u32 sideSize;
    };
    // The main size is the blob plus the first array, 48 + 8 = 56 in the first case, and the side
    // size is the second array alone. Refused headers give no blocks at all.
    const AllocCase cases[] = {
        {"alignment byte 0, empty second array", {{0 | (48u << 8), 8, 0, 0}}, 2, 56, 0},
        {"alignment 64", {{64 | (64u << 8), 0, 3, 0}}, 2, 64, 3},
        {"alignment not a power of two", {{3 | (48u << 8), 8, 0, 0}}, 0, 0, 0},
        {"alignment beyond the header room", {{255 | (48u << 8), 8, 0, 0}}, 0, 0, 0},
    };
    for (const AllocCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Array<RsBufferBlock> blocks;
        // A stored size of 0 sets no limit here, otherwise these sizes would be refused.
        s_manager.AllocateBuffers(1, c.header, 0, blocks);
        ASSERT_EQ(blocks.Count(), c.blocks);
        if (c.blocks == 0)
            continue;
        EXPECT_EQ(blocks[0].size, c.mainSize);
        EXPECT_EQ(blocks[1].size, c.sideSize);
        EXPECT_NE(blocks[1].data, nullptr); // at least one byte even when empty
        const u32 stored = c.header.words[0] & 0xFF;
        EXPECT_EQ(uptr(blocks[0].data) % (stored > 4 ? stored : 4), 0u);
        s_manager.FreeBuffers(blocks);
    }

    // Sizes beyond the entry's stored size are refused before anything is allocated.
    {
        Array<RsBufferBlock> refused;
        // These three sizes add up to more than 32 bits can hold, against an entry of only 100
        // bytes.
        s_manager.AllocateBuffers(1, RsEntryHeader{{16 | (0xFFFF00u << 8), 0x7FFFFFFF, 0x7FFFFFFF, 0}}, 100, refused);
        EXPECT_EQ(refused.Count(), 0u);
        // 48 + 8 + 4 is exactly the 60 stored bytes, so this one passes; the next header asks for
        // 61.
        s_manager.AllocateBuffers(1, RsEntryHeader{{16 | (48u << 8), 8, 4, 0}}, 60, refused);
        EXPECT_EQ(refused.Count(), 2u);
        s_manager.FreeBuffers(refused);
        Array<RsBufferBlock> oneByteOver;
        s_manager.AllocateBuffers(1, RsEntryHeader{{16 | (48u << 8), 8, 5, 0}}, 60, oneByteOver);
        EXPECT_EQ(oneByteOver.Count(), 0u);
    }

    // Data shorter than the header says is refused before the blob is touched.
    Array<RsBufferBlock> blocks;
    RsEntryHeader header{{16 | (48u << 8), 16, 0, 0}};
    s_manager.AllocateBuffers(1, header, 0, blocks);
    ASSERT_EQ(blocks.Count(), 2u);
    // The header promises 48 + 16 = 64 bytes in the main block, but the view ends after 40, inside
    // the blob.
    File* files[2] = {MemFile::CreateView(blocks[0].data, 40, "short"), MemFile::CreateView(blocks[1].data, 0, "s")};
    EXPECT_EQ(s_manager.Construct(nullptr, &s_chainType, header, nullptr, files, 2, nullptr), nullptr);
    delete files[0];
    delete files[1];
    // A failed Construct leaves the blocks with the caller.
    s_manager.FreeBuffers(blocks);
}

// A chain from Create has no surrounding block and no registered release function, so its size is
// that of the bare object and Destroy leaves the counter at 0.
TEST(RsBundleManagerTest, ObjectsMadeOutsideABlockAreDestroyedAsObjects)
{
    auto* chain = static_cast<Chain*>(s_manager.Create(&s_chainType));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(RsBundleManagerBase::FindBlock(chain), nullptr);
    EXPECT_EQ(s_manager.GetInstanceSize(&s_chainType, chain), u32(sizeof(Chain)));
    s_released = 0;
    s_manager.Destroy(&s_chainType, chain);
    EXPECT_EQ(s_released, 0);
}
} // namespace
