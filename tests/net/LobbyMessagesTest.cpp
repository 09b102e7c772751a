/*
 * Plays a two-process lobby in which a joiner sends messages reserved for the host, and checks
 * that the host's match stays as it was. The child process hosts and judges its own state, and the
 * test process joins and sends. They keep in step through flags in a shared folder, raised in the
 * order hosting, seated, checked, left. The host's verdict travels back as its exit code, where 0
 * means that nothing forged took effect and the one permitted change did.
 */
#include "net/lockstep/LobbyMessages.h"

#include "core/Log.h"
#include "net/session/NetControlMessages.h"
#include "tests/net/LockstepPeer.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace
{
constexpr u64 kForgeHostId = 76561000000003100ull;
constexpr u64 kForgerId = 76561000000003101ull;
constexpr u32 kHostMap = 12;
// Must match the number of host-only messages in the joiner's send list; the change of its own
// slot is not counted.
constexpr u32 kForgedCount = 10; // the host-only messages the forger sends

// Counts refusals by their log text, so rewording that log line makes the host time out with code
// 12. The counter is atomic so that lines logged from another thread are counted correctly.
struct DroppedLines
{
    std::atomic<u32> count{0};
    static void Sink(void* context, u32, s32, const char* line)
    {
        if (std::strstr(line, "from player 1 dropped") != nullptr)
            ++static_cast<DroppedLines*>(context)->count;
    }
};

// The host of a two-player lobby; its exit code names the first part of its set-up that a forged message changed.
int RunForgedHost(const std::string& folder)
{
    if (!StartSessionPeer(folder, kForgeHostId))
        return 10;
    int result = 0;
    DroppedLines dropped;
    {
        LockstepPeer peer(folder + "/host.log");
        NetSession& net = *peer.GetNetSession();
        auto* setup = new SetupData(2, 2);
        setup->Reset();
        setup->GetPlayer(0)->kind = kSlotHuman;
        setup->GetGame()->mapId = kHostMap;
        // The peer works on this same object, so the pointer is kept to watch slot 1 change and to
        // inspect the settings afterwards.
        peer.SetSetup(setup);
        if (net.Host(LanSession(kForgeHostId)) != 0)
            return 11;
        RaiseFlag(folder, "hosting");
        // The joiner forges once the host has seated it: before that its messages have no sender.
        if (!PumpNetUntil(
                [&]
                {
                    peer.Update(0.01f);
                    return net.GetPlayers().Count() == 2 && setup->GetPlayer(1)->kind == kSlotJoining;
                },
                30.0))
            return 17;
        RaiseFlag(folder, "seated");
        Log::Get().AddSink(&DroppedLines::Sink, &dropped);
        // Both conditions are needed: the count shows that the host-only messages arrived and were
        // refused, and slot 1 turning into a computer shows that a permitted message still works.
        // A timeout does not end the run, because the checks below can name a more precise cause.
        const bool heard = PumpNetUntil(
            [&]
            {
                peer.Update(0.01f);
                return dropped.count.load() >= kForgedCount && setup->GetPlayer(1)->kind == kSlotComputer;
            },
            10.0);
        Log::Get().RemoveSink(&dropped, &DroppedLines::Sink);
        // The forged values differ from these: map 555 or 777 against 12, mission 9, difficulty 3
        // and seed 5 against 0. One accepted message is therefore enough to give 13.
        if (setup->GetGame()->mapId != kHostMap || setup->GetGame()->missionId != 0 ||
                 setup->GetGame()->aiDifficulty != 0 || setup->GetGame()->randomSeed != 0)
            result = 13;
        else if (setup->GetPlayer(0)->kind != kSlotHuman)
            result = 14;
        else if (peer.GetGateway() != nullptr)
            result = 15; // launched
        else if (!net.IsHost() || net.GetHost() != net.GetLocalPlayerIndex())
            result = 16;
        else if (net.GetState() != NetSession::kConnected)
            result = 18; // failed by a forged expiry
        else if (!heard)
            result = 12; // a forged message not logged, or the joiner's own slot not changed
        // Raised whatever the result, so the joiner does not sit out its own timeout after a
        // failure.
        RaiseFlag(folder, "checked");
        PumpNetUntil([&] { return FlagRaised(folder, "left"); }, 10.0);
        net.Leave();
        PumpNet(0.01f);
    }
    StopNetPeer();
    return result;
}

// A joiner whose program sends what only the host may send, and one change of its own slot, which it may.
TEST(LobbyMessagesTest, AJoinerCannotSetUpLaunchOrTakeOverTheHostsMatch)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess host;
    ASSERT_TRUE(host.Start([path] { return RunForgedHost(path); }, 60));

    ASSERT_TRUE(StartSessionPeer(path, kForgerId));
    {
        SessionPeer joiner;
        ASSERT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0));
        ASSERT_EQ(joiner.session.Join(LanSession(kForgeHostId)), 0);
        ASSERT_TRUE(joiner.PumpUntil(
            [&] { return joiner.session.GetState() == NetSession::kConnected && FlagRaised(path, "seated"); }, 30.0));
        // The host's log filter looks for player 1 and the permitted change names slot 1, so the
        // test depends on this index.
        ASSERT_EQ(joiner.session.GetLocalPlayerIndex(), 1);
        const s32 hostSlot = joiner.session.GetHost();

        SetupData forgedSetup(2, 2);
        forgedSetup.Reset();
        forgedSetup.GetGame()->mapId = 555;
        NetMsgSetupData setupData;
        {
            ArrayWriter writer(setupData.setup);
            forgedSetup.Write(writer);
        }
        NetMsgSetMap map(777);
        NetMsgSetSlot hostsSlot(0, kSlotFree);
        NetMsgLaunch launch(2, 0);
        NetMsgMigrateHost migrate(LanSession(kForgerId));
        NetMsgSetMission mission(9);
        NetMsgAIDifficulty difficulty(3);
        NetMsgSeed seed(5);
        NetMsgMatchExpired expired;
        NetMsgExitMatch exit;
        NetMsgSetSlot ownSlot(1, kSlotComputer);
        // Sending is expected to succeed even for the reserved messages, since the refusal happens
        // on the host.
        for (NetMessage* message : std::initializer_list<NetMessage*>{&setupData, &map, &hostsSlot, &launch, &migrate,
                                                                      &mission, &difficulty, &seed, &expired, &exit,
                                                                      &ownSlot})
            EXPECT_TRUE(joiner.session.SendToPlayer(*message, hostSlot));
        // The joiner stays connected until the host has finished checking, so its departure cannot
        // disturb the slots being examined.
        EXPECT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "checked"); }, 40.0));
        RaiseFlag(path, "left");
        joiner.session.Leave();
        joiner.Pump();
    }
    StopNetPeer();
    EXPECT_EQ(host.Wait(), 0);
}
} // namespace
