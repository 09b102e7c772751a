// Joins over links that lose a fifth of what they send (the platform service's lossy-link switch on both
// processes; the LAN lobby untouched): the client waits for its join as long as the link's own deadline, and
// each of a few fresh host and client pairs joins.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(LossyJoinTest, EveryJoinCompletesWhenAFifthOfTheLinkTrafficIsLost)
{
    const std::string lossy = "net.serviceLinkLoss = 20\n";
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        LoopbackMatch match("lossy_join_" + std::to_string(round));
        ASSERT_TRUE(match.Start(lossy, lossy));
        // A client that joined plays: its first checksum is logged.
        const bool joined = match.WaitForChecksumTick(1, 0, 40);
        const std::string client = ReadWholeFile(match.logs[1]);
        EXPECT_TRUE(joined) << client;
        EXPECT_EQ(client.find("no session joined"), std::string::npos) << client;
        if (match.client.pid > 0)
            match.KillClient();
        kill(match.host.pid, SIGKILL);
        waitpid(match.host.pid, nullptr, 0);
        match.host.pid = -1;
        if (!joined)
            break;
    }
}
} // namespace
