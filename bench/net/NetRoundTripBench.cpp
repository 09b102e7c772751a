// Round trips on 127.0.0.1 through the platform service stand-in and the network socket, beside ENet's reliable
// ping-pong and a raw UDP ping-pong (the floor). Each stack's echo peer is a forked process that blocks while
// idle; this process polls without blocking. Pairs alternate ours and ENet within one loop, and the counter
// "ratio" is the median of ours over ENet's; "ratio_total" is the ratio of the total times, what a user waits
// for, which a few stalled bursts raise while the median hides them.
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "bench/net/NetEchoPeer.h"
#include "tests/net/NetTestPeers.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using NetBench::Echo;
using NetBench::Fork;
using NetBench::PumpOurs;
using NetBench::StartOurs;
using NetBench::Stop;
using NetBench::kSession;

// This process starts its side under kOurs. kEcho is the identity the echo peer is addressed by,
// and it also appears in the file name the constructor waits for.
constexpr u64 kOurs = 76561000000009001ull;
constexpr u64 kEcho = NetBench::kEchoIdentity;

// Runs in the forked child on the host created before the fork. It returns when the client
// disconnects, which ~Stacks triggers with enet_peer_disconnect_now.
int EnetEcho(void* user)
{
    ENetHost* server = static_cast<ENetHost*>(user);
    ENetEvent event;
    for (;;)
    {
        // Blocks for up to 100 ms. A timeout (0) and an error (negative) both just start another
        // wait.
        if (enet_host_service(server, &event, 100) <= 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            // enet_packet_create copies the bytes, so the received packet can be destroyed right
            // after. ENet takes over the packet being sent, but a received one is the receiver's
            // to destroy.
            enet_peer_send(event.peer, 0,
                           enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
            enet_packet_destroy(event.packet);
            // Sends the reply now instead of leaving it queued until the next service call, which
            // would add to the measured trip.
            enet_host_flush(server);
        }
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            return 0;
    }
}

// Has no way out of its loop, so the process lasts until ~Stacks calls Stop on its pid.
int UdpEcho(void* user)
{
    const int fd = *static_cast<int*>(user);
    char buffer[2048];
    for (;;)
    {
        sockaddr_in from = {};
        // recvfrom overwrites length with the sender's address size, so it is set again on each
        // pass.
        socklen_t length = sizeof(from);
        const ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0)
            sendto(fd, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

// The median of the pairs' ratios, ours over ENet's.
double MedianRatio(std::vector<double>& ratios)
{
    // Only the middle element has to be in place, so no full sort is done, but the caller's vector
    // is reordered. It must not be empty. For an even count this takes the upper middle: of 0.8,
    // 1.0, 1.2 and 1.5, index 2 gives 1.2.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

// Runs the work once and returns its wall time. The steady clock keeps adjustments of the system
// time out of the result.
template <class F>
double Seconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three stacks with their echo peers, set up once per benchmark run.
struct Stacks
{
    std::string folder;
    pid_t oursPid = -1, enetPid = -1, udpPid = -1;
    Echo ours;
    ENetHost* client = nullptr;
    ENetPeer* peer = nullptr;
    int udp = -1;
    // Set as the constructor's last step, so an early return leaves it false and both benchmarks
    // skip with an error.
    bool ok = false;

    // The ENet and UDP sockets are bound before their forks. The child inherits a ready socket and
    // this process already knows the port, so neither has to tell the other anything.
    Stacks()
    {
        // mkdtemp writes the final name over the X characters, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        folder = pattern;
        oursPid = Fork(&NetBench::OursEcho, folder.data());

        enet_initialize();
        ENetAddress serverAddress;
        enet_address_set_host(&serverAddress, "127.0.0.1");
        // Port 0 lets the system pick a free one. enet_socket_get_address reads it back, and the
        // client connects to bound.port below.
        serverAddress.port = 0;
        ENetHost* server = enet_host_create(&serverAddress, 1, 1, 0, 0);
        ENetAddress bound;
        if (!server || enet_socket_get_address(server->socket, &bound) != 0)
            return;
        enetPid = Fork(&EnetEcho, server);
        enet_host_destroy(server); // the child serves; this process keeps no copy

        const int echoSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        bind(echoSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // The bind used port 0 as well. This call replaces address with the one actually bound,
        // which the connect below needs.
        getsockname(echoSocket, reinterpret_cast<sockaddr*>(&address), &length);
        int forChild = echoSocket;
        udpPid = Fork(&UdpEcho, &forChild);
        close(echoSocket);
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        // Limits each recv to 5 seconds, since a lost datagram would otherwise block the run for
        // good.
        timeval wait = {5, 0};
        setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        // Connecting a datagram socket only fixes its peer, so that send and recv need no address.
        connect(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address));

        client = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress to;
        enet_address_set_host(&to, "127.0.0.1");
        to.port = bound.port;
        peer = enet_host_connect(client, &to, 1, 0);
        ENetEvent event;
        if (enet_host_service(client, &event, 5000) <= 0 || event.type != ENET_EVENT_TYPE_CONNECT)
            return;

        // Waits up to 5 seconds (500 naps of 10 ms) for the echo peer's file to appear in the
        // shared folder, then goes on either way. The connection deadline below catches a peer
        // that did not come up.
        for (int i = 0; i < 500 && !std::filesystem::exists(folder + "/peer-" + std::to_string(kEcho) + ".rec"); ++i)
            usleep(10000);
        if (!StartOurs(folder, kOurs))
            return;
        // The loops here only read ours.connected and ours.received. They change while PumpOurs
        // runs, so a wait that did not pump would see no progress.
        ours.channel = NetSocket::Get()->OpenChannel(kSession, &ours);
        ours.channel->JoinLocal();
        NetAddress echoAddress;
        echoAddress.SetGUID(kEcho);
        ours.channel->Connect(echoAddress, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // connected stays negative until the link is up, and its value is then passed to SendTo as
        // the target.
        while (ours.connected < 0 && std::chrono::steady_clock::now() < end)
            PumpOurs();
        ok = ours.connected >= 0;
    }

    // Also cleans up after a constructor that returned early, so the socket and the client are
    // checked first. The ENet disconnect goes out before the children are stopped.
    ~Stacks()
    {
        if (NetSocket::Get())
        {
            NetSocket::Destroy();
            NetShutdown();
        }
        if (client)
        {
            enet_peer_disconnect_now(peer, 0);
            enet_host_destroy(client);
        }
        Stop(oursPid);
        Stop(enetPid);
        Stop(udpPid);
        // With an error_code, remove_all reports failure there instead of throwing out of a
        // destructor.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Each wait is bounded: a lost peer ends the run instead of hanging it.
    static bool Waiting(const std::chrono::steady_clock::time_point& end)
    {
        return std::chrono::steady_clock::now() < end;
    }
    static std::chrono::steady_clock::time_point Deadline()
    {
        return std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }

    // Sends one message and pumps until the receive count moves. Returns false if nothing came
    // back within 5 seconds.
    bool OursRoundTrip(const u8* data, u32 size)
    {
        const u32 before = ours.received;
        ours.channel->SendTo(data, size, 0, ours.connected);
        const auto end = Deadline();
        while (ours.received == before && Waiting(end))
            PumpOurs();
        return ours.received != before;
    }

    bool EnetRoundTrip(const u8* data, u32 size)
    {
        enet_peer_send(peer, 0, enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        ENetEvent event;
        const auto end = Deadline();
        // A timeout of 0 makes the service call a poll. Events other than a received packet are
        // passed over.
        while (Waiting(end))
            if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                return true;
            }
        return false;
    }

    // Returns nothing: a recv that times out simply ends the call, and the wait counts toward the
    // floor. The buffer holds the largest payload, 1024 bytes.
    void UdpRoundTrip(const u8* data, u32 size)
    {
        char buffer[2048];
        send(udp, data, size, 0);
        recv(udp, buffer, sizeof(buffer), 0);
    }
};

// Built on the first call and then shared by the benchmarks. It lives on the heap so that main can
// destroy it at a chosen moment, after which this must not be called again.
Stacks& GetStacks()
{
    static Stacks* s_stacks = new Stacks();
    return *s_stacks;
}

void BM_RoundTrip(benchmark::State& state)
{
    Stacks& stacks = GetStacks();
    if (!stacks.ok)
    {
        state.SkipWithError("the echo peers did not start");
        return;
    }
    std::vector<u8> payload(size_t(state.range(0)), 0x5A);
    const u32 size = u32(payload.size());
    std::vector<double> ratios;
    double oursTotal = 0.0, enetTotal = 0.0, udpTotal = 0.0;
    bool answered = true;
    for (auto _ : state)
    {
        // The round trip stands left of &&, so it runs even when an earlier one has failed, and
        // one failure keeps answered false.
        const double ours = Seconds([&] { answered = stacks.OursRoundTrip(payload.data(), size) && answered; });
        const double enet = Seconds([&] { answered = stacks.EnetRoundTrip(payload.data(), size) && answered; });
        udpTotal += Seconds([&] { stacks.UdpRoundTrip(payload.data(), size); });
        oursTotal += ours;
        enetTotal += enet;
        ratios.push_back(ours / enet);
        if (!answered)
        {
            // Returning here leaves the counters unset, so times that include a timeout are not
            // reported.
            state.SkipWithError("an echo peer stopped answering");
            return;
        }
    }
    state.counters["ratio"] = MedianRatio(ratios);
    const double n = double(state.iterations());
    // Mean microseconds per trip: 0.02 s over 1000 iterations gives 20.
    state.counters["ours_us"] = oursTotal / n * 1e6;
    state.counters["enet_us"] = enetTotal / n * 1e6;
    state.counters["udp_floor_us"] = udpTotal / n * 1e6;
}

// Throughput: a burst of reliable 1 KB packets, then waiting for every echo.
void BM_Throughput(benchmark::State& state)
{
    Stacks& stacks = GetStacks();
    if (!stacks.ok)
    {
        state.SkipWithError("the echo peers did not start");
        return;
    }
    constexpr u32 kBurst = 64;
    std::vector<u8> payload(1024, 0xA5);
    std::vector<double> ratios;
    double oursTotal = 0.0, enetTotal = 0.0, oursWorst = 0.0, enetWorst = 0.0;
    for (auto _ : state)
    {
        const double ours = Seconds([&] {
            // The target is taken before sending: with 100 already received, the burst is done at
            // 164.
            const u32 target = stacks.ours.received + kBurst;
            for (u32 i = 0; i < kBurst; ++i)
                stacks.ours.channel->SendTo(payload.data(), 1024, 0, stacks.ours.connected);
            const auto end = Stacks::Deadline();
            while (stacks.ours.received < target && Stacks::Waiting(end))
                PumpOurs();
        });
        const double enet = Seconds([&] {
            for (u32 i = 0; i < kBurst; ++i)
                enet_peer_send(stacks.peer, 0, enet_packet_create(payload.data(), 1024, ENET_PACKET_FLAG_RELIABLE));
            // One flush after the whole burst lets ENet put several packets into a datagram.
            enet_host_flush(stacks.client);
            u32 got = 0;
            ENetEvent event;
            const auto end = Stacks::Deadline();
            while (got < kBurst && Stacks::Waiting(end))
                if (enet_host_service(stacks.client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    enet_packet_destroy(event.packet);
                    ++got;
                }
        });
        oursTotal += ours;
        enetTotal += enet;
        oursWorst = std::max(oursWorst, ours);
        enetWorst = std::max(enetWorst, enet);
        ratios.push_back(ours / enet);
    }
    state.counters["ratio"] = MedianRatio(ratios);
    // Pairs of 1/1, 1/1 and 9/1 ms have a median of 1, while the totals give 11/3, about 3.7.
    state.counters["ratio_total"] = oursTotal / enetTotal;
    state.counters["ours_worst_ms"] = oursWorst * 1e3;
    state.counters["enet_worst_ms"] = enetWorst * 1e3;
    const double n = double(state.iterations());
    // The factor 2 counts the payload out and back: 2 * 64 * 1024 = 131072 bytes a burst, so
    // bursts of 1 ms give about 131 MB/s.
    state.counters["ours_MBps"] = 2.0 * kBurst * 1024 * n / oursTotal / 1e6;
    state.counters["enet_MBps"] = 2.0 * kBurst * 1024 * n / enetTotal / 1e6;
}
} // namespace

BENCHMARK(BM_RoundTrip)->Arg(64)->Arg(1024);
BENCHMARK(BM_Throughput);

// Written out instead of BENCHMARK_MAIN so that the stacks are deleted after the runs, which stops
// the forked peers and removes the folder.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete &GetStacks();
    benchmark::Shutdown();
    return 0;
}
