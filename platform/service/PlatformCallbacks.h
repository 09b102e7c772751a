#pragma once

#include <cstdint>

// The notifications of the platform service stand-in, with the ids the game's handlers are registered under.
// Callbacks and call results are delivered only inside PlatformService::RunCallbacks, on the calling thread.

struct P2PSessionRequest
{
    static constexpr int kId = 1202;
    uint64_t remote = 0;
};

enum P2PSessionError : uint8_t
{
    kP2PErrorNone = 0,
    kP2PErrorNotRunningApp = 1, // no record of the peer in the rendezvous folder
    kP2PErrorTimeout = 4,       // the connect was refused, stayed silent or the peer closed
};

struct P2PSessionConnectFail
{
    static constexpr int kId = 1203;
    uint64_t remote = 0;
    uint8_t error = kP2PErrorNone;
};

// The platform's own interface (its overlay) opened over the game, or closed again.
struct GameOverlayActivated
{
    static constexpr int kId = 331;
    uint8_t active = 0;
};

struct GameLobbyJoinRequested
{
    static constexpr int kId = 333;
    uint64_t lobby = 0;
    uint64_t friendId = 0;
};

struct LobbyEnter
{
    static constexpr int kId = 504;
    uint64_t lobby = 0;
    uint32_t response = 0; // 1 success, 2 no such lobby, 4 full, 5 error
};

struct LobbyDataUpdate
{
    static constexpr int kId = 505;
    uint64_t lobby = 0;
    uint64_t member = 0;
    uint8_t success = 0;
};

struct LobbyMatchList
{
    static constexpr int kId = 510;
    uint32_t lobbiesMatching = 0;
};

struct LobbyCreated
{
    static constexpr int kId = 513;
    int result = 0; // 1 OK, 2 failure
    uint64_t lobby = 0;
};

struct UserStatsReceived
{
    static constexpr int kId = 1101;
    uint64_t gameId = 0;
    int result = 0;
};

struct LeaderboardFindResult
{
    static constexpr int kId = 1104;
    uint64_t leaderboard = 0;
    uint8_t found = 0;
};

struct LeaderboardScoresDownloaded
{
    static constexpr int kId = 1105;
    uint64_t leaderboard = 0;
    uint64_t entries = 0;
    int entryCount = 0;
};

// The base that the service dispatches to: a callback (by id) or a call result (by call handle).
class PlatformCallbackBase
{
public:
    virtual ~PlatformCallbackBase() = default;
    virtual void Run(const void* data, bool ioFailure, uint64_t callHandle) = 0;

    int GetId() const { return m_id; }
    bool IsRegistered() const { return (m_flags & 1) != 0; }

protected:
    friend class PlatformService;
    uint8_t m_flags = 0;
    int m_id = 0;
};

// A callback bound to an owner's member; registered while it lives.
template <class Owner, class T>
class PlatformCallback final : public PlatformCallbackBase
{
public:
    using Handler = void (Owner::*)(const T&);
    PlatformCallback(Owner* owner, Handler handler);
    ~PlatformCallback() override;
    PlatformCallback(const PlatformCallback&) = delete;
    PlatformCallback& operator=(const PlatformCallback&) = delete;

    void Run(const void* data, bool, uint64_t) override { (m_owner->*m_handler)(*static_cast<const T*>(data)); }

private:
    Owner* m_owner;
    Handler m_handler;
};

// A call result: armed with the handle a request answered; runs once when that request completes.
template <class Owner, class T>
class PlatformCallResult final : public PlatformCallbackBase
{
public:
    using Handler = void (Owner::*)(const T&, bool ioFailure);
    PlatformCallResult() { m_id = T::kId; }
    ~PlatformCallResult() override { Cancel(); }
    PlatformCallResult(const PlatformCallResult&) = delete;
    PlatformCallResult& operator=(const PlatformCallResult&) = delete;

    // A pending handle is dropped first; a handle of 0 arms nothing.
    void Set(uint64_t handle, Owner* owner, Handler handler);
    void Cancel();
    bool IsActive() const { return m_handle != 0; }

    void Run(const void* data, bool ioFailure, uint64_t callHandle) override
    {
        if (callHandle != m_handle)
            return;
        m_handle = 0;
        m_flags = 0;
        (m_owner->*m_handler)(*static_cast<const T*>(data), ioFailure);
    }

private:
    uint64_t m_handle = 0;
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
};
