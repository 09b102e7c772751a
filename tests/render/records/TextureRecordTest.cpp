// A texture record's contents can be exchanged with a loaded record's while the render cache
// steps the record's usage counts on another thread: the exchange never writes the handle or the
// usage records, so no step is lost.

#include "render/records/Texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST(TextureRecordTest, SwappingContentsKeepsHandleAndUsageAndLosesNoStepTakenMeanwhile)
{
    Texture held;
    Texture loaded;
    held.handle = 7;
    loaded.handle = 9;
    held.width = 4;
    loaded.width = 256;
    loaded.height = 128;
    loaded.mipCount = 9;
    loaded.format = 3;
    loaded.usage[1].stamp = 55;
    const u32 heldStamp = held.usage[1].stamp;

    held.SwapContents(loaded);
    EXPECT_EQ(held.handle, 7);
    EXPECT_EQ(loaded.handle, 9);
    EXPECT_EQ(held.width, 256);
    EXPECT_EQ(held.height, 128);
    EXPECT_EQ(held.mipCount, 9);
    EXPECT_EQ(held.format, 3u);
    EXPECT_EQ(loaded.width, 4);
    EXPECT_EQ(held.usage[1].stamp, heldStamp);
    EXPECT_EQ(loaded.usage[1].stamp, 55u);

    // The cache's thread steps the held record's count while the render thread swaps contents in
    // and out; every step is still there afterwards.
    constexpr u32 kSteps = 200000;
    const u32 start = held.usage[0].count;
    std::atomic<bool> stepping{true};
    std::thread swapper(
        [&]
        {
            while (stepping.load(std::memory_order_relaxed))
                held.SwapContents(loaded);
        });
    for (u32 step = 0; step < kSteps; ++step)
        ++held.usage[0].count;
    stepping = false;
    swapper.join();
    EXPECT_EQ(held.usage[0].count, start + kSteps);
}
} // namespace
