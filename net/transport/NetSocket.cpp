/*
 * Carries the packets of several sessions between peers over the platform's peer-to-peer
 * networking, with the sessions of one remote user sharing a connection. Update reads the waiting
 * packets, finds each one's session by platform channel or id prefix, and passes control packets
 * to HandleControl and the rest to the session's callbacks. On a connection, a session is in state
 * 0 (none), 1 (connecting) or 2 (connected). The service thread shares the tables under m_lock and
 * sends keep-alives when the main thread stalls. A callback can disconnect, so code that goes on
 * after one looks the connection up again.
 */
#include "net/transport/NetSocket.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "core/Thread.h"
#include "platform/service/PlatformService.h"
#include "resources/File.h"

#include <cstring>

namespace
{
// Session data must not open with this pair: IsControl looks at nothing else but the length, and
// such a packet would go to HandleControl instead of the session.
constexpr u8 kControlLow = 0xE9;
constexpr u8 kControlHigh = 0xB4;
// What a connection holds at most for its sessions still connecting.
constexpr u32 kMaxHeldBytes = 1u << 18;

// Copied byte by byte because a packet gives no alignment for a u64. The value is taken in the
// machine's own byte order, the same way the sending side copies it in.
u64 ReadU64(const u8* p)
{
    u64 v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// Three bytes are the two markers and the command, so HandleControl can read data[2] and take 3
// off the size without a check of its own.
bool IsControl(const u8* data, u32 size) { return size >= 3 && data[0] == kControlLow && data[1] == kControlHigh; }
} // namespace

NetSocket* NetSocket::s_socket = nullptr;

// The platform notifications and the lists that only the service pass reads.
class NetSocket::Internal
{
public:
    explicit Internal(NetSocket* owner)
        : m_owner(owner), m_request(this, &Internal::OnRequest), m_failed(this, &Internal::OnFailed)
    {
    }
    void OnRequest(const P2PSessionRequest& request) { m_owner->OnSessionRequest(request.remote); }
    void OnFailed(const P2PSessionConnectFail& fail) { m_owner->OnSessionConnectFail(fail.remote, fail.error); }

