#include "platform/PlatformSync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace Platform
{
namespace
{
// Sleeps while *word still holds expected, for at most timeout (null: no limit).
void FutexWait(std::int32_t* word, std::int32_t expected, const timespec* timeout)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

// Wakes sleepers on the address. The kernel only hashes the address of a private futex, so a
// wake may follow the destruction of the word's owner; a stray wake is harmless to any sleeper.
void FutexWake(std::int32_t* word, std::int32_t count)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// A short spin before sleeping: most waits in the task pool end within a few hundred
// nanoseconds, far less than a trip through the kernel.
constexpr int kSpinCount = 64;
} // namespace

void ShortLockObject::EnterContended()
{
    for (int spin = 0; spin < kSpinCount; ++spin)
    {
        __builtin_ia32_pause();
        std::int32_t expected = 0;
        if (m_state.load(std::memory_order_relaxed) == 0 &&
            m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
    }
    // Marked 2 while anyone sleeps, so the holder knows to wake one on leaving.
    while (m_state.exchange(2, std::memory_order_acquire) != 0)
        FutexWait(reinterpret_cast<std::int32_t*>(&m_state), 2, nullptr);
}

void ShortLockObject::WakeOne()
{
    FutexWake(reinterpret_cast<std::int32_t*>(&m_state), 1);
}

SemaphoreObject::SemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount)
    : m_state(std::uint32_t(initialCount < 0 ? 0 : initialCount)), m_maximum(maximumCount)
{
    static_assert(std::endian::native == std::endian::little, "the futex word is the low half of the state");
}

bool SemaphoreObject::Release(std::int32_t count)
{
    if (count <= 0)
        return false;
    // The address is taken before the exchange: once the count is published, the semaphore may
    // be gone.
    std::int32_t* futexWord = reinterpret_cast<std::int32_t*>(&m_state);
    const std::uint32_t maximum = std::uint32_t(m_maximum);
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    do
    {
        if (std::uint32_t(count) > maximum || CountOf(state) > maximum - std::uint32_t(count))
            return false;
    } while (!m_state.compare_exchange_weak(state, state + std::uint32_t(count), std::memory_order_release,
                                            std::memory_order_relaxed));
    const std::uint32_t waiters = WaitersOf(state);
    if (waiters != 0)
        FutexWake(futexWord, std::uint32_t(count) < waiters ? count : std::int32_t(waiters));
    return true;
}

bool SemaphoreObject::TryWait()
{
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    while (CountOf(state) != 0)
    {
        if (m_state.compare_exchange_weak(state, state - 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool SemaphoreObject::Wait(std::int32_t timeoutMs)
{
    if (TryWait())
        return true;
    if (timeoutMs == 0)
        return false;
    for (int spin = 0; spin < kSpinCount; ++spin)
    {
        __builtin_ia32_pause();
        if (CountOf(m_state.load(std::memory_order_relaxed)) != 0 && TryWait())
            return true;
    }
    return WaitSlow(timeoutMs);
}

bool SemaphoreObject::WaitSlow(std::int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::int32_t* futexWord = reinterpret_cast<std::int32_t*>(&m_state);

    // Register, or take a count that arrived meanwhile, in one exchange.
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::uint64_t next = CountOf(state) != 0 ? state - 1 : state + kWaiter;
        if (m_state.compare_exchange_weak(state, next, std::memory_order_acquire, std::memory_order_relaxed))
        {
            if (CountOf(state) != 0)
                return true;
            break;
        }
    }
    // A registered waiter leaves in one exchange too: taking a count, or (timed out) only when
    // there is none, so a wake meant for it is never lost while a count waits.
    for (;;)
    {
        state = m_state.load(std::memory_order_relaxed);
        if (CountOf(state) != 0)
        {
            if (m_state.compare_exchange_weak(state, state - 1 - kWaiter, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return true;
            continue;
        }
        const timespec* timeout = nullptr;
        timespec relative{};
        if (timeoutMs >= 0)
        {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
            {
                if (m_state.compare_exchange_weak(state, state - kWaiter, std::memory_order_relaxed))
                    return false;
                continue;
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            relative = timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
            timeout = &relative;
        }
        FutexWait(futexWord, 0, timeout);
    }
}

EventObject::EventObject(bool manualReset, bool initiallySignalled)
    : m_signalled(initiallySignalled), m_manualReset(manualReset)
{
}

void EventObject::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void EventObject::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool EventObject::Wait(std::int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto isSignalled = [this] { return m_signalled; };
    if (timeoutMs < 0)
        m_changed.wait(lock, isSignalled);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled))
        return false;
    if (!m_manualReset)
        m_signalled = false;
    return true;
}
} // namespace Platform

namespace Platform
{
SemaphoreObject* CreateSemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount)
{
    return new SemaphoreObject(initialCount, maximumCount);
}

EventObject* CreateEventObject(bool manualReset, bool initiallySignalled)
{
    return new EventObject(manualReset, initiallySignalled);
}

void CloseWaitObject(WaitObject* object)
{
    delete object;
}
} // namespace Platform
