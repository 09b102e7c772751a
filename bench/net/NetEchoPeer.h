#pragma once

// The echo side of the network benchmarks: a forked process whose channel of the platform service stand-in sends
// every packet back, and the pumping and process helpers around it.
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "tests/net/NetTestPeers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace NetBench
{
constexpr u64 kSession = 0xB0B;
constexpr u64 kEchoIdentity = 76561000000009002ull;

// A channel's owner that counts the packets it receives and, with `echo` set, sends each one back.
struct Echo final : NetChannelCallbacks
{
    NetChannel* channel = nullptr;
    s32 connected = -1;
    u32 received = 0;
    bool echo = false;
    void OnError(s32) override {}
    bool OnIncomingConnection(s32) override { return true; }
    void OnConnected(s32 connection, const u8*, u32) override { connected = connection; }
    void OnConnectFailed(s32) override {}
    void OnDisconnected(s32, s32, bool) override { connected = -2; }
    void OnDisconnectDone(s32, s32) override {}
    void OnPacket(s32 connection, const u8* data, u32 size) override
    {
        ++received;
        if (echo)
            channel->SendTo(data, size, 0, connection);
    }
    void WriteConnectData(Stream&) override {}
};

// The network layer of a benchmark process, admitting peers of any session.
inline bool StartOurs(const std::string& folder, u64 identity)
{
    if (!StartNetPeer(folder, identity))
        return false;
    NetSocket::Get()->AddKnownLobby(0);
    return true;
}

inline void PumpOurs()
{
    PlatformService::RunCallbacks();
    NetSocket::Get()->Update(0.0f);
}

// A child process that runs `body` (at most two minutes) and exits with its answer.
inline pid_t Fork(int (*body)(void*), void* user)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        alarm(120);
        _exit(body(user));
    }
    return pid;
}

inline void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The body of an echo process: every packet that reaches the channel goes back to its sender, until the peer
// disconnects. A channel's platform channels follow its place in the socket's table, so the echo channel takes
// the place that the measuring process gives its own: after `before` placeholder channels.
inline int RunEcho(const std::string& folder, u32 before)
{
    if (!StartOurs(folder, kEchoIdentity))
        return 1;
    Echo placeholder;
    for (u32 i = 0; i < before; ++i)
        NetSocket::Get()->OpenChannel(kSession + 1 + i, &placeholder);
    Echo echo;
    echo.echo = true;
    echo.channel = NetSocket::Get()->OpenChannel(kSession, &echo);
    echo.channel->JoinLocal();
    for (;;)
    {
        PlatformService::WaitForTraffic(100);
        PumpOurs();
        if (echo.connected == -2)
            return 0;
    }
}

// Fork bodies: `user` is the rendezvous folder. The first serves a measuring process whose echo channel is its
// first, the second one whose echo channel comes after a session's.
inline int OursEcho(void* user)
{
    return RunEcho(static_cast<const char*>(user), 0);
}
inline int OursEchoAfterASession(void* user)
{
    return RunEcho(static_cast<const char*>(user), 1);
}
} // namespace NetBench