    struct Pending
    {
        // The session and connection index of a connect begun from here to a peer that had no
        // connection yet. ServicePass drops the entry once the session has left state 1 or the
        // deadline has passed.
        u64 id;
        s32 connection;
    };
    NetSocket* m_owner;
    PlatformCallback<Internal, P2PSessionRequest> m_request;
    PlatformCallback<Internal, P2PSessionConnectFail> m_failed;
    Array<Pending> m_pendingConnects;
    Array<u64> m_toClose;
};

// The highest state among the sessions, 0 with none: sessions in states 1 and 2 give 2. One
// connected session is thus enough to keep the link pinged, and a result of 0 tells callers that
// the connection can go.
u8 NetSocket::Connection::State() const
{
    u8 state = 0;
    for (const SessionState& s : sessions)
        state = s.state > state ? s.state : state;
    return state;
}

// Null when the session is not on this connection. The pointer leads into the sessions array, so
// it must not be kept across anything that can add a session or remove the connection.
NetSocket::SessionState* NetSocket::Connection::Find(u64 id)
{
    for (SessionState& s : sessions)
        if (s.id == id)
            return &s;
    return nullptr;
}

const NetSocket::SessionState* NetSocket::Connection::Find(u64 id) const
{
    // Find only reads, so the const version can share its search.
    return const_cast<Connection*>(this)->Find(id);
}

// A session not yet on the connection is added without a remote entry (-1) and as not started from
// here (false). FailSession uses that last field to tell a peer's attempt from our own.
void NetSocket::Connection::SetState(u64 id, u8 state)
{
    if (SessionState* s = Find(id))
        s->state = state;
    else
        sessions.Add(SessionState{id, state, -1, false});
}

// A second call leaves the existing socket and its mode as they are. Mode 0 or less creates the
// socket without starting it, 1 starts it without the service thread, 2 or more with it.
void NetSocket::Create(s32 mode)
{
    if (s_socket)
        return;
    s_socket = new NetSocket();
    if (mode > 0)
        s_socket->Start(mode >= 2);
}

void NetSocket::Destroy()
{
    // The pointer is cleared after the delete, not before: the destructor closes channels, and
    // code run from their callbacks can still reach the socket through it.
    delete s_socket;
    s_socket = nullptr;
}

s32 NetSocket::GetLocalConnectionIndex() { return s_socket ? s_socket->m_localConnection : -1; }

NetSocket::NetSocket() : m_receiveBuffer(MemoryTag::Container), m_sendBuffer(MemoryTag::Container) { m_internal = new Internal(this); }

NetSocket::~NetSocket()
{
    // The service thread takes the lock in each pass, so it is stopped before the lock is taken here.
    if (m_thread)
    {
        // The flag is set before the wake, so that the woken thread sees it and leaves its loop
        // without another pass. Join has to return before the Thread object is deleted.
        m_stop = true;
        m_wake.Set();
        m_thread->Join(-1);
        delete m_thread;
        m_thread = nullptr;
    }
    // CloseChannel takes this lock again, so m_lock has to let the thread that holds it enter once
    // more. Channels are closed before connections and m_internal go, because disconnecting their
    // sessions uses both.
    m_lock.Enter();
    for (NetChannel*& channel : m_channels)
        if (channel)
            CloseChannel(channel);
    for (Queued* q : m_localQueue)
        delete q;
    m_localQueue.Free();
    for (s32 i = 0; i < kMaxConnections; ++i)
        if (m_connections[i])
            RemoveConnection(i);
    delete m_internal;
    m_internal = nullptr;
    m_lock.Leave();
}

void NetSocket::Start(bool thread)
{
    m_localAddress.SetLocal();
    if (!thread)
        return;
    m_thread = new Thread(Thread::MakeBoundClosure(this, &NetSocket::ServiceThread), "Socket Service");
    m_thread->SetPriority(Thread::kPriorityAboveNormal);
    m_thread->Start();
}

// Kept in seconds. Values between 0 and 1 s are raised to 1 s: 250 gives 1.0, 2500 gives 2.5. Zero
// stays zero and turns the link timeout in ServicePass off.
void NetSocket::SetTimeout(u32 milliseconds)
{
    m_timeout = float(milliseconds) / 1000.0f;
    if (m_timeout > 0.0f && m_timeout < 1.0f)
        m_timeout = 1.0f;
}

void NetSocket::AllowRelay(bool allow)
{
    ScopedLock lock(m_lock);
    if (PlatformNetworking* net = PlatformService::Networking())
        net->AllowP2PPacketRelay(allow);
}

// An id is listed once. 0 is accepted too and has a meaning of its own: it is the entry with which
// IsMemberOfKnownLobby admits any remote.
void NetSocket::AddKnownLobby(u64 id)
{
    if (m_knownLobbies.Find(id) < 0)
        m_knownLobbies.Add(id);
}

void NetSocket::RemoveKnownLobby(u64 id) { m_knownLobbies.Remove(id); }

bool NetSocket::IsOnline() const
{
    PlatformUser* user = PlatformService::User();
    return user && user->BLoggedOn();
}

// Matches current ids only; an id from before a Rename has to go through FollowAliases first.
NetChannel* NetSocket::FindChannel(u64 id) const
{
    for (NetChannel* channel : m_channels)
        if (channel && channel->m_id == id)
            return channel;
    return nullptr;
}

// Compares addresses without reading through the pointer, so it can also be asked about a channel
// that has been closed since.
bool NetSocket::HoldsChannel(const NetChannel* channel) const
{
    for (const NetChannel* open : m_channels)
        if (open != nullptr && open == channel)
            return true;
    return false;
}

// An id that is already open gives back its existing channel, whose callbacks stay as they were.
// Null means that the id is 0 or the table is full. The socket owns the channel, and CloseChannel
// deletes it.
NetChannel* NetSocket::OpenChannel(u64 id, NetChannelCallbacks* callbacks)
{
    // The service thread reads the table and the aliases in its keep-alive pass.
    ScopedLock lock(m_lock);
    if (NetChannel* existing = FindChannel(id))
        return existing;
    // 0 marks a free multiplex entry, so it can name no session.
    if (id == 0)
        return nullptr;
    // The two tables run in parallel: slot i holds a channel and its id, and the slot number later
    // decides which platform channels the session uses.
    s32 free = -1;
    for (u32 i = 0; i < kMaxChannels; ++i)
        if (m_multiplexIds[i] == 0 && !m_channels[i])
        {
            free = s32(i);
            break;
        }
    if (free < 0)
        return nullptr;
    // A session that moved away from id and now comes back drops the aliases that led from and into it.
    for (s32 i = s32(m_aliasFrom.Count()) - 1; i >= 0; --i)
        if (m_aliasFrom[u32(i)] == id || m_aliasTo[u32(i)] == id)
        {
            // The alias arrays are parallel too, so entries leave both at the same index. Going
            // from the back keeps a removal from shifting entries that are still to be checked.
            m_aliasFrom.RemoveAt(u32(i));
            m_aliasTo.RemoveAt(u32(i));
        }
    NetChannel* channel = new NetChannel();
    channel->m_id = id;
    channel->m_callbacks = callbacks;
    m_channels[free] = channel;
    m_multiplexIds[free] = id;
    return channel;
}

// Disconnects the session wherever it is present while the channel can still be found and called
// back, then frees the slot and deletes the channel. No pointer to it may be used afterwards,
// which includes the object on which NetChannel::Close was called.
void NetSocket::CloseChannel(NetChannel* channel)
{
    ScopedLock lock(m_lock);
    for (s32 i = 0; i < kMaxConnections; ++i)
        if (m_connections[i] && m_connections[i]->Find(channel->m_id))
            Disconnect(*channel, i, 23);
    for (u32 i = 0; i < kMaxChannels; ++i)
        if (m_channels[i] == channel)
        {
            m_channels[i] = nullptr;
            m_multiplexIds[i] = 0;
        }
    delete channel;
}

s32 NetSocket::EntryOf(u64 id) const
{
    for (u32 i = 0; i < kMaxChannels; ++i)
        if (m_multiplexIds[i] == id)
            return s32(i);
    return -1;
}

// Each table entry has four platform channels, one per message channel: channel 3 of the session
// in entry 1 goes out on 3 + 4 * 1 = 7. Group 2 is shared by multiplexed sessions and ids without
// an entry. Channel 2 there is 10, and 10 / 4 = 2 tells the receiver that the session id comes
// first.
s32 NetSocket::PlatformChannel(u64 id, s32 channel) const
{
    const NetChannel* session = FindChannel(id);
    s32 entry = EntryOf(id);
    if (entry < 0 || (session && session->m_multiplexed))
        entry = 2;
    return channel + 4 * entry;
}

// Renames can chain: with A to B and B to C recorded, A ends at C. An id without an alias comes
// back unchanged. The limit of 8 hops ends the walk even if the aliases form a ring.
u64 NetSocket::FollowAliases(u64 id) const
{
    for (u32 hops = 0; hops < 8; ++hops)
    {
        const s32 at = m_aliasFrom.Find(id);
        if (at < 0)
            break;
        id = m_aliasTo[u32(at)];
    }
    return id;
}

// Takes the lowest free index, or gives -1 when the table is full. An index can pass to another
// peer after RemoveConnection, so an index kept elsewhere has to be checked or dropped by then.
s32 NetSocket::AddConnection(u64 remote)
{
    for (s32 i = 0; i < kMaxConnections; ++i)
        if (!m_connections[i])
        {
            m_connections[i] = new Connection();
            m_connections[i]->remote = remote;
            return i;
        }
    return -1;
}

void NetSocket::RemoveConnection(s32 index)
{
    // An index left in this list would let Update apply the connect deadline to whichever peer
    // gets the slot next.
    m_expiring.Remove(index);
    delete m_connections[index];
    m_connections[index] = nullptr;
    if (index == m_localConnection)
        m_localConnection = -1;
}

// The local connection is passed over, as it stands for the local player and not for a peer.
s32 NetSocket::FindConnection(u64 remote) const
{
    for (s32 i = 0; i < kMaxConnections; ++i)
        if (m_connections[i] && i != m_localConnection && m_connections[i]->remote == remote)
            return i;
    return -1;
}

// An index out of range and an empty slot both give null, so callers may pass -1 or the index of a
// connection that is gone, and test once.
NetSocket::Connection* NetSocket::GetConnection(s32 index) const
{
    return index >= 0 && index < kMaxConnections ? m_connections[index] : nullptr;
}

u64 NetSocket::GetRemoteIdentity(s32 connection) const
{
    const Connection* c = GetConnection(connection);
    return c ? c->remote : 0;
}

// 0 stands for no connection, no such session and a session that has ended alike.
u8 NetSocket::GetSessionState(s32 connection, u64 id) const
{
    const Connection* c = GetConnection(connection);
    const SessionState* s = c ? c->Find(id) : nullptr;
    return s ? s->state : 0;
}

bool NetSocket::IsMemberOfKnownLobby(u64 remote, u64* lobby) const
{
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    for (u64 known : m_knownLobbies)
    {
        // The open entry: reaching it admits any remote, even without platform matchmaking, and
        // reports lobby 0. The order of the list matters, since a lobby listed before it is tried
        // first and is then reported by its own id.
        if (known == 0)
        {
            *lobby = 0;
            return true;
        }
        if (!matchmaking)
            continue;
        const int members = matchmaking->GetNumLobbyMembers(known);
        for (int i = 0; i < members; ++i)
            if (matchmaking->GetLobbyMemberByIndex(known, i) == remote)
            {
                *lobby = known;
                return true;
            }
    }
    return false;
}

// Only packets for group 2 get the eight id bytes in front, and size grows with them: 20 bytes
// become 28. For other groups data comes back untouched. A framed packet lives in m_sendBuffer, so
// it has to be sent before the next framing overwrites it.
const u8* NetSocket::FramePacket(u64 id, s32 platformChannel, const u8* data, u32& size)
{
    if (platformChannel / 4 != 2)
        return data;
    m_sendBuffer.Resize(size + 8);
    std::memcpy(m_sendBuffer.Data(), &id, 8);
    if (size > 0)
        std::memcpy(m_sendBuffer.Data() + 8, data, size);
    size += 8;
    return m_sendBuffer.Data();
}

void NetSocket::SendFramed(s32 connection, s32 channel, s32 platformChannel, const u8* packet, u32 size)
{
    PlatformNetworking* net = PlatformService::Networking();
    const Connection* c = GetConnection(connection);
    if (!net || !c)
        return;
    // Channel 3 alone goes out unreliably. The connect exchange depends on the reliable kind,
    // because a lost Hello or Connect is not repeated.
    const int sendType = channel == 3 ? kP2PSendUnreliable : kP2PSendReliable;
    net->SendP2PPacket(c->remote, packet, size, sendType, platformChannel);
}

void NetSocket::SendRaw(s32 connection, u64 id, s32 channel, const u8* data, u32 size)
{
    const s32 platformChannel = PlatformChannel(id, channel);
    const u8* packet = FramePacket(id, platformChannel, data, size);
    SendFramed(connection, channel, platformChannel, packet, size);
}

// The fields begin with the command byte. With two marker bytes in front, at most 30 bytes fit the
// packet; the longest sent today is 10.
void NetSocket::SendControl(s32 connection, u64 id, const u8* fields, u32 size)
{
    u8 packet[32] = {kControlLow, kControlHigh};
    std::memcpy(packet + 2, fields, size);
    const u8 command = fields[0];
    // Commands numbered from kPing up travel unreliably, lower ones reliably on channel 2, so the
    // place of a new command in the enum decides how it is delivered.
    const s32 channel = command >= kPing ? 3 : 2;
    SendRaw(connection, id, channel, packet, size + 2);
}

void NetSocket::SendConnect(s32 connection, u64 id)
{
    NetChannel* channel = FindChannel(id);
    Connection* c = GetConnection(connection);
    if (!channel || !c)
        return;
    // The packet is the marker and command (3 bytes), the m_natClass byte, the session id (8
    // bytes) and then whatever the session writes. HandleControl therefore finds the session's
    // part 9 bytes after the command.
    Array<u8> packet(MemoryTag::Container);
    ArrayWriter writer(packet);
    u8 head[3] = {kControlLow, kControlHigh, kConnect};
    writer.Transfer(head, 3);
    writer.Transfer(&m_natClass, 1);
    writer.Transfer(&id, 8);
    channel->m_callbacks->WriteConnectData(writer);
    SendRaw(connection, id, 2, packet.Data(), packet.Count());
    // The side that sends the Connect counts as connected at once, without awaiting an answer. Its
    // callback gets null and 0, because the peer has sent no connect data in this direction.
    c->SetState(id, 2);
    channel->m_callbacks->OnConnected(connection, nullptr, 0);
}

void NetSocket::Update(float dt)
{
    m_now += dt;
    // Packets the local player sent itself arrive one update later.
    Array<Queued*> queue(MemoryTag::Container);
    {
        // The queue is moved to a local array first, so the handlers run without the lock and a
        // packet they queue waits for the next update.
        ScopedLock lock(m_lock);
        queue = m_localQueue;
        m_localQueue.Free();
    }
    for (Queued* q : queue)
    {
        // The session may have been renamed since the packet was queued, hence the aliases. If it
        // was closed, the packet is dropped.
        if (NetChannel* channel = FindChannel(FollowAliases(q->id)))
            channel->m_callbacks->OnPacket(m_localConnection, q->data.Data(), q->data.Count());
        delete q;
    }
    // The service thread's keep-alive pass walks the connections under the lock, so they are removed under it.
    ScopedLock lock(m_lock);
    // Shows the service thread that the main thread is running, so its next pass sends no
    // keep-alives.
    ++m_workCounter;
    ServicePass();
    // Goes backwards because RemoveConnection takes the index out of m_expiring itself.
    for (s32 i = s32(m_expiring.Count()) - 1; i >= 0; --i)
    {
        const s32 index = m_expiring[u32(i)];
        Connection* c = GetConnection(index);
        if (!c)
            m_expiring.RemoveAt(u32(i));
        else if (c->connectDeadline < m_now)
        {
            // A peer that began to connect (a join, on the host) and never finished: it is dropped, not waited for.
            Log::Get().Printf(kLogNet, kLogWarning,
                              "a connection from %llu began and never completed (nothing more came within %.0f s): "
                              "dropped",
                              static_cast<unsigned long long>(c->remote), kConnectTimeout);
            RemoveConnection(index);
        }
    }
    m_broadcastFlag = false;
    for (Connection* c : m_connections)
        if (c)
            c->age += dt;
}

// The caller holds m_lock. Packets are read before the timeouts are checked, and this order
// matters: after a long frame m_now has jumped, but a peer whose packets were waiting gets a fresh
// lastReceived first and is not taken for silent.
void NetSocket::ServicePass()
{
    PlatformNetworking* net = PlatformService::Networking();
    // Twelve platform channels are the three groups of four that PlatformChannel hands out. The
    // 4096 rounds per channel keep a steady flood from holding the update; what is left waits for
    // the next pass.
    for (s32 pc = 0; net && pc < 12; ++pc)
    {
        u32 size = 0;
        for (u32 rounds = 0; rounds < 4096 && net->IsP2PPacketAvailable(&size, pc); ++rounds)
        {
            m_receiveBuffer.Resize(size > 0 ? size : 1);
            u64 remote = 0;
            if (!net->ReadP2PPacket(m_receiveBuffer.Data(), size, &size, &remote, pc))
                break;
            ReceivePacketLocked(remote, pc, m_receiveBuffer.Data(), size);
        }
    }

    // One clock serves all connections, so a frame that spans several intervals still sends one
    // ping to each peer, not a burst.
    const bool pingRound = m_now - m_lastPingTime > NetPingStats::kPingInterval;
    if (pingRound)
        m_lastPingTime = m_now;
    // Gathered first and failed after the loop, because FailSession runs callbacks that can remove
    // other connections; each slot is checked again before its turn.
    s32 timedOut[kMaxConnections];
    u32 timedOutCount = 0;
    for (s32 i = 0; i < kMaxConnections; ++i)
    {
        Connection* c = m_connections[i];
        if (!c || i == m_localConnection || c->State() != 2)
            continue;
        // The timeout needs a first packet: while lastReceived is 0, a link cannot time out here.
        if (m_timeout > 0.0f && c->lastReceived > 0.0 && m_now - c->lastReceived > m_timeout)
            timedOut[timedOutCount++] = i;
        else if (pingRound)
        {
            // State 2 means that there is at least one session, so sessions[0] exists. Its id only
            // routes the ping; the figures belong to the whole connection.
            const u8 ping[2] = {kPing, c->pings.OnPingSent(m_now)};
            SendControl(i, c->sessions[0].id, ping, 2);
        }
    }
    for (u32 i = 0; i < timedOutCount; ++i)
        if (m_connections[timedOut[i]])
            FailSession(timedOut[i], "nothing came within the link timeout");

    Array<Internal::Pending>& pending = m_internal->m_pendingConnects;
    for (s32 i = s32(pending.Count()) - 1; i >= 0; --i)
    {
        const Internal::Pending p = pending[u32(i)];
        Connection* c = GetConnection(p.connection);
        // Looked up by session id, since the connection may be gone or its slot may have passed to
        // another peer in the meantime.
        const SessionState* s = c ? c->Find(p.id) : nullptr;
        if (!s || s->state != 1)
            pending.RemoveAt(u32(i));
        else if (c->connectDeadline < m_now)
        {
            pending.RemoveAt(u32(i));
            // Read before RemoveConnection, which deletes the connection that s points into.
            const s32 entry = s->remoteEntry;
            RemoveConnection(p.connection);
            if (NetChannel* channel = FindChannel(p.id))
                channel->m_callbacks->OnConnectFailed(entry);
        }
    }

    // Platform links are closed here at the end of a pass and not in Disconnect, where the
    // Disconnect packet has only just been handed to the platform.
    for (u64 remote : m_internal->m_toClose)
        if (net)
            net->CloseP2PSessionWithUser(remote);
    m_internal->m_toClose.Free();
}

void NetSocket::ReceivePacket(u64 remote, s32 platformChannel, const u8* data, u32 size)
{
    ScopedLock lock(m_lock);
    ReceivePacketLocked(remote, platformChannel, data, size);
}

// Entered and left with the lock held, but the lock is open while a session's handler runs, so a
// caller must not rely on connections it looked up before the call.
void NetSocket::ReceivePacketLocked(u64 remote, s32 platformChannel, const u8* data, u32 size)
{
    const s32 pc = platformChannel;
    s32 connection = FindConnection(remote);
    u64 lobby = 0;
    // A sender without a connection gets one only through a known lobby or the open entry; from
    // anyone else the packet is dropped.
    if (connection < 0 && IsMemberOfKnownLobby(remote, &lobby))
        connection = AddConnection(remote);
    if (connection < 0)
        return;
    m_connections[connection]->lastReceived = m_now;
    u64 id = 0;
    // In group 2 the first eight bytes name the session, and a shorter packet is dropped.
    // Otherwise the local table does: platform channel 6 is entry 6 / 4 = 1. Both peers must then
    // hold the session in the same entry.
    if (pc / 4 == 2)
    {
        if (size < 8)
            return;
        id = ReadU64(data);
        data += 8;
        size -= 8;
    }
    else
        id = m_multiplexIds[pc / 4];
    // A peer may still be using an id from before a rename.
    id = FollowAliases(id);
    if (NetChannel* channel = FindChannel(id))
    {
        if (IsControl(data, size))
        {
            HandleControl(connection, id, data, size);
            // The control packet may have been the Connect that the held packets were waiting for.
            // They go out now, before anything later is read.
            DeliverHeldPackets(connection, id);
        }
        else if (GetSessionState(connection, id) == 2)
        {
            // Delivered with the lock released, so the session may send from its handler.
            NetChannelCallbacks* callbacks = channel->m_callbacks;
            // The data can lie in m_receiveBuffer, which belongs to the socket and is not guarded
            // while the lock is open.
            Array<u8> copy(MemoryTag::Container);
            copy.AppendRange(data, size);
            m_lock.Leave();
            callbacks->OnPacket(connection, copy.Data(), copy.Count());
            m_lock.Enter();
        }
        else if (GetSessionState(connection, id) == 1)
            HoldPacket(connection, id, data, size);
    }
    // The handler may have removed the connection, so it is looked up again. One without an active
    // session is not kept, such as one just added for a packet whose session is not open here.
    connection = FindConnection(remote);
    if (connection >= 0 && m_connections[connection]->State() == 0)
        RemoveConnection(connection);
}

void NetSocket::HoldPacket(s32 connection, u64 id, const u8* data, u32 size)
{
    // Each platform channel is read on its own, data channels before the control one: a peer's first packets,
    // sent right behind its Connect, can be read before it.
    Connection* c = GetConnection(connection);
    if (!c)
        return;
    // Each held record has a 12-byte head, the session id (8) and the size (4), so a packet of 100
    // bytes takes 112. The limit is per connection and shared by its connecting sessions.
    if (c->held.Count() + 12 + size > kMaxHeldBytes)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "packet of connecting session %llx dropped: too much held",
                          static_cast<unsigned long long>(id));
        return;
    }
    c->held.AppendRange(reinterpret_cast<const u8*>(&id), 8);
    c->held.AppendRange(reinterpret_cast<const u8*>(&size), 4);
    c->held.AppendRange(data, size);
}

