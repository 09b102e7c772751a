// Two Quill processes play one network match on loopback: the host (netMode 2) and the client
// (netMode 4) share a fresh rendezvous folder and LAN product tag; the client joins, the host's
// demo session starts the match once the client is in, both load the demo level, play 600 ticks
// with the same checksums every 30 ticks, end the match and quit cleanly by themselves.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
std::string PeerSettings(int netMode, const std::string& folder, unsigned tag, int userId)
{
    return "demoSession = \"Data/Config/DemoNetwork.lua\"\n"
           "test.netMode = " +
           std::to_string(netMode) + "\nnet.serviceFolder = \"" + folder + "\"\nnet.serviceUserId = " +
           std::to_string(userId) + "\nnet.productTag = " + std::to_string(tag) + "\n";
}

TEST(NetworkDemoTest, HostAndClientPlayTheDemoLevelInStepAndQuit)
{
    const std::string base = std::string(::testing::TempDir()) + "network_demo_" + std::to_string(getpid());
    const std::string folder = base + "_rendezvous";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    // A tag of this run only: another run's lobby on the machine is never found.
    const unsigned tag = 0x51000000u | (unsigned(getpid()) & 0xFFFFFFu);

    const std::string logs[2] = {base + "_host.txt", base + "_client.txt"};
    ProgramChild host;
    ASSERT_GT(host.Start(logs[0], {{"XDG_DATA_HOME", base + "_home0"}},
                         {"-cfg", PeerSettings(2, folder, tag, 4001)}),
              0);
    // The client searches for a while only: it starts once the host's session is up.
    ASSERT_TRUE(host.WaitForLog(logs[0], "network game hosted", 60)) << ReadWholeFile(logs[0]);
    ProgramChild client;
    ASSERT_GT(client.Start(logs[1], {{"XDG_DATA_HOME", base + "_home1"}},
                           {"-cfg", PeerSettings(4, folder, tag, 4002)}),
              0);

    const bool clientQuit = client.WaitForExit(150);
    const bool hostQuit = host.WaitForExit(20);
    const std::string outputs[2] = {ReadWholeFile(logs[0]), ReadWholeFile(logs[1])};
    ASSERT_TRUE(hostQuit) << outputs[0];
    ASSERT_TRUE(clientQuit) << outputs[1];

    for (const std::string& output : outputs)
    {
        EXPECT_NE(output.find("!201 Level loaded."), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match started"), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
        EXPECT_NE(output.find("exit requested: the application quits"), std::string::npos) << output;
        EXPECT_NE(output.find("Shutdown: session manager destroyed"), std::string::npos) << output;
        EXPECT_EQ(output.find("desync"), std::string::npos) << output;
    }
    EXPECT_NE(outputs[0].find("network game hosted: 2 player slot(s)"), std::string::npos) << outputs[0];

    // Both reached tick 600: a checksum every 30 ticks, equal wherever both have one.
    const std::map<int, std::string> hostChecks = ReadChecksums(outputs[0]);
    const std::map<int, std::string> clientChecks = ReadChecksums(outputs[1]);
    EXPECT_GE(ExpectSameChecksums(hostChecks, clientChecks), 20u) << outputs[0] << outputs[1];

    for (const char* home : {"_home0", "_home1"})
        std::filesystem::remove_all(base + home, ignored);
    std::filesystem::remove_all(folder, ignored);
    if (!HasFailure())
        for (const std::string& log : logs)
            std::remove(log.c_str());
}
} // namespace
