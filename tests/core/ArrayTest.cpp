/*
 * Checks how Array grows, shrinks, copies and gives up its storage, by watching elements, capacity
 * and the memory tag counters. Storage is either an owned block charged to the array's tag or a
 * caller's buffer, borrowed until the array outgrows it. The capacity word also carries flags and
 * reserved bits, which have to survive growth and Free. Tests that count memory compare with a
 * snapshot taken before the array exists, so other users of the tag do not disturb them.
 */
#include "core/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts live copies: a leak or a double destroy leaves it non-zero.
struct Tracked
{
    static inline int s_live = 0;
    int value;
    // The value -1 marks an element that was default constructed, as Resize does for the slots it
    // adds.
    Tracked() : value(-1) { ++s_live; }
    explicit Tracked(int v) : value(v) { ++s_live; }
    Tracked(const Tracked& other) : value(other.value) { ++s_live; }
    // Assignment neither starts nor ends a life, so it leaves the count alone.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --s_live; }
    bool operator==(const Tracked& other) const { return value == other.value; }
};

TEST(ArrayTest, AppendingFollowsTheGrowthSteps)
{
    // Capacity after appending the n-th element.
    const std::pair<u32, u32> steps[] = {{1, 4}, {4, 4}, {5, 8}, {9, 16}, {17, 32}, {33, 61}, {62, 101}};
    Array<int> a;
    u32 next = 0;
    // The array carries over from step to step. Growth asks the policy for the new count, not the
    // old one: the 33rd element gives 61, while the policy for 32 is 60.
    for (const auto& [count, capacity] : steps)
    {
        while (a.Count() < count)
            a.Add(int(next++));
        SCOPED_TRACE(count);
        EXPECT_EQ(a.Capacity(), capacity);
    }
    for (u32 i = 0; i < a.Count(); ++i)
        ASSERT_EQ(a[i], int(i));
}

TEST(ArrayTest, PolicyValues)
{
    // Below 32 the values are the next power of two above n, but at least 4. From 32 on they fit n
    // + 3n/8 + 16 in whole numbers: 32 + 12 + 16 = 60 and 100 + 37 + 16 = 153.
    const std::pair<u32, u64> cases[] = {{0, 4},  {3, 4},   {4, 8},   {5, 8},    {8, 16},
                                         {16, 32}, {31, 32}, {32, 60}, {100, 153}};
    for (const auto& [n, expected] : cases)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(ArrayStorage::Policy(n), expected);
    }
}

TEST(ArrayTest, GrowthKeepsOrderAndLeaksNothing)
{
    {
        // The inner block destroys both arrays before the live count is checked.
        Array<Tracked> a;
        for (int i = 0; i < 100; ++i) // crosses both growth rules
            a.Add(Tracked(i));
        for (u32 i = 0; i < a.Count(); ++i)
            ASSERT_EQ(a[i].value, int(i));
        Array<Tracked> b(a);
        a.Assign(b);
        a.Resize(150);
        EXPECT_EQ(a[149].value, -1);
        // The second argument asks for an exact fit, so the capacity drops to 10 along with the
        // count.
        a.Resize(10, true);
        EXPECT_EQ(a.Capacity(), 10u);
        // The last element fills the gap: 0..9 becomes 9, 1, 2, .. 8. Removing 5 and inserting 42
        // at index 1 then gives 9, 42, 1, .. with 10 - 1 - 1 + 1 = 9 elements.
        a.RemoveAtSwap(0);
        EXPECT_EQ(a[0].value, 9);
        EXPECT_TRUE(a.Remove(Tracked(5)));
        EXPECT_FALSE(a.Remove(Tracked(5)));
        a.InsertAt(1, Tracked(42));
        EXPECT_EQ(a[1].value, 42);
        EXPECT_EQ(a[2].value, 1);
        EXPECT_EQ(a.Count(), 9u);
    }
    EXPECT_EQ(Tracked::s_live, 0);
}

