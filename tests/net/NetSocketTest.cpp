#include "net/transport/NetSocket.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "resources/File.h"
#include "tests/net/NetTestPeers.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr u64 kSocketHostId = 76561000000001001ull;
constexpr u64 kSocketJoinerId = 76561000000001002ull;
constexpr u64 kSession = 0x5E55104;
constexpr u64 kAheadSession = 0x5E55103;

// Records what the socket tells a session, one line per event.
struct ChannelLog final : NetChannelCallbacks
{
    std::vector<std::string> events;
    s32 connected = -1;
    std::string lastPacket;
    void OnError(s32 code) override { events.push_back("error " + std::to_string(code)); }
    bool OnIncomingConnection(s32) override
    {
        events.push_back("incoming");
        return true;
    }
    void OnConnected(s32 connection, const u8* data, u32 size) override
    {
        connected = connection;
        events.push_back("connected " + std::string(reinterpret_cast<const char*>(data), size));
    }
    void OnConnectFailed(s32 entry) override { events.push_back("connect failed " + std::to_string(entry)); }
    void OnDisconnected(s32, s32 reason, bool local) override
    {
        events.push_back("disconnected " + std::to_string(reason) + (local ? " local" : " remote"));
    }
    void OnDisconnectDone(s32, s32) override {}
    void OnPacket(s32, const u8* data, u32 size) override
    {
        lastPacket.assign(reinterpret_cast<const char*>(data), size);
        events.push_back("packet " + lastPacket);
    }
    void WriteConnectData(Stream& stream) override
    {
        char data[2] = {'c', 'd'};
        stream.Transfer(data, 2);
    }
};

bool Contains(const std::vector<std::string>& events, const std::string& event)
{
    for (const std::string& e : events)
        if (e == event)
            return true;
    return false;
}

// This process's socket under the host's identity, with the test session open to incoming peers; the joiner
// process is told it may connect. With `ahead`, a session kAheadSession with those callbacks is opened first, so
// the test session takes the second multiplex entry (both processes do so, as their entries must match). With
// `multiplexed`, the session's packets go on the third entry, led by its identifier.
NetChannel* HostTestSession(const std::string& folder, ChannelLog& log, ChannelLog* ahead = nullptr,
                            bool multiplexed = false)
{
    if (!StartNetPeer(folder, kSocketHostId))
        return nullptr;
    NetSocket* socket = NetSocket::Get();
    socket->AddKnownLobby(0);
    if (ahead && socket->OpenChannel(kAheadSession, ahead) == nullptr)
        return nullptr;
    NetChannel* channel = socket->OpenChannel(kSession, &log);
    if (channel == nullptr || !channel->JoinLocal())
        return nullptr;
    channel->SetMultiplexed(multiplexed);
    RaiseFlag(folder, "hosting");
    return channel;
}

// In the joiner process: its socket connects the test session to the host's; nullptr unless connected.
NetChannel* JoinTestSession(const std::string& folder, ChannelLog& log, ChannelLog* ahead = nullptr,
                            bool multiplexed = false)
{
    // The host's peer record is written once it has started: connecting earlier fails at once.
    if (!StartNetPeer(folder, kSocketJoinerId) || !PumpNetUntil([&] { return FlagRaised(folder, "hosting"); }, 20.0))
        return nullptr;
    NetSocket* socket = NetSocket::Get();
    socket->AddKnownLobby(0);
    if (ahead && socket->OpenChannel(kAheadSession, ahead) == nullptr)
        return nullptr;
    NetChannel* channel = socket->OpenChannel(kSession, &log);
    channel->JoinLocal();
    channel->SetMultiplexed(multiplexed);
    NetAddress host;
    host.SetGUID(kSocketHostId);
    if (!channel->Connect(host, 0) || !PumpNetUntil([&] { return log.connected >= 0; }, 15.0))
        return nullptr;
    return channel;
}

// The joiner process of a test that only needs it connected: it pumps until the host raises "done".
int JoinUntilDone(const std::string& path, bool ahead)
{
    ChannelLog log, aheadLog;
    if (JoinTestSession(path, log, ahead ? &aheadLog : nullptr) == nullptr)
        return 11;
    PumpNetUntil([&] { return FlagRaised(path, "done"); }, 30.0);
    StopNetPeer();
    return 0;
}

// The service thread's passes, on a thread of the test's own, each `pause` apart until `stop`.
std::thread ServicePasses(NetSocket* socket, std::atomic<bool>& stop, std::chrono::microseconds pause)
{
    return std::thread([socket, &stop, pause] {
        while (!stop.load())
        {
            socket->RunServicePass();
            std::this_thread::sleep_for(pause);
        }
    });
}

