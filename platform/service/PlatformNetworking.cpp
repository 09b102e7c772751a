#include "platform/service/PlatformService.h"

#include "platform/service/PlatformServiceState.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform_service
{
namespace
{
constexpr size_t kMaxHeldPackets = 256;
constexpr size_t kMaxHeldBytes = 1u << 20;
constexpr double kConnectTimeout = 10.0;
// Incoming connections that have not sent their hello yet: the oldest is closed when one more comes.
constexpr size_t kMaxUngreeted = 32;
// A hello frame whole: its length word, its kind byte and the 64-bit identity. Before it, a link reads no more.
constexpr size_t kHelloFrameSize = 4 + 1 + 8;
// An outgoing link sends its proof again this often until the peer answers; proofs that came before their link's
// hello wait, a few at most.
constexpr double kProofInterval = 0.25;
constexpr size_t kMaxWaitingProofs = 16;

std::string PeerFileName(uint64_t id) { return "peer-" + std::to_string(id) + ".rec"; }

int OpenBound(int type, uint16_t& port)
{
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 64) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Sends what the link holds unless a loss of the lossy-link switch stalls it; false when the socket failed.
bool Flush(Connection& c)
{
    return NowSeconds() < c.heldUntil || FlushOut(c.fd, c.out);
}

// A frame just added to the link: lost to the lossy-link switch, it stalls the stream as a retransmission would.
void AfterFrame(State& s, Connection& c)
{
    double stall = 0.0;
    for (double wait = 0.2; wait <= 3.2 && LoseSend(s); wait *= 2.0)
        stall += wait;
    if (stall > 0.0)
        c.heldUntil = std::max(c.heldUntil, NowSeconds() + stall);
}

void AppendHello(State& s, Connection& c)
{
    const uint64_t self = s.settings.userId;
    uint8_t hello[8];
    for (int i = 0; i < 8; ++i)
        hello[i] = uint8_t(self >> (8 * i));
    platform_wire::AppendFrame(c.out, platform_wire::kFrameHello, hello, 8);
    AfterFrame(s, c);
}

// ReadAvailable that stops once `in` holds `limit` bytes.
bool ReadAtMost(int fd, std::vector<uint8_t>& in, size_t limit)
{
    while (in.size() < limit)
    {
        uint8_t buffer[kHelloFrameSize];
        const size_t want = std::min(limit - in.size(), sizeof(buffer));
        const ssize_t n = recv(fd, buffer, want, MSG_DONTWAIT);
        if (n > 0)
            in.insert(in.end(), buffer, buffer + n);
        else if (n == 0)
            return false;
        else if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

void CloseConnection(Connection& c)
{
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
    c.closed = true;
}

uint16_t SocketPort(int fd, bool far)
{
    sockaddr_in address = {};
    socklen_t length = sizeof(address);
    const int result = far ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                           : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return result == 0 ? ntohs(address.sin_port) : 0;
}

// An outgoing link's proof: a datagram from this process's own datagram port naming the link's local port. A
// process that only read our record can announce our identity on a link, but cannot send this.
void SendLinkProof(State& s, Connection& c)
{
    c.nextProof = NowSeconds() + kProofInterval;
    auto peer = s.peers.find(c.identity);
    if (peer == s.peers.end() || !peer->second.haveRecord || c.localPort == 0 || LoseSend(s))
        return;
    const uint8_t port[2] = {uint8_t(c.localPort), uint8_t(c.localPort >> 8)};
    std::vector<uint8_t> datagram;
    platform_wire::BuildDatagram(datagram, s.settings.userId, platform_wire::kLinkProofChannel, port, 2);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer->second.record.udpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s.udp, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
           sizeof(address));
}

bool HasProvenLink(const State& s, uint64_t id)
{
    for (const auto& other : s.connections)
        if (!other->closed && !other->outgoing && other->greeted && other->identity == id)
            return true;
    return false;
}

// Whether the peer holds a link that proved its identity, either way.
bool HasLiveLink(const State& s, uint64_t id)
{
    for (const auto& other : s.connections)
        if (!other->closed && other->greeted && other->identity == id)
            return true;
    return false;
}

// The incoming link's announced identity is proved: the link is that peer's from now on, and answers its hello.
// A peer holds one incoming link at a time: another announcing an identity whose link is live is refused.
void ProveLink(State& s, Connection& c)
{
    if (HasProvenLink(s, c.claimed))
    {
        LogDrop(s, "second link announcing identity " + std::to_string(c.claimed) + " while its link is live",
                c.claimed);
        CloseConnection(c);
        return;
    }
    c.identity = c.claimed;
    c.claimed = 0;
    c.greeted = true;
    // The proof came from the port of the record read for this hello.
    s.peers[c.identity].linkUdpPort = s.peers[c.identity].record.udpPort;
    AppendHello(s, c);
}

bool TakeWaitingProof(State& s, uint64_t id, uint16_t port)
{
    const double now = NowSeconds();
    for (auto it = s.proofs.begin(); it != s.proofs.end(); ++it)
        if (it->id == id && it->port == port && it->expires >= now)
        {
            s.proofs.erase(it);
            return true;
        }
    return false;
}

void OnLinkProof(State& s, uint64_t sender, const uint8_t* payload)
{
    const uint16_t port = uint16_t(payload[0] | (payload[1] << 8));
    for (auto& c : s.connections)
        if (!c->closed && !c->outgoing && !c->greeted && c->claimed == sender && c->peerPort == port)
        {
            ProveLink(s, *c);
            if (!c->closed)
                Flush(*c);
            return;
        }
    for (const LinkProof& waiting : s.proofs)
        if (waiting.id == sender && waiting.port == port)
            return; // a proof sent again
    if (s.proofs.size() >= kMaxWaitingProofs)
        s.proofs.pop_front();
    s.proofs.push_back({sender, port, NowSeconds() + kConnectTimeout});
}

// The peer's session ends: its connections close, held packets go, and the game hears of it once, after the
// packets that arrived before the end.
void FailPeer(State& s, uint64_t id, uint8_t error)
{
    for (auto& c : s.connections)
        if (c->identity == id && !c->closed)
            CloseConnection(*c);
    Peer& peer = s.peers[id];
    peer.accepted = false;
    peer.requestRaised = false;
    peer.held.clear();
    peer.heldBytes = 0;
    peer.pendingFail = error;
    ReleasePendingFails(s);
}

void Deliver(State& s, uint64_t id, int channel, const uint8_t* data, uint32_t size)
{
    Peer& peer = s.peers[id];
    if (peer.accepted)
    {
        s.queues[channel].emplace_back(id, std::vector<uint8_t>(data, data + size));
        return;
    }
    if (peer.held.size() >= kMaxHeldPackets || peer.heldBytes + size > kMaxHeldBytes)
    {
        LogDrop(s, "packet of unaccepted peer " + std::to_string(id) + ": held packets are full", id);
        return;
    }
    peer.held.emplace_back(channel, std::vector<uint8_t>(data, data + size));
    peer.heldBytes += size;
    if (!peer.requestRaised)
    {
        peer.requestRaised = true;
        P2PSessionRequest request;
        request.remote = id;
        QueueCallback(s, request);
    }
}

void AcceptIncoming(State& s)
{
    for (int rounds = 0; rounds < 64; ++rounds)
    {
        const int fd = accept4(s.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        SetLinkOptions(fd);
        // A connection costs a descriptor and little else until it greets; the number waiting is capped.
        size_t waiting = 0;
        Connection* oldest = nullptr;
        for (const auto& other : s.connections)
            if (!other->closed && !other->outgoing && !other->greeted)
            {
                if (oldest == nullptr)
                    oldest = other.get();
                ++waiting;
            }
        if (waiting >= kMaxUngreeted && oldest != nullptr)
        {
            LogDrop(s, "connection that sent no hello, closed for a newer one");
            CloseConnection(*oldest);
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peerPort = SocketPort(fd, true);
        c->deadline = NowSeconds() + kConnectTimeout;
        s.connections.push_back(std::move(c));
    }
}

void ServiceConnection(State& s, Connection& c)
{
    if (c.connecting)
    {
        pollfd p = {c.fd, POLLOUT, 0};
        if (poll(&p, 1, 0) > 0)
        {
            int error = 0;
            socklen_t length = sizeof(error);
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0)
            {
                FailPeer(s, c.identity, kP2PErrorTimeout);
                return;
            }
            c.connecting = false;
        }
        else if (NowSeconds() > c.deadline)
        {
            FailPeer(s, c.identity, kP2PErrorTimeout);
            return;
        }
        else
            return;
    }
    if (c.outgoing && !c.greeted && NowSeconds() >= c.nextProof)
        SendLinkProof(s, c);
    // Frames that arrived before the peer closed are still read; the close is handled after them. A send fails
    // once a peer that has closed answered with a reset, yet what it sent before is still there to read.
    const bool sent = Flush(c);
    // Until the hello has arrived a link reads only as far as a hello goes: a peer that never greets holds
    // a few bytes, not a frame's worth.
    // Past its hello, a link that waits for its proof reads nothing.
    const bool open = (c.greeted ? ReadAvailable(c.fd, c.in)
                                 : c.claimed != 0 || ReadAtMost(c.fd, c.in, kHelloFrameSize)) &&
                      sent;
    size_t offset = 0;
    while (!c.closed)
    {
        platform_wire::Frame frame;
        size_t consumed = 0;
        std::string why;
        const platform_wire::ParseResult result =
            platform_wire::ParseFrame(c.in.data() + offset, c.in.size() - offset, frame, consumed, why);
        if (result == platform_wire::ParseResult::NeedMore)
            break;
        if (result == platform_wire::ParseResult::Bad)
        {
            LogDrop(s, "connection: " + why, c.identity);
            CloseConnection(c);
            break;
        }
        offset += consumed;
        if (frame.kind == platform_wire::kFrameHello)
        {
            uint64_t id = 0;
            for (int i = 7; i >= 0; --i)
                id = (id << 8) | frame.body[i];
            Peer& peer = s.peers[id];
            // An identity counts only when it names itself once: an incoming connection must name a peer with a
            // record here, an outgoing one the peer it called.
            const bool valid =
                c.outgoing ? (!c.greeted && id == c.identity)
                           : (c.identity == 0 && c.claimed == 0 && id != s.settings.userId && LoadPeerRecord(s, id, peer));
            if (!valid)
            {
                LogDrop(s, "connection announcing identity " + std::to_string(id), c.identity);
                if (c.outgoing)
                    FailPeer(s, c.identity, kP2PErrorTimeout);
                CloseConnection(c);
                break;
            }
            if (c.outgoing)
            {
                // The peer answered on the link port of the record this link was made from.
                c.greeted = true;
                peer.linkUdpPort = peer.record.udpPort;
            }
            else
            {
                // An incoming link is the peer's only once the peer's own datagram port has named it.
                c.claimed = id;
                if (HasProvenLink(s, id) || TakeWaitingProof(s, id, c.peerPort))
                    ProveLink(s, c);
            }
        }
        else if (frame.kind == platform_wire::kFrameData)
        {
            if (!c.greeted)
            {
                LogDrop(s, "data on a connection that announced no identity");
                CloseConnection(c);
                break;
            }
            Deliver(s, c.identity, frame.body[0], frame.body + 1, frame.bodySize - 1);
        }
        else
        {
            LogDrop(s, "hub frame on a peer connection", c.identity);
            CloseConnection(c);
        }
    }
    if (!c.closed)
        c.in.erase(c.in.begin(), c.in.begin() + std::ptrdiff_t(offset));
    if (!open && !c.closed)
    {
        const uint64_t id = c.identity;
        CloseConnection(c);
        // Two peers that called each other at once hold two links; the session ends with the last of them, so
        // the frames still unread on the other (a leaving peer's last packets) are read first.
        for (const auto& other : s.connections)
            if (!other->closed && other->identity == id)
                return;
        auto peer = s.peers.find(id);
        if (id != 0 && peer != s.peers.end() && peer->second.accepted)
            FailPeer(s, id, kP2PErrorTimeout);
        return;
    }
    if (!c.closed && !c.greeted && NowSeconds() > c.deadline)
    {
        if (c.outgoing)
            FailPeer(s, c.identity, kP2PErrorTimeout);
        CloseConnection(c);
    }
    else if (!c.closed)
        Flush(c); // a failed send keeps its frames: the next pass reads the rest, then ends the link
}

void ReceiveDatagrams(State& s)
{
    static thread_local std::vector<uint8_t> buffer(65536);
    for (int rounds = 0; rounds < 4096; ++rounds)
    {
        sockaddr_in from = {};
        socklen_t length = sizeof(from);
        const ssize_t n = recvfrom(s.udp, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return;
        if (size_t(n) > buffer.size())
        {
            LogDrop(s, "datagram of " + std::to_string(n) + " bytes");
            continue;
        }
        uint64_t sender = 0;
        uint8_t channel = 0;
        const uint8_t* payload = nullptr;
        uint32_t payloadSize = 0;
        std::string why;
        if (!platform_wire::ParseDatagram(buffer.data(), size_t(n), sender, channel, payload, payloadSize, why))
        {
            LogDrop(s, why);
            continue;
        }
        Peer& peer = s.peers[sender];
        const uint16_t port = ntohs(from.sin_port);
        const bool fromLoopback = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
        // A datagram counts only from the port its sender registered; the record is read again once in case
        // the peer restarted. While the peer's link lives, only the port that link was proved with counts: a
        // record rewritten meanwhile moves the peer only through a new link and its proof.
        const bool live = HasLiveLink(s, sender);
        if (!fromLoopback || sender == s.settings.userId || (live && port != peer.linkUdpPort) ||
            (!live && (!peer.haveRecord || peer.record.udpPort != port) &&
             (!LoadPeerRecord(s, sender, peer) || peer.record.udpPort != port)))
        {
            LogDrop(s, "datagram claiming sender " + std::to_string(sender) + " from port " + std::to_string(port),
                    sender);
            continue;
        }
        if (channel == platform_wire::kLinkProofChannel)
            OnLinkProof(s, sender, payload);
        else
            Deliver(s, sender, channel, payload, payloadSize);
    }
}

// A link holds at most this much of the replies of one walk before it sends them anyway.
constexpr size_t kMaxHeldReplies = 64u << 10;

bool AnyQueued(const State& s)
{
    for (const auto& queue : s.queues)
        if (!queue.empty())
            return true;
    return false;
}

// Sends what the links hold for the reader that has read every packet that arrived.
void FlushHeldReplies(State& s)
{
    for (auto& c : s.connections)
        if (!c->closed && !c->connecting && !c->out.empty())
            Flush(*c);
}

Connection* FindSendConnection(State& s, uint64_t id)
{
    for (auto& c : s.connections)
        if (!c->closed && c->identity == id)
            return c.get();
    return nullptr;
}
} // namespace

bool LoseSend(State& s)
{
    if (s.settings.linkLossPercent <= 0)
        return false;
    // A fixed sequence from the identity, so a run loses the same sends each time.
    const uint64_t x = (s.settings.userId + ++s.lossDraws) * 0x9E3779B97F4A7C15ull;
    return int((x >> 33) % 100) < s.settings.linkLossPercent;
}

void ReleasePendingFails(State& s)
{
    for (auto& entry : s.peers)
    {
        if (entry.second.pendingFail < 0)
            continue;
        bool queued = false;
        for (const auto& queue : s.queues)
            for (const auto& packet : queue)
                queued = queued || packet.first == entry.first;
        if (queued)
            continue;
        P2PSessionConnectFail data;
        data.remote = entry.first;
        data.error = uint8_t(entry.second.pendingFail);
        entry.second.pendingFail = -1;
        QueueCallback(s, data);
    }
}

bool LoadPeerRecord(State& s, uint64_t id, Peer& peer)
{
    std::string text;
    if (!ReadSmallFile(s.settings.rendezvousFolder + "/" + PeerFileName(id), text))
        return false;
    platform_wire::PeerRecord record;
    std::string why;
    if (!platform_wire::ParsePeerRecord(text.data(), text.size(), record, why) || record.id != id)
    {
        LogDrop(s, "record of peer " + std::to_string(id) + ": " + (why.empty() ? "identity differs" : why));
        return false;
    }
    peer.record = record;
    peer.haveRecord = true;
    return true;
}

bool OpenSockets(State& s)
{
    s.udp = OpenBound(SOCK_DGRAM, s.udpPort);
    s.listener = OpenBound(SOCK_STREAM, s.tcpPort);
    platform_wire::PeerRecord record;
    record.id = s.settings.userId;
    record.pid = getpid();
    record.udpPort = s.udpPort;
    record.tcpPort = s.tcpPort;
    record.persona = s.personaName;
    if (s.udp < 0 || s.listener < 0 ||
        !WriteFileAtomically(s.settings.rendezvousFolder, PeerFileName(record.id),
                             platform_wire::FormatPeerRecord(record)))
    {
        CloseSockets(s);
        return false;
    }
    s.recordPath = s.settings.rendezvousFolder + "/" + PeerFileName(record.id);
    return true;
}

void CloseSockets(State& s)
{
    // Shutting down ends every link in order: the last packets sent (a leaving player's notice among them)
    // still reach their peers.
    for (auto& c : s.connections)
    {
        if (!c->closed && !c->connecting)
            EndStream(c->fd, c->out);
        CloseConnection(*c);
    }
    s.connections.clear();
    s.proofs.clear();
    if (s.udp >= 0)
        close(s.udp);
    if (s.listener >= 0)
        close(s.listener);
    s.udp = s.listener = -1;
    // The record goes only while it is still ours: a newer process under the same identity may have replaced it.
    std::string text;
    platform_wire::PeerRecord record;
    std::string why;
    if (!s.recordPath.empty() && ReadSmallFile(s.recordPath, text) &&
        platform_wire::ParsePeerRecord(text.data(), text.size(), record, why) && record.pid == getpid())
        unlink(s.recordPath.c_str());
    s.recordPath.clear();
}

void PumpNetworking(State& s)
{
    if (!s.running)
        return;
    // One poll over every socket; only the ready ones are read.
    std::vector<pollfd> fds;
    fds.reserve(s.connections.size() + 2);
    fds.push_back({s.listener, POLLIN, 0});
    fds.push_back({s.udp, POLLIN, 0});
    for (const auto& c : s.connections)
        fds.push_back({c->fd, short(c->connecting ? POLLOUT : POLLIN), 0});
    poll(fds.data(), fds.size(), 0);
    const size_t known = s.connections.size();
    if (fds[0].revents & POLLIN)
        AcceptIncoming(s);
    for (size_t i = 0; i < known; ++i)
    {
        Connection& c = *s.connections[i];
        const bool ready = fds[i + 2].revents != 0 || !c.out.empty() || (!c.greeted && NowSeconds() > c.deadline) ||
                           (c.outgoing && !c.greeted && NowSeconds() >= c.nextProof);
        if (!c.closed && ready)
            ServiceConnection(s, c);
    }
    // Connections accepted just now may already hold their first frames.
    for (size_t i = known; i < s.connections.size(); ++i)
        if (!s.connections[i]->closed)
            ServiceConnection(s, *s.connections[i]);
    s.connections.erase(std::remove_if(s.connections.begin(), s.connections.end(),
                                       [](const std::unique_ptr<Connection>& c) { return c->closed; }),
                        s.connections.end());
    if (fds[1].revents & POLLIN)
        ReceiveDatagrams(s);
}
} // namespace platform_service

using namespace platform_service;

bool PlatformService::WaitForTraffic(int timeoutMs)
{
    std::vector<pollfd> fds;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return false;
        fds.push_back({s.listener, POLLIN, 0});
        fds.push_back({s.udp, POLLIN, 0});
        if (s.hub.fd >= 0)
            fds.push_back({s.hub.fd, POLLIN, 0});
        for (const auto& c : s.connections)
            if (!c->closed)
                fds.push_back({c->fd, POLLIN, 0});
    }
    return poll(fds.data(), fds.size(), timeoutMs) > 0;
}

bool PlatformNetworking::SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int sendType, int channel)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running || channel < 0 || channel > 15 || size > platform_wire::kMaxPacket || remote == 0 ||
        remote == s.settings.userId || (size > 0 && !data))
        return false;
    Peer& peer = s.peers[remote];
    peer.accepted = true; // sending opens the session with the peer
    if (!peer.held.empty())
    {
        for (auto& held : peer.held)
            s.queues[held.first].emplace_back(remote, std::move(held.second));
        peer.held.clear();
        peer.heldBytes = 0;
    }
    if (sendType == kP2PSendUnreliable || sendType == kP2PSendUnreliableNoDelay)
    {
        if (size > platform_wire::kMaxDatagramPayload)
            return false;
        if (!peer.haveRecord && !LoadPeerRecord(s, remote, peer))
        {
            FailPeer(s, remote, kP2PErrorNotRunningApp);
            return false;
        }
        if (s.dropUnreliable > 0 || LoseSend(s))
        {
            s.dropUnreliable -= s.dropUnreliable > 0 ? 1 : 0;
            return true;
        }
        std::vector<uint8_t> datagram;
        platform_wire::BuildDatagram(datagram, s.settings.userId, uint8_t(channel), data, size);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(peer.record.udpPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(s.udp, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
               sizeof(address));
        return true;
    }
    Connection* c = FindSendConnection(s, remote);
    if (!c)
    {
        if (!LoadPeerRecord(s, remote, peer))
        {
            FailPeer(s, remote, kP2PErrorNotRunningApp);
            return false;
        }
        bool inProgress = false;
        const int fd = ConnectLoopback(peer.record.tcpPort, inProgress);
        if (fd < 0)
        {
            FailPeer(s, remote, kP2PErrorTimeout);
            return false;
        }
        auto created = std::make_unique<Connection>();
        created->fd = fd;
        created->identity = remote;
        created->outgoing = true;
        created->connecting = inProgress;
        created->deadline = NowSeconds() + kConnectTimeout;
        created->localPort = SocketPort(fd, false);
        AppendHello(s, *created);
        SendLinkProof(s, *created);
        c = created.get();
        s.connections.push_back(std::move(created));
    }
    const uint8_t channelByte = uint8_t(channel);
    platform_wire::AppendFrame(c->out, platform_wire::kFrameData, &channelByte, 1, data, size);
    // A link that can no longer send still holds what the peer sent before it closed: the next pump reads that
    // and only then ends the session.
    AfterFrame(s, *c);
    // A reliable packet sent while packets that arrived are still to be read (a reply from a handler of the
    // walk) waits for the walk's last one: the replies of one walk leave in one write, not a segment each.
    if (!c->connecting && (!AnyQueued(s) || c->out.size() >= kMaxHeldReplies))
        Flush(*c);
    return true;
}

