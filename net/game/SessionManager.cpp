#include "net/game/SessionManager.h"

#include "core/Thread.h"

#include "app/SessionManagerCallbacks.h"
#include "core/Log.h"
#include "net/game/GameProfile.h"
#include "net/game/MapRegistry.h"
#include "net/game/StatList.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetProfile.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "ui/localization/SystemLineCodes.h"

#include <cstring>

namespace
{
SessionManager* s_manager = nullptr;

struct ManagerClass
{
    const char* name;
    SessionManager::Creator creator;
};
Array<ManagerClass> s_classes(MemoryTag::Network);

SessionManager* CreateBaseManager() { return new SessionManager; }
} // namespace

void SessionManager::RegisterClass(const char* name, Creator creator)
{
    for (ManagerClass& entry : s_classes)
        if (std::strcmp(entry.name, name) == 0)
        {
            entry.creator = creator;
            return;
        }
    s_classes.Add(ManagerClass{name, creator});
}

SessionManager* SessionManager::Create(const SessionSetupParams& params, SessionManagerCallbacks* app)
{
    RegisterClass("SessionManager", &CreateBaseManager);
    String name;
    name.Assign(params.classPrefix.CStr());
    name.Append("SessionManager", -1);
    SessionManager* manager = nullptr;
    for (const ManagerClass& entry : s_classes)
        if (std::strcmp(entry.name, name.CStr()) == 0)
            manager = entry.creator();
    if (manager == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogError, "no session manager class \"%s\"", name.CStr());
        return nullptr;
    }
    delete s_manager;
    s_manager = manager;
    manager->Initialize(app, params);
    return manager;
}

void SessionManager::Destroy()
{
    delete s_manager;
    s_manager = nullptr;
}

SessionManager* SessionManager::Get() { return s_manager; }

SessionManager::SessionManager()
{
    if (NetSocket::Get() == nullptr)
        NetSocket::Create(2);
}

SessionManager::~SessionManager()
{
    m_stack.DeleteAll();
    delete m_lobby;
    delete m_profile;
    MapRegistry::Destroy();
    if (s_manager == this)
        s_manager = nullptr;
}

void SessionManager::Initialize(SessionManagerCallbacks* app, const SessionSetupParams& params)
{
    m_app = app;
    m_params = params;
    if (NetSocket* socket = NetSocket::Get())
        socket->SetTimeout(u32(params.gameTimeout) * 1000u);
    if (m_profile == nullptr)
    {
        m_profile = CreateProfile(0);
        if (m_profile != nullptr)
            m_profile->Initialize(params.flags, true);
    }
}

SetupData* SessionManager::CreateSetupData(u32 players, u32 teams) { return new SetupData(players, teams); }

GameProfile* SessionManager::CreateProfile(u32 user) { return new GameProfile(user); }

void SessionManager::Update(float dt)
{
    if (m_stall > 0)
        Thread::Sleep(m_stall);
    CheckConnection();
    if (m_profile != nullptr)
        m_profile->Update(dt);
    PlatformService::RunCallbacks();
    if (NetSocket* socket = NetSocket::Get())
        socket->Update(dt);
    m_stack.Update(dt);
    if (m_lobby != nullptr)
        m_lobby->Update(dt);
}

bool SessionManager::IsGameRunning() const
{
    const GameSession* current = GetCurrentGameSession();
    return current != nullptr && current->GetGateway() != nullptr;
}

void SessionManager::CheckConnection()
{
    GameSession* top = GetTopSession();
    NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    if (net == nullptr || (net->GetState() != NetSession::kFailed && net->GetState() != NetSession::kLost))
        return;
    m_lastErrorCode = net->GetError();
    if (top->GetGateway() != nullptr)
    {
        // A lost connection during play: the error dialog, and the lock-step ends for this machine.
        ++m_errorDialogs;
        m_reportedLoss = net;
        DeterministicGateway* gateway = top->GetGateway();
        top->PopPause(true);
        gateway->Unpause(true);
        if (gateway->GetHumanCount() > 0)
            gateway->EndMatch(false);
        return;
    }
    // A loss already reported while its game ran is not reported again once the game has ended.
    if (m_matchState == kInSession)
        m_creationError = net->GetError();
    else if (net != m_reportedLoss)
        ++m_errorDialogs;
    m_reportedLoss = nullptr;
    Reset();
}

