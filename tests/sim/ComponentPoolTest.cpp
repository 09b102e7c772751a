#include "sim/ComponentPool.h"

#include "core/Memory.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sizes no component of the other tests has, so the counts are this test's own.
constexpr size_t kSize = 481;
constexpr size_t kSlot = 488;

TEST(ComponentPoolTest, BlocksOfOneSizeFollowEachOtherAndFreedSlotsComeBackFirst)
{
    std::vector<u8*> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(static_cast<u8*>(ComponentPool::Alloc(kSize)));
    EXPECT_EQ(blocks[1] - blocks[0], std::ptrdiff_t(kSlot));
    EXPECT_EQ(blocks[2] - blocks[1], std::ptrdiff_t(kSlot));
    for (u8* block : blocks)
        EXPECT_EQ(reinterpret_cast<uptr>(block) % 8, 0u);
    EXPECT_EQ(ComponentPool::GetStats(kSize).live, 3u);

    ComponentPool::Free(blocks[1], kSize);
    EXPECT_EQ(ComponentPool::Alloc(kSize), blocks[1]);
    for (u8* block : blocks)
        ComponentPool::Free(block, kSize);
    EXPECT_EQ(ComponentPool::GetStats(kSize).live, 0u);

    // An object whose size is a multiple of 16 may need 16-byte alignment: its slots keep it.
    void* even[3];
    for (void*& block : even)
    {
        block = ComponentPool::Alloc(464);
        EXPECT_EQ(reinterpret_cast<uptr>(block) % 16, 0u);
    }
    for (void* block : even)
        ComponentPool::Free(block, 464);
}

TEST(ComponentPoolTest, AnEmptiedSizeGivesItsPagesBackAndStartsOverInOrder)
{
    const u32 perPage = u32(ComponentPool::kPageSize / kSlot);
    std::vector<void*> blocks;
    for (u32 i = 0; i < 2 * perPage + 1; ++i) // three pages
        blocks.push_back(ComponentPool::Alloc(kSize));
    EXPECT_EQ(ComponentPool::GetStats(kSize).pages, 3u);
    for (void* block : blocks)
        ComponentPool::Free(block, kSize);
    EXPECT_EQ(ComponentPool::GetStats(kSize).pages, 0u);

    // Fresh blocks are in address order again, not in the order the free list was left in.
    u8* first = static_cast<u8*>(ComponentPool::Alloc(kSize));
    u8* second = static_cast<u8*>(ComponentPool::Alloc(kSize));
    EXPECT_EQ(second - first, std::ptrdiff_t(kSlot));
    ComponentPool::Free(first, kSize);
    ComponentPool::Free(second, kSize);
}

TEST(ComponentPoolTest, EachClassKeyHasPagesOfItsOwn)
{
    // Two classes of one size made in turn, as a level makes one of each per entity: each class's
    // blocks still follow each other, and a freed block goes back to its own class.
    static const char s_first = 0;
    static const char s_second = 0;
    const void* keys[] = {&s_first, &s_second};
    std::vector<u8*> blocks[2];
    for (int i = 0; i < 3; ++i)
    {
        for (int k = 0; k < 2; ++k)
            blocks[k].push_back(static_cast<u8*>(ComponentPool::Alloc(kSize, keys[k])));
    }
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(blocks[k][1] - blocks[k][0], std::ptrdiff_t(kSlot));
        EXPECT_EQ(blocks[k][2] - blocks[k][1], std::ptrdiff_t(kSlot));
        EXPECT_EQ(ComponentPool::GetStats(kSize, keys[k]).live, 3u);
    }
    EXPECT_EQ(ComponentPool::GetStats(kSize).live, 0u);

    ComponentPool::Free(blocks[0][1], kSize);
    EXPECT_EQ(ComponentPool::GetStats(kSize, keys[0]).live, 2u);
    EXPECT_EQ(ComponentPool::GetStats(kSize, keys[1]).live, 3u);
    EXPECT_EQ(ComponentPool::Alloc(kSize, keys[0]), blocks[0][1]);
    for (int k = 0; k < 2; ++k)
    {
        for (u8* block : blocks[k])
            ComponentPool::Free(block, kSize);
        EXPECT_EQ(ComponentPool::GetStats(kSize, keys[k]).pages, 0u);
    }
}

TEST(ComponentPoolTest, LargeComponentsLiveOnTheHeapAndFactoryMadeOnesInThePool)
{
    SimTest::RegisterClasses();
    void* large = ComponentPool::Alloc(ComponentPool::kMaxPooledSize + 1);
    EXPECT_FALSE(ComponentPool::Owns(large));
    ComponentPool::Free(large, ComponentPool::kMaxPooledSize + 1);

    // A component made by its class's factory (prototypes, level data) lies in the pool as those
    // made in code do, and delete hands it back there.
    // Only the factory knows the class, so only factory-made ones go to the class's pages.
    const ComponentPool::Stats before = ComponentPool::GetStats(sizeof(CoProbe), CoProbe::StaticType());
    Component* pooled = new CoProbe;
    RTTIObject* made = CoProbe::StaticType()->CreateInstance();
    EXPECT_TRUE(ComponentPool::Owns(pooled));
    EXPECT_TRUE(ComponentPool::Owns(made));
    EXPECT_EQ(ComponentPool::GetStats(sizeof(CoProbe), CoProbe::StaticType()).live, before.live + 1);
    delete made;
    delete pooled;
    EXPECT_EQ(ComponentPool::GetStats(sizeof(CoProbe), CoProbe::StaticType()).live, before.live);
}
} // namespace