void NetSocket::DeliverHeldPackets(s32 connection, u64 id)
{
    Connection* c = GetConnection(connection);
    if (!c || c->held.IsEmpty() || GetSessionState(connection, id) != 2)
        return;
    // The session's packets leave the hold, in order; other sessions' packets stay.
    Array<u8> mine(MemoryTag::Container);
    Array<u8> rest(MemoryTag::Container);
    for (u32 at = 0; at + 12 <= c->held.Count();)
    {
        u64 owner = 0;
        u32 size = 0;
        std::memcpy(&owner, c->held.Data() + at, 8);
        std::memcpy(&size, c->held.Data() + at + 8, 4);
        (owner == id ? mine : rest).AppendRange(c->held.Data() + at, 12 + size);
        at += 12 + size;
    }
    // Put back before a handler runs: packets held for other sessions while the lock is open are
    // then added to this array and not overwritten.
    c->held = rest;
    for (u32 at = 0; at + 12 <= mine.Count();)
    {
        u32 size = 0;
        std::memcpy(&size, mine.Data() + at + 8, 4);
        NetChannel* channel = FindChannel(id);
        // Checked anew for each packet, as the handler before may have closed or disconnected the
        // session. The packets still left are then dropped.
        if (!channel || GetSessionState(connection, id) != 2)
            return;
        // Delivered with the lock released, as every packet is.
        NetChannelCallbacks* callbacks = channel->m_callbacks;
        m_lock.Leave();
        callbacks->OnPacket(connection, mine.Data() + at + 12, size);
        m_lock.Enter();
        at += 12 + size;
    }
}

