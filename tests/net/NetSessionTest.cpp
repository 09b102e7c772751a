#include "net/session/NetSession.h"

#include "tests/net/NetSessionPeer.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
constexpr u64 kHostId = 76561000000002001ull;
constexpr u64 kJoinerId = 76561000000002002ull;
constexpr u64 kSecondJoinerId = 76561000000002003ull;

bool Has(const std::vector<std::string>& log, const std::string& line)
{
    for (const std::string& l : log)
        if (l == line)
            return true;
    return false;
}

enum class HostMode
{
    Normal,
    Launching,
    Refusing,
};

// A host process: hosts a LAN session until the folder's "done" flag appears, then leaves.
int RunHost(const std::string& folder, u64 identity, HostMode mode)
{
    if (!StartSessionPeer(folder, identity))
        return 10;
    SessionPeer host;
    host.refuseWith = mode == HostMode::Refusing ? 16 : 0;
    if (host.session.Host(LanSession(identity)) != 0)
        return 11;
    if (!host.PumpUntil([&] { return host.session.GetState() == NetSession::kConnected; }, 10.0))
        return 12;
    if (mode == HostMode::Launching)
        host.session.StartArbitration();
    RaiseFlag(folder, "hosting");
    // Answers every chat that arrives from a joiner with the chat plus 100, to the sender alone.
    size_t answered = 0;
    host.PumpUntil(
        [&] {
            for (; answered < host.chats.size(); ++answered)
            {
                const u32 value = u32(std::stoul(host.chats[answered]));
                const s32 sender = std::stoi(host.chats[answered].substr(host.chats[answered].rfind(' ') + 1));
                TestChatMessage reply(value + 100);
                host.session.SendToPlayer(reply, sender);
            }
            return FlagRaised(folder, "done");
        },
        25.0);
    host.session.Leave();
    host.Pump();
    StopNetPeer();
    return 0;
}

TEST(NetSessionTest, JoinErrorsWithoutAHost)
{
    TempFolder folder;
    ASSERT_TRUE(StartSessionPeer(folder.Path(), kJoinerId));
    struct Case
    {
        u32 hostType, maxPlayers, players;
        s32 error;
        u32 maxTeams = 2;
    };
    const Case cases[] = {
        {4, 4, 0, 10},              // nothing to join
        {4, 4, 4, 16},              // full
        {1, 1, 0, 9},               // a capacity of one
        {1, 0x7FFFFFFF, 0, 9},      // more player slots than a message can address
        {1, 4, 0, 9, 0x7FFFFFFF},   // more teams than a setup can number
    };
    for (const Case& c : cases)
    {
        SessionPeer joiner;
        NetSessionInfo info = LanSession(kHostId, c.maxPlayers);
        info.SetHostType(c.hostType);
        info.SetMaxTeams(c.maxTeams);
        info.SetNumPlayers(c.players);
        EXPECT_EQ(joiner.session.Join(info), c.error);
        EXPECT_EQ(joiner.session.GetState(), u32(NetSession::kFailed));
        EXPECT_EQ(joiner.session.GetError(), c.error);
    }
    StopNetPeer();
}

// Host and joiner reach state 5; a broadcast reaches both (the sender at its next update), a message to one
// player reaches that player alone.
// Sessions of one identifier share its channel: the first to leave closes it, and the other's leave must not
// read the channel it still points to.
TEST(NetSessionTest, SessionsSharingAChannelEachLeave)
{
    TempFolder folder;
    ASSERT_TRUE(StartSessionPeer(folder.Path(), kHostId));
    {
        SessionPeer first;
        SessionPeer second;
        (void)first.session.Host(LanSession(kHostId));
        (void)second.session.Host(LanSession(kHostId));
        ASSERT_NE(first.session.GetChannel(), nullptr);
        ASSERT_EQ(second.session.GetChannel(), first.session.GetChannel());
    }
    StopNetPeer();
}

