#include "app/CrashHandling.h"

#include "core/BuildStamp.h"
#include "platform/CrashDump.h"

#include <atomic>

namespace
{
std::atomic<void (*)(int, const void*, u32)> s_writeServiceDump{nullptr};
std::atomic<void (*)()> s_closeSessionRecording{nullptr};

void GuardFilter(int signal, const void* info)
{
    (void)CrashHandling::MainGuardFilter(signal, info);
}
} // namespace

void CrashHandling::SetGuardHooks(const GuardHooks& hooks)
{
    s_writeServiceDump.store(hooks.writeServiceDump);
    s_closeSessionRecording.store(hooks.closeSessionRecording);
}

void CrashHandling::CloseSessionRecording()
{
    if (auto close = s_closeSessionRecording.load())
        (void)Platform::RunSwallowingFaults(close);
}

int CrashHandling::MainGuardFilter(int signal, const void* info)
{
    // The code build number is the change number of the build stamp.
    const u32 build = BuildStamp::GetChangeNumber();
    if (build != 1)
        if (auto write = s_writeServiceDump.load())
            write(signal, info, build);
    // Closing the recording touches the session, which the fault may have left broken: a fault
    // there is swallowed, and the dump is still written.
    CloseSessionRecording();
    return 0;
}

void CrashHandling::EnterMainGuard()
{
    Platform::EnterMainGuard(&GuardFilter);
}

void CrashHandling::LeaveMainGuard()
{
    Platform::LeaveMainGuard();
}