// To connect, the joining side sends Hello, the other marks the session as connecting and sends
// HelloReply, the joiner answers with Connect and is connected, and the other side follows when
// the Connect arrives. Commands that read fields check their length first and ignore a short
// packet. The id copied inside the fields is skipped; the id parameter, with aliases already
// followed, is the one that counts.
void NetSocket::HandleControl(s32 connection, u64 id, const u8* data, u32 size)
{
    Connection* c = GetConnection(connection);
    NetChannel* channel = FindChannel(id);
    if (!c || !channel)
        return;
    NetChannelCallbacks* callbacks = channel->m_callbacks;
    const u8 command = data[2];
    const u8* fields = data + 3;
    const u32 left = size - 3;
    switch (command)
    {
    case kHello:
    {
        // A session already on the connection, from an earlier Hello or from OnSessionRequest,
        // just gets the reply: its deadline is not extended and the callback does not run twice.
        if (!c->Find(id))
        {
            c->connectDeadline = m_now + kConnectTimeout;
            if (m_expiring.Find(connection) < 0)
                m_expiring.Add(connection);
            c->SetState(id, 1);
            callbacks->OnIncomingConnection(connection);
        }
        u8 reply[10] = {kHelloReply};
        std::memcpy(reply + 1, &id, 8);
        // The accepting byte. Past the command it is fields[8] at the receiver, where a value
        // other than 1 leads to OnConnectFailed.
        reply[9] = 1;
        SendControl(connection, id, reply, 10);
        break;
    }
    case kHelloReply:
    {
        if (left < 9)
            break;
        const SessionState* s = c->Find(id);
        if (fields[8] == 1)
        {
            // SendConnect moves the session to state 2, so a repeated reply sends no second
            // Connect.
            if (s && s->state == 1)
                SendConnect(connection, id);
        }
        else
            callbacks->OnConnectFailed(s ? s->remoteEntry : -1);
        break;
    }
    case kConnect:
        if (left < 9)
            break;
        c->SetState(id, 2);
        c->nat = fields[0];
        // Update drops whatever is still listed when its deadline passes, without looking at the
        // state, so a finished connect has to leave the list here.
        m_expiring.Remove(connection);
        callbacks->OnConnected(connection, fields + 9, left - 9);
        break;
    case kDisconnect:
    {
        if (left < 9)
            break;
        // The callback runs while the session still has its old state, and it can remove the
        // connection, which is why the connection is fetched again below.
        callbacks->OnDisconnected(connection, s32(fields[0]), false);
        if (Connection* still = GetConnection(connection))
        {
            still->SetState(id, 0);
            if (still->State() == 0)
                RemoveConnection(connection);
        }
        break;
    }
    case kPing:
        if (left >= 1)
        {
            // The sequence number goes back unchanged, so that OnPong can find the ping it belongs
            // to.
            const u8 pong[2] = {kPong, fields[0]};
            SendControl(connection, id, pong, 2);
        }
        break;
    case kPong:
        if (left >= 1)
            c->pings.OnPong(fields[0], m_now);
        break;
    // Keep-alives end here. Their work was done when ReceivePacketLocked set lastReceived.
    default:
        break;
    }
}

