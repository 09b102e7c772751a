#pragma once

#include "core/Types.h"

// The filter of the guard around the program entry's body. It runs first on a fault of the main
// thread (the process-wide dump filter runs after it) and never handles the fault: the process
// still dies by it. What it asks of later subsystems (the platform service's own dump, closing
// the game session's recording) they register here; without them those steps are skipped.
namespace CrashHandling
{
struct GuardHooks
{
    // Writes the platform service's dump for the fault (signal, siginfo_t, code build number).
    void (*writeServiceDump)(int signal, const void* info, u32 buildNumber) = nullptr;
    // Flushes and closes the current game session's lock-step recording, when there is one.
    void (*closeSessionRecording)() = nullptr;
};
void SetGuardHooks(const GuardHooks& hooks);

// The game's fatal-error hook: closes the current game session's recording through the guard's
// hook (a fault while closing it is swallowed); nothing without one.
void CloseSessionRecording();

// The filter: the service's dump unless the code build number is 1, then the session's
// recording (a fault while closing it is swallowed); answers 0, to let the search go on. Runs in
// the signal handler of the fault.
int MainGuardFilter(int signal, const void* info);

// Raises the guard around the rest of the calling thread's run, with MainGuardFilter as its
// filter, and lowers it again.
void EnterMainGuard();
void LeaveMainGuard();
} // namespace CrashHandling
