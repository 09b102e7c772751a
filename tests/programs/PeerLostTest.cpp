// A peer lost in the middle of a match: the client is killed (SIGKILL, no word to the host) once it has
// passed tick 300. The host logs the lost player once, with its slot and the tick, removes it through the
// lock-step and plays the demo session's 600 ticks alone; the demo session then ends the match and the
// host quits cleanly.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
TEST(PeerLostTest, TheHostReportsTheLostClientOnceAndPlaysTheMatchToItsEnd)
{
    LoopbackMatch match("peer_lost");
    ASSERT_TRUE(match.Start("", ""));
    ASSERT_TRUE(match.WaitForChecksumTick(1, 300, 90)) << ReadWholeFile(match.logs[1]);
    match.KillClient();

    const bool hostQuit = match.host.WaitForExit(60);
    const std::string output = ReadWholeFile(match.logs[0]);
    ASSERT_TRUE(hostQuit) << output;

    const std::string lost = "Net: player \"";
    const size_t at = output.find(lost);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(lost, at + 1), std::string::npos) << output;
    const size_t slot = output.find("\" (slot 1) lost at tick ", at);
    ASSERT_NE(slot, std::string::npos) << output;
    int tick = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + slot, "\" (slot 1) lost at tick %d", &tick), 1) << output;
    EXPECT_GE(tick, 300);
    // The player is named as its own platform user: the login name and its user id.
    EXPECT_NE(output.find(" 4002\" (slot 1) lost at tick "), std::string::npos) << output;
    EXPECT_NE(output.find("the match goes on with 1 player(s)", slot), std::string::npos) << output;

    // The host no longer waits for the lost player's input: it plays to the demo session's end, where the
    // session, not the loss, ends the match.
    const std::map<int, std::string> checks = ReadChecksums(output);
    ASSERT_FALSE(checks.empty()) << output;
    EXPECT_GE(checks.rbegin()->first, 570) << output;
    EXPECT_GE(DemoSessionStepTick(output, "ending"), 600) << output;
    const size_t ending = output.find("demo session: ending at tick ");
    ASSERT_NE(ending, std::string::npos) << output;
    EXPECT_NE(output.find("demo session: match over", ending), std::string::npos) << output;
    EXPECT_EQ(output.find("desync"), std::string::npos) << output;
    EXPECT_NE(output.find("Shutdown: session manager destroyed"), std::string::npos) << output;
}

// The host is killed in the middle of the match: the client, left alone, becomes the session's host, plays the
// demo session's 600 ticks to their end and quits by itself.
TEST(PeerLostTest, TheClientLeftAloneBecomesTheHostAndPlaysTheMatchToItsEnd)
{
    LoopbackMatch match("host_lost");
    ASSERT_TRUE(match.Start("", ""));
    ASSERT_TRUE(match.WaitForChecksumTick(1, 300, 90)) << ReadWholeFile(match.logs[1]);
    match.Kill(0);

    const bool clientQuit = match.client.WaitForExit(60);
    const std::string output = ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(clientQuit) << output;
    const size_t lost = output.find("Net: player \"");
    ASSERT_NE(lost, std::string::npos) << output;
    EXPECT_NE(output.find("\" (slot 0) lost at tick ", lost), std::string::npos) << output;
    EXPECT_NE(output.find("the session's host is now player 1", lost), std::string::npos) << output;
    const std::map<int, std::string> checks = ReadChecksums(output);
    ASSERT_FALSE(checks.empty()) << output;
    EXPECT_GE(checks.rbegin()->first, 570) << output;
    EXPECT_NE(output.find("demo session: match over", lost), std::string::npos) << output;
    EXPECT_EQ(output.find("desync"), std::string::npos) << output;
}
} // namespace