bool PlatformNetworking::IsP2PPacketAvailable(uint32_t* size, int channel)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running || channel < 0 || channel > 15)
        return false;
    // The sockets are serviced when nothing at all waits to be read and a walk of the channels begins, so a
    // reader that walks every channel services them once per walk (not once per empty channel), and one that
    // asks about one channel again and again services them on every ask.
    const bool anyQueued = AnyQueued(s);
    if (!anyQueued && channel <= s.lastAskedChannel)
        PumpNetworking(s);
    else if (!anyQueued)
        FlushHeldReplies(s);
    s.lastAskedChannel = channel;
    if (s.queues[channel].empty())
        return false;
    if (size)
        *size = uint32_t(s.queues[channel].front().second.size());
    return true;
}

bool PlatformNetworking::ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remote,
                                       int channel)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running || channel < 0 || channel > 15 || s.queues[channel].empty())
        return false;
    auto& front = s.queues[channel].front();
    if (front.second.size() > capacity)
        return false;
    if (!front.second.empty())
        std::memcpy(buffer, front.second.data(), front.second.size());
    if (size)
        *size = uint32_t(front.second.size());
    if (remote)
        *remote = front.first;
    s.queues[channel].pop_front();
    return true;
}

bool PlatformNetworking::AcceptP2PSessionWithUser(uint64_t remote)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "AcceptP2PSessionWithUser " + std::to_string(remote));
    if (!s.running || remote == 0)
        return false;
    Peer& peer = s.peers[remote];
    peer.accepted = true;
    peer.requestRaised = false;
    for (auto& held : peer.held)
        s.queues[held.first].emplace_back(remote, std::move(held.second));
    peer.held.clear();
    peer.heldBytes = 0;
    return true;
}

bool PlatformNetworking::CloseP2PSessionWithUser(uint64_t remote)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, "CloseP2PSessionWithUser " + std::to_string(remote));
    if (!s.running)
        return false;
    for (auto& c : s.connections)
        if (c->identity == remote && !c->closed)
        {
            if (!c->connecting)
                EndStream(c->fd, c->out);
            CloseConnection(*c);
        }
    s.peers.erase(remote);
    return true;
}

bool PlatformNetworking::AllowP2PPacketRelay(bool allow)
{
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogCall(s, std::string("AllowP2PPacketRelay ") + (allow ? "1" : "0"));
    s.allowRelay = allow;
    return s.running;
}

