/*
 * Runs threads on pthreads behind a gate built from one mutex, one condition variable and a few
 * flags in a shared handle. CreateSuspendedThread starts Trampoline, which publishes its id and
 * parks; ResumeThread or CloseThread then opens the gate, to run the entry or to skip it. When the
 * entry returns, its exit code is stored under the same mutex, where GetThreadExitCode and
 * WaitForThread find it. The functions on the calling thread need no handle.
 */
#include "platform/PlatformThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace Platform
{
// Shared by the owner and the running thread; whichever lets go last deletes it.
class ThreadHandle
{
public:
    // Starts at 1 for the owner; CreateSuspendedThread raises it to 2 before the new thread
    // exists.
    std::atomic<int> refs{1};
    pthread_t thread{};
    ThreadId id = 0;
    // Set for a handle from OpenCurrentThread: the thread was started elsewhere, so CloseThread
    // must neither join nor detach it.
    bool adopted = false;
    bool joinable = false;
    ThreadEntry entry = nullptr;
    void* argument = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    // The four flags below and exitCode are guarded by mutex, and once a second thread can see the
    // handle each change is followed by a notify on changed. None of them goes back to false.
    bool idReady = false;
    bool resumed = false;
    bool cancelled = false;
    bool finished = false;
    std::uint32_t exitCode = kStillActive;
};

namespace
{
void Release(ThreadHandle* handle)
{
    // Acquire-release order makes everything the other side wrote to the handle visible before the
    // last holder deletes it.
    if (handle->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete handle;
}

void* Trampoline(void* argument)
{
    ThreadHandle* handle = static_cast<ThreadHandle*>(argument);
    bool run = false;
    {
        std::unique_lock<std::mutex> lock(handle->mutex);
        // Only the thread itself can ask for its kernel id, which is why the creator has to wait
        // for it.
        handle->id = ThreadId(gettid());
        handle->idReady = true;
        handle->changed.notify_all();
        handle->changed.wait(lock, [handle] { return handle->resumed || handle->cancelled; });
        run = handle->resumed && !handle->cancelled;
    }
    // The entry runs with the mutex free, so others can query or wait on the handle meanwhile. A
    // cancelled thread reports exit code 0.
    const std::uint32_t code = run ? handle->entry(handle->argument) : 0;
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->exitCode = code;
        handle->finished = true;
        handle->changed.notify_all();
    }
    // The owner may have closed the handle already, so this can delete it; nothing may touch it
    // afterwards.
    Release(handle);
    return nullptr;
}
} // namespace

ThreadHandle* CreateSuspendedThread(ThreadEntry entry, void* argument, std::uint32_t stackSize, ThreadId* id)
{
    ThreadHandle* handle = new ThreadHandle;
    handle->entry = entry;
    handle->argument = argument;
    // Must be set before pthread_create: the new thread drops its reference on its own and could
    // otherwise bring the count to zero under the owner.
    handle->refs.store(2, std::memory_order_relaxed); // the owner and the thread

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size asked for is a floor, not a cap: sanitizer builds need far more than 128 KB, and
    // the system's default costs only address space until it is touched.
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attributes, &defaultSize);
    // With a default of 8 MB, a request for 128 KB changes nothing, while one for 16 MB is
    // applied.
    if (stackSize > defaultSize)
        pthread_attr_setstacksize(&attributes, stackSize);
    const int failed = pthread_create(&handle->thread, &attributes, Trampoline, handle);
    pthread_attr_destroy(&attributes);
    if (failed)
    {
        // No thread was started to drop the second reference, so the handle is deleted directly
        // instead of through Release.
        delete handle;
        return nullptr;
    }
    handle->joinable = true;

    // Blocks until the new thread has run far enough to store its id, so that the id handed back
    // is valid.
    std::unique_lock<std::mutex> lock(handle->mutex);
    handle->changed.wait(lock, [handle] { return handle->idReady; });
    if (id)
        *id = handle->id;
    return handle;
}