// Ends all sessions on a broken link without sending anything to the peer. One that we started and
// that is still connecting gets OnConnectFailed, a connected one gets OnDisconnected with reason
// 0, and then the connection itself goes.
void NetSocket::FailSession(s32 connection, const char* why)
{
    Connection* c = GetConnection(connection);
    if (!c)
        return;
    for (NetChannel* channel : m_channels)
    {
        // Fetched again for each channel, because the callback before may have removed the
        // connection.
        c = GetConnection(connection);
        const SessionState* s = c && channel ? c->Find(channel->m_id) : nullptr;
        if (!s)
            continue;
        if (s->state == 1 && !s->started)
        {
            // A peer that began to connect to us and failed half-way is that peer's failure, not the session's:
            // it is dropped and the session goes on.
            Log::Get().Printf(kLogNet, kLogWarning, "a connection from %llu began and never completed (%s): dropped",
                              static_cast<unsigned long long>(c->remote), why);
        }
        else if (s->state == 1)
            channel->m_callbacks->OnConnectFailed(s->remoteEntry);
        else if (s->state > 0)
            channel->m_callbacks->OnDisconnected(connection, 0, false);
    }
    if (GetConnection(connection))
        RemoveConnection(connection);
}

void NetSocket::OnSessionRequest(u64 remote)
{
    ScopedLock lock(m_lock);
    u64 lobby = 0;
    PlatformNetworking* net = PlatformService::Networking();
    if (!net || !IsMemberOfKnownLobby(remote, &lobby))
        return;
    // A peer that already has a connection is accepted again, and its sessions keep their states.
    if (FindConnection(remote) >= 0)
    {
        net->AcceptP2PSessionWithUser(remote);
        return;
    }
    const s32 connection = AddConnection(remote);
    // With the table full the request is left unaccepted, and no state remains for this peer.
    if (connection < 0)
        return;
    net->AcceptP2PSessionWithUser(remote);
    Connection* c = m_connections[connection];
    // Starts the time limit for the peer's Connect: HandleControl takes the connection off the
    // list when it arrives, otherwise Update drops it.
    c->connectDeadline = m_now + kConnectTimeout;
    m_expiring.Add(connection);
    // Admitted by a lobby: the connection starts connecting to that lobby's session. Admitted by the open entry
    // (local sessions), the peer's Hello names the session.
    if (lobby != 0)
    {
        c->SetState(lobby, 1);
        if (NetChannel* channel = FindChannel(FollowAliases(lobby)))
            channel->m_callbacks->OnIncomingConnection(connection);
    }
}

