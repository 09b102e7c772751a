/*
 * Exercises the reference-counted cache of material lists. Intern returns the cached list with the
 * same rows in the same order, or makes one, and adds a reference either way. A list released to
 * zero stays cached until a later creation purges it, so a lookup can raise it again. Remap puts a
 * different list in the caller's slot and gives up the slot's reference to the old one.
 */
#include "render/MaterialList.h"
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The row sits above four low bits, so Row(3, 1) is 49 and Row(3, 5) is 53, both row 3. A lowBits
// above 15 would spill into the row.
u32 Row(u32 row, u32 lowBits = 1)
{
    return (row << 4) | lowBits;
}

class MaterialListTest : public ::testing::Test
{
protected:
    void SetUp() override { MaterialList::ShutdownCache(); }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, so the hook is cleared here as well; otherwise it
        // would carry over into later tests.
        Memory::SetFailHook(nullptr);
        MaterialList::ShutdownCache();
    }
};

TEST_F(MaterialListTest, RowsDecideEqualityAndTheEmptyArrayIsTheSharedEmptyList)
{
    const u32 a[] = {Row(3, 1), Row(9, 1)};
    const u32 b[] = {Row(3, 5), Row(9, 0xF)};
    const u32 c[] = {Row(9, 1), Row(3, 1)};
    MaterialList* first = MaterialList::Intern(a, 2);
    MaterialList* second = MaterialList::Intern(b, 2);
    MaterialList* other = MaterialList::Intern(c, 2);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->refCount.load(), 2);
    EXPECT_EQ(first->handles[0], Row(3, 1)); // the first array's handles are kept
    EXPECT_EQ(first->requestedSizes[0], ~0u);

    const s32 before = MaterialList::Empty()->refCount.load();
    EXPECT_EQ(MaterialList::Intern(nullptr, 0), MaterialList::Empty());
    EXPECT_EQ(MaterialList::Empty()->refCount.load(), before + 1);
    EXPECT_EQ(MaterialList::Empty()->requestedSizes[0], 0u);
    EXPECT_EQ(MaterialList::Hash(a, 2), MaterialList::Hash(b, 2));
    // One step in wrapping u32 arithmetic: seed times multiplier, plus the row 3 rather than the
    // handle 49.
    EXPECT_EQ(MaterialList::Hash(a, 1), 2166136261u * 16777619u + 3u);
}

TEST_F(MaterialListTest, TheFiftyFirstCreationPurgesListsAtZeroAndAListRaisedBeforeThatSurvives)
{
    std::vector<MaterialList*> made;
    for (u32 i = 0; i < 50; ++i)
    {
        const u32 handle = Row(100 + i);
        made.push_back(MaterialList::Intern(&handle, 1));
    }
    // Half of them dropped to 0; one of those is found again before the purge.
    for (u32 i = 0; i < 50; i += 2)
        made[i]->Release();
    const u32 again = Row(100);
    EXPECT_EQ(MaterialList::Intern(&again, 1), made[0]);
    const u32 cached = MaterialList::CachedCount();
    EXPECT_EQ(cached, 51u); // the 50 and the empty list

    const u32 fresh = Row(500);
    MaterialList* fiftyFirst = MaterialList::Intern(&fresh, 1);
    ASSERT_NE(fiftyFirst, nullptr);
    // 25 lists were released and made[0] was raised again, so 24 go and one arrives: 51 - 24 + 1 =
    // 28.
    EXPECT_EQ(MaterialList::CachedCount(), cached - 24 + 1);
    const u32 dropped = Row(102);
    MaterialList* remade = MaterialList::Intern(&dropped, 1); // a new list: count back to 1
    EXPECT_EQ(remade->refCount.load(), 1);
}

TEST_F(MaterialListTest, RemapReplacesByRowKeepsTheCountAndKeepsTheOldListWhenNoneCanBeMade)
{
    std::vector<u32> handles;
    for (u32 i = 0; i < 17; ++i)
        handles.push_back(Row(10 + i));
    // Matching ignores the low bits: Row(11, 0) hits the handle Row(11, 1) at index 1, and Row(26,
    // 3) hits the last, index 16.
    const MaterialList::Override overrides[] = {{Row(11, 0), Row(90)}, {Row(26, 3), Row(91)}};
    MaterialList* slot = MaterialList::Intern(handles.data(), 17);
    MaterialList* original = slot;
    original->AddRef(); // held by the test too
    ASSERT_TRUE(MaterialList::Remap(slot, handles.data(), 17, overrides, 2));
    ASSERT_NE(slot, original);
    ASSERT_EQ(slot->handles.Count(), 17u);
    EXPECT_EQ(slot->handles[1], Row(90));
    EXPECT_EQ(slot->handles[16], Row(91));
    EXPECT_EQ(slot->handles[0], Row(10));
    EXPECT_EQ(original->refCount.load(), 1); // the slot's reference went

    // No block for the new list: the slot keeps what it had and its reference.
    MaterialList* held = slot;
    const s32 count = held->refCount.load();
    // The size singles out a list with 17 trailing handles, so it must follow the handle count
    // used above.
    Memory::SetFailHook([](size_t size, MemoryTag tag)
                        { return tag == MemoryTag::SceneGraph && size == sizeof(MaterialList) + 17 * sizeof(u32); });
    const MaterialList::Override more[] = {{Row(12), Row(92)}};
    EXPECT_FALSE(MaterialList::Remap(slot, handles.data(), 17, more, 1));
    Memory::SetFailHook(nullptr);
    EXPECT_EQ(slot, held);
    EXPECT_EQ(held->refCount.load(), count);
    original->Release();
}
} // namespace
