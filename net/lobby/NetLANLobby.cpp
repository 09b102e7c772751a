/*
 * Announces and finds sessions on the local network with UDP broadcasts, driven by polling from
 * Update. A hosting lobby answers queries with the description that Host stored; a searching one
 * repeats its query and lists the answers until its time is up. Both datagrams start with the
 * product tag, a type and the searcher's id, and an answer goes on with the host's id and the
 * description. One socket and one state serve both roles, so starting one takes the open socket
 * over from the other. The address, tag, first port and send function are shared by all lobbies of
 * the process.
 */
#include "net/lobby/NetLANLobby.h"

#include "core/Random.h"
#include "core/Stream.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstring>

namespace
{
u32 s_broadcastAddress = 0xFFFFFF7F; // 127.255.255.255 in network order
u32 s_productTag = 0x4C4C5551;       // "QULL"
u16 s_firstPort = NetLANLobby::kFirstPort;

constexpr u32 kQuery = 1;
constexpr u32 kAnswer = 2;

// ntohl brings the first octet to the top: 0xFFFFFF7F in network order becomes 0x7FFFFFFF on a
// little-endian machine, and the shift leaves 127.
bool IsLoopback(u32 addressWord) { return (ntohl(addressWord) >> 24) == 127; }

void SendWithSendto(int socket, const void* data, u32 size, const sockaddr_in& to)
{
    sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

NetLANLobby::SendDatagram s_sendDatagram = &SendWithSendto;
} // namespace

void NetLANLobby::SetSendDatagram(SendDatagram send) { s_sendDatagram = send != nullptr ? send : &SendWithSendto; }

void NetLANLobby::SetBroadcastAddress(u32 addressWord) { s_broadcastAddress = addressWord; }
void NetLANLobby::SetProductTag(u32 tag) { s_productTag = tag; }
u32 NetLANLobby::GetProductTag() { return s_productTag; }
void NetLANLobby::SetFirstPort(u16 port) { s_firstPort = port != 0 ? port : kFirstPort; }
u16 NetLANLobby::GetFirstPort() { return s_firstPort; }

NetLANLobby::NetLANLobby(u32 hostType, NetLobbyCallbacks* callbacks)
    : NetLobby(hostType, callbacks), m_receiveBuffer(MemoryTag::Network)
{
    m_receiveBuffer.Resize(kReceiveSize);
    // A generator of its own: the shared one feeds the simulation.
    RandomGenerator generator{u32(__rdtsc())};
    // Two 32-bit draws form one 64-bit id, which names this lobby both as a searcher in its
    // queries and as a host in its answers.
    const u64 high = generator.NextUInt32();
    m_lobbyId = (high << 32) | generator.NextUInt32();
}

NetLANLobby::~NetLANLobby() { CloseSocket(); }

// Binds the first port of the range that is free and keeps an already open socket. If the first
// port is taken, the next try uses the one above it, and m_port records which one was won.
bool NetLANLobby::OpenSocket()
{
    if (m_socket >= 0)
        return true;
    for (u32 i = 0; i < kPortCount; ++i)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            continue;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(u16(s_firstPort + i));
        address.sin_addr.s_addr = INADDR_ANY;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(fd);
            continue;
        }
        int one = 1;
        // Without SO_BROADCAST the system refuses to send to a broadcast address.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
        m_socket = fd;
        m_port = u16(s_firstPort + i);
        return true;
    }
    return false;
}

// Can be called with no socket open; -1 is the value that OpenSocket and Readable test for.
void NetLANLobby::CloseSocket()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    m_port = 0;
}

// The zero timeout makes this a pure check. The receive loops depend on it, since recvfrom on this
// blocking socket would otherwise stall the update.
bool NetLANLobby::Readable() const
{
    pollfd p = {m_socket, POLLIN, 0};
    return m_socket >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool NetLANLobby::ParseQuery(const u8* data, u32 size, u64& searcher)
{
    u32 head[2] = {};
    // 4 bytes of tag, 4 of type and 8 of searcher id; longer datagrams are accepted and the rest
    // is not read.
    if (size < 16)
        return false;
    std::memcpy(head, data, 8);
    if (head[0] != s_productTag || head[1] != kQuery)
        return false;
    std::memcpy(&searcher, data + 8, 8);
    return true;
}

bool NetLANLobby::ParseAnswer(const u8* data, u32 size, u64 searcher, u64& host, NetSessionInfo& info)
{
    u32 head[2] = {};
    u64 echoed = 0;
    if (size < 24)
        return false;
    std::memcpy(head, data, 8);
    std::memcpy(&echoed, data + 8, 8);
    // Answers are broadcast, so another searcher can receive this one; the echoed id tells whose
    // query it answers.
    if (head[0] != s_productTag || head[1] != kAnswer || echoed != searcher)
        return false;
    // The host's id is at bytes 16 to 23 and the description starts at 24. The id is stored before
    // the description is read, so a false result can still have changed it.
    std::memcpy(&host, data + 16, 8);
    MemReader reader(data + 24, size - 24, 0);
    return info.Read(reader);
}

bool NetLANLobby::Host(const NetSessionInfo& info)
{
    if (m_state != kHosting)
    {
        if (!OpenSocket())
            return false;
        m_state = kHosting;
    }
    // While already hosting, a call only replaces the stored description, which later answers
    // carry.
    m_advert.Free();
    ArrayWriter writer(m_advert);
    info.Write(writer);
    return true;
}

bool NetLANLobby::IsHosting(const NetSessionInfo*) { return m_state == kHosting; }

void NetLANLobby::StopHosting()
{
    if (m_state != kHosting)
        return;
    CloseSocket();
    m_state = kIdle;
}

// A call during a search returns true without restarting the timer or clearing the results. The
// template is not consulted.
bool NetLANLobby::Find(const NetSessionInfo*, u32)
{
    if (m_state == kSearching)
        return true;
    if (!OpenSocket())
        return false;
    m_sessions.Clear();
    m_seenHosts.Free();
    m_state = kSearching;
    m_searchTimer = kSearchTime;
    SendQuery();
    return true;
}

void NetLANLobby::SendQuery()
{
    u8 query[16];
    const u32 head[2] = {s_productTag, kQuery};
    std::memcpy(query, head, 8);
    std::memcpy(query + 8, &m_lobbyId, 8);
    // A host may have bound any of the five ports, so the query goes to each.
    for (u32 i = 0; i < kPortCount; ++i)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(u16(s_firstPort + i));
        to.sin_addr.s_addr = s_broadcastAddress;
        s_sendDatagram(m_socket, query, sizeof(query), to);
    }
    m_queryTimer = kQueryInterval;
}