GameSession* SessionManager::GetTopSession() const { return m_stack.GetTop(); }

GameSession* SessionManager::GetCurrentGameSession() const
{
    if (m_matchState == kMatchmaking)
        return m_stack.FindSessionByHostType(kHT_Party);
    return m_stack.GetActiveSession();
}

void SessionManager::FillSessionInfo(NetSessionInfo& info, u32 hostType, bool hosting, bool oneTeam) const
{
    info.SetHostType(hostType);
    WString name;
    if (m_params.gameName.Length() > 0)
        (void)name.AssignUtf8(m_params.gameName.CStr());
    else if (m_profile != nullptr && m_profile->GetNetProfile() != nullptr)
        m_profile->GetNetProfile()->GetPersonaName(name);
    info.SetGameName(name);
    u32 players = u32(m_params.maxPlayers);
    u32 teams = u32(m_params.maxTeams);
    if (hostType == 5 || oneTeam)
    {
        players = teams > 0 ? players / teams : players;
        teams = 1;
    }
    info.SetMaxPlayers(players);
    info.SetMaxTeams(teams);
    info.SetJoinType(hostType == 4 || hostType == 6 ? 1 : 3);
    info.SetHostNAT(1);
    info.SetParam(0, hostType == 6 ? 1 : 0);
    if (hosting)
        info.NewSyncId();
}

GameSession* SessionManager::PushSession(u32 hostType, const NetSessionInfo& info)
{
    GameSession* session = CreateGameSession();
    if (session == nullptr)
        return nullptr;
    SetupData* setup = CreateSetupData(info.GetMaxPlayers(), info.GetMaxTeams());
    setup->InitFromSessionInfo(&info);
    session->SetSetup(setup);
    auto* net = new NetSession(session, m_params.flags);
    if (PlatformUser* user = PlatformService::User())
        net->SetLocalGUID(user->GetUserID());
    session->SetNetSession(net);
    session->SetProfile(m_profile);
    (void)hostType;
    m_stack.Push(session);
    GameSession::SetCurrent(session);
    return session;
}

void SessionManager::PopSession()
{
    if (m_stack.IsEmpty())
        return;
    m_stack.Pop();
    GameSession::SetCurrent(m_stack.GetTop());
}

void SessionManager::RetireAll()
{
    m_stack.RetireAll();
    GameSession::SetCurrent(nullptr);
}

void SessionManager::EnsureLobby(u32 hostType)
{
    if (m_lobby != nullptr && m_lobby->ServesHostType(hostType))
        return;
    delete m_lobby;
    m_lobby = NetLobby::Create(hostType, this);
    if (m_lobby != nullptr && m_profile != nullptr)
        m_lobby->SetProfile(m_profile->GetNetProfile());
}

s32 SessionManager::HostGame(u32 hostType, bool oneTeam)
{
    m_creationError = 0;
    if (m_profile == nullptr || !m_profile->IsHostTypeAllowed(hostType))
    {
        if (m_profile != nullptr)
            m_profile->ShowSignInPrompt();
        m_creationError = 5;
        return 5;
    }
    NetSessionInfo info;
    FillSessionInfo(info, hostType, true, oneTeam);
    GameSession* session = PushSession(hostType, info);
    if (session == nullptr)
        return m_creationError = 2;
    if (hostType == 0 && !PlatformService::IsRunning())
    {
        // Nothing to host over: a local game keeps its session without a network session, its one player seated
        // at once.
        session->SetNetSession(nullptr);
        session->SeatLocalPlayer();
        if (m_matchState != kInSession && m_matchState != kMatchmaking)
            m_matchState = kInSession;
        return 0;
    }
    const s32 result = session->GetNetSession()->Host(info);
    if (result != 0)
    {
        PopSession();
        return m_creationError = result;
    }
    m_stack.Register(session);
    if (m_matchState != kInSession && m_matchState != kMatchmaking)
        m_matchState = kInSession;
    // Sessions of the local network are advertised through the LAN lobby; a local one is not. The session is
    // still registering, so it is advertised as its host's before it reports itself the host.
    if (hostType >= 1)
    {
        EnsureLobby(hostType);
        if (m_lobby != nullptr && session->GetNetSession()->GetInfo() != nullptr)
            m_lobby->Host(*session->GetNetSession()->GetInfo());
    }
    return 0;
}

