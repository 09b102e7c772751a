#include "app/CrashHandling.h"

#include "core/BuildStamp.h"
#include "core/Log.h"
#include "platform/CrashDump.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
void Say(const char* text)
{
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0)
        _exit(5);
}

void WriteServiceDump(int signal, const void* info, u32 buildNumber)
{
    Say(signal == SIGSEGV && info != nullptr && buildNumber == 743844 ? "service dump 743844\n" : "bad arguments\n");
}

// Ends the child so that the test can tell the filter ran from a death by the signal.
void CloseSessionRecording()
{
    Say("recording closed\n");
    _exit(42);
}

void Fault()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// A fault of the guarded thread before the platform set-up runs the guard's filter: the service's
// dump, then the session's recording. A fault of another thread skips it and the process dies
// by the signal.
TEST(CrashHandlingDeathTest, TheEntrysGuardRunsFirstOnItsOwnThreadOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashHandling::GuardHooks hooks;
    hooks.writeServiceDump = &WriteServiceDump;
    hooks.closeSessionRecording = &CloseSessionRecording;
    EXPECT_EXIT(
        {
            CrashHandling::SetGuardHooks(hooks);
            CrashHandling::EnterMainGuard();
            Fault();
            std::exit(3);
        },
        ::testing::ExitedWithCode(42), "service dump 743844\nrecording closed");
    EXPECT_EXIT(
        {
            CrashHandling::SetGuardHooks(hooks);
            CrashHandling::EnterMainGuard();
            std::thread other(&Fault);
            other.join();
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            CrashHandling::SetGuardHooks(hooks);
            CrashHandling::EnterMainGuard();
            CrashHandling::LeaveMainGuard();
            Fault();
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}
void CloseSessionRecordingFaulting()
{
    Say("closing the recording\n");
    Fault();
    Say("closed after the fault\n");
}

// A fault while the guard's filter closes the session's recording ends that step only: the
// process-wide dump is still written after it, and the process still dies by the first fault.
TEST(CrashHandlingTest, AFaultWhileClosingTheRecordingIsSwallowed)
{
    TempFolder folder;
    CrashHandling::GuardHooks hooks;
    hooks.writeServiceDump = &WriteServiceDump;
    hooks.closeSessionRecording = &CloseSessionRecordingFaulting;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(folder.Path().c_str()) != 0)
            _exit(4);
        Platform::InstallCrashDumpFilter(BuildStamp::GetBuildNumber(), BuildStamp::GetChangeNumber());
        CrashHandling::SetGuardHooks(hooks);
        CrashHandling::EnterMainGuard();
        Fault();
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const std::string dump = "LWDumpR" + std::to_string(BuildStamp::GetBuildNumber()) + "-" +
                             std::to_string(BuildStamp::GetChangeNumber()) + ".dmp";
    EXPECT_TRUE(std::filesystem::exists(folder / dump));

    // Outside a fault the step runs to its end.
    EXPECT_TRUE(Platform::RunSwallowingFaults([] {}));
}
// The game's fatal-error hook closes the session's recording through the guard's hook before the
// process ends.
TEST(CrashHandlingDeathTest, AFatalErrorClosesTheSessionsRecording)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashHandling::GuardHooks hooks;
    hooks.closeSessionRecording = &CloseSessionRecording;
    EXPECT_EXIT(
        {
            CrashHandling::SetGuardHooks(hooks);
            Log::Get().SetFatalErrorHook(&CrashHandling::CloseSessionRecording);
            Log::Get().Fatal(kLogAlways, "cannot go on");
        },
        ::testing::ExitedWithCode(42), "cannot go on\nrecording closed");
}
} // namespace
