#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Stands for the system's critical sections, semaphores and events. A critical section is
// re-entrant for the thread that holds it. Waits take a time-out in milliseconds, negative for
// no limit, and answer whether the object was signalled.
namespace Platform
{
class CriticalSectionObject final
{
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// A lock around a few instructions of work, not re-entrant. Taking a free lock costs one
// interlocked exchange; a taken one is spun on briefly, then slept on through a futex, so that
// threads that meet on it rarely enter the kernel.
class ShortLockObject final
{
public:
    void Enter()
    {
        std::int32_t expected = 0;
        if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            EnterContended();
    }
    void Leave()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            WakeOne();
    }

private:
    void EnterContended();
    void WakeOne();

    std::atomic<std::int32_t> m_state{0}; // 0 free, 1 held, 2 held and a thread may sleep on it
};

class WaitObject
{
public:
    virtual ~WaitObject() = default;
    virtual bool Wait(std::int32_t timeoutMs) = 0;
};

// A counting semaphore. Releases and waits that find the other side absent cost one atomic
// operation; sleeping and waking go through a futex on the count.
//
// The count and the number of sleeping waiters share one 64-bit word changed by one
// compare-exchange, so a release learns whether anyone sleeps from the very exchange that
// publishes its count. After that exchange a release touches no member: a waiter that takes the
// count may destroy the semaphore at once, and the wake that follows only names the address.
class SemaphoreObject final : public WaitObject
{
public:
    SemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount);

    // Raises the count by count; refused, with the count unchanged, when it would pass the maximum.
    bool Release(std::int32_t count);
    bool Wait(std::int32_t timeoutMs) override;

    // Takes one count when there is one, without waiting.
    bool TryWait();

private:
    // Low half: the count (the futex word); high half: waiters registered to sleep.
    static constexpr std::uint64_t kWaiter = std::uint64_t(1) << 32;
    static std::uint32_t CountOf(std::uint64_t state) { return std::uint32_t(state); }
    static std::uint32_t WaitersOf(std::uint64_t state) { return std::uint32_t(state >> 32); }

    bool WaitSlow(std::int32_t timeoutMs);

    std::atomic<std::uint64_t> m_state;
    std::int32_t m_maximum;
};

// A one-shot signal: a manual-reset event stays signalled until Reset; an automatic one lets
// exactly one waiter through per Set.
class EventObject final : public WaitObject
{
public:
    EventObject(bool manualReset, bool initiallySignalled);

    void Set();
    void Reset();
    bool Wait(std::int32_t timeoutMs) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled;
    bool m_manualReset;
};
} // namespace Platform

namespace Platform
{
// Handles in the system's sense: created here, closed with CloseWaitObject.
SemaphoreObject* CreateSemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount);
EventObject* CreateEventObject(bool manualReset, bool initiallySignalled);
void CloseWaitObject(WaitObject* object);
} // namespace Platform