void SessionManager::AdvertiseSession(GameSession& session)
{
    NetSession* net = session.GetNetSession();
    const NetSessionInfo* info = net != nullptr ? net->GetInfo() : nullptr;
    if (info == nullptr || !net->IsHost())
        return;
    EnsureLobby(info->GetHostType());
    if (m_lobby != nullptr)
        m_lobby->Host(*info);
}

void SessionManager::PopToHostType(u32 hostType)
{
    if (m_lobby != nullptr)
        m_lobby->StopHosting();
    while (!m_stack.IsEmpty())
    {
        GameSession* top = m_stack.GetTop();
        NetSession* net = top->GetNetSession();
        const NetSessionInfo* info = net != nullptr ? net->GetInfo() : nullptr;
        if ((info != nullptr && info->GetHostType() == hostType) || (net == nullptr && hostType == 0))
        {
            AdvertiseSession(*top);
            if (net != nullptr)
                (void)net->SetLocked(false);
            return;
        }
        PopSession();
    }
    m_matchState = kNoSession;
}

void SessionManager::StopFind()
{
    if (m_lobby == nullptr)
        return;
    if (m_matchState == kMatchmaking)
    {
        GameSession* party = FindSessionByHostType(kHT_Party);
        if (party == nullptr || party->GetNetSession() == nullptr || !party->GetNetSession()->IsHost())
            return;
    }
    m_lobby->StopFind();
}

void SessionManager::OnPartySearchStopped()
{
    m_searching = false;
    StopFind();
    PopToHostType(kHT_Party);
    m_matchState = kPartyLobby;
}

bool SessionManager::FindGames(u32 hostType)
{
    if (GetCurrentGameSession() != nullptr)
        return false;
    NetSessionInfo info;
    FillSessionInfo(info, hostType, false, false);
    EnsureLobby(hostType);
    if (m_lobby == nullptr || !m_lobby->Find(&info, 0))
    {
        delete m_lobby;
        m_lobby = nullptr;
        return false;
    }
    m_searching = true;
    return true;
}

u32 SessionManager::GetNumGames() const { return m_lobby != nullptr ? m_lobby->GetResultCount() : 0; }

s32 SessionManager::GetNetworkErrorLineCode(s32 code, u32 natClass)
{
    switch (code)
    {
    case 2: return kLC_ErrorInternal;
    case 3: return kLC_ErrorNetwork;
    case 4: return kLC_LinkDisconnectPC;
    case 5: return kLC_ErrorSignInPC;
    case 6:
    case 7: return kLC_ErrorPermissionsPC;
    case 8: return kLC_ErrorDisconnectPC;
    case 9: return kLC_ErrorRemoteGame;
    case 10: return kLC_ErrorUnavailable;
    case 11: return natClass == 3 ? kLC_ErrorLocalStrict : natClass == 2 ? kLC_ErrorRemoveStrict : kLC_ErrorUnavailable;
    case 12: return kLC_ErrorConnectPeerRemote;
    case 13: return natClass == 3 ? kLC_ErrorLocalStrict : kLC_ErrorRemoveStrict;
    case 14: return kLC_ErrorLatency;
    case 15: return kLC_ErrorStarted;
    case 16: return kLC_ErrorGameFull;
    case 17: return kLC_ErrorNetworkFull;
    case 19: return kLC_ErrorArbitration;
    case 20: return kLC_ErrorMigrationPC;
    case 21: return kLC_ErrorKicked;
    case 22:
    case 24:
    case 25: return kLC_ErrorNetworkDropped;
    case 23: return kLC_ErrorClosing;
    default: return kLC_ErrorUnknown;
    }
}

