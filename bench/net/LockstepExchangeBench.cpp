// The latency the lock-step adds per tick: two processes play one match over the session layer on 127.0.0.1 at
// the least input delay two humans allow (1), each running a tick as soon as its row is complete and doing nothing
// else, so a tick costs what the exchange of the players' input costs. Beside it, paired and alternating, the
// platform service stand-in's round trip of a 64-byte packet to an echo process through the network socket.
// "ratio" is the median of the time per tick over the time per round trip.
#include "bench/PairedRun.h"
#include "bench/net/NetEchoPeer.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "tests/net/NetSessionPeer.h"
#include "tests/platform/service/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
constexpr u64 kHost = 76561000000009101ull;
constexpr u64 kJoiner = 76561000000009102ull;
constexpr s32 kTicksPerPass = 32;
constexpr s32 kInputDelay = 1;

// One player of the match: every player human, each tick's local input a function of the tick.
class ExchangePeer final : public GameSession
{
public:
    ExchangePeer()
    {
        SetNetSession(new NetSession(this));
        SetCurrent(this);
    }

    void StartMatch()
    {
        auto* setup = new SetupData(2, 2);
        setup->Reset();
        for (s32 i = 0; i < 2; ++i)
            setup->GetPlayer(i)->kind = kSlotHuman;
        SetSetup(setup);
        CreateGateway(kInputDelay, false);
    }

    // One frame: the network, the session, then the tick when its row is complete. True when a tick ran.
    bool Frame(float dt)
    {
        PumpNet(dt);
        Update(dt);
        if (GetGateway() == nullptr || !IsInputReady(0))
            return false;
        InputFrame local;
        local.Clear();
        local.sticks[0] = float(m_tick % 11) / 10.0f;
        SetLocalInput(local);
        ConsumeInput(0, 0.01f);
        GetGateway()->EndTick(m_tick);
        ++m_tick;
        return true;
    }

    s32 GetTick() const { return m_tick; }

private:
    s32 m_tick = 0;
};

// Pumps frames until done says so or `seconds` of real time have passed.
template <class Done>
bool FramesUntil(ExchangePeer& peer, FrameClock& clock, Done done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        peer.Frame(clock.Step());
        if (done())
            return true;
    }
    return false;
}

// The joining process: joins the host's LAN session and plays ticks as fast as the host's input comes, until the
// host leaves (or its two minutes are up).
int RunJoiner(void* user)
{
    const std::string folder = static_cast<const char*>(user);
    if (!StartSessionPeer(folder, kJoiner))
        return 1;
    {
        ExchangePeer peer;
        NetSession& net = *peer.GetNetSession();
        if (!PumpNetUntil([&] { return FlagRaised(folder, "hosting"); }, 20.0) || net.Join(LanSession(kHost)) != 0)
            return 2;
        FrameClock clock;
        if (!FramesUntil(
                peer, clock, [&] { return net.GetPlayers().Count() == 2; }, 30.0))
            return 3;
        peer.StartMatch();
        FramesUntil(
            peer, clock, [&] { return net.GetPlayers().Count() < 2; }, 110.0);
        net.Leave();
        PumpNet(0.01f);
    }
    StopNetPeer();
    return 0;
}

struct Exchange
{
    TempFolder folder;
    std::string path = folder.Path();
    pid_t echoPid = -1;
    pid_t joinerPid = -1;
    ExchangePeer* host = nullptr;
    NetBench::Echo echo;
    FrameClock clock;
    bool ok = false;

    Exchange()
    {
        echoPid = NetBench::Fork(&NetBench::OursEchoAfterASession, path.data());
        joinerPid = NetBench::Fork(&RunJoiner, path.data());
        if (!StartSessionPeer(path, kHost))
            return;
        NetSocket::Get()->AddKnownLobby(0);
        host = new ExchangePeer;
        NetSession& net = *host->GetNetSession();
        if (net.Host(LanSession(kHost)) != 0)
            return;
        RaiseFlag(path, "hosting");
        if (!FramesUntil(
                *host, clock, [&] { return net.GetPlayers().Count() == 2; }, 30.0))
            return;
        host->StartMatch();
        if (!FramesUntil(
                *host, clock, [&] { return host->GetTick() >= 60; }, 30.0))
            return;

        for (int i = 0;
             i < 500 && !FlagRaised(path, ("peer-" + std::to_string(NetBench::kEchoIdentity) + ".rec").c_str()); ++i)
            usleep(10000);
        echo.channel = NetSocket::Get()->OpenChannel(NetBench::kSession, &echo);
        if (echo.channel == nullptr)
            return;
        echo.channel->JoinLocal();
        NetAddress echoAddress;
        echoAddress.SetGUID(NetBench::kEchoIdentity);
        echo.channel->Connect(echoAddress, 0);
        ok = FramesUntil(
            *host, clock, [&] { return echo.connected >= 0; }, 10.0);
    }

    ~Exchange()
    {
        if (host != nullptr)
        {
            host->GetNetSession()->Leave();
            PumpNet(0.01f);
            delete host;
        }
        if (NetSocket::Get())
            StopNetPeer();
        NetBench::Stop(joinerPid);
        NetBench::Stop(echoPid);
    }

    // kTicksPerPass ticks, each run as soon as its row is complete; false when the exchange stalls for 5 s.
    bool Ticks()
    {
        const s32 target = host->GetTick() + kTicksPerPass;
        return FramesUntil(
            *host, clock, [&] { return host->GetTick() >= target; }, 5.0);
    }

    // kTicksPerPass round trips to the echo process; the session's traffic is read on the way.
    bool RoundTrips()
    {
        static const u8 kPayload[64] = {};
        for (s32 i = 0; i < kTicksPerPass; ++i)
        {
            const u32 before = echo.received;
            echo.channel->SendTo(kPayload, sizeof(kPayload), 0, echo.connected);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (echo.received == before && std::chrono::steady_clock::now() < end)
                NetBench::PumpOurs();
            if (echo.received == before)
                return false;
        }
        return true;
    }
};

Exchange& GetExchange()
{
    static Exchange* s_exchange = new Exchange;
    return *s_exchange;
}

void BM_TickExchange(benchmark::State& state)
{
    Exchange& exchange = GetExchange();
    if (!exchange.ok)
    {
        state.SkipWithError("the match or the echo process did not start");
        return;
    }
    bool answered = true;
    RunPaired(state, PairedSide([&] { answered = exchange.Ticks() && answered; }),
              PairedSide([&] { answered = exchange.RoundTrips() && answered; }), double(kTicksPerPass),
              PairedClock::Wall);
    if (!answered)
        state.SkipWithError("the match or the echo stalled");
    state.counters["ticks"] = double(exchange.host->GetTick());
}
} // namespace

// 200 pairs give a steady median; the brief test-run pass shows the exchange still runs.
BENCHMARK(BM_TickExchange)->Iterations(IsBriefRun() ? 4 : 200);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete &GetExchange();
    benchmark::Shutdown();
    return 0;
}
