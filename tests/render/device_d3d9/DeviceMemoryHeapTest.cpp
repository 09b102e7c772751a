#include "render/records/DeviceMemoryHeap.h"

#include "core/Random.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/TextureRsMgr.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class DeviceMemoryHeapTest : public ManagerTest
{
protected:
    void TearDown() override
    {
        DeviceMemoryHeap::SetBudget(4194304);
        ManagerTest::TearDown();
    }
};

TEST(DeviceMemoryHeapBudgetTest, WithoutAnAllocatorUpdateAnswersNothingAndAsksForNothing)
{
    DeviceMemoryHeap heap;
    EXPECT_EQ(DeviceMemoryHeap::Budget(), 4194304u);
    heap.DeferLoad(0x11u);
    for (int turn = 0; turn < 256; ++turn)
        EXPECT_EQ(heap.Update(), 0u);
    EXPECT_EQ(heap.PendingLoads(), 1u); // a capacity below four budgets retries nothing
}

// With no budget to keep (zero) the waiting load is retried on the first turn whose draw has its
// low seven bits at 5 or less, as the heap's own generator (seeded 1) draws them.
TEST(DeviceMemoryHeapBudgetTest, AWaitingLoadIsRetriedOnAboutSixTurnsInAHundredAndTwentyEight)
{
    DeviceMemoryHeap::SetBudget(0);
    DeviceMemoryHeap heap;
    heap.DeferLoad(0x11u);
    heap.DeferLoad(0x21u);
    RandomGenerator draws(1);
    int retried = 0;
    for (int turn = 0; turn < 2000 && heap.PendingLoads() > 0; ++turn)
    {
        const u32 before = heap.PendingLoads();
        (void)heap.Update();
        const bool due = (draws.NextUInt32() & 0x7F) <= 5;
        EXPECT_EQ(heap.PendingLoads(), due ? before - 1 : before) << "turn " << turn;
        retried += due ? 1 : 0;
    }
    EXPECT_EQ(retried, 2);
    EXPECT_EQ(heap.PendingLoads(), 0u);
    DeviceMemoryHeap::SetBudget(4194304);
}

struct LowMemoryCall
{
    int calls = 0;
    u32 requested = 0;
    u32 second = 1;
    u32 third = 1;
};
LowMemoryCall s_lowMemory;

void RecordLowMemory(u32 requested, u32 second, u32 third)
{
    s_lowMemory = LowMemoryCall{s_lowMemory.calls + 1, requested, second, third};
}

// The callback hears of the budget only when the capacity reaches four budgets; without an
// allocator that is a budget of zero.
TEST(DeviceMemoryHeapBudgetTest, TheLowMemoryCallbackHearsTheRequestedBytesOncePerUpdate)
{
    s_lowMemory = LowMemoryCall{};
    {
        DeviceMemoryHeap heap;
        heap.SetLowMemoryCallback(&RecordLowMemory);
        (void)heap.Update();
        EXPECT_EQ(s_lowMemory.calls, 0); // the default budget is above the capacity
    }
    DeviceMemoryHeap::SetBudget(0);
    DeviceMemoryHeap heap;
    (void)heap.Update();
    EXPECT_EQ(s_lowMemory.calls, 0); // none set
    heap.SetLowMemoryCallback(&RecordLowMemory);
    (void)heap.Update();
    (void)heap.Update();
    EXPECT_EQ(s_lowMemory.calls, 2);
    EXPECT_EQ(s_lowMemory.requested, 0u);
    // Nothing allocated or asked for: every published figure is the (empty) allocator's.
    const DeviceMemoryHeap::Statistics statistics = heap.GetStatistics();
    EXPECT_EQ(statistics.capacity, 0u);
    EXPECT_EQ(statistics.usedAndRequested, s_lowMemory.requested);
    EXPECT_EQ(statistics.totalAndUsed, 0u);
    EXPECT_EQ(s_lowMemory.second, 0u);
    EXPECT_EQ(s_lowMemory.third, 0u);
    DeviceMemoryHeap::SetBudget(4194304);
}

TEST(DeviceMemoryHeapSlotTest, SlotRecordsAreKeptByRowAndKindBitAndMarkedReleasedByAServiceRound)
{
    DeviceMemoryHeap heap;
    DeviceMemoryHeap::SlotRecord record;
    EXPECT_FALSE(heap.GetSlotRecord(0x31u, record));
    // More records than the first buckets hold, so the table grows under them.
    for (u32 row = 1; row <= 20; ++row)
        heap.SetSlotRecord((row << 4) | 1u, DeviceMemoryHeap::SlotRecord{{row, row * 2, row * 3}});
    heap.SetSlotRecord(0x30u, DeviceMemoryHeap::SlotRecord{{0x77u, 0, 0}}); // row 3 without the kind bit
    // The flag bits 1-3 do not name another resource: the record of row 3 is replaced.
    heap.SetSlotRecord(0x3Fu, DeviceMemoryHeap::SlotRecord{{0x1205u, 6, 7}});
    EXPECT_EQ(heap.SlotRecordCount(), 21u);
    ASSERT_TRUE(heap.GetSlotRecord(0x31u, record));
    EXPECT_EQ(record.words[0], 0x1205u);
    EXPECT_EQ(record.words[2], 7u);
    ASSERT_TRUE(heap.GetSlotRecord(0x30u, record));
    EXPECT_EQ(record.words[0], 0x77u);

    heap.Service(); // nothing parked: the records keep their slots
    ASSERT_TRUE(heap.GetSlotRecord(0x141u, record));
    EXPECT_EQ(record.words[0], 20u);
    heap.ParkSlot(5);
    heap.Service();
    EXPECT_EQ(heap.ReleaseRounds(), 1u);
    for (u32 handle : {0x141u, 0x31u, 0x30u})
    {
        SCOPED_TRACE(handle);
        ASSERT_TRUE(heap.GetSlotRecord(handle, record));
        EXPECT_EQ(record.words[0] & 0xFFu, DeviceMemoryHeap::kReleasedSlot);
    }
    ASSERT_TRUE(heap.GetSlotRecord(0x31u, record));
    EXPECT_EQ(record.words[0], 0x12FFu); // only the slot byte changes
    EXPECT_EQ(record.words[1], 6u);
}

TEST_F(DeviceMemoryHeapTest, ParkedSlotsGoBackAtTheServiceStepOnlyOnTheDeviceOwnersThread)
{
    CreateManager(64, 64);
    DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    ASSERT_NE(heap, nullptr);
    heap->Service();
    EXPECT_EQ(heap->ReleaseRounds(), 0u); // nothing parked: no round

    heap->ParkSlot(3);
    heap->ParkSlot(4);
    // A thread that waits for a load without owning the device leaves the heap alone.
    std::thread other([] { TextureRsMgr::ServiceDevice(); });
    other.join();
    EXPECT_EQ(heap->ReleaseRounds(), 0u);
    TextureRsMgr::ServiceDevice();
    EXPECT_EQ(heap->ReleaseRounds(), 1u);
    heap->Service();
    EXPECT_EQ(heap->ReleaseRounds(), 1u);
}
} // namespace
