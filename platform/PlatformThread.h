#pragma once

#include <cstdint>

// Stands for the system's threads: created suspended, resumed, named, prioritised, joined with
// a time-out and read for their exit code. Here a thread is a pthread that starts parked on a
// gate: it publishes its kernel id and waits until it is resumed, so the id exists as soon as
// creation returns and the entry never runs before the owner says so.
namespace Platform
{
using ThreadId = std::uint64_t;
using ThreadEntry = std::uint32_t (*)(void* argument);

// The exit code of a thread that has not finished.
constexpr std::uint32_t kStillActive = 259;

// The kernel shows 15 characters of a thread name; longer names are cut there.
constexpr unsigned kOsThreadNameLength = 15;

class ThreadHandle;

// A parked thread that will run entry(argument) once resumed. Null when the system refuses.
ThreadHandle* CreateSuspendedThread(ThreadEntry entry, void* argument, std::uint32_t stackSize, ThreadId* id);

// A handle on the calling thread, which is already running; it never reports an exit.
ThreadHandle* OpenCurrentThread(ThreadId* id);

void ResumeThread(ThreadHandle* handle);

// The exit code, or kStillActive while the thread runs.
std::uint32_t GetThreadExitCode(ThreadHandle* handle);

// True once the thread has finished; waits at most timeoutMs (negative: no limit).
bool WaitForThread(ThreadHandle* handle, std::int32_t timeoutMs);

// Gives up the handle. A thread that still runs goes on detached; one that was never resumed
// is released and ends without running its entry.
void CloseThread(ThreadHandle* handle);

// Sets the scheduling priority of the thread, -15 (idle) to 15 (time critical), 0 normal.
// Raising it may need privileges the process lacks; the answer says whether it took effect.
bool SetThreadPriority(ThreadHandle* handle, int priority);

ThreadId GetCurrentThreadId();

// Names the calling thread for debuggers and tools (the first kOsThreadNameLength characters).
void SetCurrentThreadName(const char* name);

// The system's name of the calling thread, as tools see it.
void GetCurrentThreadName(char* out, unsigned size);

void SleepMs(std::uint32_t ms);

// Offers the processor to another ready thread.
void YieldProcessor();

// Rounding to nearest for x87 and SSE arithmetic of the calling thread.
void SetFloatingPointMode();
} // namespace Platform
