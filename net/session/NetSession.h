#pragma once

#include "core/Array.h"
#include "net/session/NetPlayerTable.h"
#include "net/session/NetRegistration.h"
#include "net/transport/NetSocket.h"

class NetMessage;
class NetProfile;
class NetSessionCallbacks;
class NetSessionInfo;
class NetMsgPoliceReport;

// One multiplayer session as the network layer sees it: players in numbered slots, one of them the host, all
// connected to each other through the socket. It hosts or joins a description, registers it with the platform,
// runs the join handshake and the introductions, carries messages, and moves the host, runs the launch
// arbitration and polices the links. Main thread only.
class NetSession final : public NetRegistrationCallbacks, public NetChannelCallbacks
{
public:
    enum State : u32
    {
        kIdle = 0,
        kHosting = 1,
        kJoining = 2,
        kConnecting = 3,
        kFailed = 4,
        kConnected = 5,
        kLost = 6,
        kLaunching = 7,
        kInGame = 8,
        kGameOver = 9,
    };
    enum Flags : u32
    {
        kFlagPolice = 0x2,
        kFlagClientServer = 0x8,
    };

    NetSession(NetSessionCallbacks* callbacks, u32 flags = 0);
    ~NetSession() override;

    // The cause of an error code in words, for the log: the session layer's codes and the session manager's.
    static const char* DescribeError(s32 code);
    // What a session in that state waits for, for the log.
    static const char* DescribeWait(u32 state);
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // The local user's platform profile (borrowed, may be null), whose identity is the local player's GUID.
    void SetProfile(const NetProfile* profile) { m_profile = profile; }
    const NetProfile* GetProfile() const { return m_profile; }
    // The profile's identity, else the socket's local address's.
    u64 GetLocalGUID() const;

    s32 Host(const NetSessionInfo& info);
    s32 Join(const NetSessionInfo& info);
    bool UpdateSessionInfo(const NetSessionInfo& info);
    void Leave();
    // Left, or never opened: no channel and no platform lobby remain.
    bool IsClosed() const { return m_channel == nullptr && m_registration.GetInfo() == nullptr; }
    void Update(float dt);
    void Fail(s32 code);

    bool SendToConnection(NetMessage& message, s32 connection);
    bool SendToPlayer(NetMessage& message, s32 slot);
    bool SendViaHost(NetMessage& message, s32 slot);
    bool Broadcast(NetMessage& message);
    void DisconnectConnection(s32 connection, s32 reason);
    void DisconnectPlayer(s32 slot, s32 reason);
    void Kick(s32 slot) { DisconnectPlayer(slot, 21); }

    void SwapPlayers(s32 a, s32 b);
    void SetJoinType(u32 joinType);
    u32 GetJoinType() const { return m_registration.GetJoinType(); }
    bool SetLocked(bool locked) { return m_registration.SetLocked(locked); }
    void SetMultiplexed(bool multiplexed);
    u32 GetNatClass(s32 connection) const;
    u64 GetSessionId() const { return m_registration.GetSessionId(); }

    // Host migration, launch and policing.
    s32 Migrate(bool force);
    s32 ChooseHost(bool force);
    void SendJoinType(u32 joinType);
    void StartArbitration();
    void FinishArbitration(bool force);
    bool StartMatch();
    void EndMatch();
    void ReturnToLobby();
    void SetPolicing(bool on);
    void SendPoliceReport();
    void RunVerdict();
    s32 FirstUnreachablePlayer() const;
    // Scores every player as a host from the last police reports, with the weights of a reported round trip and
    // jitter (the sum over the others of the worse direction of each link; lower is better), and stores the
    // scores in the players. For a candidate slot (-1: the local one) gives the round trip and jitter of its
    // link into a tree grown from the best host, cheapest link first (0 for the best host itself), and the loss
    // the others report toward it combined; false when the candidate is not reached.
    bool UpdateHostScores(float roundTripWeight, float jitterWeight, s32 candidate, float& roundTrip, float& jitter,
                          float& loss);
    // The link with the highest round trip that any player reported: the slot reported on and that link's
    // values; all zero without reports.
    struct Link
    {
        s32 slot = 0;
        float roundTrip = 0.0f;
        float jitter = 0.0f;
        float loss = 0.0f;
    };
    Link GetWorstLink() const;
    bool IsRegistrationUsable() const { return m_registration.IsUsable(); }

