#include "platform/PlatformSync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace Platform
{
namespace
{
// Sleeps while *word still holds expected, for at most timeout (null: no limit).
void FutexWait(std::atomic<std::int32_t>* word, std::int32_t expected, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void FutexWake(std::atomic<std::int32_t>* word, std::int32_t count)
{
    syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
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
        FutexWait(&m_state, 2, nullptr);
}

void ShortLockObject::WakeOne()
{
    FutexWake(&m_state, 1);
}

SemaphoreObject::SemaphoreObject(std::int32_t initialCount, std::int32_t maximumCount)
    : m_count(initialCount), m_maximum(maximumCount)
{
}

bool SemaphoreObject::Release(std::int32_t count)
{
    if (count <= 0)
        return false;
    std::int32_t current = m_count.load(std::memory_order_relaxed);
    do
    {
        if (current > m_maximum - count)
            return false;
    } while (!m_count.compare_exchange_weak(current, current + count, std::memory_order_seq_cst));
    // Dekker-style pairing with Wait: a waiter registers before it checks the count, so either it
    // sees the new count or this load sees the waiter.
    const std::int32_t waiters = m_waiters.load(std::memory_order_seq_cst);
    if (waiters > 0)
        FutexWake(&m_count, count < waiters ? count : waiters);
    return true;
}

bool SemaphoreObject::TryWait()
{
    std::int32_t current = m_count.load(std::memory_order_relaxed);
    while (current > 0)
    {
        if (m_count.compare_exchange_weak(current, current - 1, std::memory_order_acquire))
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
        if (m_count.load(std::memory_order_relaxed) > 0 && TryWait())
            return true;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = false;
    for (;;)
    {
        if (TryWait())
        {
            taken = true;
            break;
        }
        if (timeoutMs < 0)
        {
            FutexWait(&m_count, 0, nullptr);
            continue;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec relative{time_t(ns / 1000000000), long(ns % 1000000000)};
        FutexWait(&m_count, 0, &relative);
    }
    m_waiters.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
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