void NetSocket::OnSessionConnectFail(u64 remote, u8 error)
{
    ScopedLock lock(m_lock);
    const s32 connection = FindConnection(remote);
    if (connection >= 0)
        FailSession(connection, error == kP2PErrorNotRunningApp ? "the platform has no record of the peer"
                                                                : "the peer's link closed or stayed silent");
}

// OnDisconnectDone comes in all cases, even without a connection or session, so an owner can wait
// for it. OnDisconnected runs just for a remote session that was connecting or connected.
void NetSocket::Disconnect(NetChannel& channel, s32 connection, s32 reason)
{
    Connection* c = GetConnection(connection);
    if (c)
    {
        SessionState* s = c->Find(channel.m_id);
        if (!s || s->state == 0)
        {
            if (c->State() == 0)
                RemoveConnection(connection);
        }
        else if (connection == m_localConnection)
        {
            // The local player's session ends without a packet and without OnDisconnected.
            s->state = 0;
            if (c->State() == 0)
                RemoveConnection(connection);
        }
        else
        {
            // The reason travels as one byte, while the callbacks here get the full number: 300
            // would reach the peer as 44. Reasons have to stay within 0 to 255 to mean the same on
            // both sides.
            u8 packet[10] = {kDisconnect, u8(reason)};
            std::memcpy(packet + 2, &channel.m_id, 8);
            SendControl(connection, channel.m_id, packet, 10);
            channel.m_callbacks->OnDisconnected(connection, reason, true);
            if ((c = GetConnection(connection)) != nullptr)
            {
                c->SetState(channel.m_id, 0);
                if (c->State() == 0)
                {
                    // The last session is gone, so the platform link is noted for closing in the
                    // next service pass. The remote id is saved before the connection is deleted.
                    m_internal->m_toClose.Add(c->remote);
                    RemoveConnection(connection);
                }
            }
        }
    }
    channel.m_callbacks->OnDisconnectDone(connection, reason);
}

