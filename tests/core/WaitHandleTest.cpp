#include "core/WaitHandle.h"

#include "core/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
TEST(WaitHandleTest, SemaphoreCountsAndTimesOut)
{
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.Wait(0)); // unsignalled: at once, count unchanged
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));

    Semaphore bounded(1, 2);
    EXPECT_TRUE(bounded.Release(1));
    EXPECT_FALSE(bounded.Release(1)); // past the maximum: refused, count kept at 2
    EXPECT_TRUE(bounded.Wait(0));
    EXPECT_TRUE(bounded.Wait(0));
    EXPECT_FALSE(bounded.Wait(0));

    semaphore.Close();
    EXPECT_FALSE(semaphore.IsOpen());
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Release(1));
}

TEST(WaitHandleTest, SemaphoreWakesSleepersWithoutLosingCounts)
{
    // Consumers sleep in the kernel while producers release in bursts; every count is taken once.
    Semaphore semaphore;
    constexpr int kPerProducer = 20000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < 3; ++c)
        threads.emplace_back(
            [&]
            {
                while (taken.fetch_add(1) < 2 * kPerProducer)
                    semaphore.Wait(WaitHandle::kInfinite);
            });
    for (int p = 0; p < 2; ++p)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kPerProducer; i += 4)
                    semaphore.Release(4);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(semaphore.Wait(0)); // no surplus
}

TEST(WaitHandleTest, WaiterMayDestroyTheSemaphoreAsSoonAsItWakes)
{
    // The waiter frees each semaphore right after its wait returns, while the releasing thread
    // may still be inside Release; a release that touched the object after publishing its count
    // would read freed memory. Every third round the waiter is asleep in the kernel first.
    constexpr int kRounds = 3000;
    std::atomic<Semaphore*> slot{nullptr};
    std::atomic<int> freed{0};
    std::thread waiter(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                Semaphore* semaphore = nullptr;
                while (!(semaphore = slot.load(std::memory_order_acquire)))
                    std::this_thread::yield();
                const bool signalled = semaphore->Wait(WaitHandle::kInfinite);
                slot.store(nullptr, std::memory_order_relaxed);
                delete semaphore;
                freed.fetch_add(signalled ? 1 : 0, std::memory_order_release);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        Semaphore* semaphore = new Semaphore;
        slot.store(semaphore, std::memory_order_release);
        if (round % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        semaphore->Release(1);
        while (freed.load(std::memory_order_acquire) <= round && slot.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(freed.load(), kRounds);
}

TEST(WaitHandleTest, EventsResetManuallyOrAutomatically)
{
    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)); // stays signalled
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0)); // one waiter per Set

    std::thread setter(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            automatic.Set();
        });
    EXPECT_TRUE(automatic.Wait(WaitHandle::kInfinite));
    setter.join();
}

TEST(WaitHandleTest, CriticalSectionIsReentrantAndExclusive)
{
    CriticalSection section;
    {
        ScopedLock outer(section);
        ScopedLock inner(section); // the holder may enter again
        std::atomic<bool> entered{true};
        std::thread other([&] { entered = section.TryEnter(); });
        other.join();
        EXPECT_FALSE(entered);
    }

    long counter = 0; // plain: only the lock keeps the increments whole
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    ScopedLock lock(section);
                    ++counter;
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}
} // namespace