TEST(NetSessionTest, HostAndJoinInTwoProcesses)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess hostProcess;
    ASSERT_TRUE(hostProcess.Start([path] { return RunHost(path, kHostId, HostMode::Normal); }, 40));

    ASSERT_TRUE(StartSessionPeer(path, kJoinerId));
    SessionPeer joiner;
    ASSERT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0));
    ASSERT_EQ(joiner.session.Join(LanSession(kHostId)), 0);
    EXPECT_TRUE(joiner.PumpUntil([&] { return joiner.session.GetState() == NetSession::kConnected; }, 20.0));
    EXPECT_EQ(joiner.session.GetLocalPlayerIndex(), 1);
    EXPECT_EQ(joiner.session.GetHost(), 0);
    // The host's registration arrived with its introduction.
    EXPECT_TRUE(joiner.PumpUntil([&] { return Has(joiner.log, "joined 0"); }, 10.0));
    EXPECT_TRUE(Has(joiner.log, "joined 1"));

    TestChatMessage chat(7);
    EXPECT_TRUE(joiner.session.Broadcast(chat));
    EXPECT_TRUE(joiner.chats.empty());
    joiner.Pump();
    EXPECT_TRUE(joiner.HasChat("7 from 1")); // the sender's own copy
    // The host answers 7 + 100 to this player alone.
    EXPECT_TRUE(joiner.PumpUntil([&] { return joiner.HasChat("107 from 0"); }, 10.0));

    // Voice for the host is kept only while the host is heard; taking moves at most 256 bytes and empties what
    // the connection held.
    std::vector<u8> voice(300);
    for (u32 i = 0; i < voice.size(); ++i)
        voice[i] = u8(i);
    joiner.session.SendVoice(0, voice.data(), u32(voice.size()));
    EXPECT_EQ(joiner.session.TakeVoice(0), 0u);
    EXPECT_FALSE(joiner.session.IsVoiceEnabled(0));
    joiner.session.SetVoiceEnabled(0, true);
    EXPECT_TRUE(joiner.session.IsVoiceEnabled(0));
    joiner.session.SendVoice(0, voice.data(), u32(voice.size()));
    EXPECT_EQ(joiner.session.TakeVoice(0), 256u);
    NetPlayer* host = joiner.session.GetPlayers().Get(0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetVoiceLength(), 256u);
    EXPECT_EQ(host->GetVoiceBuffer()[255], 255);
    EXPECT_EQ(joiner.session.TakeVoice(0), 0u);
    joiner.session.SendVoice(5, voice.data(), 4); // an empty slot: nothing
    EXPECT_EQ(joiner.session.TakeVoice(5), 0u);

    RaiseFlag(path, "done");
    EXPECT_TRUE(joiner.PumpUntil([&] { return Has(joiner.log, "left 0 23"); }, 15.0));
    EXPECT_EQ(hostProcess.Wait(), 0);
    joiner.session.Leave();
    StopNetPeer();
}

struct RefusalCase
{
    HostMode mode;
    s32 error;
};

class NetSessionRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

// A host that launches (state 7) answers 15, a refusing one its own code; the joiner ends in state 4 with it.
TEST_P(NetSessionRefusalTest, JoinerFailsWithTheHostsCode)
{
    TempFolder folder;
    const std::string path = folder.Path();
    const HostMode mode = GetParam().mode;
    ChildProcess hostProcess;
    ASSERT_TRUE(hostProcess.Start([path, mode] { return RunHost(path, kHostId, mode); }, 40));
    ASSERT_TRUE(StartSessionPeer(path, kJoinerId));
    SessionPeer joiner;
    ASSERT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0));
    ASSERT_EQ(joiner.session.Join(LanSession(kHostId)), 0);
    EXPECT_TRUE(joiner.PumpUntil([&] { return joiner.session.GetState() == NetSession::kFailed; }, 20.0));
    EXPECT_EQ(joiner.session.GetError(), GetParam().error);
    RaiseFlag(path, "done");
    EXPECT_EQ(hostProcess.Wait(), 0);
    joiner.session.Leave();
    StopNetPeer();
}

INSTANTIATE_TEST_SUITE_P(HostStates, NetSessionRefusalTest,
                         ::testing::Values(RefusalCase{HostMode::Launching, 15}, RefusalCase{HostMode::Refusing, 16}));

