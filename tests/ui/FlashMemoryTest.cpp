/*
 * Checks where the Flash allocators place their blocks and that the tag statistics return to their
 * starting point. The allocator instances are shared, so both tests read the Flash tag's counts
 * first and compare against that reading. The debug allocator counts under the same tag.
 */
#include "ui/flash/FlashMemory.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
TEST(FlashMemoryTest, AlignedBlocksKeepTheRawPointerBeforeThemForAnyAlignment)
{
    struct Case
    {
        size_t size;
        size_t alignment;
        size_t prefix;
    };
    // With alignment 64 and prefix 8, the address 8 bytes into the block must be a multiple of 64,
    // so the block itself lies at 56 modulo 64. The last case asks for no bytes and must still get
    // a block.
    const Case cases[] = {{100, 16, 0}, {100, 64, 8}, {33, 256, 3}, {1, 4096, 0}, {0, 8, 12}};
    FlashMemoryAllocator& allocator = FlashMemoryAllocator::Instance();
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Flash);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        u8* block = static_cast<u8*>(allocator.AllocAligned(c.size, c.alignment, c.prefix));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + c.prefix) % c.alignment, 0u);
        void* raw = nullptr;
        // Copied bytewise because the stored pointer need not be aligned: a prefix of 3 puts the
        // block at an odd address.
        std::memcpy(&raw, block - sizeof(void*), sizeof(void*));
        EXPECT_LE(static_cast<u8*>(raw) + sizeof(void*), block);
        std::memset(block, 0xAB, c.size); // the whole request is writable (checked by the sanitizer)
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).blocks, before.blocks + 1);
        allocator.FreeAligned(block);
    }
    allocator.FreeAligned(nullptr);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).blocks, before.blocks);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).bytes, before.bytes);
}

TEST(FlashMemoryTest, ReallocOfNullAllocatesAndOfSizeZeroFrees)
{
    GAllocator& allocator = FlashMemoryAllocator::Instance();
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Flash);
    char* block = static_cast<char*>(allocator.Realloc(nullptr, 8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(allocator.Realloc(block, 64));
    EXPECT_STREQ(block, "abcdefg");
    // Growing replaces the 8 bytes counted before, so the total is 64 and not 72.
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).bytes, before.bytes + 64);
    EXPECT_EQ(allocator.Realloc(block, 0), nullptr);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).blocks, before.blocks);

    GDebugAllocator& debug = FlashMemoryDebugAllocator::Instance();
    void* aligned = debug.AllocAligned(10, 32, 0, 0, __FILE__, __LINE__);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 32, 0u);
    debug.FreeAligned(aligned, 0, __FILE__, __LINE__);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).blocks, before.blocks);
}
} // namespace
