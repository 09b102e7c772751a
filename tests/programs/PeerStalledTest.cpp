// A peer stalled in the middle of a match: the client is stopped (SIGSTOP) past tick 300 for five times the
// session's time-out and then resumed. The host drops it and plays the match to its end; the client, back, finds
// its session gone: it says why once, leaves the match, finds no session to join again and exits with code 2,
// as a client that finds none at its start does.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(PeerStalledTest, AResumedClientWhoseSessionIsGoneSaysWhyOnceAndExitsWithCode2)
{
    LoopbackMatch match("peer_stalled");
    ASSERT_TRUE(match.Start("", ""));
    ASSERT_TRUE(match.WaitForChecksumTick(1, 300, 90)) << ReadWholeFile(match.logs[1]);
    kill(match.client.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(5 * kProgramTimeScale));
    kill(match.client.pid, SIGCONT);

    const bool clientEnded = match.client.WaitForExitCode(60, 2);
    const bool hostQuit = match.host.WaitForExit(60);
    const std::string host = ReadWholeFile(match.logs[0]);
    const std::string client = ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(clientEnded) << client;
    ASSERT_TRUE(hostQuit) << host;

    EXPECT_EQ(Occurrences(client, "Net: the link to the session was lost"), 1u) << client;
    EXPECT_LE(Occurrences(client, "client game: no session joined"), 1u) << client;
    EXPECT_NE(client.find("the client has no session to go on with"), std::string::npos) << client;
    EXPECT_EQ(client.find("demo session: match over"), std::string::npos) << client;
    EXPECT_NE(client.find("Shutdown: done"), std::string::npos) << client;

    // The host went on without the stalled client and ended the match where the demo session ends it.
    EXPECT_EQ(Occurrences(host, "(slot 1) lost at tick "), 1u) << host;
    EXPECT_GE(DemoSessionStepTick(host, "ending"), 600) << host;
    EXPECT_NE(host.find("demo session: match over"), std::string::npos) << host;
}
} // namespace