// In milliseconds. 0 is also the answer for the local connection, which is not pinged, for a
// missing one and before the first pong, so it does not by itself mean a fast link.
float NetSocket::GetRoundTrip(s32 connection) const
{
    const Connection* c = connection == m_localConnection ? nullptr : GetConnection(connection);
    return c ? c->pings.GetRoundTrip() : 0.0f;
}

float NetSocket::GetJitter(s32 connection) const
{
    const Connection* c = connection == m_localConnection ? nullptr : GetConnection(connection);
    return c ? c->pings.GetJitter() : 0.0f;
}

float NetSocket::GetLoss(s32 connection) const
{
    const Connection* c = connection == m_localConnection ? nullptr : GetConnection(connection);
    return c ? c->pings.GetLoss() : 0.0f;
}

float NetSocket::GetAge(s32 connection) const
{
    const Connection* c = connection == m_localConnection ? nullptr : GetConnection(connection);
    return c ? c->age : 0.0f;
}

void NetSocket::ResetStatistics(s32 connection, float roundTrip)
{
    if (Connection* c = connection == m_localConnection ? nullptr : GetConnection(connection))
        c->pings.Reset(roundTrip);
}

void NetSocket::AppendVoice(s32 connection, const u8* bytes, u32 size)
{
    if (Connection* c = GetConnection(connection))
        c->voice.AppendRange(bytes, size);
}

// Empties the store even if the buffer is too small: with 500 bytes waiting and room for 320, 320
// are copied and the other 180 are dropped.
u32 NetSocket::TakeVoice(s32 connection, u8* buffer, u32 size)
{
    Connection* c = GetConnection(connection);
    if (!c)
        return 0;
    const u32 n = c->voice.Count() < size ? c->voice.Count() : size;
    if (n > 0)
        std::memcpy(buffer, c->voice.Data(), n);
    c->voice.Free();
    return n;
}

// An extra round of pings. It leaves m_lastPingTime alone, so the regular round in ServicePass
// comes when it would have come anyway.
void NetSocket::SendPings()
{
    ScopedLock lock(m_lock);
    for (s32 i = 0; i < kMaxConnections; ++i)
    {
        Connection* c = m_connections[i];
        if (c && i != m_localConnection && c->State() == 2)
        {
            const u8 ping[2] = {kPing, c->pings.OnPingSent(m_now)};
            SendControl(i, c->sessions[0].id, ping, 2);
        }
    }
}

// Does for the keep-alive check what Update does, for stretches in which the main thread works
// without calling Update.
void NetSocket::CountMainThreadPass()
{
    ScopedLock lock(m_lock);
    ++m_workCounter;
}

void NetSocket::RunServicePass()
{
    // While a blocking error message holds the game the peers hear nothing from it, so that they
    // time it out as they would a stopped machine.
    if (File::IsModalErrorShown())
        return;
    ScopedLock lock(m_lock);
    // Zero means that the main thread has not reported since the last pass. The keep-alives then
    // refresh lastReceived at the peers, which would otherwise time this machine out during a long
    // stall.
    if (m_workCounter.load() == 0)
        for (s32 i = 0; i < kMaxConnections; ++i)
        {
            Connection* c = m_connections[i];
            if (c && i != m_localConnection && c->State() == 2)
            {
                const u8 keepAlive[1] = {kKeepAlive};
                SendControl(i, c->sessions[0].id, keepAlive, 1);
                ++m_keepAlivesSent;
            }
        }
    // Cleared in each pass, so that the next one judges only the time since this one: at 60
    // updates a second a quarter second counts about 15.
    m_workCounter = 0;
}

u32 NetSocket::ServiceThread(Thread*)
{
    // A pass every quarter second; the destructor's wake ends the wait at once.
    while (!m_stop.load())
    {
        (void)m_wake.Wait(250);
        if (!m_stop.load())
            RunServicePass();
    }
    return 0;
}

// The local player gets a connection with remote id 0, shared by the sessions it joins. The
// session is connected at once, as there is no peer to greet. False means that the connection
// table is full.
bool NetChannel::JoinLocal()
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    if (socket->m_localConnection < 0)
        socket->m_localConnection = socket->AddConnection(0);
    if (socket->m_localConnection < 0)
        return false;
    socket->m_connections[socket->m_localConnection]->SetState(m_id, 2);
    return true;
}

// Changes how this side sends: over the shared group with the id in front. Receiving needs no
// switch, since ReceivePacketLocked tells the two forms apart by platform channel.
void NetChannel::SetMultiplexed(bool multiplexed)
{
    ScopedLock lock(NetSocket::Get()->m_lock);
    m_multiplexed = multiplexed;
}

// True means that the attempt is under way or the session is already there, not that it is
// connected. The outcome comes through OnConnected or OnConnectFailed.
bool NetChannel::Connect(const NetAddress& address, s32 remoteEntry)
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    s32 connection = socket->FindConnection(address.GetGUID());
    if (connection >= 0)
    {
        NetSocket::Connection* c = socket->m_connections[connection];
        NetSocket::SessionState* existing = c->Find(m_id);
        if (existing && existing->state > 0)
            return true;
        // Over a link that is already up no Hello is needed: the session takes over its state and
        // sends its Connect straight away.
        const u8 state = c->State();
        if (existing)
            *existing = NetSocket::SessionState{m_id, state, remoteEntry, true};
        else
            c->sessions.Add(NetSocket::SessionState{m_id, state, remoteEntry, true});
        if (state != 1)
            socket->SendConnect(connection, m_id);
        return true;
    }
    connection = socket->AddConnection(address.GetGUID());
    if (connection < 0)
        return false;
    NetSocket::Connection* c = socket->m_connections[connection];
    c->sessions.Add(NetSocket::SessionState{m_id, 1, remoteEntry, true});
    c->connectDeadline = socket->m_now + NetSocket::kConnectTimeout;
    // Our own attempts are watched here and not in m_expiring, because ServicePass reports the
    // failure to the session with its remoteEntry, while Update merely drops the connection.
    socket->m_internal->m_pendingConnects.Add(NetSocket::Internal::Pending{m_id, connection});
    u8 hello[9] = {NetSocket::kHello};
    std::memcpy(hello + 1, &m_id, 8);
    socket->SendControl(connection, m_id, hello, 9);
    return true;
}