TEST(ArrayTest, AddingAnElementOfItsOwnStorageSurvivesGrowth)
{
    Array<std::string> a;
    // Forty characters are too long for the usual in-place string buffer, so each string has its
    // own heap block and a read from a destroyed source would show.
    for (int i = 0; i < 4; ++i)
        a.Add(std::string(40, char('a' + i)));
    ASSERT_EQ(a.Count(), a.Capacity());
    // The array is full and the argument refers into the old storage, so the value has to be taken
    // before that storage goes. AppendRange below has the same duty for a whole range.
    a.Add(a[0]);
    EXPECT_EQ(a[4], std::string(40, 'a'));
    Array<int> b;
    for (int i = 0; i < 4; ++i)
        b.Add(i);
    b.AppendRange(b.Data(), 4);
    EXPECT_EQ(b.Count(), 8u);
    EXPECT_EQ(b[7], 3);
}

TEST(ArrayTest, ExternalStorageIsBorrowedUntilOutgrown)
{
    int buffer[256];
    Array<int> a(buffer, 256, MemoryTag::Container);
    // The capacity sits four bits up in the word, 256 << 4 = 0x1000, with the reserved bits below
    // it and the flags in the top bits.
    EXPECT_EQ(a.GetCapacityWord(), 0xC0001000u);
    for (int i = 0; i < 200; ++i)
        a.Add(i);
    EXPECT_EQ(a.Data(), buffer);

    a.Grow(100, true); // smaller than the borrowed storage: only the count is cut
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_EQ(a.Capacity(), 256u);
    EXPECT_EQ(a.Count(), 100u);

    a.Free();
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_EQ(a.Capacity(), 256u);
    EXPECT_EQ(a.Count(), 0u);

    // One element more than the buffer holds, which forces the move to owned storage. The external
    // flag goes, but the keep flag stays.
    for (int i = 0; i < 257; ++i)
        a.Add(i);
    EXPECT_NE(a.Data(), buffer);
    EXPECT_FALSE(a.IsExternal());
    EXPECT_TRUE(a.KeepsStorage());
    EXPECT_EQ(a[256], 256);
    EXPECT_EQ(buffer[255], 255); // the buffer was copied, not freed
    EXPECT_EQ(Memory::GetTag(a.Data()), MemoryTag::Container);
}

// Every one-element append grows a full array the same way: by the policy, out of borrowed
// storage into owned storage of the array's tag, keeping the elements, reserved and keep bits.
TEST(ArrayTest, EveryAppenderGrowsByThePolicyOutOfBorrowedStorage)
{
    using Append = void (*)(Array<int>&, int);
    // AddDefault returns an index and AddEmpty a pointer; the pointer is used at once because the
    // next growth may move the storage.
    const std::pair<const char*, Append> appenders[] = {
        {"Add", [](Array<int>& a, int v) { a.Add(v); }},
        {"AddDefault", [](Array<int>& a, int v) { a[a.AddDefault()] = v; }},
        {"AddEmpty", [](Array<int>& a, int v) { *a.AddEmpty() = v; }},
        {"InsertAt", [](Array<int>& a, int v) { a.InsertAt(a.Count(), v); }},
    };
    for (const auto& [name, append] : appenders)
    {
        SCOPED_TRACE(name);
        int buffer[4];
        Array<int> a(buffer, 4, MemoryTag::Level);
        a.SetReservedBits(0x5);
        std::vector<u32> capacities;
        for (int i = 0; i < 70; ++i)
        {
            append(a, i);
            if (capacities.empty() || capacities.back() != a.Capacity())
                capacities.push_back(a.Capacity());
        }
        // Growth happens at the 5th, 9th, 17th, 33rd and 62nd element; 70 appends pass the last of
        // these and stay below 102.
        EXPECT_EQ(capacities, (std::vector<u32>{4, 8, 16, 32, 61, 101}));
        EXPECT_FALSE(a.IsExternal());
        EXPECT_TRUE(a.KeepsStorage());
        EXPECT_EQ(a.GetReservedBits(), 0x5u);
        EXPECT_EQ(Memory::GetTag(a.Data()), MemoryTag::Level);
        for (u32 i = 0; i < a.Count(); ++i)
            ASSERT_EQ(a[i], int(i));
    }
}

