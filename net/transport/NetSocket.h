#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/WaitHandle.h"
#include "core/Types.h"
#include "net/transport/NetPingStats.h"
#include "net/transport/NetValueTypes.h"

#include <atomic>

class NetSocket;
class Stream;
class Thread;

// What a session hears from the socket. OnPacket runs with the socket's lock released, so it may send; the
// others run with it held.
class NetChannelCallbacks
{
public:
    virtual ~NetChannelCallbacks() = default;
    virtual void OnError(s32 code) = 0;
    virtual bool OnIncomingConnection(s32 connection) = 0;
    virtual void OnConnected(s32 connection, const u8* data, u32 size) = 0;
    virtual void OnConnectFailed(s32 remoteEntry) = 0;
    virtual void OnDisconnected(s32 connection, s32 reason, bool local) = 0;
    virtual void OnDisconnectDone(s32 connection, s32 reason) = 0;
    virtual void OnPacket(s32 connection, const u8* data, u32 size) = 0;
    virtual void WriteConnectData(Stream& stream) = 0;
};

// One session's view of the socket: every operation forwards with the session's identifier.
class NetChannel
{
public:
    u64 GetId() const { return m_id; }
    NetChannelCallbacks* GetCallbacks() const { return m_callbacks; }

    bool JoinLocal();
    void SetMultiplexed(bool multiplexed);
    bool Connect(const NetAddress& address, s32 remoteEntry);
    void Disconnect(s32 connection, s32 reason);
    bool Broadcast(const u8* data, u32 size, s32 channel);
    bool SendTo(const u8* data, u32 size, s32 channel, s32 connection);
    void Rename(u64 newId);
    void AddAlias(u64 otherId);
    u32 CountConnections() const;
    bool IsUnreachable(s32 connection) const;
    s32 GetRemoteEntry(s32 connection) const;
    u32 GetWorstNat(s32 connection) const;
    void Close();

private:
    friend class NetSocket;
    u64 m_id = 0;
    NetChannelCallbacks* m_callbacks = nullptr;
    bool m_multiplexed = false;
};

// The process-wide transport of the network game: up to three sessions at once over the platform service's
// peer-to-peer packets, one connection record per remote player (16 at most), a small handshake per session
// and connection, pings for round trip, jitter and loss, and a thread that keeps connections alive while the
// main thread does not service the socket.
class NetSocket
{
public:
    static constexpr s32 kMaxConnections = 16;
    static constexpr u32 kMaxChannels = 3;
    // How long a connection may take to connect, by the clock of the updates.
    static constexpr double kConnectTimeout = 10.0;

    enum Command : u8
    {
        kHello = 1,
        kHelloReply = 2,
        kConnect = 3,
        kDisconnect = 4,
        kPing = 5,
        kPong = 6,
        kKeepAlive = 7,
    };

    // Mode 2 fills the local address and starts the service thread; mode 1 does the same without the thread
    // (its pass is then driven by RunServicePass).
    static void Create(s32 mode);
    static void Destroy();
    static NetSocket* Get() { return s_socket; }
    // -1 while the socket or its local connection does not exist.
    static s32 GetLocalConnectionIndex();

    void SetTimeout(u32 milliseconds);
    float GetTimeout() const { return m_timeout; }
    void AllowRelay(bool allow);
    void AddKnownLobby(u64 id);
    void RemoveKnownLobby(u64 id);
    void Update(float dt);
    bool IsOnline() const;
    bool SentBroadcast() const { return m_broadcastFlag; }
    const NetAddress& GetLocalAddress() const { return m_localAddress; }
    u8 GetNatClass() const { return m_natClass; }

    // Null when all three multiplex entries are taken (or the identifier is 0).
    NetChannel* OpenChannel(u64 id, NetChannelCallbacks* callbacks);
    NetChannel* FindChannel(u64 id) const;
    // Whether the channel is still open, without reading it: a holder's pointer may outlive a
    // channel that another holder of the same identifier closed.
    bool HoldsChannel(const NetChannel* channel) const;
    void CloseChannel(NetChannel* channel);

    float GetRoundTrip(s32 connection) const;
    float GetJitter(s32 connection) const;
    float GetLoss(s32 connection) const;
    float GetAge(s32 connection) const;
    void ResetStatistics(s32 connection, float roundTrip);
    float GetQuality(s32 connection) const { return (void)connection, 0.0f; }
    void AppendVoice(s32 connection, const u8* bytes, u32 size);
    u32 TakeVoice(s32 connection, u8* buffer, u32 size);