void NetChannel::Disconnect(s32 connection, s32 reason)
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    socket->Disconnect(*this, connection, reason);
}

bool NetChannel::Broadcast(const u8* data, u32 size, s32 channel)
{
    NetSocket* socket = NetSocket::Get();
    socket->m_broadcastFlag = true;
    ScopedLock lock(socket->m_lock);
    // The count includes the local player's own connection, so a player alone in the session skips
    // the framing.
    if (PlatformService::Networking() && CountConnections() > 1)
    {
        // One framed packet for every peer.
        const s32 platformChannel = socket->PlatformChannel(m_id, channel);
        // FramePacket changes the size it is given, so it gets a copy: 20 bytes may go to the
        // peers as 28, while the local player's packet below stays at 20 without the id.
        u32 packetSize = size;
        const u8* packet = socket->FramePacket(m_id, platformChannel, data, packetSize);
        for (s32 i = 0; i < NetSocket::kMaxConnections; ++i)
            if (i != socket->m_localConnection && socket->GetSessionState(i, m_id) == 2)
                socket->SendFramed(i, channel, platformChannel, packet, packetSize);
    }
    NetSocket::Queued* q = new NetSocket::Queued{m_id, channel, Array<u8>(MemoryTag::Container)};
    q->data.AppendRange(data, size);
    socket->m_localQueue.Add(q);
    return true;
}

bool NetChannel::SendTo(const u8* data, u32 size, s32 channel, s32 connection)
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    // Without a local player m_localConnection is -1 as well, so the second test keeps a
    // connection of -1 from passing for the local one.
    if (connection == socket->m_localConnection && connection >= 0)
    {
        NetSocket::Queued* q = new NetSocket::Queued{m_id, channel, Array<u8>(MemoryTag::Container)};
        q->data.AppendRange(data, size);
        socket->m_localQueue.Add(q);
        return true;
    }
    // False means that the session is not connected there. True says that the packet was handed
    // on, not that it arrived.
    if (socket->GetSessionState(connection, m_id) != 2)
        return false;
    socket->SendRaw(connection, m_id, channel, data, size);
    return true;
}

void NetChannel::Rename(u64 newId)
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    // The id is stored in the channel, in the session states and in the multiplex table, and these
    // have to change together under the lock. The alias added at the end still brings in packets
    // that carry the old id.
    const u64 old = m_id;
    m_id = newId;
    for (NetSocket::Connection* c : socket->m_connections)
        if (c)
            if (NetSocket::SessionState* s = c->Find(old))
                s->id = newId;
    for (u64& id : socket->m_multiplexIds)
        if (id == old)
            id = newId;
    // An alias leading away from the id now in use would misroute its packets. Renaming A to B and
    // back to A shows why: with A to B left in place beside the new B to A, the two would form a
    // ring.
    for (s32 i = s32(socket->m_aliasFrom.Count()) - 1; i >= 0; --i)
        if (socket->m_aliasFrom[u32(i)] == newId)
        {
            socket->m_aliasFrom.RemoveAt(u32(i));
            socket->m_aliasTo.RemoveAt(u32(i));
        }
    socket->m_aliasFrom.Add(old);
    socket->m_aliasTo.Add(newId);
}

// The first alias of an id stays in force, and a channel's own id is refused, as it would lead to
// itself.
void NetChannel::AddAlias(u64 otherId)
{
    NetSocket* socket = NetSocket::Get();
    ScopedLock lock(socket->m_lock);
    if (otherId == m_id || socket->m_aliasFrom.Find(otherId) >= 0)
        return;
    socket->m_aliasFrom.Add(otherId);
    socket->m_aliasTo.Add(m_id);
}

// Counts sessions still connecting as well as connected ones, and the local player's connection
// too.
u32 NetChannel::CountConnections() const
{
    NetSocket* socket = NetSocket::Get();
    u32 count = 0;
    for (s32 i = 0; i < NetSocket::kMaxConnections; ++i)
        count += socket->GetSessionState(i, m_id) > 0 ? 1 : 0;
    return count;
}

// A session that is still connecting does not count as unreachable; state 0 alone does.
bool NetChannel::IsUnreachable(s32 connection) const
{
    NetSocket* socket = NetSocket::Get();
    if (connection == socket->m_localConnection && connection >= 0)
        return false;
    return socket->GetSessionState(connection, m_id) == 0;
}

s32 NetChannel::GetRemoteEntry(s32 connection) const
{
    const NetSocket::Connection* c = NetSocket::Get()->GetConnection(connection);
    const NetSocket::SessionState* s = c ? c->Find(m_id) : nullptr;
    return s ? s->remoteEntry : -1;
}

// A higher class is worse, and 3 ends the search. The connection asked about is left out, and for
// the local one the count starts at 1 instead of our own class. With m_natClass 1 and peers at 2
// and 3, asking about the peer at 3 gives 2, and asking about the one at 2 gives 3.
u32 NetChannel::GetWorstNat(s32 connection) const
{
    NetSocket* socket = NetSocket::Get();
    u32 worst = connection == socket->m_localConnection ? 1 : socket->m_natClass;
    for (s32 i = 0; i < NetSocket::kMaxConnections && worst < 3; ++i)
    {
        const NetSocket::Connection* c = socket->m_connections[i];
        if (c && i != connection && c->Find(m_id) && c->nat > worst)
            worst = c->nat;
    }
    return worst;
}

void NetChannel::Close() { NetSocket::Get()->CloseChannel(this); }