// Small storage grows by copying into a fresh block, large storage through the heap's own
// resize: both keep the elements and leave the tag charged with exactly the storage's bytes.
TEST(ArrayTest, GrowingAndShrinkingKeepElementsAndCharges)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Terrain);
    {
        Array<u32> a(MemoryTag::Terrain);
        // The array keeps growing through the three sizes. One block more than before means that
        // each old block was given back, and the factor 7 makes a lost or shifted element visible.
        for (u32 n : {200u, 5000u, 40000u})
        {
            SCOPED_TRACE(n);
            while (a.Count() < n)
                a.Add(a.Count() * 7u);
            const MemoryTagStats during = Memory::GetTagStats(MemoryTag::Terrain);
            EXPECT_EQ(during.blocks - before.blocks, 1u);
            EXPECT_EQ(during.bytes - before.bytes, u64(a.Capacity()) * 4);
            EXPECT_EQ(Memory::GetSize(a.Data()), size_t(a.Capacity()) * 4);
            EXPECT_EQ(Memory::GetAlignment(a.Data()), 16u);
            for (u32 i = 0; i < n; ++i)
                ASSERT_EQ(a[i], i * 7u);
        }
        // Shrinks the same array from 40000 elements, each time to an exact fit, so the charge is
        // n * 4 bytes.
        for (u32 n : {3000u, 100u})
        {
            SCOPED_TRACE(n);
            a.Resize(n, true);
            EXPECT_EQ(Memory::GetTagStats(MemoryTag::Terrain).bytes - before.bytes, u64(n) * 4);
            EXPECT_EQ(a[n - 1], (n - 1) * 7u);
        }
    }
    const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Terrain);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(ArrayTest, CompactionWaitsForTwiceThePolicysRoom)
{
    Array<int> a;
    a.SetCapacity(42);
    a.Resize(11);
    a.RemoveAt(10);
    EXPECT_EQ(a.Capacity(), 42u); // 10 elements have a policy of 16: 32 spare is not more than 32
    // With 43 slots and 10 elements the spare room is 33, more than 2 * 16, so the array shrinks
    // to exactly its count.
    a.SetCapacity(43);
    a.Add(1);
    a.RemoveAt(10);
    EXPECT_EQ(a.Capacity(), 10u);
    // Removing the last element gives up the block as well, leaving a null pointer.
    while (!a.IsEmpty())
        a.RemoveAtSwap(0);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);

    // With the keep flag set, removals never compact: the 153 slots that the policy gave for 100
    // elements stay until Free. Free drops the storage but keeps the flag and the reserved bits.
    a.SetKeepStorage(true);
    a.SetReservedBits(0x5);
    a.Resize(100);
    while (!a.IsEmpty())
        a.RemoveAtSwap(a.Count() - 1);
    EXPECT_EQ(a.Capacity(), 153u);
    a.Free();
    EXPECT_EQ(a.GetCapacityWord(), Array<int>::kKeepStorage | 0x5u);
}

TEST(ArrayTest, SwapExchangesStorageAndTagsButNotFlags)
{
    Array<int> a(MemoryTag::Container);
    Array<int> b(MemoryTag::String);
    a.Add(1);
    b.Add(2);
    b.Add(3);
    a.SetReservedBits(0x3);
    b.SetKeepStorage(true);
    a.Swap(b);
    EXPECT_EQ(a.GetTag(), MemoryTag::String);
    EXPECT_EQ(b.GetTag(), MemoryTag::Container);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(a.GetReservedBits(), 0x3u);
    EXPECT_FALSE(a.KeepsStorage());
    EXPECT_TRUE(b.KeepsStorage());

    int buffer[8];
    Array<int> external(buffer, 8, MemoryTag::Container);
    external.Add(9);
    // A swap with borrowed storage changes nothing on either side. As flags do not travel, a would
    // otherwise hold the buffer as if it owned it.
    a.Swap(external);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(external.Count(), 1u);
    EXPECT_EQ(external.Data(), buffer);
}