    // Voice of one player, for the voice layer: whether it is heard, and its buffered bytes. Sending tells the
    // player that voice is coming (unless a broadcast went out since the socket's last update) and keeps the
    // bytes in that connection's buffer on this machine; taking moves up to 256 of them into the player's own
    // buffer and empties the connection's.
    bool IsVoiceEnabled(s32 slot) const;
    void SetVoiceEnabled(s32 slot, bool enabled);
    void SendVoice(s32 slot, const u8* bytes, u32 size);
    u32 TakeVoice(s32 slot);

    s32 GetLocalPlayerIndex() const { return m_players.GetLocalSlot(); }
    s32 GetHost() const { return m_host; }
    s32 GetPendingHost() const { return m_pendingHost; }
    bool IsHost() const;
    bool IsHostOrPending(s32 slot) const { return slot >= 0 && (slot == m_host || slot == m_pendingHost); }
    u32 GetState() const { return m_state; }
    s32 GetError() const { return m_error; }
    NetPlayerTable& GetPlayers() { return m_players; }
    const NetPlayerTable& GetPlayers() const { return m_players; }
    NetRegistration& GetRegistration() { return m_registration; }
    NetChannel* GetChannel() const { return m_channel; }
    const NetSessionInfo* GetInfo() const { return m_registration.GetInfo(); }
    float GetRoundTrip(s32 slot) const;
    float GetSessionTime() const { return m_sessionTime; }

    // Handlers of the control messages.
    void OnWelcome(NetMessage& message, s32 slot, s32 hostSlot, const Array<u32>& players);
    void OnIntroduction(NetMessage& message, s32 slot, const NetAddress& address, u64 guid);
    void OnPeerInfo(s32 slot, const NetAddress& address, u64 guid);
    void OnRegister(NetMessage& message);
    void OnPoliceReport(NetMsgPoliceReport& report);
    void OnArbitrationRequest(NetMessage& message, u64 value);
    void OnArbitrationResponse(NetMessage& message);
    void OnMigrateHost(NetMessage& message, const NetSessionInfo& info);
    void OnGUIDUpdate(NetMessage& message, u64 id);
    void OnJoinType(NetMessage& message, u32 joinType);
    void OnRelayRequest(NetMessage& message);
    void OnPartyIDRequest(NetMessage& message);
    void AcceptJoin(s32 connection, u64 guid, u64 partyId, s32 slot);
    bool RegisterPlayer(s32 slot);
    void RemovePlayer(s32 slot, s32 reason, bool local);

    // NetChannelCallbacks
    void OnError(s32 code) override;
    bool OnIncomingConnection(s32 connection) override;
    void OnConnected(s32 connection, const u8* data, u32 size) override;
    void OnConnectFailed(s32 remoteEntry) override;
    void OnDisconnected(s32 connection, s32 reason, bool local) override;
    void OnDisconnectDone(s32 connection, s32 reason) override;
    void OnPacket(s32 connection, const u8* data, u32 size) override;
    void WriteConnectData(Stream& stream) override;

    // NetRegistrationCallbacks
    s32 QueryRegistration(s32 value) override;
    void OnRegistered(bool success) override;
    void OnLobbyCreated(u64 lobby) override;
    void OnTakeHost(s32 value) override;
    void OnMigrated(bool success, s32 value) override;

private:
    // Scores every player as a host (the players' host scores), leaving out one slot (-1: none); the best slot,
    // -1 when nobody is scored.
    s32 RankHosts(float roundTripWeight, float jitterWeight, s32 excluded);
    bool OpenChannel(u64 id, const NetSessionInfo& info);
    s32 AddLocalPlayer(s32 slot);
    void AddPeer(s32 slot, s32 connection, const NetAddress& address, u64 guid);
    void ConnectToPeer(s32 slot, const NetAddress& address, u64 guid);
    void SendIntroduction(s32 connection);
    void SendRegister();
    bool AllExpectedPresent() const;
    void DropUnreachablePlayers();
    s32 UnreachableCode() const;

    NetPlayerTable m_players;
    NetChannel* m_channel = nullptr;
    NetRegistration m_registration;
    NetSessionCallbacks* m_callbacks;
    u32 m_flags;
    const NetProfile* m_profile = nullptr;
    s32 m_host = -1;
    s32 m_pendingHost = -1;
    s32 m_ownerSlot = -1;
    Array<u32> m_expectedPlayers;
    u32 m_state = kIdle;
    s32 m_error = 0;
    float m_arbitrationDeadline = 0.0f;
    float m_sessionTime = 0.0f;
    bool m_policing = false;
    float m_policeTimer = 0.0f;
    float m_analyzeTimer = 0.0f;
    float m_settleTimer = 0.0f;
    Array<float> m_savedRoundTrips;
};
