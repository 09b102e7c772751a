// A desync is caught at the first checkpoint after it: with background checksums on, the client
// alone moves its player by one unit once tick 200 has run, with no input behind it. Both processes
// report the desync at the next checkpoint with the two checksums, end the match and quit cleanly.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>

namespace
{
TEST(LockstepDesyncTest, BothPeersReportTheFirstCheckpointAfterTheChangeAndEndTheMatch)
{
    LoopbackMatch match("lockstep_desync");
    const std::string tracing = "net.bEnableBackgroundChecksum = true\n";
    ASSERT_TRUE(match.Play(tracing, tracing + "test.perturbTick = 200\n"));

    // The client moves its player between two ticks once tick 200 has run; the next checkpoint differs.
    int moved = 0;
    const size_t at = match.outputs[1].find("local player moved by one unit at tick ");
    ASSERT_NE(at, std::string::npos) << match.outputs[1];
    ASSERT_EQ(std::sscanf(match.outputs[1].c_str() + at, "local player moved by one unit at tick %d", &moved), 1);
    EXPECT_GE(moved, 200);
    const std::map<int, std::string> hostChecks = ReadChecksums(match.outputs[0]);
    const std::map<int, std::string> clientChecks = ReadChecksums(match.outputs[1]);
    const auto before = hostChecks.lower_bound(moved);
    ASSERT_NE(before, hostChecks.begin()) << match.outputs[0];
    const int last = std::prev(before)->first;
    const int first = before != hostChecks.end() ? before->first : -1;
    ASSERT_TRUE(clientChecks.count(last) && clientChecks.count(first)) << match.outputs[0] << match.outputs[1];
    EXPECT_EQ(hostChecks.at(last), clientChecks.at(last));
    EXPECT_NE(hostChecks.at(first), clientChecks.at(first));
    // Nothing is compared past the desync: the match ends there.
    EXPECT_EQ(hostChecks.rbegin()->first, first) << match.outputs[0];

    const std::string desync = "desync at tick " + std::to_string(first);
    for (const std::string& output : match.outputs)
    {
        EXPECT_NE(output.find(desync + "\n"), std::string::npos) << output;
        EXPECT_NE(output.find(desync + ": the match ends"), std::string::npos) << output;
        EXPECT_EQ(output.find("desync at tick " + std::to_string(last)), std::string::npos) << output;
        EXPECT_NE(output.find("player 0 checksum " + hostChecks.at(first)), std::string::npos) << output;
        EXPECT_NE(output.find("player 1 checksum " + clientChecks.at(first)), std::string::npos) << output;
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
        EXPECT_NE(output.find("Shutdown: session manager destroyed"), std::string::npos) << output;
    }
}
} // namespace
