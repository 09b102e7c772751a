// Three Quill processes play one network match on loopback: the host (netMode 2) and two clients (netMode 4)
// share a fresh rendezvous folder and LAN product tag, with the telemetry log on. The host goes at tick 300,
// killed or quitting on a close request; both clients choose the same new host, the one the host scores rank best,
// play on to tick 600 with the same checksums, end the match and quit by themselves, each leaving the match's
// empty telemetry file in its user folder.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
std::string PeerSettings(int netMode, const std::string& folder, unsigned tag, int userId)
{
    return "demoSession = \"Data/Config/DemoNetwork3.lua\"\n"
           "test.netMode = " +
           std::to_string(netMode) + "\nnet.maxPlayers = 4\nnet.bTelemetry = true\nnet.serviceFolder = \"" + folder +
           "\"\nnet.serviceUserId = " + std::to_string(userId) + "\nnet.productTag = " + std::to_string(tag) + "\n" +
           NetTimeoutSetting() + LanPortSetting();
}

// The number after the last occurrence of `prefix` in the log, -1 when it never appears.
int LastNumberAfter(const std::string& output, const std::string& prefix)
{
    const size_t at = output.rfind(prefix);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + prefix.size());
}

// The telemetry files of one user folder.
std::vector<std::string> TelemetryFiles(const std::string& home)
{
    std::vector<std::string> names;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(home) / "Lanternworks/Hallowrun2/Telemetry";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
    return names;
}

// The folders of one run, emptied before it and removed after it however it ends. The temporary folder is shared
// by every build folder on the machine and process ids come round again, so a folder an earlier run left behind
// (one that stopped at a failed assertion) would otherwise lend this run its files.
struct RunFolders
{
    std::vector<std::string> paths;
    explicit RunFolders(std::vector<std::string> folders) : paths(std::move(folders))
    {
        for (const std::string& path : paths)
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            std::filesystem::create_directories(path, ignored);
        }
    }
    ~RunFolders()
    {
        for (const std::string& path : paths)
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// The signal that takes the host away: SIGKILL (no word to the others) or SIGTERM (it leaves and quits).
class HostMigrationTest : public testing::TestWithParam<int>
{
};

TEST_P(HostMigrationTest, TheClientsChooseTheSameNewHostAndPlayOnInStep)
{
    const int signal = GetParam();
    const std::string base = std::string(::testing::TempDir()) + "host_migration_" + std::to_string(signal) + "_" +
                             std::to_string(getpid());
    const std::string folder = base + "_rendezvous";
    const std::string homes[3] = {base + "_home0", base + "_home1", base + "_home2"};
    const RunFolders folders({folder, homes[0], homes[1], homes[2]});
    // A tag of this run only: another run's lobby on the machine is never found.
    const unsigned tag = 0x52000000u | (unsigned(getpid()) & 0xFFFFFFu);

    const std::string logs[3] = {base + "_host.txt", base + "_client1.txt", base + "_client2.txt"};
    ProgramChild host;
    ASSERT_GT(host.Start(logs[0], {{"XDG_DATA_HOME", homes[0]}}, {"-cfg", PeerSettings(2, folder, tag, 4101)}), 0);
    ASSERT_TRUE(host.WaitForLog(logs[0], "network game hosted", 60)) << ReadWholeFile(logs[0]);
    ProgramChild clients[2];
    for (int i = 0; i < 2; ++i)
    {
        // One joins at a time: the second searches once the first is in.
        ASSERT_GT(clients[i].Start(logs[1 + i], {{"XDG_DATA_HOME", homes[1 + i]}},
                                   {"-cfg", PeerSettings(4, folder, tag, 4102 + i)}),
                  0);
        ASSERT_TRUE(clients[i].WaitForLog(logs[1 + i], "DemoNetwork3.lua\" started", 90)) << ReadWholeFile(logs[1 + i]);
    }

    // The host goes away at tick 300, without a word to the others. Its telemetry file is first written five
    // seconds into play, which a loaded machine may reach only after tick 300: the host stays until it is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while ((LastChecksumTick(ReadWholeFile(logs[0])) < 300 || TelemetryFiles(homes[0]).empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(LastChecksumTick(ReadWholeFile(logs[0])), 300) << ReadWholeFile(logs[0]);
    ASSERT_FALSE(TelemetryFiles(homes[0]).empty()) << ReadWholeFile(logs[0]);
    kill(host.pid, signal);
    if (signal == SIGKILL)
    {
        waitpid(host.pid, nullptr, 0);
        host.pid = -1;
    }
    else
        EXPECT_TRUE(host.WaitForExit(60)) << ReadWholeFile(logs[0]);

    const bool quit1 = clients[0].WaitForExit(150);
    const bool quit2 = clients[1].WaitForExit(30);
    const std::string outputs[3] = {ReadWholeFile(logs[0]), ReadWholeFile(logs[1]), ReadWholeFile(logs[2])};
    ASSERT_TRUE(quit1) << outputs[1];
    ASSERT_TRUE(quit2) << outputs[2];

    const int newHost = LastNumberAfter(outputs[1], "the session's host is now player ");
    EXPECT_GT(newHost, 0) << outputs[1];
    EXPECT_EQ(LastNumberAfter(outputs[2], "the session's host is now player "), newHost) << outputs[2];
    // A client that saw the host go before it heard the new host's claim chose by the host scores, and chose the
    // slot they rank best; at least the new host did.
    int chosen = 0;
    for (int i = 1; i < 3; ++i)
    {
        const std::string& output = outputs[i];
        const int ranked = LastNumberAfter(output, "host scores rank player ");
        if (ranked >= 0)
        {
            ++chosen;
            EXPECT_EQ(ranked, newHost) << output;
        }
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
        EXPECT_NE(output.find("exit requested: the application quits"), std::string::npos) << output;
        EXPECT_EQ(output.find("desync"), std::string::npos) << output;
    }
    EXPECT_GE(chosen, 1) << outputs[1] << outputs[2];

    // Both clients reached tick 600 in step: a checksum every 30 ticks, equal wherever both have one, and equal to
    // the host's before it went.
    const std::map<int, std::string> host1 = ReadChecksums(outputs[0]);
    const std::map<int, std::string> client1 = ReadChecksums(outputs[1]);
    const std::map<int, std::string> client2 = ReadChecksums(outputs[2]);
    EXPECT_GE(ExpectSameChecksums(client1, client2), 20u) << outputs[1] << outputs[2];
    EXPECT_GE(ExpectSameChecksums(host1, client1), 9u);
    ASSERT_FALSE(client1.empty());
    EXPECT_GE(client1.rbegin()->first, 570);

    // Each user folder holds the match's empty telemetry file, named from the start of play.
    for (const std::string& home : homes)
    {
        const std::vector<std::string> files = TelemetryFiles(home);
        ASSERT_EQ(files.size(), 1u) << home;
        EXPECT_EQ(files[0].rfind("Telemetry_", 0), 0u) << files[0];
        EXPECT_EQ(files[0].size(), std::string("Telemetry_03052014_090702.log").size()) << files[0];
    }

    if (!HasFailure())
        for (const std::string& log : logs)
            std::remove(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(HostGoes, HostMigrationTest, testing::Values(SIGKILL, SIGTERM),
                         [](const testing::TestParamInfo<int>& signal)
                         { return std::string(signal.param == SIGKILL ? "Killed" : "Quitting"); });
} // namespace
