/*
 * Checks the conversion of object addresses to small indexes and back. A write pass gives each new
 * object the next index, starting at 1, with 0 for null. In a read pass ToPointer either resolves
 * a slot or answers ReadNext, and Register must then supply the object's address before a higher
 * index is accepted. Both passes keep their state inside BundlePointers, so each Begin here is
 * matched by its End.
 */
#include "core/BundlePointers.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
TEST(BundlePointersTest, PackingGivesOneIndexPerObject)
{
    u8 first[16];
    u8 second[8];
    BundlePointers::BeginWrite();
    u32 index = 99;
    EXPECT_FALSE(BundlePointers::ToIndex(index, nullptr, 4, false));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(BundlePointers::ToIndex(index, first, 16, false));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(BundlePointers::ToIndex(index, first, 16, false));
    EXPECT_EQ(index, 1u);
    // The lookup goes by range, not by start address: the object at first covers 16 bytes, so
    // first + 8 gives index 1 again.
    EXPECT_FALSE(BundlePointers::ToIndex(index, first + 8, 4, false)) << "an address inside a known object";
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(BundlePointers::ToIndex(index, second, 8, true));
    EXPECT_EQ(index, 0x02000000u) << "byte-reversed for the other byte order";
    BundlePointers::EndWrite();
}

// The count goes into the object itself, so the test sees which object was released and how often.
void Release(void* object) { ++*static_cast<int*>(object); }

// A loaded block: the header, then the objects of the bundle.
struct BundleBlock
{
    BundleBlockHeader header;
    int objects[4];
};

void* Slot(uptr index) { return reinterpret_cast<void*>(index); }

TEST(BundlePointersTest, UnpackingResolvesKnownIndexesAndKeepsReleases)
{
    BundleBlock block{{sizeof(BundleBlock), nullptr}, {0, 0, 0, 0}};
    int outside = 0;
    BundlePointers::BeginRead(&block.header);

    void* slot = Slot(0);
    EXPECT_EQ(BundlePointers::ToPointer(&slot), BundlePointers::Lookup::Resolved);
    EXPECT_EQ(slot, nullptr);

    void* a = Slot(1);
    ASSERT_EQ(BundlePointers::ToPointer(&a), BundlePointers::Lookup::ReadNext);
    EXPECT_TRUE(BundlePointers::Register(&block.objects[0], &a, 7, Release));
    EXPECT_EQ(a, &block.objects[0]);

    void* b = Slot(2);
    ASSERT_EQ(BundlePointers::ToPointer(&b), BundlePointers::Lookup::ReadNext);
    EXPECT_TRUE(BundlePointers::Register(&outside, &b, 0, Release)) << "outside the block: no release entry";

    void* again = Slot(1);
    EXPECT_EQ(BundlePointers::ToPointer(&again), BundlePointers::Lookup::Resolved);
    EXPECT_EQ(again, &block.objects[0]);

    BundlePointers::EndRead();
    ASSERT_NE(block.header.releases, nullptr);
    EXPECT_EQ(block.header.releases[0].object, &block.objects[0]);
    EXPECT_EQ(block.header.releases[1].callback, nullptr);
    // A null callback ends the list, so the loop needs no count.
    for (BundleRelease* r = block.header.releases; r->callback; ++r)
        r->callback(r->object);
    EXPECT_EQ(block.objects[0], 1);
    EXPECT_EQ(outside, 0);
    // The list outlives EndRead and is the caller's to free.
    Memory::Free(block.header.releases);
}

TEST(BundlePointersTest, IndexesThatSkipAheadFailTheUnpack)
{
    BundleBlock block{{sizeof(BundleBlock), nullptr}, {}};
    // With nothing registered, the one new index that can be accepted is 1. The last value does
    // not fit in 32 bits: cut down to them it would become 0 and pass for null.
    const uptr hostile[] = {2, 5, 0xFFFFFFFFu, uptr(1) << 40};
    for (uptr index : hostile)
    {
        SCOPED_TRACE(index);
        BundlePointers::BeginRead(&block.header);
        void* slot = Slot(index);
        EXPECT_EQ(BundlePointers::ToPointer(&slot), BundlePointers::Lookup::Invalid);
        void* registered = Slot(index);
        EXPECT_FALSE(BundlePointers::Register(&block.objects[0], &registered, 0, nullptr));
        BundlePointers::EndRead();
        EXPECT_EQ(block.header.releases, nullptr) << "no callbacks, no list";
    }

    // Registering twice under one index would replace an object that others already point at.
    BundlePointers::BeginRead(&block.header);
    void* slot = Slot(1);
    ASSERT_EQ(BundlePointers::ToPointer(&slot), BundlePointers::Lookup::ReadNext);
    // Register writes the address over the slot, so index 1 has to be copied first for the second
    // attempt.
    void* copy = slot;
    EXPECT_TRUE(BundlePointers::Register(&block.objects[0], &slot, 0, nullptr));
    EXPECT_FALSE(BundlePointers::Register(&block.objects[1], &copy, 0, nullptr));
    BundlePointers::EndRead();
}
} // namespace
