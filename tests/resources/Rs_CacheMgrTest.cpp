/*
 * Pins down how the cache manager answers while it is switched off, and how long its eviction
 * calls keep the lock. The first test puts lookups and a write request to it and expects not-found
 * answers; the second pairs each evict call with DeleteDataFiles, which gives the lock back.
 */
#include "resources/Rs_CacheMgr.h"

#include "resources/RsFile.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The manager is off for good: every question gets the answer of an empty cache.
TEST(Rs_CacheMgrTest, AnswersAsAnEmptyCacheWhileOff)
{
    Rs_CacheMgr cache;
    cache.StartInit();
    EXPECT_FALSE(cache.IsEnabled());
    EXPECT_EQ(cache.GetReadyCount(), 0u);

    RsEntryInfo info;
    for (u32 row : {0u, 1u, 81919u})
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(cache.GetRowState(row), Rs_CacheMgr::kNotCached);
        EXPECT_EQ(cache.OpenCached(nullptr, row, info), nullptr);
        EXPECT_EQ(cache.FindDataFileOfRow(row), -1);
        u32 status = 0;
        EXPECT_EQ(cache.BeginWrite(nullptr, nullptr, row, info, 4096, status), nullptr);
        EXPECT_EQ(status, Rs_CacheMgr::kNotCacheable);
    }
    cache.EndWrite(nullptr, 0, true);

    cache.AdvanceSequence();
    cache.AdvanceSequence();
    EXPECT_EQ(cache.GetSequence(), 2u);
}

TEST(Rs_CacheMgrTest, EvictionHoldsTheLockUntilDeleteDataFiles)
{
    Rs_CacheMgr cache;
    // Tries the lock from a second thread, because a lock that its holder may enter again would
    // look free to the test thread. The join comes before taken is read, and a successful try is
    // undone at once, so the probe changes nothing.
    auto lockedElsewhere = [&cache]
    {
        bool taken = false;
        std::thread other(
            [&]
            {
                taken = cache.GetLock().TryEnter();
                if (taken)
                    cache.GetLock().Leave();
            });
        other.join();
        return !taken;
    };

    EXPECT_EQ(cache.EvictOldest(), -1);
    EXPECT_TRUE(lockedElsewhere());
    cache.DeleteDataFiles(-1);
    EXPECT_FALSE(lockedElsewhere());

    EXPECT_EQ(cache.EvictAll(), -2);
    EXPECT_TRUE(lockedElsewhere());
    cache.DeleteDataFiles(-2);
    EXPECT_FALSE(lockedElsewhere());
}
} // namespace