TEST(ArrayTest, AssignKeepsTheTargetsTagAndExactCapacity)
{
    Array<int> source(MemoryTag::Level);
    for (int i = 0; i < 5; ++i)
        source.Add(i);
    Array<int> target(MemoryTag::Attribute);
    target.Add(7);
    target = source;
    EXPECT_EQ(target.GetTag(), MemoryTag::Attribute);
    // The source has room for 8 after five appends; a copy takes only the 5 slots it needs.
    EXPECT_EQ(target.Capacity(), 5u);
    EXPECT_EQ(Memory::GetTag(target.Data()), MemoryTag::Attribute);
    EXPECT_EQ(std::vector<int>(target.begin(), target.end()), (std::vector<int>{0, 1, 2, 3, 4}));

    Array<int> moved(std::move(target));
    EXPECT_EQ(moved.Count(), 5u);
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_EQ(target.Data(), nullptr);
}

TEST(ArrayTest, StorageIsChargedToTheArraysTag)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Navigation);
    {
        Array<u8> bytes(MemoryTag::Navigation);
        // AddZeroed returns the index of the first new element. Ten bytes get a capacity of 16, so
        // the next three fit in the same block and the charge stays 16.
        EXPECT_EQ(bytes.AddZeroed(10), 0u);
        EXPECT_EQ(bytes.AddZeroed(3), 10u);
        EXPECT_EQ(bytes[12], 0u);
        const MemoryTagStats during = Memory::GetTagStats(MemoryTag::Navigation);
        EXPECT_EQ(during.blocks - before.blocks, 1u);
        EXPECT_EQ(during.bytes - before.bytes, 16u);
    }
    const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Navigation);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}
TEST(ArrayTest, SetFromBufferChecksTheAnnouncedLength)
{
    struct Case
    {
        std::vector<u8> buffer;
        u32 status;
        u32 consumed;
        u32 count;
    };
    // The buffer starts with a four-byte count, lowest byte first: 3 consumes 4 + 3 = 7 bytes and
    // leaves the 'x'. A failure consumes nothing. The count 0xffffffff must fail too, though
    // adding 4 to it in 32 bits would wrap to 3.
    const Case cases[] = {
        {{3, 0, 0, 0, 'a', 'b', 'c', 'x'}, 0, 7, 3},
        {{0, 0, 0, 0}, 0, 4, 0},
        {{4, 0, 0, 0, 'a', 'b', 'c'}, 1, 0, 1}, // announces more than the buffer holds
        {{0xff, 0xff, 0xff, 0xff, 'a'}, 1, 0, 1},
        {{1, 0, 0}, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.consumed);
        Array<u8> bytes;
        bytes.Add('z'); // a failed read leaves this in place
        const std::vector<u8> exact = c.buffer; // ASan guards its end
        const BufferRead read = bytes.SetFromBuffer(exact.data(), exact.size());
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.consumed, c.consumed);
        EXPECT_EQ(bytes.Count(), c.count);
        if (c.status == 0)
        {
            EXPECT_EQ(bytes.Capacity(), c.count);
        }
    }

    u8 borrowed[16];
    Array<u8> external(borrowed, 16, MemoryTag::File);
    const u8 buffer[] = {2, 0, 0, 0, 'h', 'i'};
    // Two bytes fit in the borrowed storage, so it is filled in place instead of being replaced by
    // an exact block.
    EXPECT_EQ(external.SetFromBuffer(buffer, sizeof(buffer)).consumed, 6u);
    EXPECT_EQ(external.Data(), borrowed);
    EXPECT_EQ(borrowed[1], 'i');
}

