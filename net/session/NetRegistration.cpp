/*
 * Carries a session's registration from request to report as a small state machine. Register and
 * Migrate set a state, the platform's answers move it on through NetRegistrationInternal, and
 * Update, which has to be called regularly, turns the outcome into a callback. Sessions up to host
 * type kHT_LAN skip the platform and count as registered at once. The registration owns its copy
 * of the session description, which lasts until Unregister; without it the accessors answer 0.
 */
#include "net/session/NetRegistration.h"

#include "net/session/NetSessionInfo.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"

// Its handlers take a result only while the owner is still in the state that started the call, so
// an answer that arrives after Unregister changes nothing.
class NetRegistrationInternal
{
public:
    explicit NetRegistrationInternal(NetRegistration* owner) : m_owner(owner) {}

    void OnCreated(const LobbyCreated& result, bool ioFailure)
    {
        if (m_owner->m_state != NetRegistration::kCreating)
            return;
        if (ioFailure || result.result != 1)
        {
            m_owner->m_state = NetRegistration::kFailed;
            return;
        }
        // The lobby's identifier is stored before the callback and kRegistered is set after it:
        // the session learns of the lobby here and of the finished registration in a later Update.
        m_owner->SetLobbyId(result.lobby);
        m_owner->m_platformLobby = true;
        if (m_owner->m_callbacks)
            m_owner->m_callbacks->OnLobbyCreated(result.lobby);
        m_owner->m_state = NetRegistration::kRegistered;
        if (NetSocket* socket = NetSocket::Get())
            socket->AddKnownLobby(result.lobby);
    }

    void OnEntered(const LobbyEnter& result, bool ioFailure)
    {
        if (m_owner->m_state != NetRegistration::kEntering)
            return;
        if (ioFailure || result.response != 1)
        {
            m_owner->m_state = NetRegistration::kFailed;
            return;
        }
        m_owner->SetLobbyId(result.lobby);
        m_owner->m_platformLobby = true;
        m_owner->m_state = NetRegistration::kRegistered;
        if (NetSocket* socket = NetSocket::Get())
            socket->AddKnownLobby(result.lobby);
    }

    NetRegistration* m_owner;
    PlatformCallResult<NetRegistrationInternal, LobbyCreated> m_created;
    PlatformCallResult<NetRegistrationInternal, LobbyEnter> m_entered;
    bool m_locked = false;
    bool m_inGame = false;
    // Time left before a joiner's success is reported; 0 or less means that the wait has not
    // begun.
    float m_reportDelay = 0.0f;
};

NetRegistration::NetRegistration(NetRegistrationCallbacks* callbacks)
    : m_internal(new NetRegistrationInternal(this)), m_callbacks(callbacks)
{
}

NetRegistration::~NetRegistration()
{
    delete m_internal;
    delete m_info;
}

int NetRegistration::LobbyTypeFor(u32 joinType)
{
    if (joinType == 1)
        return kLobbyPublic;
    if (joinType == 2 || joinType == 3)
        return kLobbyFriendsOnly;
    return kLobbyPrivate;
}

s32 NetRegistration::Register(const NetSessionInfo& info, bool host)
{
    m_isHost = host;
    m_platformLobby = false;
    if (!m_info)
        m_info = new NetSessionInfo();
    *m_info = info;
    if (info.GetHostType() <= kHT_LAN)
    {
        if (NetSocket* socket = NetSocket::Get())
            socket->AddKnownLobby(0);
        // No callback is made here. Update reports the success later, after NetSession::Host or
        // Join has set its own state from the returned value.
        m_state = kRegistered;
        return 0;
    }
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    if (host)
    {
        // A creation still under way is refused instead of being started twice.
        if (m_internal->m_created.IsActive() || !matchmaking)
            return 2;
        m_internal->m_created.Set(matchmaking->CreateLobby(LobbyTypeFor(info.GetJoinType()), int(info.GetMaxPlayers())),
                                  m_internal, &NetRegistrationInternal::OnCreated);
        m_state = kCreating;
        return 0;
    }
    if (!matchmaking)
        return 2;
    m_internal->m_entered.Set(matchmaking->JoinLobby(info.GetSessionId()), m_internal,
                              &NetRegistrationInternal::OnEntered);
    m_state = kEntering;
    return 0;
}

s32 NetRegistration::Migrate(const NetSessionInfo& info, bool becomeHost)
{
    m_isHost = becomeHost;
    if (!m_info)
        m_info = new NetSessionInfo();
    *m_info = info;
    // Peers reach a new host at this machine, so its address replaces the one in the description.
    if (becomeHost && NetSocket::Get())
        m_info->SetAddress(NetSocket::Get()->GetLocalAddress());
    m_state = kMigrated;
    return 0;
}

