// Hands one input to the socket as packets of a peer it is connecting to: the first byte picks the platform
// channel, the rest is the packet (a control packet of any command, a data packet, or one led by a session id).
// A packet is then given again on every platform channel, so each reader sees it. No read past the packet, and
// a packet of a session the socket does not know leaves no state: no connection beyond the peer's, which the
// session's callbacks hear about only through the socket's own checks.
#include "net/transport/NetSocket.h"
#include "net/transport/NetValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr u64 kSessionId = 0x5E55104;
constexpr u64 kPeer = 76561000000009001ull;

// A session that takes what it hears and says nothing.
struct QuietSession final : NetChannelCallbacks
{
    void OnError(s32) override {}
    bool OnIncomingConnection(s32) override { return true; }
    void OnConnected(s32, const u8*, u32) override {}
    void OnConnectFailed(s32) override {}
    void OnDisconnected(s32, s32, bool) override {}
    void OnDisconnectDone(s32, s32) override {}
    void OnPacket(s32, const u8* data, u32 size) override
    {
        // Touch every byte handed over: a read past the packet shows under the sanitizers.
        u32 sum = 0;
        for (u32 i = 0; i < size; ++i)
            sum += data[i];
        (void)sum;
    }
    void WriteConnectData(Stream&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    NetSocket::Create(1);
    NetSocket* socket = NetSocket::Get();
    QuietSession session;
    NetChannel* channel = socket->OpenChannel(kSessionId, &session);
    NetAddress peer;
    peer.SetGUID(kPeer);
    (void)channel->Connect(peer, 0);
    const u8* packet = data + 1;
    const u32 length = u32(size - 1);
    socket->ReceivePacket(kPeer, data[0] % 12, packet, length);
    for (s32 platformChannel = 0; platformChannel < 12; ++platformChannel)
        socket->ReceivePacket(kPeer, platformChannel, packet, length);
    // An unknown peer's packets are dropped before anything is kept for them.
    const u32 connections = channel->CountConnections();
    socket->ReceivePacket(kPeer + 1, data[0] % 12, packet, length);
    if (channel->CountConnections() > connections)
        std::abort();
    socket->CloseChannel(channel);
    NetSocket::Destroy();
    return 0;
}