const char* SessionManager::GetNetworkErrorText(s32 code)
{
    const NetSocket* socket = NetSocket::Get();
    return SystemLineCodes::GetText(GetNetworkErrorLineCode(code, socket != nullptr ? socket->GetNatClass() : 0));
}

GameSession* SessionManager::FindSessionByHostType(u32 hostType) const
{
    return m_stack.FindSessionByHostType(hostType);
}

void SessionManager::SetMute(GameSession& session, s32 player, bool muted)
{
    const SetupData* setup = session.GetSetup();
    NetSession* net = session.GetNetSession();
    if (setup == nullptr || net == nullptr || setup->GetPlayerKind(player) != kSlotHuman)
        return;
    NetMsgSetMute message;
    message.player = player;
    message.muted = muted ? 1 : 0;
    (void)net->SendToPlayer(message, player);
}

s32 SessionManager::GetGameHandle(u32 position) const
{
    return m_lobby != nullptr && position < m_lobby->GetResultCount() ? m_lobby->GetResultHandle(position) : -1;
}

const NetSessionInfo* SessionManager::GetGame(s32 handle) const
{
    return m_lobby != nullptr ? m_lobby->GetResult(handle) : nullptr;
}

bool SessionManager::IsSearching() const { return m_lobby != nullptr && m_lobby->IsSearching(); }

s32 SessionManager::JoinGame(s32 index)
{
    m_creationError = 0;
    if (m_lobby == nullptr)
        return m_creationError = 2;
    if (index < 0 || u32(index) >= m_lobby->GetResultCount())
        return m_creationError = 11;
    const NetSessionInfo* found = m_lobby->GetResult(m_lobby->GetResultHandle(u32(index)));
    if (found == nullptr)
        return m_creationError = 11;
    if (m_profile == nullptr || !m_profile->IsHostTypeAllowed(found->GetHostType()))
    {
        if (m_profile != nullptr)
            m_profile->ShowSignInPrompt();
        return m_creationError = 5;
    }
    // The counts are the host's: the setup is not sized by a description that could not be joined anyway.
    if (!found->HasJoinableCounts())
        return m_creationError = 9;
    const NetSessionInfo info = *found;
    GameSession* session = PushSession(info.GetHostType(), info);
    if (session == nullptr)
        return m_creationError = 2;
    const s32 result = session->GetNetSession()->Join(info);
    if (result != 0)
    {
        PopSession();
        return m_creationError = result;
    }
    m_stack.Register(session);
    if (m_matchState != kInSession && m_matchState != kMatchmaking)
        m_matchState = kInSession;
    return 0;
}

void SessionManager::SendPlayerInfo()
{
    if (m_profile == nullptr)
        return;
    for (GameSession* session : m_stack)
    {
        NetSession* net = session->GetNetSession();
        if (net == nullptr)
            continue;
        NetMsgPlayerInfo info;
        if (NetProfile* profile = m_profile->GetNetProfile())
        {
            profile->GetPersonaName(info.name);
            info.platformId = profile->GetIdentity();
        }
        net->Broadcast(info);
    }
}

void SessionManager::StartMatch(s32 delayTicks)
{
    GameSession* current = GetCurrentGameSession();
    if (current == nullptr)
        return;
    for (GameSession* session : m_stack)
        if (SetupData* setup = session->GetSetup())
            for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
                if (PlayerSetupData* player = setup->GetPlayer(s32(i)))
                    player->ready = 0;
    current->CreateGateway(delayTicks, (m_params.flags & SessionSetupParams::kSyncedInputDelay) != 0);
}