TEST(NetSocketTest, PingSequenceWrapsAndOnlyPingsMoreThanTwentyBehindAreLost)
{
    NetPingStats stats;
    for (int i = 0; i < 255; ++i)
        stats.OnPingSent(0.0);
    EXPECT_EQ(stats.GetLost(), 234u); // all but the last 21 are more than 20 behind
    EXPECT_EQ(stats.OnPingSent(0.0), 255);
    EXPECT_EQ(stats.OnPingSent(0.0), 0); // wraps

    NetPingStats fresh;
    const u8 first = fresh.OnPingSent(0.0);
    for (int i = 0; i < 20; ++i)
        fresh.OnPingSent(0.0);
    EXPECT_EQ(fresh.GetLost(), 0u); // 20 behind the last one sent: still in flight
    fresh.OnPingSent(0.0);
    EXPECT_EQ(fresh.GetLost(), 1u); // 21 behind: lost
    fresh.OnPong(first, 1.0);       // a pong for a lost ping counts nothing
    EXPECT_EQ(fresh.GetRoundTrip(), 0.0f);
    EXPECT_FLOAT_EQ(fresh.GetLoss(), 1.0f / 100.0f); // lost over max(sent, 100)

    NetPingStats timed;
    const u8 s = timed.OnPingSent(10.0);
    timed.OnPong(s, 10.05);
    EXPECT_NEAR(timed.GetRoundTrip(), 50.0f, 0.01f);
    EXPECT_FLOAT_EQ(timed.GetJitter(), 0.0f);
    EXPECT_NEAR(NetPingStats::SmoothingFactor(), 0.891f, 0.001f);
}

TEST(NetSocketTest, TimeoutsChannelsAndLocalDelivery)
{
    NetSocket::Create(0);
    NetSocket* socket = NetSocket::Get();
    socket->SetTimeout(300);
    EXPECT_EQ(socket->GetTimeout(), 1.0f);
    socket->SetTimeout(0);
    EXPECT_EQ(socket->GetTimeout(), 0.0f);

    ChannelLog logs[4];
    NetChannel* channels[4];
    for (u64 i = 0; i < 4; ++i)
        channels[i] = socket->OpenChannel(100 + i, &logs[i]);
    EXPECT_NE(channels[2], nullptr);
    EXPECT_EQ(channels[3], nullptr); // a fourth session finds no multiplex entry
    EXPECT_EQ(socket->OpenChannel(101, &logs[3]), channels[1]);
    EXPECT_EQ(socket->OpenChannel(0, &logs[3]), nullptr);

    // A broadcast with only the local connection arrives at the next update, and not before.
    ASSERT_TRUE(channels[0]->JoinLocal());
    const u8 data[2] = {0xE9, 0xB4}; // two bytes: a data packet, not a control one
    EXPECT_TRUE(channels[0]->Broadcast(data, 2, 0));
    EXPECT_TRUE(socket->SentBroadcast());
    EXPECT_TRUE(logs[0].events.empty());
    socket->Update(0.01f);
    EXPECT_EQ(logs[0].events, std::vector<std::string>{"packet \xE9\xB4"});
    EXPECT_FALSE(socket->SentBroadcast());
    NetSocket::Destroy();
}

// A joiner process connects to this one: Hello, HelloReply, Connect with its connect data; packets flow both
// ways; the service thread's pass sends keep-alives only when the main thread skipped its update; and the
// joiner's exit closes its channel, which reaches this session as a disconnection with reason 23.
TEST(NetSocketTest, TwoProcessesConnectExchangeAndKeepAlive)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            ChannelLog log;
            NetChannel* channel = JoinTestSession(path, log);
            if (channel == nullptr)
                return 12;
            // On the system channel, behind the Connect: the host takes data only once it has the Connect.
            const std::string hello = "hello";
            channel->SendTo(reinterpret_cast<const u8*>(hello.data()), u32(hello.size()), 2, log.connected);
            if (!PumpNetUntil([&] { return log.lastPacket == "bye"; }, 15.0))
                return 13;
            StopNetPeer();
            return 0;
        },
        30));

    ChannelLog log;
    NetChannel* channel = HostTestSession(path, log);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpNetUntil([&] { return log.lastPacket == "hello"; }, 20.0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"incoming", "connected cd", "packet hello"}));
    ASSERT_GE(log.connected, 0);
    NetSocket* socket = NetSocket::Get();
    EXPECT_EQ(socket->GetRemoteIdentity(log.connected), kSocketJoinerId);
    EXPECT_EQ(socket->GetSessionState(log.connected, kSession), 2);
    EXPECT_EQ(channel->CountConnections(), 2u);

    PumpNet();
    socket->RunServicePass(); // the main thread serviced the socket since the last pass
    EXPECT_EQ(socket->GetKeepAlivesSent(), 0u);
    socket->RunServicePass(); // it did not
    EXPECT_EQ(socket->GetKeepAlivesSent(), 1u);

    socket->SendPings();
    EXPECT_TRUE(PumpNetUntil([&] { return socket->GetRoundTrip(log.connected) > 0.0f; }, 10.0));

    const std::string bye = "bye";
    channel->SendTo(reinterpret_cast<const u8*>(bye.data()), u32(bye.size()), 0, log.connected);
    EXPECT_TRUE(PumpNetUntil([&] { return Contains(log.events, "disconnected 23 remote"); }, 20.0));
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}

