#include "platform/service/PlatformService.h"

#include "platform/service/LobbyHub.h"
#include "tests/platform/service/ChildProcess.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint64_t kHost = 76561000000000101ull;
constexpr uint64_t kPeer = 76561000000000202ull;

PlatformServiceSettings Settings(const std::string& folder, uint64_t id)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = id;
    settings.personaName = "player" + std::to_string(id % 1000);
    return settings;
}

// Runs the callbacks until done says so, at most `seconds`.
template <class Done>
bool PumpUntil(Done done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        PlatformService::RunCallbacks();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

struct SessionEvents
{
    int requests = 0;
    int failures = 0;
    uint64_t lastFailed = 0;
    bool insideRun = false;
    bool accept = true;
    void OnRequest(const P2PSessionRequest& request)
    {
        ++requests;
        if (accept)
            PlatformService::Networking()->AcceptP2PSessionWithUser(request.remote);
    }
    void OnFail(const P2PSessionConnectFail& fail)
    {
        ++failures;
        lastFailed = fail.remote;
    }
};

// In a forked child: the child's own service as the peer, once the parent's (copied by fork) is shut down.
PlatformNetworking* StartPeerService(const std::string& folder)
{
    PlatformService::Shutdown();
    return PlatformService::Init(Settings(folder, kPeer)) ? PlatformService::Networking() : nullptr;
}

// In a forked child: the peer's service sends one packet that opens the session with the host and waits for the
// host's answer on `channel`; nullptr when the service does not start or no answer comes.
PlatformNetworking* OpenPeerSession(const std::string& folder, int channel)
{
    PlatformNetworking* net = StartPeerService(folder);
    if (net == nullptr)
        return nullptr;
    const uint32_t opening = 0;
    net->SendP2PPacket(kHost, &opening, 4, kP2PSendReliable, 0);
    uint32_t size = 0;
    return PumpUntil([&] { return net->IsP2PPacketAvailable(&size, channel); }, 15.0) ? net : nullptr;
}

// This process's service as the host, answering session requests and recording failures.
struct HostService
{
    TempFolder folder;
    bool started = PlatformService::Init(Settings(folder.Path(), kHost));
    SessionEvents events;
    PlatformCallback<SessionEvents, P2PSessionRequest> onRequest{&events, &SessionEvents::OnRequest};
    PlatformCallback<SessionEvents, P2PSessionConnectFail> onFail{&events, &SessionEvents::OnFail};
};

// Reads every packet of one channel; each carries its sequence number first.
struct ChannelReader
{
    int channel;
    uint32_t next = 0;
    uint32_t count = 0;
    bool inOrder = true;
    void Drain()
    {
        uint32_t size = 0;
        std::vector<uint8_t> buffer;
        while (PlatformService::Networking()->IsP2PPacketAvailable(&size, channel))
        {
            buffer.resize(size);
            uint64_t from = 0;
            if (!PlatformService::Networking()->ReadP2PPacket(buffer.data(), size, &size, &from, channel) || size < 4)
                return;
            uint32_t sequence = 0;
            std::memcpy(&sequence, buffer.data(), 4);
            inOrder = inOrder && sequence == next;
            next = sequence + 1;
            ++count;
        }
    }
};

TEST(PlatformServiceTest, DisabledServiceHasNoAccessors)
{
    TempFolder folder;
    PlatformServiceSettings settings = Settings(folder.Path(), kHost);
    settings.enabled = false;
    EXPECT_FALSE(PlatformService::Init(settings));
    EXPECT_EQ(PlatformService::User(), nullptr);
    EXPECT_EQ(PlatformService::Networking(), nullptr);
    EXPECT_EQ(PlatformService::Matchmaking(), nullptr);

    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    ASSERT_NE(PlatformService::User(), nullptr);
    EXPECT_TRUE(PlatformService::User()->BLoggedOn());
    EXPECT_EQ(PlatformService::User()->GetUserID(), kHost);
    PlatformService::SetLoggedOn(false);
    EXPECT_FALSE(PlatformService::User()->BLoggedOn());
    PlatformService::SetAccessorNull(PlatformService::Accessor::Networking, true);
    EXPECT_EQ(PlatformService::Networking(), nullptr);
    PlatformService::SetAccessorNull(PlatformService::Accessor::Networking, false);
    PlatformService::Shutdown();
    EXPECT_EQ(PlatformService::User(), nullptr);
}

// Rich presence is taken only when the settings offer it; each taken call is a line of the call log.
TEST(PlatformServiceTest, PresenceCallsAreTakenOnlyWhenOffered)
{
    TempFolder folder;
    for (const bool offered : {false, true})
    {
        SCOPED_TRACE(offered);
        PlatformServiceSettings settings = Settings(folder.Path(), kHost);
        settings.richPresence = offered;
        ASSERT_TRUE(PlatformService::Init(settings));
        PlatformService::ClearCallLog();
        PlatformFriends* friends = PlatformService::Friends();
        ASSERT_NE(friends, nullptr);
        EXPECT_EQ(friends->HasRichPresence(), offered);
        EXPECT_EQ(friends->SetRichPresence("Presence_Location", "the Ruins"), offered);
        EXPECT_EQ(friends->SetRichPresenceContext(1, 7), offered);
        EXPECT_EQ(friends->SetRichPresenceText("Exploring the Ruins"), offered);
        const std::vector<std::string> expected = {"SetRichPresence Presence_Location \"the Ruins\"",
                                                   "SetRichPresenceContext 1 7",
                                                   "SetRichPresenceText \"Exploring the Ruins\""};
        EXPECT_EQ(PlatformService::GetCallLog(), offered ? expected : std::vector<std::string>());
        PlatformService::Shutdown();
    }
}

// A second process sends 10,000 reliable packets on channel 2 and unreliable ones on channel 3, then shuts
// down; this one accepts the session on the first request and sees the close as a connect failure.
TEST(PlatformServiceTest, TwoProcessesExchangeReliableAndUnreliablePackets)
{
    HostService host;
    ASSERT_TRUE(host.started);
    SessionEvents& events = host.events;
    const std::string path = host.folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            // The stream starts once the host answered, so nothing is held.
            PlatformNetworking* net = OpenPeerSession(path, 1);
            uint32_t size = 0;
            uint64_t from = 0;
            char word = 0;
            if (net == nullptr || !net->ReadP2PPacket(&word, 1, &size, &from, 1))
                return 13;
            std::vector<uint8_t> packet(64, 0xAB);
            for (uint32_t i = 0; i < 10000; ++i)
            {
                std::memcpy(packet.data(), &i, 4);
                if (!net->SendP2PPacket(kHost, packet.data(), uint32_t(packet.size()), kP2PSendReliable, 2))
                    return 11;
                if (i % 64 == 0)
                    PlatformService::RunCallbacks();
            }
            for (uint32_t i = 0; i < 50; ++i)
                net->SendP2PPacket(kHost, &i, 4, kP2PSendUnreliable, 3);
            // Waits for the host's word that it read everything, then closes.
            const bool answered = PumpUntil([&] { return net->IsP2PPacketAvailable(&size, 1); }, 15.0);
            PlatformService::Shutdown();
            return answered ? 0 : 12;
        },
        25));

    ChannelReader opening{0};
    ASSERT_TRUE(PumpUntil(
        [&] {
            opening.Drain();
            return opening.count == 1;
        },
        15.0));
    const char go = 1;
    PlatformService::Networking()->SendP2PPacket(kPeer, &go, 1, kP2PSendReliable, 1);

    ChannelReader reliable{2};
    ChannelReader unreliable{3};
    const bool all = PumpUntil(
        [&] {
            reliable.Drain();
            unreliable.Drain();
            return reliable.count == 10000 && unreliable.count > 0;
        },
        20.0);
    EXPECT_TRUE(all) << reliable.count << " reliable, " << unreliable.count << " unreliable";
    EXPECT_TRUE(reliable.inOrder);
    EXPECT_EQ(events.requests, 1);
    PlatformService::Networking()->SendP2PPacket(kPeer, &go, 1, kP2PSendReliable, 1);
    // The session's end is told after every packet that came before it has been read, so the reading goes on:
    // unreliable packets can still be arriving when the reliable stream is complete.
    EXPECT_TRUE(PumpUntil(
        [&] {
            reliable.Drain();
            unreliable.Drain();
            return events.failures > 0;
        },
        15.0));
    EXPECT_EQ(events.lastFailed, kPeer);
    EXPECT_EQ(child.Wait(), 0);
    PlatformService::Shutdown();
}