void SessionManager::EnterGame()
{
    if (m_lobby != nullptr)
        m_lobby->StopHosting();
    for (GameSession* session : m_stack)
        if (NetSession* net = session->GetNetSession())
            if (net->GetState() != NetSession::kInGame)
                net->StartMatch();
}

void SessionManager::BeginPlay()
{
    for (GameSession* session : m_stack)
    {
        session->SetPolicingCountdown(kPolicingDelay);
        session->SetMatchRunning(true);
    }
}

void SessionManager::StopPolicing()
{
    m_stack.StopPolicing();
}

void SessionManager::EndMatch(s32 /*outcome*/)
{
    for (GameSession* session : m_stack)
    {
        session->RecordMatchTime();
        if (NetSession* net = session->GetNetSession())
            net->EndMatch();
        session->SetMatchRunning(false);
    }
    SendPlayerInfo();
}

void SessionManager::Reset()
{
    m_searching = false;
    EndMatch(0);
    delete m_lobby;
    m_lobby = nullptr;
    GameSession* current = GetCurrentGameSession();
    const NetSessionInfo* info =
        current != nullptr && current->GetNetSession() != nullptr ? current->GetNetSession()->GetInfo() : nullptr;
    // A session that failed or lost its connection cannot hold a lobby: it goes with the full reset.
    const u32 state = info != nullptr ? current->GetNetSession()->GetState() : u32(NetSession::kIdle);
    if (current != nullptr && info != nullptr && m_profile != nullptr && state != NetSession::kFailed &&
        state != NetSession::kLost && m_profile->IsHostTypeAllowed(info->GetHostType()))
    {
        // Back to the session's lobby: the players stay together for the next match.
        current->ResetForLobby();
        NetMsgReady ready(1);
        current->GetNetSession()->Broadcast(ready);
        return;
    }
    RetireAll();
    m_reportedLoss = nullptr; // its session is retired
    m_matchState = kNoSession;
}

void SessionManager::OnMatchStart(GameSession& session, SetupData& setup)
{
    session.CreateRulesObject();
    if (m_app != nullptr)
        m_app->LaunchGame(setup);
    session.StartRules();
}

void SessionManager::OnMatchStartupComplete(GameSession& /*session*/)
{
    BeginPlay();
    if (m_app != nullptr)
        m_app->OnGameBegun();
}

void SessionManager::OnMatchEnded(GameSession& session)
{
    if (m_app != nullptr)
        m_app->EndGame();
    session.EndRules();
    session.DestroyRules();
}

void SessionManager::OnMatchPaused(GameSession& /*session*/)
{
    if (m_app != nullptr)
        m_app->OnGamePaused();
}

void SessionManager::OnMatchResumed(GameSession& /*session*/)
{
    if (m_app != nullptr)
        m_app->OnGameResumed();
}

void SessionManager::OnPlayerLeft(GameSession& session, s32 player, s32 reason)
{
    if (player >= 0 && &session == GetCurrentGameSession() && IsGameRunning())
        RecordPlayerOutcome(player, reason == 23 ? 4 : 5);
}

void SessionManager::RecordPlayerOutcome(s32 player, s32 outcome)
{
    StatisticsStore& store = StatisticsStore::Get();
    StatList::Add(store.GetPlayerTable(u32(player)), Name::Intern("Outcome"),
                  Any::NewHolder<PlayerOutcome>(PlayerOutcome{outcome}, MemoryTag::Stats));
    if (StatisticsStore::ChangedCallback changed = store.GetChangedCallback())
        changed();
}

void SessionManager::OnLaunchReceived(GameSession& /*session*/, s32 delay, u32 /*flags*/)
{
    EnterGame();
    StartMatch(delay);
}

void SessionManager::OnLobbyEvent(s32 event, s32 /*handle*/)
{
    if (event == kLobbyEventSearchDone)
        m_searching = false;
}