// Sessions on the third multiplex entry: each packet goes out led by the session's identifier, one framing for all
// the peers of a broadcast, and arrives without it; the broadcaster hears its own broadcast at its next update.
TEST(NetSocketTest, MultiplexedSendsAndBroadcastsArriveWithoutTheIdentifier)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            ChannelLog log;
            NetChannel* channel = JoinTestSession(path, log, nullptr, true);
            if (channel == nullptr)
                return 12;
            const std::string hello = "hello";
            channel->SendTo(reinterpret_cast<const u8*>(hello.data()), u32(hello.size()), 0, log.connected);
            if (!PumpNetUntil([&] { return log.lastPacket == "to all"; }, 15.0))
                return 13;
            StopNetPeer();
            return 0;
        },
        30));

    ChannelLog log;
    NetChannel* channel = HostTestSession(path, log, nullptr, true);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpNetUntil([&] { return log.lastPacket == "hello"; }, 20.0));
    const std::string all = "to all";
    EXPECT_TRUE(channel->Broadcast(reinterpret_cast<const u8*>(all.data()), u32(all.size()), 0));
    EXPECT_TRUE(PumpNetUntil([&] { return Contains(log.events, "disconnected 23 remote"); }, 20.0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"incoming", "connected cd", "packet hello", "packet to all",
                                                    "disconnected 23 remote"}));
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}

