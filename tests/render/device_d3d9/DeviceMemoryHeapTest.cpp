#include "render/device_d3d9/DeviceMemoryHeap.h"

#include "core/Random.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/TextureRsMgr.h"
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