    // One packet of a peer as the platform hands it over on a platform channel (0 to 11: four per multiplex entry,
    // the third entry's packets led by their session id): the update's receive step for each packet it reads.
    void ReceivePacket(u64 remote, s32 platformChannel, const u8* data, u32 size);
    // One pass of the service thread (keep-alives when the main thread made no pass since the last one).
    void RunServicePass();
    // The main thread's pass of a lock-step tick, counted under the lock as an update's is.
    void CountMainThreadPass();
    u32 GetMainThreadPasses() const { return m_workCounter.load(); }
    // The keep-alives the service passes sent. Only tests read it: the keep-alive timing and the
    // modal-error pause are watched through it.
    u32 GetKeepAlivesSent() const { return m_keepAlivesSent.load(); }
    // The remote identity of a connection, 0 when none.
    u64 GetRemoteIdentity(s32 connection) const;
    // The state of a connection for a session: 0 none, 1 connecting, 2 connected.
    u8 GetSessionState(s32 connection, u64 id) const;
    // Sends a ping on every connected connection now (tests; the update sends them every 0.1 s).
    void SendPings();

private:
    // ReceivePacket with the lock held.
    void ReceivePacketLocked(u64 remote, s32 platformChannel, const u8* data, u32 size);
    friend class NetChannel;
    struct SessionState
    {
        u64 id;
        u8 state;
        s32 remoteEntry;
        // This side began the connect (NetChannel::Connect); otherwise the far side's Hello or a lobby began it.
        bool started;
    };
    struct Connection
    {
        u64 remote = 0;
        u8 nat = 0;
        Array<u8> voice;
        Array<SessionState> sessions;
        // Packets of sessions still connecting, in arrival order, each as its session id (8 bytes), its size
        // (4 bytes) and its bytes: they reach the session once its Connect has been read.
        Array<u8> held;
        double connectDeadline = 0.0;
        double lastReceived = 0.0;
        float age = 0.0f;
        NetPingStats pings;
        u8 State() const;
        SessionState* Find(u64 id);
        const SessionState* Find(u64 id) const;
        void SetState(u64 id, u8 state);
    };
    struct Queued
    {
        u64 id;
        s32 channel;
        Array<u8> data;
    };
    class Internal;

    NetSocket();
    ~NetSocket();
    void Start(bool thread);

    s32 AddConnection(u64 remote);
    void RemoveConnection(s32 index);
    s32 FindConnection(u64 remote) const;
    Connection* GetConnection(s32 index) const;
    s32 EntryOf(u64 id) const;
    s32 PlatformChannel(u64 id, s32 channel) const;
    u64 FollowAliases(u64 id) const;
    bool IsMemberOfKnownLobby(u64 remote, u64* lobby) const;
    // The bytes of a packet on its platform channel: the packet itself, or on the third multiplex entry the session
    // identifier and then the packet, made in the send buffer and valid until the next framing. Adds the
    // identifier's 8 bytes to size when it frames. Under the lock.
    const u8* FramePacket(u64 id, s32 platformChannel, const u8* data, u32& size);
    // Sends framed bytes to the connection's peer, unreliable on channel 3; nothing when either is missing.
    void SendFramed(s32 connection, s32 channel, s32 platformChannel, const u8* packet, u32 size);
    void SendRaw(s32 connection, u64 id, s32 channel, const u8* data, u32 size);
    void SendControl(s32 connection, u64 id, const u8* fields, u32 size);
    void SendConnect(s32 connection, u64 id);
    void ServicePass();
    void HandleControl(s32 connection, u64 id, const u8* data, u32 size);
    void HoldPacket(s32 connection, u64 id, const u8* data, u32 size);
    void DeliverHeldPackets(s32 connection, u64 id);
    void FailSession(s32 connection, const char* why);
    void OnSessionRequest(u64 remote);
    void OnSessionConnectFail(u64 remote, u8 error);
    void Disconnect(NetChannel& channel, s32 connection, s32 reason);
    u32 ServiceThread(Thread* thread);

    static NetSocket* s_socket;

    CriticalSection m_lock;
    Internal* m_internal = nullptr;
    NetAddress m_localAddress;
    u8 m_natClass = 0;
    Array<Queued*> m_localQueue;
    Connection* m_connections[kMaxConnections] = {};
    s32 m_localConnection = -1;
    Array<s32> m_expiring;
    NetChannel* m_channels[kMaxChannels] = {};
    u64 m_multiplexIds[kMaxChannels] = {};
    Array<u64> m_aliasFrom;
    Array<u64> m_aliasTo;
    double m_now = 0.0;
    Thread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    Event m_wake{false, false}; // set with m_stop
    std::atomic<u32> m_workCounter{0};
    std::atomic<u32> m_keepAlivesSent{0};
    bool m_broadcastFlag = false;
    double m_lastPingTime = 0.0;
    float m_timeout = 0.0f;
    Array<u64> m_knownLobbies;
    Array<u8> m_receiveBuffer;
    Array<u8> m_sendBuffer; // the framed packet of FramePacket, kept for the next
};
