// A fault of the main thread during a local match: Quill's demo session raises SIGSEGV at tick 90 with the
// match's input recording on. The process still dies by the signal; before it does, the entry guard writes the
// platform service's dump (the service's line in the stand-ins' report) and closes the recording, which keeps
// every row up to the fault, and the process-wide filter writes the program's own dump beside it.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(CrashGuardTest, AMainThreadFaultWritesBothDumpsAndKeepsTheRecording)
{
    const std::string base = std::string(::testing::TempDir()) + "crash_guard_" + std::to_string(getpid());
    const std::string report = base + "_report.txt";
    const std::string log = base + "_log.txt";
    const std::string records = base + "_records/";
    const std::string home = base + "_home";
    std::error_code ignored;
    for (const std::string& folder : {records, home})
    {
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
    }
    std::remove(report.c_str());
    // The program's own dump goes to the working folder, the demo data folder; an earlier run's is removed first.
    const std::filesystem::path dataFolder(QUILL_DATA_DIR);
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder))
        if (entry.path().filename().string().rfind("LWDump", 0) == 0)
            std::filesystem::remove(entry.path(), ignored);

    const std::string settings = "demoSession = \"Data/Config/DemoCrash.lua\"\ntest.allowTestSegFault = true\n"
                                 "record = { mode = 1, directory = \"" +
                                 records + "\" }\n";
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"QUILL_STANDIN_REPORT", report}, {"XDG_DATA_HOME", home}}, {"-cfg", settings}), 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (waitpid(child.pid, &status, WNOHANG) != child.pid && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << ReadWholeFile(log);
    child.pid = -1;
    const std::string output = ReadWholeFile(log);
    ASSERT_NE(output.find("demo session: faulting at tick"), std::string::npos) << output;
    ASSERT_TRUE(WIFSIGNALED(status)) << output;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << output;

    // The platform's dump, with the signal and the code build number.
    EXPECT_NE(ReadWholeFile(report).find("service: WriteMiniDump 11 743844\n"), std::string::npos) << output;
    // The program's dump beside it.
    size_t dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder))
        if (entry.path().filename().string().rfind("LWDump", 0) == 0)
        {
            ++dumps;
            EXPECT_NE(ReadWholeFile(entry.path().string()).find("signal"), std::string::npos);
            std::filesystem::remove(entry.path(), ignored);
        }
    EXPECT_EQ(dumps, 1u);
    // The recording holds its header (20 bytes) and the rows of the ticks played.
    const std::filesystem::path recording = std::filesystem::path(records) / "Auto_0.input";
    ASSERT_TRUE(std::filesystem::exists(recording)) << output;
    EXPECT_GT(std::filesystem::file_size(recording), 20u + 90u);

    std::filesystem::remove_all(records, ignored);
    std::filesystem::remove_all(home, ignored);
    if (!HasFailure())
    {
        std::remove(report.c_str());
        std::remove(log.c_str());
    }
}
} // namespace