void NetRegistration::Unregister()
{
    m_internal->m_created.Cancel();
    m_internal->m_entered.Cancel();
    if (m_info)
    {
        if (PlatformMatchmaking* matchmaking = PlatformService::Matchmaking(); matchmaking && m_info->GetHostType() > kHT_LAN)
        {
            // The socket and the platform both need the identifier from m_info, so the description
            // is deleted after these calls.
            if (NetSocket* socket = NetSocket::Get())
                socket->RemoveKnownLobby(m_info->GetSessionId());
            matchmaking->LeaveLobby(m_info->GetSessionId());
        }
        delete m_info;
        m_info = nullptr;
    }
    m_state = kUnregistered;
}

void NetRegistration::Update(float dt)
{
    switch (m_state)
    {
    case kRegistered:
        if (!m_isHost)
        {
            // A joiner's success is reported 0.25 s after the lobby was entered.
            if (m_internal->m_reportDelay <= 0.0f)
            {
                // The first Update only starts the wait and does not count its dt. With a dt of
                // 0.1 the second leaves 0.15, the third 0.05, and the fourth reports. The value
                // ends at or below 0, so a later registration waits again.
                m_internal->m_reportDelay = 0.25f;
                return;
            }
            m_internal->m_reportDelay -= dt;
            if (m_internal->m_reportDelay > 0.0f)
                return;
        }
        // The state changes before the callback, so the success is reported once and a state set
        // from within the callback, such as by Unregister, is kept.
        m_state = kIdle;
        if (m_callbacks)
            m_callbacks->OnRegistered(true);
        break;
    case kFailed:
        if (m_callbacks)
            m_callbacks->OnRegistered(false);
        break;
    case kMigrated:
        m_state = kIdle;
        if (m_callbacks)
            m_callbacks->OnMigrated(true, 0);
        break;
    default:
        break;
    }
}

bool NetRegistration::UpdateInfo(const NetSessionInfo& info)
{
    if (!m_info)
        m_info = new NetSessionInfo();
    *m_info = info;
    // A joiner, or a session without a platform lobby, has stored the description and has nothing
    // to send.
    if (!m_isHost || !m_platformLobby)
        return true;
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    if (!matchmaking || !matchmaking->SetLobbyMemberLimit(info.GetSessionId(), int(info.GetMaxPlayers())))
        return false;
    return matchmaking->SetLobbyType(info.GetSessionId(), LobbyTypeFor(info.GetJoinType()));
}

bool NetRegistration::SetJoinable(bool joinable)
{
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    if (!matchmaking || !m_info)
        return false;
    // Both calls are made even if the first fails. A closed lobby turns invisible, and opening it
    // restores the type that belongs to the join type.
    const bool a = matchmaking->SetLobbyJoinable(m_info->GetSessionId(), joinable);
    const bool b = matchmaking->SetLobbyType(m_info->GetSessionId(),
                                             joinable ? LobbyTypeFor(m_info->GetJoinType()) : kLobbyInvisible);
    return a && b;
}

bool NetRegistration::OnGameStarted()
{
    if (m_isHost && m_info && m_info->GetHostType() > kHT_LAN && PlatformService::Matchmaking())
        SetJoinable(false);
    m_internal->m_inGame = true;
    return true;
}

bool NetRegistration::OnGameEnded()
{
    if (m_isHost && m_info && m_info->GetHostType() > kHT_LAN && !m_internal->m_locked &&
        PlatformService::Matchmaking())
        SetJoinable(true);
    m_internal->m_inGame = false;
    return true;
}

bool NetRegistration::SetLocked(bool locked)
{
    // The flag is kept either way, so that the end of a game does not open a lobby locked before it.
    m_internal->m_locked = locked;
    // Locking takes effect at once. Unlocking during a game only clears the flag, and OnGameEnded
    // opens the lobby later.
    if ((locked || !m_internal->m_inGame) && m_isHost && PlatformService::Matchmaking())
        return SetJoinable(!locked);
    return true;
}

u64 NetRegistration::GetLobbyOwner() const
{
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    return matchmaking && m_info && m_info->GetHostType() > kHT_LAN ? matchmaking->GetLobbyOwner(m_info->GetSessionId())
                                                                    : 0;
}

u32 NetRegistration::GetHostType() const { return m_info ? m_info->GetHostType() : 0; }
u32 NetRegistration::GetJoinType() const { return m_info ? m_info->GetJoinType() : 0; }

void NetRegistration::SetJoinType(u32 joinType)
{
    if (m_info)
        m_info->SetJoinType(joinType);
}

void NetRegistration::SetMultiplex(bool multiplex)
{
    if (m_info)
        m_info->SetMultiplex(multiplex);
}

u64 NetRegistration::GetSessionId() const { return m_info ? m_info->GetSessionId() : 0; }

void NetRegistration::SetLobbyId(u64 lobby)
{
    if (m_info)
        m_info->GetRegInfo().SetGUID(lobby);
}