TEST(ArrayTest, DeleteElementsDeletesThroughTheVirtualDestructor)
{
    struct Base
    {
        virtual ~Base() = default;
    };
    struct Derived final : Base
    {
        explicit Derived(int& deleted) : m_deleted(deleted) {}
        ~Derived() override { ++m_deleted; }
        int& m_deleted;
    };
    int deleted = 0;
    Array<Base*> objects;
    objects.Add(new Derived(deleted));
    objects.Add(nullptr);
    objects.Add(new Derived(deleted));
    objects.Add(new Derived(deleted));
    // Covers two objects and the null between them. The slots are set to null but stay in the
    // array, so the second call over all four deletes just the remaining object.
    objects.DeleteElements(0, 3);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(objects[0], nullptr);
    objects.DeleteElements(0, objects.Count());
    EXPECT_EQ(deleted, 3);
}
TEST(ArrayTest, ClearDelegatesCallsEachFunctionWithItsRecordThenFreesTheStorage)
{
    struct Delegate
    {
        void (*function)(Delegate*, u32);
        int* released;
        u32 operation = 99;
    };
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Container);
    int released[3] = {0, 0, 0};
    Array<Delegate> delegates;
    for (int& counter : released)
    {
        Delegate* added = delegates.AddEmpty();
        // Any operation other than 0 adds 100, so a final 1 means exactly one call, made with 0.
        added->function = [](Delegate* self, u32 operation) { *self->released += operation == 0 ? 1 : 100; };
        added->released = &counter;
    }
    const Delegate* storage = delegates.Data();
    delegates.ClearDelegates();
    for (int counter : released)
        EXPECT_EQ(counter, 1); // once each, with its own record and operation 0
    EXPECT_EQ(delegates.Count(), 0u);
    EXPECT_EQ(delegates.Capacity(), 0u);
    EXPECT_NE(storage, nullptr);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Container).blocks, before.blocks);

    // Borrowed storage is kept, as Free keeps it; the functions still run.
    Delegate buffer[2];
    Array<Delegate> borrowed(buffer, 2, MemoryTag::Container);
    borrowed.AddEmpty()->function = [](Delegate* self, u32 operation) { self->operation = operation; };
    // Set to 5 so that the 0 read afterwards can only come from the call.
    buffer[0].operation = 5;
    borrowed.ClearDelegates();
    EXPECT_EQ(buffer[0].operation, 0u);
    EXPECT_EQ(borrowed.Data(), buffer);
    EXPECT_EQ(borrowed.Count(), 0u);
}

TEST(ArrayTest, CopyKeyedCopiesKeyAndElementsIntoTheTargetsTag)
{
    Array<u32> source(MemoryTag::Container);
    for (u32 v : {4u, 8u, 15u, 16u, 23u})
        source.Add(v);
    KeyedArray target;
    target.elements.Init(MemoryTag::Gameplay);
    // An old element and a tag of its own: the copy must replace the first and keep the second.
    target.elements.Add(42u);
    CopyKeyed(0xdeadbeefu, source, target);
    EXPECT_EQ(target.key, 0xdeadbeefu);
    ASSERT_EQ(target.elements.Count(), 5u);
    EXPECT_EQ(target.elements.Capacity(), 5u);
    EXPECT_EQ(target.elements[4], 23u);
    EXPECT_EQ(target.elements.GetTag(), MemoryTag::Gameplay);
    EXPECT_NE(target.elements.Data(), source.Data());

    // The target's own elements as the source.
    CopyKeyed(7u, target.elements, target);
    // Only the key changes; the elements must not be cleared before they are read.
    EXPECT_EQ(target.key, 7u);
    EXPECT_EQ(target.elements.Count(), 5u);
    EXPECT_EQ(target.elements[0], 4u);
}
} // namespace
