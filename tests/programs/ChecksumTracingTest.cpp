// Whether a match's checksums cover the simulation is the host's choice, carried in its launch message: two
// processes whose checksum settings differ play in step either way. Host off, client on: neither traces, no
// desync, the match plays to its end. Host on, client off: both trace, so the client's player moved outside the
// lock-step is caught at the next checkpoint on both. The synced input delay is the host's choice too: both
// gateways start with the same delay and rule.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
const std::string kTracing = "net.bEnableBackgroundChecksum = true\n";

TEST(ChecksumTracingTest, TheHostsSettingOffIsEveryPeersSetting)
{
    LoopbackMatch match("tracing_off");
    ASSERT_TRUE(match.Play("", kTracing + "test.perturbTick = 200\nnet.SyncdInputDelay = false\n"));
    EXPECT_NE(match.outputs[1].find("local player moved by one unit at tick "), std::string::npos) << match.outputs[1];
    for (const std::string& output : match.outputs)
    {
        EXPECT_EQ(output.find("desync"), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
    }
    EXPECT_GE(ExpectSameChecksums(ReadChecksums(match.outputs[0]), ReadChecksums(match.outputs[1])), 18u)
        << match.outputs[0] << match.outputs[1];
    EXPECT_GE(DemoSessionStepTick(match.outputs[0], "ending"), 600) << match.outputs[0];
    // Both gateways start with the host's delay under the host's rule, whatever the client's own setting says.
    const std::string start = "Net: the lock-step starts with an input delay of ";
    const size_t at = match.outputs[0].find(start);
    ASSERT_NE(at, std::string::npos) << match.outputs[0];
    const std::string line = match.outputs[0].substr(at, match.outputs[0].find('\n', at) + 1 - at);
    EXPECT_NE(line.find(" for 2 human(s), synced\n"), std::string::npos) << line;
    EXPECT_NE(match.outputs[1].find(line), std::string::npos) << line << match.outputs[1];
}

TEST(ChecksumTracingTest, TheHostsSettingOnIsEveryPeersSetting)
{
    LoopbackMatch match("tracing_on");
    ASSERT_TRUE(match.Play(kTracing, "test.perturbTick = 200\n"));
    const std::map<int, std::string> hostChecks = ReadChecksums(match.outputs[0]);
    const std::map<int, std::string> clientChecks = ReadChecksums(match.outputs[1]);
    ASSERT_FALSE(hostChecks.empty()) << match.outputs[0];
    const int first = hostChecks.rbegin()->first;
    EXPECT_GT(first, 200);
    EXPECT_LE(first, 240) << match.outputs[0];
    ASSERT_TRUE(clientChecks.count(first)) << match.outputs[1];
    EXPECT_NE(hostChecks.at(first), clientChecks.at(first));
    for (const std::string& output : match.outputs)
    {
        EXPECT_NE(output.find("desync at tick " + std::to_string(first) + ": the match ends"), std::string::npos)
            << output;
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
    }
}
} // namespace