// The joiner's first packet goes on a data channel right behind its Connect, and this process reads both in one
// pass, the data channel first: the packet waits for the Connect instead of being dropped.
TEST(NetSocketTest, APacketReadBeforeItsSessionsConnectWaitsForIt)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            ChannelLog log;
            NetChannel* channel = JoinTestSession(path, log);
            if (channel == nullptr)
                return 11;
            const std::string early = "early";
            channel->SendTo(reinterpret_cast<const u8*>(early.data()), u32(early.size()), 0, log.connected);
            RaiseFlag(path, "sent");
            PumpNetUntil([&] { return FlagRaised(path, "done"); }, 15.0);
            StopNetPeer();
            return 0;
        },
        30));

    ChannelLog log;
    ASSERT_NE(HostTestSession(path, log), nullptr);
    // The Hello is answered in the pass that reports it; nothing is read after that until both have arrived.
    ASSERT_TRUE(PumpNetUntil([&] { return Contains(log.events, "incoming"); }, 20.0));
    for (int i = 0; i < 15000 && !FlagRaised(path, "sent"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(PumpNetUntil([&] { return log.lastPacket == "early"; }, 5.0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"incoming", "connected cd", "packet early"}));
    RaiseFlag(path, "done");
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}
// The service thread's keep-alive pass looks up the multiplex entry of the session it sends for under the socket's
// lock, reading the entries ahead of it; sessions opened and closed in those entries on the main thread meanwhile
// must write them under that lock.
// A blocking error message ("Disk cannot be read.", held up on another thread for 800 ms) stops the service
// passes, which run at the service thread's quarter-second pace while the main thread makes none: no keep-alive
// leaves the socket while it shows, and once it is answered the next passes send again.
TEST(NetSocketTest, NoKeepAliveLeavesWhileAModalErrorIsShown)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start([path]() { return JoinUntilDone(path, false); }, 40));

    ChannelLog log;
    ASSERT_NE(HostTestSession(path, log), nullptr);
    ASSERT_TRUE(PumpNetUntil([&] { return log.connected >= 0; }, 20.0));
    NetSocket* socket = NetSocket::Get();
    std::atomic<bool> stop{false};
    std::thread service = ServicePasses(socket, stop, std::chrono::milliseconds(250));
    auto sentAbove = [&](u32 count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (socket->GetKeepAlivesSent() <= count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return socket->GetKeepAlivesSent() > count;
    };
    EXPECT_TRUE(sentAbove(0)) << "the passes send keep-alives";

    static std::atomic<bool> s_shown{false};
    static std::atomic<bool> s_answered{false};
    Log::Get().SetAlertHandler([](int, const char*, const char*, int) {
        s_shown = true;
        while (!s_answered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    });
    std::thread message([] { File::ReportReadError(); });
    while (!s_shown.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a pass begun before it showed has ended
    const u32 before = socket->GetKeepAlivesSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(File::IsModalErrorShown());
    EXPECT_EQ(socket->GetKeepAlivesSent(), before) << "a keep-alive left while the message showed";
    s_answered = true;
    message.join();
    EXPECT_FALSE(File::IsModalErrorShown());
    EXPECT_TRUE(sentAbove(before)) << "the keep-alives did not resume";
    stop = true;
    service.join();
    Log::Get().SetAlertHandler(&Log::DefaultAlert);

    RaiseFlag(path, "done");
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}

TEST(NetSocketTest, ChannelsOpenAndCloseWhileTheKeepAliveRuns)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start([path]() { return JoinUntilDone(path, true); }, 30));

    ChannelLog log, ahead;
    ASSERT_NE(HostTestSession(path, log, &ahead), nullptr);
    ASSERT_TRUE(PumpNetUntil([&] { return log.connected >= 0; }, 20.0));
    NetSocket* socket = NetSocket::Get();
    socket->CloseChannel(socket->FindChannel(kAheadSession)); // the first entry is free, ahead of the connected one

    std::atomic<bool> stop{false};
    std::thread keepAlive = ServicePasses(socket, stop, std::chrono::microseconds(100));
    ChannelLog other;
    for (u64 i = 0; i < 200; ++i)
    {
        NetChannel* extra = socket->OpenChannel(kSession + 1 + i, &other);
        ASSERT_NE(extra, nullptr);
        extra->SetMultiplexed(i % 2 == 0);
        socket->CloseChannel(extra);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    keepAlive.join();
    EXPECT_GT(socket->GetKeepAlivesSent(), 0u);
    EXPECT_EQ(socket->GetSessionState(log.connected, kSession), 2);

    RaiseFlag(path, "done");
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}
// A connection whose peer said Hello and never sent its Connect expires in the main thread's update, which removes it
// while the service thread's keep-alive pass walks the connections: the removal runs under the socket's lock too.
TEST(NetSocketTest, AConnectionExpiresWhileTheKeepAliveRuns)
{
    TempFolder folder;
    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            if (!StartNetPeer(path, kSocketJoinerId) ||
                !PumpNetUntil([&] { return FlagRaised(path, "hosting"); }, 20.0))
                return 11;
            ChannelLog log;
            NetSocket* socket = NetSocket::Get();
            socket->AddKnownLobby(0);
            NetChannel* channel = socket->OpenChannel(kSession, &log);
            NetAddress host;
            host.SetGUID(kSocketHostId);
            if (!channel->JoinLocal() || !channel->Connect(host, 0))
                return 12;
            // The platform's transport runs, but no update of the socket reads the reply to the Hello, so no
            // Connect follows it.
            for (int i = 0; i < 20000 && !FlagRaised(path, "done"); ++i)
            {
                PlatformService::RunCallbacks();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            StopNetPeer();
            return 0;
        },
        30));

    ChannelLog log;
    ASSERT_NE(HostTestSession(path, log), nullptr);
    ASSERT_TRUE(PumpNetUntil([&] { return Contains(log.events, "incoming"); }, 20.0));
    NetSocket* socket = NetSocket::Get();
    s32 connection = -1;
    for (s32 i = 0; i < NetSocket::kMaxConnections; ++i)
        if (socket->GetRemoteIdentity(i) == kSocketJoinerId)
            connection = i;
    ASSERT_GE(connection, 0);
    EXPECT_EQ(socket->GetSessionState(connection, kSession), 1);

    std::atomic<bool> stop{false};
    std::thread keepAlive([&] {
        while (!stop.load())
        {
            socket->RunServicePass();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int i = 0; i < 8; ++i) // 16 s of the socket's time: past the 10 s a connection has to connect
    {
        socket->Update(2.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    keepAlive.join();
    EXPECT_EQ(socket->GetRemoteIdentity(connection), 0u);

    RaiseFlag(path, "done");
    EXPECT_EQ(child.Wait(), 0);
    StopNetPeer();
}
} // namespace
