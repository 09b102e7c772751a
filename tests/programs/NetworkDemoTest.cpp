// Two Quill processes play one network match on loopback with background checksums on: the client
// joins, the host's demo session starts the match once the client is in, both load the demo level,
// play 600 ticks with the same checksums every 30 ticks, end the match and quit cleanly by themselves. Each hears
// the other's options block, and neither leaves a thread of the network layer running at its shut-down.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
TEST(NetworkDemoTest, HostAndClientPlayTheDemoLevelInStepAndQuit)
{
    LoopbackMatch match("network_demo");
    const std::string tracing = "net.bEnableBackgroundChecksum = true\n";
    ASSERT_TRUE(match.Play(tracing, tracing));

    for (const std::string& output : match.outputs)
    {
        EXPECT_NE(output.find("!201 Level loaded."), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match started"), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
        EXPECT_NE(output.find("exit requested: the application quits"), std::string::npos) << output;
        EXPECT_NE(output.find("Shutdown: session manager destroyed"), std::string::npos) << output;
        EXPECT_EQ(output.find("desync"), std::string::npos) << output;
        // The socket's service thread stopped with the session manager: no thread of the network layer outlives
        // the shut-down.
        const size_t threads = output.find("Shutdown: threads left: ");
        ASSERT_NE(threads, std::string::npos) << output;
        const std::string left = output.substr(threads, output.find('\n', threads) - threads);
        EXPECT_EQ(left.find("Socket Service"), std::string::npos) << left;
        EXPECT_EQ(left.find("Profile Init"), std::string::npos) << left;
        EXPECT_LT(output.find("Shutdown: done"), threads) << output;
    }
    // Each side's information carries its options block (the camera options, here the defaults: 8.5 and 4.0 as
    // 32-bit floats, neither axis inverted), and the other side receives it whole.
    const std::string options = "options (10 bytes): 00 00 08 41 00 00 80 40 00 00";
    EXPECT_NE(match.outputs[0].find("player 1's " + options), std::string::npos) << match.outputs[0];
    EXPECT_NE(match.outputs[1].find("player 0's " + options), std::string::npos) << match.outputs[1];
    EXPECT_NE(match.outputs[0].find("network game hosted: 2 player slot(s)"), std::string::npos) << match.outputs[0];

    // Both reached tick 600: a checksum every 30 ticks, equal wherever both have one.
    const std::map<int, std::string> hostChecks = ReadChecksums(match.outputs[0]);
    const std::map<int, std::string> clientChecks = ReadChecksums(match.outputs[1]);
    EXPECT_GE(ExpectSameChecksums(hostChecks, clientChecks), 20u) << match.outputs[0] << match.outputs[1];
    // The checksums cover the simulation as it moves, not a generator that nothing draws from.
    std::set<std::string> distinct;
    for (const auto& [tick, value] : hostChecks)
        distinct.insert(value);
    EXPECT_GE(distinct.size(), hostChecks.size() - 1) << match.outputs[0];
}
} // namespace