// Acts only on a search, so it cannot close the socket of a hosting lobby; StopHosting is guarded
// the same way.
void NetLANLobby::StopFind()
{
    if (m_state != kSearching)
        return;
    CloseSocket();
    m_state = kIdle;
}

void NetLANLobby::Reset()
{
    CloseSocket();
    m_state = kIdle;
    m_searchTimer = 0.0f;
}

void NetLANLobby::Update(float dt)
{
    if (m_state == kHosting)
        AnswerQueries();
    else if (m_state == kSearching)
        SearchStep(dt);
}

void NetLANLobby::AnswerQueries()
{
    // The limit of 64 datagrams bounds the work of one update; what remains queued in the socket
    // is read by the next.
    for (u32 rounds = 0; rounds < 64 && Readable(); ++rounds)
    {
        sockaddr_in from = {};
        socklen_t length = sizeof(from);
        // With MSG_TRUNC the result is the datagram's full length even when the buffer cut it: one
        // of 1500 bytes returns 1500, exceeds kReceiveSize and is skipped below.
        const ssize_t n = recvfrom(m_socket, m_receiveBuffer.Data(), kReceiveSize, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        u64 searcher = 0;
        if (n <= 0 || n > ssize_t(kReceiveSize) || (IsLoopback(s_broadcastAddress) && !IsLoopback(from.sin_addr.s_addr)) ||
            !ParseQuery(m_receiveBuffer.Data(), u32(n), searcher))
            continue;
        Array<u8> answer(MemoryTag::Network);
        ArrayWriter writer(answer);
        u32 head[2] = {s_productTag, kAnswer};
        writer.Transfer(head, 8);
        writer.Transfer(&searcher, 8);
        writer.Transfer(&m_lobbyId, 8);
        if (m_advert.Count() > 0)
            writer.Transfer(m_advert.Data(), m_advert.Count());
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        // The answer is broadcast to the port the query came from, which is already in network
        // order and needs no htons.
        to.sin_port = from.sin_port;
        to.sin_addr.s_addr = s_broadcastAddress;
        s_sendDatagram(m_socket, answer.Data(), answer.Count(), to);
    }
}

void NetLANLobby::SearchStep(float dt)
{
    m_searchTimer -= dt;
    if (m_searchTimer < 0.0f)
    {
        // The socket is closed and the state idle before the event is raised; the sessions found
        // stay listed.
        CloseSocket();
        m_state = kIdle;
        Raise(kLobbyEventSearchDone, 0);
        return;
    }
    m_queryTimer -= dt;
    if (m_queryTimer <= 0.0f)
        SendQuery();
    for (u32 rounds = 0; rounds < 64 && Readable(); ++rounds)
    {
        sockaddr_in from = {};
        socklen_t length = sizeof(from);
        const ssize_t n = recvfrom(m_socket, m_receiveBuffer.Data(), kReceiveSize, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0 || n > ssize_t(kReceiveSize) || (IsLoopback(s_broadcastAddress) && !IsLoopback(from.sin_addr.s_addr)))
            continue;
        u64 host = 0;
        NetSessionInfo info;
        // A host answers each repeated query, so one that is already listed is skipped here.
        if (!ParseAnswer(m_receiveBuffer.Data(), u32(n), m_lobbyId, host, info) || m_seenHosts.Find(host) >= 0)
            continue;
        if (info.GetHostType() != kHT_LAN)
            continue;
        // Keyed by the session's identifier: one host answering several times is listed once.
        if (m_sessions.FindHandle(info.GetSessionId()) >= 0)
            continue;
        // The address is taken from where the datagram came from, not from the description's own
        // contents.
        info.SetAddressFromSender(from.sin_addr.s_addr);
        // Recorded only after every check has passed, so a host whose answer was turned down can
        // still be listed by a later one.
        m_seenHosts.Add(host);
        Raise(kLobbyEventAdded, m_sessions.Add(info));
    }
}