// Two peers that call each other at the same moment hold two links. When one of them shuts down, the packets it
// sent last are all read before the session's end is told, whichever link is seen closing first.
TEST(PlatformServiceTest, TheLastPacketsOfAPeerWithTwoLinksArriveBeforeItsEnd)
{
    HostService host;
    ASSERT_TRUE(host.started);
    SessionEvents& events = host.events;
    const std::string path = host.folder.Path();
    const std::string go = path + "/go";
    constexpr uint32_t kLast = 50;
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path, go]() {
            PlatformNetworking* net = StartPeerService(path);
            if (net == nullptr)
                return 10;
            // Calls the host without reading first, as the host calls it: two links.
            for (int i = 0; i < 3000 && !std::ifstream(go).good(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const uint32_t opening = 0;
            net->SendP2PPacket(kHost, &opening, 4, kP2PSendReliable, 0);
            uint32_t size = 0;
            if (!PumpUntil([&] { return net->IsP2PPacketAvailable(&size, 0); }, 15.0))
                return 11;
            // The last packets go once the host has stopped reading.
            std::ofstream(path + "/linked") << "1";
            for (int i = 0; i < 3000 && !std::ifstream(path + "/quiet").good(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (uint32_t i = 0; i < kLast; ++i)
                net->SendP2PPacket(kHost, &i, 4, kP2PSendReliable, 2);
            PlatformService::Shutdown();
            return 0;
        },
        25));

    ASSERT_TRUE(PumpUntil([&] { return std::ifstream(path + "/peer-" + std::to_string(kPeer) + ".rec").good(); }, 15.0));
    std::ofstream(go) << "1";
    const uint32_t opening = 0;
    ASSERT_TRUE(PlatformService::Networking()->SendP2PPacket(kPeer, &opening, 4, kP2PSendReliable, 0));
    ChannelReader first{0};
    ChannelReader last{2};
    ASSERT_TRUE(PumpUntil(
        [&] {
            first.Drain();
            return first.count == 1 && std::ifstream(path + "/linked").good();
        },
        15.0));
    // Nothing more is read until the peer is gone: both links have ended by then.
    std::ofstream(path + "/quiet") << "1";
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(PumpUntil(
        [&] {
            first.Drain();
            last.Drain();
            return events.failures > 0;
        },
        15.0));
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(last.count, kLast);
    EXPECT_TRUE(last.inOrder);
    EXPECT_EQ(events.failures, 1);
    PlatformService::Shutdown();
}

// A peer that has closed answers what is still sent to it with a reset, and the next send on that link fails.
// What the peer sent before it closed is still waiting to be read: it all arrives before the session's end.
TEST(PlatformServiceTest, PacketsOfAPeerThatClosedArriveAfterASendToItFails)
{
    HostService host;
    ASSERT_TRUE(host.started);
    SessionEvents& events = host.events;
    const std::string path = host.folder.Path();
    constexpr uint32_t kLast = 50;
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            PlatformNetworking* net = OpenPeerSession(path, 0);
            if (net == nullptr)
                return 11;
            for (uint32_t i = 0; i < kLast; ++i)
                net->SendP2PPacket(kHost, &i, 4, kP2PSendReliable, 2);
            PlatformService::Shutdown();
            return 0;
        },
        25));

    ChannelReader first{0};
    ASSERT_TRUE(PumpUntil(
        [&] {
            first.Drain();
            return first.count == 1;
        },
        15.0));
    // The answer goes back on the peer's own link, then nothing is read until the peer has closed it.
    const uint32_t answer = 0;
    ASSERT_TRUE(PlatformService::Networking()->SendP2PPacket(kPeer, &answer, 4, kP2PSendReliable, 0));
    EXPECT_EQ(child.Wait(), 0);
    for (uint32_t i = 0; i < 20; ++i)
    {
        PlatformService::Networking()->SendP2PPacket(kPeer, &i, 4, kP2PSendReliable, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ChannelReader last{2};
    EXPECT_TRUE(PumpUntil(
        [&] {
            last.Drain();
            return events.failures > 0;
        },
        15.0));
    last.Drain();
    EXPECT_EQ(last.count, kLast);
    EXPECT_TRUE(last.inOrder);
    EXPECT_EQ(events.failures, 1);
    PlatformService::Shutdown();
}

TEST(PlatformServiceTest, PacketsOfAnUnacceptedPeerAreHeldAndRaiseOneRequest)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    SessionEvents events;
    events.accept = false;
    PlatformCallback<SessionEvents, P2PSessionRequest> onRequest(&events, &SessionEvents::OnRequest);

    const std::string path = folder.Path();
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            PlatformNetworking* net = StartPeerService(path);
            if (net == nullptr)
                return 10;
            for (uint32_t i = 0; i < 5; ++i)
                net->SendP2PPacket(kHost, &i, 4, kP2PSendReliable, 0);
            uint32_t size = 0;
            const bool answered = PumpUntil([&] { return net->IsP2PPacketAvailable(&size, 1); }, 15.0);
            PlatformService::Shutdown();
            return answered ? 0 : 12;
        },
        20));

    // The socket service queues the request, but only RunCallbacks delivers it.
    uint32_t size = 0;
    for (int i = 0; i < 5000 && PlatformService::GetQueuedCallbacks().empty(); ++i)
    {
        EXPECT_FALSE(PlatformService::Networking()->IsP2PPacketAvailable(&size, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(PlatformService::GetQueuedCallbacks(), std::vector<int>{P2PSessionRequest::kId});
    EXPECT_EQ(events.requests, 0);
    PumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(events.requests, 1);
    ASSERT_TRUE(PlatformService::Networking()->AcceptP2PSessionWithUser(kPeer));
    ChannelReader held{0};
    held.Drain();
    EXPECT_EQ(held.count, 5u);
    EXPECT_TRUE(held.inOrder);
    const char done = 1;
    PlatformService::Networking()->SendP2PPacket(kPeer, &done, 1, kP2PSendReliable, 1);
    EXPECT_EQ(child.Wait(), 0);
    PlatformService::Shutdown();
}

// The port ("udp" or "tcp") a peer's record in the rendezvous folder names; 0 when it names none.
uint16_t RecordedPort(const std::string& folder, uint64_t id, const std::string& key)
{
    std::ifstream record(folder + "/peer-" + std::to_string(id) + ".rec");
    for (std::string line; std::getline(record, line);)
        if (line.rfind(key + " ", 0) == 0)
            return uint16_t(std::stoi(line.substr(key.size() + 1)));
    return 0;
}

TEST(PlatformServiceTest, DatagramWithForgedSenderPortIsDropped)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    // A second identity registered by a process that has gone: its record names ports nobody else holds.
    std::ofstream(folder.Path() + "/peer-" + std::to_string(kPeer) + ".rec")
        << "quill-peer 1\nid " << kPeer << "\npid 1\nudp 9\ntcp 9\npersona ghost\n";
    const uint16_t hostPort = RecordedPort(folder.Path(), kHost, "udp");
    ASSERT_NE(hostPort, 0);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(hostPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t datagram[17] = {'Q', 'P', 'U', '1'};
    std::memcpy(datagram + 4, &kPeer, 8);
    datagram[12] = 3;
    sendto(fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(fd);

    uint32_t size = 0;
    PumpUntil([] { return !PlatformService::GetDropLog().empty(); }, 60.0);
    EXPECT_FALSE(PlatformService::Networking()->IsP2PPacketAvailable(&size, 3));
    EXPECT_TRUE(PlatformService::GetQueuedCallbacks().empty());
    ASSERT_FALSE(PlatformService::GetDropLog().empty());
    EXPECT_NE(PlatformService::GetDropLog().back().find("claiming sender"), std::string::npos);
    PlatformService::Shutdown();
}

// A raw link to the host that announces `id` and sends one data frame on channel 0, as a local process that read
// the peer's record could.
int ForgedLink(uint16_t tcpPort, uint64_t id)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(tcpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
    {
        close(fd);
        return -1;
    }
    uint8_t frames[13 + 7] = {9, 0, 0, 0, 1};
    std::memcpy(frames + 5, &id, 8);
    frames[13] = 3; // a data frame: channel 0, two bytes
    frames[17] = 0;
    (void)send(fd, frames, sizeof(frames), MSG_NOSIGNAL);
    return fd;
}

// What the host did with a forged link: 1 answered it, 0 closed it, -1 neither.
int LinkAnswer(int fd)
{
    uint8_t byte = 0;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n > 0 ? 1 : n == 0 ? 0 : -1;
}

// A link is the announced peer's only when that peer's own datagram port proves it: a process that read a peer's
// record and greets under its identity is never answered nor heard, and while the peer's own link is live such a
// greeting is refused at once with a line. The peer's link plays on.
TEST(PlatformServiceTest, AGreetingUnderAnotherPeersIdentityIsNeitherAnsweredNorHeard)
{
    HostService host;
    ASSERT_TRUE(host.started);
    const std::string path = host.folder.Path();
    const uint16_t tcpPort = RecordedPort(path, kHost, "tcp");
    ASSERT_NE(tcpPort, 0);
    std::ofstream(path + "/peer-" + std::to_string(kPeer) + ".rec")
        << "quill-peer 1\nid " << kPeer << "\npid 1\nudp 9\ntcp 9\npersona ghost\n";
    uint32_t size = 0;
    const int unproved = ForgedLink(tcpPort, kPeer);
    ASSERT_GE(unproved, 0);
    PumpUntil([] { return false; }, 1.0);
    EXPECT_EQ(LinkAnswer(unproved), -1);
    EXPECT_FALSE(PlatformService::Networking()->IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(host.events.requests, 0);
    close(unproved);

    ChildProcess child;
    ASSERT_TRUE(child.Start(
        [path]() {
            PlatformNetworking* net = OpenPeerSession(path, 1);
            uint32_t got = 0;
            uint64_t from = 0;
            char word = 0;
            if (net == nullptr || !net->ReadP2PPacket(&word, 1, &got, &from, 1))
                return 13;
            // The host's second word comes after the forged greeting, on this link.
            const bool second = PumpUntil([&] { return net->IsP2PPacketAvailable(&got, 1); }, 15.0);
            net->SendP2PPacket(kHost, &word, 1, kP2PSendReliable, 2);
            PumpUntil([] { return false; }, 0.5);
            PlatformService::Shutdown();
            return second ? 0 : 12;
        },
        25));
    ChannelReader opening{0};
    ASSERT_TRUE(PumpUntil(
        [&] {
            opening.Drain();
            return opening.count == 1;
        },
        15.0));
    const char go = 1;
    PlatformService::Networking()->SendP2PPacket(kPeer, &go, 1, kP2PSendReliable, 1);
    const size_t drops = PlatformService::GetDropLog().size();
    const int second = ForgedLink(tcpPort, kPeer);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(PumpUntil([&] { return LinkAnswer(second) == 0; }, 5.0));
    close(second);
    const std::vector<std::string> log = PlatformService::GetDropLog();
    ASSERT_GT(log.size(), drops);
    EXPECT_NE(log.back().find("second link announcing identity " + std::to_string(kPeer)), std::string::npos);
    EXPECT_FALSE(PlatformService::Networking()->IsP2PPacketAvailable(&size, 0));

    PlatformService::Networking()->SendP2PPacket(kPeer, &go, 1, kP2PSendReliable, 1);
    EXPECT_TRUE(PumpUntil([&] { return PlatformService::Networking()->IsP2PPacketAvailable(&size, 2); }, 15.0));
    EXPECT_EQ(host.events.failures, 0);
    EXPECT_EQ(child.Wait(), 0);
    PlatformService::Shutdown();
}

// Connections that never send their hello: at most 32 wait at once, the oldest closed as more come, and one that
// announces a frame of a megabyte before its hello is held to a hello's few bytes (it stays open and unread).
TEST(PlatformServiceTest, ConnectionsWithoutAHelloAreCappedOldestFirst)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    const uint16_t tcpPort = RecordedPort(folder.Path(), kHost, "tcp");
    ASSERT_NE(tcpPort, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(tcpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> links;
    for (int i = 0; i < 40; ++i)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        if (i == 39)
        {
            std::vector<uint8_t> big(1u << 16, 0);
            const uint32_t length = 1u << 20;
            std::memcpy(big.data(), &length, 4);
            big[4] = 2; // a data frame
            (void)send(fd, big.data(), big.size(), MSG_NOSIGNAL);
        }
        links.push_back(fd);
        PumpUntil([] { return false; }, 0.02); // each accepted before the next arrives
    }
    auto closedByHost = [](int fd) {
        char byte = 0;
        return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < 8; ++i)
                if (!closedByHost(links[size_t(i)]))
                    return false;
            return true;
        },
        3.0)); // well inside the 10 s a connection has for its hello
    for (int i = 8; i < 40; ++i)
        EXPECT_FALSE(closedByHost(links[size_t(i)])) << i;
    for (int fd : links)
        close(fd);
    PlatformService::Shutdown();
}

double s_fakeNow = 0.0;
double FakeClock() { return s_fakeNow; }

// Refused datagrams of one claimed sender are logged one line a second; the next line counts those held back.
// The drop log still keeps each.
TEST(PlatformServiceTest, RefusedDatagramsOfAPeerAreLoggedOnceASecond)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    const uint16_t hostPort = RecordedPort(folder.Path(), kHost, "udp");
    ASSERT_NE(hostPort, 0);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(hostPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t datagram[17] = {'Q', 'P', 'U', '1'};
    std::memcpy(datagram + 4, &kPeer, 8); // a peer with no record: refused
    datagram[12] = 3;
    auto sendAndWait = [&](size_t count) {
        const size_t before = PlatformService::GetDropLog().size();
        for (size_t i = 0; i < count; ++i)
            sendto(fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        return PumpUntil([&] { return PlatformService::GetDropLog().size() >= before + count; }, 10.0);
    };
    s_fakeNow = 100.0;
    PlatformService::SetClock(FakeClock);
    ::testing::internal::CaptureStderr();
    const bool first = sendAndWait(5);
    s_fakeNow = 101.5;
    const bool second = sendAndWait(1);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    PlatformService::SetClock(nullptr);
    close(fd);
    EXPECT_TRUE(first && second);
    size_t lines = 0;
    for (size_t at = logged.find("claiming sender"); at != std::string::npos; at = logged.find("claiming sender", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << logged;
    EXPECT_NE(logged.find("(4 more from this peer not logged)"), std::string::npos) << logged;
    PlatformService::Shutdown();
}

TEST(PlatformServiceTest, SilentOrRefusedConnectRaisesOneConnectFailure)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    SessionEvents events;
    PlatformCallback<SessionEvents, P2PSessionConnectFail> onFail(&events, &SessionEvents::OnFail);
    // A listener that never accepts: the kernel completes the connect, but no hello ever comes back.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::ofstream(folder.Path() + "/peer-" + std::to_string(kPeer) + ".rec")
        << "quill-peer 1\nid " << kPeer << "\npid 1\nudp 9\ntcp " << ntohs(address.sin_port) << "\npersona ghost\n";

    s_fakeNow = 100.0;
    PlatformService::SetClock(FakeClock);
    const uint8_t byte = 1;
    EXPECT_TRUE(PlatformService::Networking()->SendP2PPacket(kPeer, &byte, 1, kP2PSendReliable, 0));
    PumpUntil([] { return false; }, 0.05);
    s_fakeNow = 109.9;
    PumpUntil([] { return false; }, 0.02);
    EXPECT_EQ(events.failures, 0);
    s_fakeNow = 110.1;
    PumpUntil([&] { return events.failures > 0; }, 60.0);
    PumpUntil([] { return false; }, 0.02);
    EXPECT_EQ(events.failures, 1);
    EXPECT_EQ(events.lastFailed, kPeer);
    PlatformService::SetClock(nullptr);
    close(listener);

    // A refused connect (the port is closed now) and a peer without a record fail at once.
    events.failures = 0;
    PlatformService::Networking()->SendP2PPacket(kPeer, &byte, 1, kP2PSendReliable, 0);
    EXPECT_FALSE(PlatformService::Networking()->SendP2PPacket(12345, &byte, 1, kP2PSendReliable, 0));
    PumpUntil([&] { return events.failures >= 2; }, 2.0);
    EXPECT_EQ(events.failures, 2);
    PlatformService::Shutdown();
}

TEST(PlatformServiceTest, OversizedPacketsAreRefused)
{
    TempFolder folder;
    ASSERT_TRUE(PlatformService::Init(Settings(folder.Path(), kHost)));
    std::vector<uint8_t> big((1u << 20) + 1);
    EXPECT_FALSE(PlatformService::Networking()->SendP2PPacket(kPeer, big.data(), uint32_t(big.size()), 2, 0));
    EXPECT_FALSE(PlatformService::Networking()->SendP2PPacket(kPeer, big.data(), 70000, kP2PSendUnreliable, 3));
    PlatformService::Shutdown();
}
} // namespace
