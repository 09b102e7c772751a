#pragma once

#include "core/Types.h"

class NetSessionInfo;
class NetRegistrationInternal;

// What a registration reports to its session.
class NetRegistrationCallbacks
{
public:
    virtual ~NetRegistrationCallbacks() = default;
    virtual s32 QueryRegistration(s32 value) = 0;
    virtual void OnRegistered(bool success) = 0;
    virtual void OnLobbyCreated(u64 lobby) = 0;
    virtual void OnTakeHost(s32 value) = 0;
    virtual void OnMigrated(bool success, s32 value) = 0;
};

// Ties a session to a platform lobby: the host creates a lobby sized and typed after the description, a joiner
// enters the one the description names; local and LAN sessions register without the platform.
class NetRegistration
{
public:
    enum State : u32
    {
        kIdle = 0,
        kCreating = 1,
        kEntering = 2,
        kRegistered = 3,
        kFailed = 4,
        kMigrated = 7,
        kUnregistered = 12,
    };

    explicit NetRegistration(NetRegistrationCallbacks* callbacks);
    ~NetRegistration();
    NetRegistration(const NetRegistration&) = delete;
    NetRegistration& operator=(const NetRegistration&) = delete;

    // 0, or 2 when a platform session cannot start registering.
    s32 Register(const NetSessionInfo& info, bool host);
    s32 Migrate(const NetSessionInfo& info, bool becomeHost);
    void Unregister();
    void Update(float dt);
    bool UpdateInfo(const NetSessionInfo& info);
    bool OnGameStarted();
    bool OnGameEnded();
    bool SetLocked(bool locked);
    u64 GetLobbyOwner() const;
    u32 GetHostType() const;
    u32 GetJoinType() const;
    void SetJoinType(u32 joinType);
    void SetMultiplex(bool multiplex);
    u64 GetSessionId() const;
    void SetLobbyId(u64 lobby);
    void DetachSession() { m_callbacks = nullptr; }
    const NetSessionInfo* GetInfo() const { return m_info; }
    u32 GetState() const { return m_state; }
    bool IsHost() const { return m_isHost; }

    bool IsUsable() const { return true; }
    bool IsPlayerAllowed(u64) const { return true; }
    bool IsLocalAllowed() const { return true; }
    bool IsPlayerArbitrated(u64) const { return true; }
    void OnPlayerRemoved(u64) {}
    u64 GetArbitrationValue() const { return 0; }
    bool CheckArbitrationValue(u64) const { return true; }

    // The platform's lobby type for a join type: 1 public, 2 or 3 friends only, else private.
    static int LobbyTypeFor(u32 joinType);

private:
    friend class NetRegistrationInternal;
    bool SetJoinable(bool joinable);

    NetRegistrationInternal* m_internal;
    NetRegistrationCallbacks* m_callbacks;
    NetSessionInfo* m_info = nullptr;
    u32 m_state = kIdle;
    bool m_isHost = false;
    // The session holds a lobby of the platform (created or entered); one registered on the local network has
    // none, whatever host type its description later takes.
    bool m_platformLobby = false;
};
