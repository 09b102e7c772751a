#include "platform/CrashDump.h"

#include "core/BuildStamp.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// A write to a page that is mapped but inaccessible: a real fault at a known address (a null
// pointer would be caught by the undefined-behaviour checks before it faulted).
void* s_guardPage = nullptr;

void FaultOnGuardPage()
{
    *static_cast<volatile int*>(s_guardPage) = 1;
}
void Abort()
{
    std::abort();
}
void Trap()
{
    __builtin_trap();
}
void RaiseFpe()
{
    std::raise(SIGFPE);
}
void RaiseBus()
{
    std::raise(SIGBUS);
}

struct FaultCase
{
    const char* name;
    int signal;
    void (*fault)();
};

const FaultCase kFaults[] = {
    {"SIGSEGV", SIGSEGV, FaultOnGuardPage},
    {"SIGABRT", SIGABRT, Abort},
    {"SIGILL", SIGILL, Trap},
    {"SIGFPE", SIGFPE, RaiseFpe},
    {"SIGBUS", SIGBUS, RaiseBus},
};

// Runs `fault` in a child whose working folder is `folder`, with or without the handler, and
// answers the child's wait status.
int RunChild(const std::string& folder, void (*fault)(), bool install)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
    {
        if (chdir(folder.c_str()) != 0)
            _exit(100);
        if (install)
            Platform::InstallCrashDumpFilter(BuildStamp::GetBuildNumber(), BuildStamp::GetChangeNumber());
        else // a test run before may have installed the filter in this process, which the child inherits
            for (int faultSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
                std::signal(faultSignal, SIG_DFL);
        fault();
        _exit(101); // survived the fault: the test fails on the status
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class CrashDumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_guardPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(s_guardPage, MAP_FAILED);
    }
    void TearDown() override { munmap(s_guardPage, 4096); }

    TempFolder m_folder;
};

TEST_F(CrashDumpTest, EachFaultLeavesTheDumpAndStillKillsBySignal)
{
    for (const FaultCase& fault : kFaults)
    {
        SCOPED_TRACE(fault.name);
        TempFolder folder;
        int status = RunChild(folder.Path(), fault.fault, true);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), fault.signal);

        std::string dump = folder.Get("LWDumpR1-743844.dmp");
        EXPECT_NE(dump.find(std::string("signal ") + std::to_string(fault.signal) + " " + fault.name), std::string::npos)
            << dump;
        EXPECT_NE(dump.find("rip 0x"), std::string::npos);
        EXPECT_NE(dump.find("backtrace:\n"), std::string::npos);
        // backtrace_symbols_fd names the frames by module; the test program is among them.
        EXPECT_NE(dump.find("platform_tests"), std::string::npos) << dump;
    }
}

TEST_F(CrashDumpTest, SegfaultDumpNamesTheFaultAddress)
{
    int status = RunChild(m_folder.Path(), FaultOnGuardPage, true);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGSEGV);

    char address[32];
    std::snprintf(address, sizeof(address), "address 0x%016lx\n", reinterpret_cast<unsigned long>(s_guardPage));
    EXPECT_NE(m_folder.Get("LWDumpR1-743844.dmp").find(address), std::string::npos);
}

TEST_F(CrashDumpTest, NoDumpWithoutTheHandler)
{
    int status = RunChild(m_folder.Path(), Abort, false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(m_folder.Get("LWDumpR1-743844.dmp").empty());
}

TEST(CrashDumpName, FormattedFromTheBuildStamp)
{
    // Installing in this process is harmless: the test never faults.
    Platform::InstallCrashDumpFilter(7, 123456);
    EXPECT_STREQ(Platform::GetCrashDumpName(), "LWDumpR7-123456.dmp");
    Platform::InstallCrashDumpFilter(BuildStamp::GetBuildNumber(), BuildStamp::GetChangeNumber());
    EXPECT_STREQ(Platform::GetCrashDumpName(), "LWDumpR1-743844.dmp");
}
} // namespace