// The gate counts as already passed and the only reference is the owner's. Since finished is never
// set here, WaitForThread on such a handle with no limit doesn't return.
ThreadHandle* OpenCurrentThread(ThreadId* id)
{
    ThreadHandle* handle = new ThreadHandle;
    handle->thread = pthread_self();
    handle->id = GetCurrentThreadId();
    handle->adopted = true;
    handle->idReady = true;
    handle->resumed = true;
    if (id)
        *id = handle->id;
    return handle;
}

// Resuming a second time changes nothing, as the flag is simply set again.
void ResumeThread(ThreadHandle* handle)
{
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->resumed = true;
    handle->changed.notify_all();
}

std::uint32_t GetThreadExitCode(ThreadHandle* handle)
{
    std::lock_guard<std::mutex> lock(handle->mutex);
    return handle->finished ? handle->exitCode : kStillActive;
}

// A time-out of 0 only polls. The result is the state of finished when the wait ends, so a thread
// that ends right at the limit still counts.
bool WaitForThread(ThreadHandle* handle, std::int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(handle->mutex);
    if (timeoutMs < 0)
    {
        handle->changed.wait(lock, [handle] { return handle->finished; });
        return true;
    }
    return handle->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [handle] { return handle->finished; });
}

void CloseThread(ThreadHandle* handle)
{
    if (!handle)
        return;
    if (handle->adopted)
    {
        Release(handle);
        return;
    }
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        // A thread still parked at the gate would wait for ever once its owner is gone, so it is
        // told to leave without running the entry.
        if (!handle->resumed)
        {
            handle->cancelled = true;
            handle->changed.notify_all();
        }
        finished = handle->finished || handle->cancelled;
    }
    // Copied first, because Release may delete the handle while the pthread must still be joined
    // or detached.
    const pthread_t thread = handle->thread;
    Release(handle);
    // A finished or cancelled thread ends at once, so joining it costs nothing and frees its stack.
    if (finished)
        pthread_join(thread, nullptr);
    else
        pthread_detach(thread);
}

// Multiplies the priority by -5 between the two extremes: 2 becomes nice -10 and -1 becomes 5. The
// kernel clamps values beyond its range, so 4 and above all end at -20. On Linux, setpriority
// given a thread id affects that thread alone.
bool SetThreadPriority(ThreadHandle* handle, int priority)
{
    // Per-thread nice values: lower is more urgent.
    int nice = 0;
    if (priority <= -15)
        nice = 19;
    else if (priority >= 15)
        nice = -20;
    else
        nice = -5 * priority;
    return setpriority(PRIO_PROCESS, id_t(handle->id), nice) == 0;
}

ThreadId GetCurrentThreadId()
{
    return ThreadId(gettid());
}

void SetCurrentThreadName(const char* name)
{
    // The buffer is zeroed and one longer than the copy, so a cut name still ends in a null.
    // Without the cut, pthread_setname_np would refuse a longer name outright.
    char shortName[kOsThreadNameLength + 1] = {};
    std::strncpy(shortName, name ? name : "", kOsThreadNameLength);
    pthread_setname_np(pthread_self(), shortName);
}

void GetCurrentThreadName(char* out, unsigned size)
{
    if (size == 0)
        return;
    // Leaves an empty string if the system can't give the name.
    out[0] = 0;
    char name[kOsThreadNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) == 0)
    {
        std::strncpy(out, name, size - 1);
        // strncpy adds no terminator when the name fills the buffer.
        out[size - 1] = 0;
    }
}

void SleepMs(std::uint32_t ms)
{
    // Zero gives up the rest of the time slice without a timed sleep.
    if (ms == 0)
        sched_yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldProcessor()
{
    sched_yield();
}

void SetFloatingPointMode()
{
    // The rounding mode belongs to the calling thread, so a thread that needs it has to call this
    // itself.
    std::fesetround(FE_TONEAREST);
}
} // namespace Platform
