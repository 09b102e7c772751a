#include "net/session/NetQualitySettings.h"
#include "net/session/NetSession.h"

#include "platform/service/PlatformService.h"
#include "tests/net/NetSessionPeer.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
constexpr u64 kPolicingHostId = 76561000000004001ull;
constexpr u64 kLossyId = 76561000000004002ull;
constexpr u64 kPlainId = 76561000000004003ull;

bool HasLine(const std::vector<std::string>& log, const std::string& prefix)
{
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The configuration's policing keys reach the record, each into its own field; a negative strike count keeps the
// record's.
TEST(NetPolicingTest, ConfigurationKeysFillTheRecord)
{
    AppSettings::Net net;
    net.MaxPing = 250.0f;
    net.MaxAvgPacketLoss = 0.03f;
    net.MaxAvgPacketLossPadding = 0.004f;
    net.MaxPeakPacketLoss = 0.2f;
    net.MaxPeakLossTime = 12.0f;
    net.ScorePercentageDifference = 0.15f;
    net.PoliceBroadcastInterval = 2.0f;
    net.PoliceAnalyzeInterval = 4.0f;
    net.MaxNetworkStrikes = 5;
    NetQualitySettings quality;
    quality.Load(net);
    EXPECT_EQ(quality.maxPing, 250.0f);
    EXPECT_EQ(quality.averageLoss, 0.03f);
    EXPECT_EQ(quality.averageLossPadding, 0.004f);
    EXPECT_EQ(quality.peakLoss, 0.2f);
    EXPECT_EQ(quality.peakLossTime, 12.0f);
    EXPECT_EQ(quality.scoreDifference, 0.15f);
    EXPECT_EQ(quality.policeBroadcastInterval, 2.0f);
    EXPECT_EQ(quality.policeAnalyzeInterval, 4.0f);
    EXPECT_EQ(quality.maxNetworkStrikes, 5u);
    net.MaxNetworkStrikes = -1;
    quality.Load(net);
    EXPECT_EQ(quality.maxNetworkStrikes, 5u);
    // The application's defaults are the record's own.
    NetQualitySettings defaults;
    defaults.Load(AppSettings::Net());
    EXPECT_EQ(defaults.maxPing, NetQualitySettings().maxPing);
    EXPECT_EQ(defaults.averageLossPadding, NetQualitySettings().averageLossPadding);
    EXPECT_EQ(defaults.maxNetworkStrikes, NetQualitySettings().maxNetworkStrikes);
}

TEST(NetPolicingTest, LossLimitFollowsTheAgeOfTheLink)
{
    const NetQualitySettings quality;
    EXPECT_FLOAT_EQ(quality.LossLimit(5.0f), 0.1f);
    EXPECT_FLOAT_EQ(quality.LossLimit(10.0f), 0.1f);
    EXPECT_FLOAT_EQ(quality.LossLimit(40.0f), 0.04f);
    EXPECT_FLOAT_EQ(quality.LossLimit(320.0f), 0.0225f);
    EXPECT_FLOAT_EQ(quality.LossLimit(1000.0f), 0.0225f);
}

// Joins the host's LAN session and polices it; the lossy one drops every unreliable packet it sends once all
// three are in. Runs until the "end" flag, answering 0 when its log matches what it expects.
int RunPolicedJoiner(const std::string& folder, u64 identity, bool lossy)
{
    if (!StartSessionPeer(folder, identity))
        return 30;
    SessionPeer peer(NetSession::kFlagPolice);
    if (!peer.PumpUntil([&] { return FlagRaised(folder, "hosting"); }, 20.0))
        return 31;
    if (peer.session.Join(LanSession(kPolicingHostId)) != 0)
        return 32;
    if (!peer.PumpUntil([&] { return peer.session.GetPlayers().Count() == 3 && peer.session.GetState() == 5; }, 25.0))
        return 33;
    RaiseFlag(folder, lossy ? "meshed-lossy" : "meshed-plain");
    peer.PumpUntil([&] { return FlagRaised(folder, "police"); }, 20.0);
    if (lossy)
        PlatformService::DropNextUnreliable(1000000);
    peer.session.SetPolicing(true);
    // Session time follows the wall clock: a peer the machine holds back is late, not lost (a ping counts lost only
    // once twenty later ones went out, two seconds on).
    peer.PumpUntilInRealTime([&] { return HasLine(peer.log, "failed") || FlagRaised(folder, "end"); }, 40.0);
    const bool failed = HasLine(peer.log, "failed 14");
    if (lossy && failed)
        RaiseFlag(folder, "lossy-failed");
    peer.PumpUntilInRealTime([&] { return FlagRaised(folder, "end"); }, 20.0);
    peer.session.Leave();
    StopNetPeer();
    return failed == lossy && (lossy || !HasLine(peer.log, "failed")) ? 0 : 34;
}

// With loss injected on one peer, that peer alone fails itself with 14 after three strikes.
TEST(NetPolicingTest, OnlyTheLossyPeerFailsItself)
{
    // Round trips are wall-clock times: on a loaded machine they can pass the ping limit and vote against any
    // peer. This test is about loss, so the limit is lifted for the host and the joiners forked below. The
    // session's time follows the wall clock, so the reports and verdicts come often and any lost ping counts,
    // which keeps the test short.
    NetQualitySettings& quality = NetQualitySettings::Get();
    const NetQualitySettings saved = quality;
    quality.maxPing = 1.0e9f;
    quality.peakLoss = 0.01f;
    quality.policeBroadcastInterval = 0.1f;
    quality.policeAnalyzeInterval = 0.25f;
    struct RestoreQuality
    {
        NetQualitySettings& settings;
        NetQualitySettings value;
        ~RestoreQuality() { settings = value; }
    } restore{quality, saved};

    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess lossy;
    ASSERT_TRUE(lossy.Start([path] { return RunPolicedJoiner(path, kLossyId, true); }, 90));
    ChildProcess plain;
    ASSERT_TRUE(plain.Start([path] { return RunPolicedJoiner(path, kPlainId, false); }, 90));

    ASSERT_TRUE(StartSessionPeer(path, kPolicingHostId));
    SessionPeer host(NetSession::kFlagPolice);
    ASSERT_EQ(host.session.Host(LanSession(kPolicingHostId)), 0);
    ASSERT_TRUE(host.PumpUntil([&] { return host.session.GetState() == NetSession::kConnected; }, 10.0));
    RaiseFlag(path, "hosting");
    ASSERT_TRUE(host.PumpUntil([&] { return FlagRaised(path, "meshed-lossy") && FlagRaised(path, "meshed-plain"); },
                               30.0));
    RaiseFlag(path, "police");
    host.session.SetPolicing(true);
    EXPECT_TRUE(host.PumpUntilInRealTime([&] { return FlagRaised(path, "lossy-failed"); }, 40.0));
    EXPECT_FALSE(HasLine(host.log, "failed"));
    RaiseFlag(path, "end");
    host.PumpUntilInRealTime([] { return false; }, 0.3);
    EXPECT_EQ(lossy.Wait(), 0);
    EXPECT_EQ(plain.Wait(), 0);
    host.session.Leave();
    StopNetPeer();
}

// A peer that stays silent through the launch arbitration is disconnected with 19 after 5 s of session time.
TEST(NetPolicingTest, SilentPeerIsDisconnectedAfterTheArbitrationDeadline)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess silent;
    ASSERT_TRUE(silent.Start(
        [path] {
            if (!StartSessionPeer(path, kLossyId))
                return 40;
            SessionPeer peer;
            if (!peer.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0))
                return 41;
            if (peer.session.Join(LanSession(kPolicingHostId)) != 0 ||
                !peer.PumpUntil([&] { return peer.session.GetState() == 5 && HasLine(peer.log, "joined 0"); }, 20.0))
                return 42;
            RaiseFlag(path, "joined");
            // Silent: no update until the host is done.
            for (int i = 0; i < 3000 && !FlagRaised(path, "end"); ++i)
                usleep(10000);
            peer.session.Leave();
            StopNetPeer();
            return 0;
        },
        60));

    ASSERT_TRUE(StartSessionPeer(path, kPolicingHostId));
    SessionPeer host;
    ASSERT_EQ(host.session.Host(LanSession(kPolicingHostId)), 0);
    ASSERT_TRUE(host.PumpUntil([&] { return host.session.GetState() == NetSession::kConnected; }, 10.0));
    RaiseFlag(path, "hosting");
    ASSERT_TRUE(host.PumpUntil([&] { return FlagRaised(path, "joined") && HasLine(host.log, "joined 1"); }, 30.0));
    host.session.StartArbitration();
    EXPECT_EQ(host.session.GetState(), u32(NetSession::kLaunching));
    // 4.9 s of session time: still waiting.
    for (int i = 0; i < 49; ++i)
        host.Pump(0.1f);
    EXPECT_FALSE(HasLine(host.log, "left 1"));
    EXPECT_TRUE(host.PumpUntil([&] { return HasLine(host.log, "all ready"); }, 10.0, 0.1f));
    EXPECT_TRUE(HasLine(host.log, "left 1 19 local"));
    RaiseFlag(path, "end");
    EXPECT_EQ(silent.Wait(), 0);
    host.session.Leave();
    StopNetPeer();
}
} // namespace
