#pragma once

#include <cstdint>

// Stands for the process-wide unhandled-exception filter that writes a crash dump beside the
// program. Here it is a handler for the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// that writes a text dump: the signal, the fault address, the registers of the faulting thread
// and a backtrace. It never resumes the program: it puts the default action back and raises the
// signal again, so the process still dies by the signal it got (and a core dump, when enabled,
// still happens).
namespace Platform
{
// Installs the handler. The dump file is "LWDump%c%d-%d.dmp" formatted with 'R' and the two
// numbers of the code build stamp, created in the working folder of the moment of the fault.
// Everything the handler needs is prepared here, so that at fault time it only makes
// async-signal-safe calls and allocates nothing. Main thread, once, at platform set-up.
void InstallCrashDumpFilter(std::uint32_t buildNumber, std::uint32_t changeNumber);

// The file name the handler writes; empty before installation.
const char* GetCrashDumpName();

// The guard around the program entry's body, which stands for the structured exception guard of
// the entry. While it is up, a fault of the thread that raised it runs `filter` first (once, with
// the signal and its siginfo_t), then the dump as above when the handler is installed; a fault
// before the installation runs the filter alone. The filter runs in the signal handler: it may
// only do what one may, and it never resumes the program. Other threads' faults skip it.
using GuardFilter = void (*)(int signal, const void* info);
void EnterMainGuard(GuardFilter filter);
void LeaveMainGuard();

// Runs `body` under a guard of its own that swallows a fault of the calling thread: the fault
// ends `body` and the answer is false. Meant for a guard filter's steps that touch program state
// (a fault there must not keep the dump from being written). Not nested.
bool RunSwallowingFaults(void (*body)());
} // namespace Platform
