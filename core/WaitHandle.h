#pragma once

#include "core/Types.h"

#include "platform/PlatformSync.h"

// A waitable system handle (a semaphore or an event), closed when its owner is destroyed.
class WaitHandle
{
public:
    static constexpr s32 kInfinite = -1;

    WaitHandle(const WaitHandle&) = delete;
    WaitHandle& operator=(const WaitHandle&) = delete;
    ~WaitHandle() { Close(); }

    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // True when the handle was signalled within timeoutMs (kInfinite: no limit); false when the
    // wait timed out or the handle is closed.
    bool Wait(s32 timeoutMs);

protected:
    explicit WaitHandle(Platform::WaitObject* handle) : m_handle(handle) {}

    Platform::WaitObject* m_handle;
};

// A counter of pending work. Work counters start at 0 with the largest maximum, so that releases
// never fail for being too many.
class Semaphore final : public WaitHandle
{
public:
    static constexpr s32 kMaximumCount = 0x7FFFFFFF;

    explicit Semaphore(s32 initialCount = 0, s32 maximumCount = kMaximumCount);

    // False, with the count unchanged, when the count would pass the maximum.
    bool Release(s32 count = 1);

    // Takes one count when there is one, without waiting.
    bool TryWait();
};

// A one-shot signal. A manual-reset event stays signalled until Reset; an automatic one lets one
// waiter through per Set.
class Event final : public WaitHandle
{
public:
    Event(bool manualReset, bool initiallySignalled);

    void Set();
    void Reset();
};