// A second joiner process and this one are introduced through the host into a full mesh; a message relayed by the
// host carries its first sender, a relay address from anyone else is refused. When the host quits, both choose the
// same new host and keep exchanging messages.
TEST(NetSessionTest, ThreeProcessesMeshAndMigrateWhenTheHostQuits)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess hostProcess;
    ASSERT_TRUE(hostProcess.Start([path] { return RunHost(path, kHostId, HostMode::Normal); }, 50));

    ChildProcess otherJoiner;
    ASSERT_TRUE(otherJoiner.Start(
        [path] {
            if (!StartSessionPeer(path, kSecondJoinerId))
                return 20;
            SessionPeer peer;
            if (!peer.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0))
                return 21;
            if (peer.session.Join(LanSession(kHostId)) != 0)
                return 22;
            if (!peer.PumpUntil([&] { return peer.session.GetPlayers().Count() == 3 && peer.session.GetState() == 5; },
                                20.0))
                return 23;
            RaiseFlag(path, "meshed2");
            // The other joiner's chat through the host arrives as its own; its forged relay straight to us does
            // not arrive at all, while the plain chat behind it on the same connection does.
            const std::string from = " from " + std::to_string(3 - peer.session.GetLocalPlayerIndex());
            if (!peer.PumpUntil([&] { return peer.HasChat("77" + from) && peer.HasChat("79" + from); }, 20.0))
                return 26;
            for (const std::string& chat : peer.chats)
                if (chat.compare(0, 3, "78 ") == 0)
                    return 27;
            RaiseFlag(path, "relayed2");
            if (!peer.PumpUntil([&] { return peer.session.GetHost() != 0 && peer.session.GetPlayers().Count() == 2; },
                                20.0))
                return 24;
            // Talks to the other survivor, and waits for its word.
            TestChatMessage chat(42);
            peer.session.Broadcast(chat);
            if (!peer.PumpUntil([&] { return peer.HasChat("43 from " + std::to_string(3 - peer.session.GetLocalPlayerIndex())); },
                                20.0))
                return 25;
            RaiseFlag(path, "talked2");
            peer.PumpUntil([&] { return FlagRaised(path, "end"); }, 10.0);
            peer.session.Leave();
            StopNetPeer();
            return 0;
        },
        50));

    ASSERT_TRUE(StartSessionPeer(path, kJoinerId));
    SessionPeer joiner;
    ASSERT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "hosting"); }, 20.0));
    ASSERT_EQ(joiner.session.Join(LanSession(kHostId)), 0);
    EXPECT_TRUE(joiner.PumpUntil(
        [&] { return joiner.session.GetPlayers().Count() == 3 && joiner.session.GetState() == 5 && FlagRaised(path, "meshed2"); },
        25.0));
    // Every player is directly connected to every other.
    for (s32 slot = 0; slot < 3; ++slot)
    {
        const NetPlayer* player = joiner.session.GetPlayers().Get(slot);
        ASSERT_NE(player, nullptr) << slot;
        EXPECT_GE(player->GetConnection(), 0) << slot;
    }

    // A message for the other joiner sent through the host: the host rewrites its sender to this joiner's slot.
    const s32 self = joiner.session.GetLocalPlayerIndex();
    TestChatMessage relayed(77);
    relayed.SetRelay(3 - self);
    EXPECT_TRUE(joiner.session.SendToPlayer(relayed, 0));
    // One with a relay address sent straight to the other joiner claims to come from the host: dropped there.
    TestChatMessage forged(78);
    forged.SetRelay(0);
    EXPECT_TRUE(joiner.session.SendToPlayer(forged, 3 - self));
    TestChatMessage plain(79);
    EXPECT_TRUE(joiner.session.SendToPlayer(plain, 3 - self));
    EXPECT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "relayed2"); }, 20.0));

    RaiseFlag(path, "done"); // the host leaves
    EXPECT_TRUE(joiner.PumpUntil([&] { return joiner.session.GetHost() != 0 && joiner.session.GetPlayers().Count() == 2; },
                                 20.0));
    const s32 other = 3 - joiner.session.GetLocalPlayerIndex();
    EXPECT_TRUE(Has(joiner.log, "left 0 23"));
    EXPECT_TRUE(joiner.PumpUntil([&] { return joiner.HasChat("42 from " + std::to_string(other)); }, 20.0));
    TestChatMessage answer(43);
    joiner.session.Broadcast(answer);
    EXPECT_TRUE(joiner.PumpUntil([&] { return FlagRaised(path, "talked2"); }, 20.0));
    EXPECT_EQ(joiner.session.GetHost(), 1); // both chose the lowest slot that was left
    RaiseFlag(path, "end");
    EXPECT_EQ(hostProcess.Wait(), 0);
    EXPECT_EQ(otherJoiner.Wait(), 0);
    joiner.session.Leave();
    StopNetPeer();
}
// The failure lines name each code's cause in words: every code a session or the session manager can fail with,
// and what a join that stopped waited for.
TEST(NetSessionTest, EveryFailureCodeAndWaitNamesItsCause)
{
    struct Case
    {
        s32 code;
        const char* cause;
    };
    const Case errors[] = {{2, "could not be added"},
                           {3, "no channel could be opened on the socket"},
                           {4, "not logged on"},
                           {5, "not signed in"},
                           {6, "may not play"},
                           {7, "may not play"},
                           {8, "registration"},
                           {9, "cannot be joined"},
                           {10, "no players or no host type"},
                           {11, "no longer in the search's list"},
                           {12, "could not be reached"},
                           {13, "address translation"},
                           {14, "too slow or too lossy"},
                           {15, "launching or in game"},
                           {16, "full, or the game refused the joiner"},
                           {17, "platform session is full"},
                           {18, "match expired"},
                           {19, "launch arbitration failed"},
                           {20, "no player could take over"},
                           {21, "removed this player"},
                           {22, "platform service was lost"},
                           {23, "channel was closed"},
                           {24, "no other player can reach"},
                           {25, "cannot reach a player the host hears from"},
                           {0, "does not know"},
                           {99, "does not know"}};
    for (const Case& c : errors)
        EXPECT_NE(std::string(NetSession::DescribeError(c.code)).find(c.cause), std::string::npos)
            << "code " << c.code << ": " << NetSession::DescribeError(c.code);
    const Case waits[] = {{NetSession::kIdle, "left"},
                          {NetSession::kJoining, "registration"},
                          {NetSession::kConnecting, "the host's welcome"},
                          {NetSession::kConnected, "take the game"}};
    for (const Case& c : waits)
        EXPECT_NE(std::string(NetSession::DescribeWait(u32(c.code))).find(c.cause), std::string::npos)
            << "state " << c.code << ": " << NetSession::DescribeWait(u32(c.code));
}
} // namespace
