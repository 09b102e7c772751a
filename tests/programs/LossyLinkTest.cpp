// A whole network match over links that lose a tenth of what they send (the platform service's lossy-link switch
// on both processes, with the policing's loss limits above the tenth lost each way that the pings then measure
// twice over): both play the demo to its end in step and quit. A host whose session the policing ends during the
// match quits with the exit code of a lost session instead of hosting anew and waiting for ever.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(LossyLinkTest, AMatchPlaysToItsEndWhenATenthOfTheLinkTrafficIsLost)
{
    const std::string lossy = "net.serviceLinkLoss = 10\nnet.MaxPeakPacketLoss = 0.3\nnet.MaxAvgPacketLoss = 0.3\n";
    LoopbackMatch match("lossy_link");
    ASSERT_TRUE(match.Play(lossy, lossy));
    for (const std::string& output : match.outputs)
    {
        EXPECT_NE(output.find("demo session: match over"), std::string::npos) << output;
        EXPECT_EQ(output.find("the link to the session was lost"), std::string::npos) << output;
    }
    EXPECT_GE(ExpectSameChecksums(ReadChecksums(match.outputs[0]), ReadChecksums(match.outputs[1])), 18u);
    EXPECT_GE(DemoSessionStepTick(match.outputs[0], "ending"), 600) << match.outputs[0];
}

TEST(LossyLinkTest, AHostWhoseMatchWasLostQuitsWithTheCodeOfALostSession)
{
    // The client tolerates no loss toward the host and the host any: the policing's verdict falls on the host
    // alone, which loses its session with 14 while the client plays on.
    const std::string lossy = "net.serviceLinkLoss = 5\n";
    LoopbackMatch match("lost_host");
    ASSERT_TRUE(match.Start(lossy + "net.MaxPeakPacketLoss = 0.9\nnet.MaxAvgPacketLoss = 0.9\nnet.MaxNetworkStrikes = 1\n",
                            lossy + "net.MaxPeakPacketLoss = 0\nnet.MaxAvgPacketLoss = 0\nnet.MaxAvgPacketLossPadding = 0\n"));
    const bool hostEnded = match.host.WaitForExitCode(120, 2);
    const bool clientQuit = match.client.WaitForExit(90);
    const std::string host = ReadWholeFile(match.logs[0]);
    const std::string client = ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(hostEnded) << host;
    EXPECT_TRUE(clientQuit) << client;
    EXPECT_EQ(Occurrences(host, "Net: the link to the session was lost (error 14"), 1u) << host;
    EXPECT_NE(host.find("the host has no session to go on with"), std::string::npos) << host;
    EXPECT_EQ(Occurrences(host, "Net: hosting the session"), 1u) << host;
    EXPECT_NE(host.find("Shutdown: done"), std::string::npos) << host;
    EXPECT_NE(client.find("demo session: match over"), std::string::npos) << client;
}
} // namespace
