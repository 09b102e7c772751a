/*
 * Runs a stack of game sessions behind one process-wide manager. HostGame and JoinGame push a
 * session, start its network side and pop it again when that fails; FindGames searches through the
 * lobby object, whose end of search comes back in OnLobbyEvent. Update drives link check, voice,
 * profile, socket, stack and lobby each frame. m_matchState decides which session counts as
 * current: the party's while matchmaking, otherwise the stack's active one. Reset either keeps the
 * current session in its lobby or retires all of them and makes a new socket.
 */
#include "net/game/SessionManager.h"

#include "core/Thread.h"

#include "app/SessionManagerCallbacks.h"
#include "core/Log.h"
#include "input/Input.h"
#include "net/game/GameProfile.h"
#include "net/game/MapRegistry.h"
#include "net/game/SessionDialogs.h"
#include "net/platform/NetVoiceChat.h"
#include "resources/File.h"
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

#include <cstdio>
#include <cstring>
#include <ctime>

QUILL_RTTI_DEFINE(SessionManager, RTTIObject, MemoryTag::Object, nullptr, nullptr, nullptr)

namespace
{
SessionManager* s_manager = nullptr;

struct ManagerClass
{
    // Kept as a pointer and not copied, so the string must outlive the table; string literals do.
    const char* name;
    SessionManager::Creator creator;
};
Array<ManagerClass> s_classes(MemoryTag::Network);

SessionManager* CreateBaseManager() { return new SessionManager; }
} // namespace

// Registering a name again replaces its creator instead of adding a second entry, which is why
// Create can register the base class on every call.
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

// Looks up the class prefix followed by "SessionManager", so the prefix "Quill" selects
// "QuillSessionManager". The old manager is deleted only once a creator is found: an unknown name
// answers null and leaves the old one running.
SessionManager* SessionManager::Create(const SessionSetupParams& params, SessionManagerCallbacks* app)
{
    RegisterClass("SessionManager", &CreateBaseManager);
    String name;
    name.Assign(params.classPrefix.CStr());
    name.Append("SessionManager", -1);
    Creator creator = nullptr;
    for (const ManagerClass& entry : s_classes)
        if (std::strcmp(entry.name, name.CStr()) == 0)
            creator = entry.creator;
    SessionManager* manager = nullptr;
    if (creator != nullptr)
    {
        // The manager it replaces goes first, and its socket with it: the new one makes its own.
        delete s_manager;
        s_manager = nullptr;
        manager = creator();
    }
    if (manager == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogError, "no session manager class \"%s\"", name.CStr());
        return nullptr;
    }
    // Set before Initialize, so Get already answers the new manager while Initialize runs.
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
    // An existing socket is kept; Initialize applies this manager's settings to whichever one is
    // there.
    if (NetSocket::Get() == nullptr)
        NetSocket::Create(2);
}

// The manager owns everything deleted here. The sessions were handed the game profile and the
// lobby its platform part, so both go before the profile does.
SessionManager::~SessionManager()
{
    m_stack.DeleteAll();
    delete m_lobby;
    delete m_profile;
    delete m_notifier;
    delete m_voice;
    MapRegistry::Destroy();
    // The match statistics go with the sessions that kept them.
    StatisticsStore::Get().Clear();
    // Last the socket, whose service thread stops with it.
    NetSocket::Destroy();
    // Cleared only when it still names this object: deleting a manager that was never made current
    // leaves the current one in place.
    if (s_manager == this)
        s_manager = nullptr;
}

// The parameters are stored first because ConfigureSocket and SelectProfile read them from
// m_params. The socket is configured before the profile is made.
void SessionManager::Initialize(SessionManagerCallbacks* app, const SessionSetupParams& params)
{
    m_app = app;
    m_params = params;
    if (m_notifier == nullptr)
        m_notifier = new NetNotifier(this);
    if (params.connectLobby != 0)
        m_notifier->SetPendingLobby(params.connectLobby);
    ConfigureSocket();
    OnInitialized();
    SelectProfile(0, true);
    // The first device is the active one; an input layer without devices looks for them once.
    (void)ActivateInputDevice(0);
}

// Makes the input device active and answers whether that worked. Slots count from 0: with two
// slots, device 1 passes at once, while device 2 causes one look and is refused if the count is
// still 2. A refusal leaves the active device as it was.
bool SessionManager::ActivateInputDevice(s32 device)
{
    Input& input = Input::Get();
    if (device < 0)
        return false;
    // One look for new devices, not a wait: a device that is not there does not come by asking again.
    if (u32(device) >= input.GetSlotCount())
        input.Update(0.0f);
    if (u32(device) >= input.GetSlotCount())
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Net: input device %d is not there: the active device stays %d",
                          device, input.GetActiveSlot());
        return false;
    }
    input.SetActiveDevice(device);
    return true;
}

// The first call creates and initializes the profile. Later calls keep the object and only switch
// its user when the index differs, so the GameProfile pointer held by the sessions stays the same
// and "fresh" has no effect.
void SessionManager::SelectProfile(u32 user, bool fresh)
{
    if (m_profile != nullptr)
    {
        if (m_profile->GetUserIndex() != user)
            m_profile->SwitchUser(user);
        return;
    }
    m_profile = CreateProfile(user);
    if (m_profile == nullptr)
        return;
    m_profile->Initialize(m_params.flags, fresh);
    BindProfile();
}

// Hands the profile to the parts that exist now: the stack gets the game profile, voice and lobby
// its platform part. Sessions and lobbies made later get theirs in PushSession and EnsureLobby.
void SessionManager::BindProfile()
{
    NetProfile* platform = m_profile != nullptr ? m_profile->GetNetProfile() : nullptr;
    if (m_voice != nullptr)
        m_voice->SetProfile(platform);
    m_stack.SetProfile(m_profile);
    if (m_lobby != nullptr)
        m_lobby->SetProfile(platform);
}

// The caller owns the result: HostGame deletes its starting setup, PushSession gives its own to
// the session.
SetupData* SessionManager::CreateSetupData(u32 players, u32 teams) { return new SetupData(players, teams); }

GameProfile* SessionManager::CreateProfile(u32 user) { return new GameProfile(user, this); }

// Hosting and joining both begin here, so maps added for an earlier session do not carry over into
// the next one. The registry is made on first use, and without a map source the lists stay empty.
void SessionManager::ClearMapLists()
{
    if (MapRegistry::Get() == nullptr)
        MapRegistry::Create();
    MapRegistry::Get()->ClearMaps();
    if (MapRegistry::MapSource source = MapRegistry::GetMapSource())
        source(*MapRegistry::Get());
}

// The order matters: the link check runs first because it may reset everything, and the steps
// after it then work on what is left.
void SessionManager::Update(float dt)
{
    CheckConnection();
    if (m_notifier != nullptr)
        m_notifier->Update();
    else
        PlatformService::RunCallbacks();
    // Fetched only after CheckConnection, which can pop or retire sessions and would leave an
    // earlier pointer stale.
    GameSession* current = GetCurrentGameSession();
    NetSession* currentNet = current != nullptr ? current->GetNetSession() : nullptr;
    if (m_voice != nullptr)
    {
        m_voice->Update(dt);
        u8 outgoing[256];
        // Voice is taken even without a network session and is then dropped. At most 256 bytes go
        // out per update, offered to each slot number up to the list's capacity.
        if (const u32 size = m_voice->TakeOutgoing(outgoing, sizeof(outgoing)); size > 0 && currentNet != nullptr)
            for (u32 slot = 0; slot < currentNet->GetPlayers().Capacity(); ++slot)
                currentNet->SendVoice(s32(slot), outgoing, size);
    }
    if (m_profile != nullptr)
        m_profile->Update(dt);
    ShowProfileEvent();
    if (NetSocket* socket = NetSocket::Get())
        socket->Update(dt);
    m_stack.Update(dt);
    // A join request waited for the running game to end: the reset joins the invited lobby.
    if (m_pendingInvite >= 0 && !IsGameRunning())
        Reset();
    if (m_matchState == kMatchmaking)
        SendMatchExpired();
    if (m_lobby != nullptr)
        m_lobby->Update(dt);

    // The stack's update may have changed the current session.
    current = GetCurrentGameSession();
    currentNet = current != nullptr ? current->GetNetSession() : nullptr;
    // Only slots with voice enabled are read, and a slot that yields no bytes feeds nothing. The
    // speaker's GUID goes along with the data so that the voice chat can tell the streams apart.
    if (m_voice != nullptr && currentNet != nullptr)
        for (u32 slot = 0; slot < currentNet->GetPlayers().Capacity(); ++slot)
            if (currentNet->IsVoiceEnabled(s32(slot)))
                if (const u32 taken = currentNet->TakeVoice(s32(slot)); taken > 0)
                {
                    NetPlayer* player = currentNet->GetPlayers().Get(s32(slot));
                    m_voice->Feed(player->GetGUID(), player->GetVoiceBuffer(), taken);
                }
    // A positive value puts this thread to sleep on every update, so it lengthens each frame.
    if (m_stall > 0)
        Thread::Sleep(m_stall);
    if (currentNet != nullptr && currentNet->GetState() == NetSession::kInGame &&
        (m_params.flags & SessionSetupParams::kTelemetry) != 0)
    {
        // Counts down only while the network session is in its game. WriteTelemetryLog sets the
        // timer back to kTelemetryInterval, which spaces the writes.
        m_telemetryTimer -= dt;
        if (m_telemetryTimer <= 0.0f)
            WriteTelemetryLog();
    }
}

// A game counts as running from StartMatch, which gives the current session its gateway. While
// matchmaking, it is the party session that is asked, not a match stacked on it.
bool SessionManager::IsGameRunning() const
{
    const GameSession* current = GetCurrentGameSession();
    return current != nullptr && current->GetGateway() != nullptr;
}

// Examines the top session and not the current one: while matchmaking, the party match on top can
// fail although the party below is intact. A loss during play ends the game but keeps the session,
// a failed party match goes to its own recovery, and anything else ends in Reset.
void SessionManager::CheckConnection()
{
    GameSession* top = GetTopSession();
    NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    if (net == nullptr || (net->GetState() != NetSession::kFailed && net->GetState() != NetSession::kLost))
        return;
    m_lastErrorCode = net->GetError();
    const NetSocket* socket = NetSocket::Get();
    // Host type 0 is a local session, so a missing socket or link never counts as offline for it.
    const bool offline = top->GetHostType() > 0 && (socket == nullptr || !socket->IsOnline());
    if (top->GetGateway() != nullptr)
    {
        // A lost connection during play: the error dialog once, and the lock-step ends for this machine.
        if (net == m_reportedLoss)
            return;
        // Remembered by pointer: in the following frames the same session is still lost, and the
        // test above returns before a second dialog is shown.
        m_reportedLoss = net;
        m_matchLost = true;
        Log::Get().Printf(kLogAlways, kLogError, "Net: the link to the session was lost (error %d, \"%s\"): the match ends here",
                          net->GetError(), GetNetworkErrorText(net->GetError()));
        SessionDialogs::ShowText(kLC_TitleError, GetNetworkErrorText(net->GetError()));
        EndLostGame(*top);
        return;
    }
    // While matchmaking, a failure costs only this match, so it skips the error dialog and the
    // Reset below.
    if (top->GetHostType() == kHT_PartyMatch && m_matchState == kMatchmaking)
    {
        RecoverFailedPartyMatch(*top);
        return;
    }
    // A loss already reported while its game ran is not reported again once the game has ended.
    if (m_matchState == kInSession)
        m_creationError = offline ? 4 : net->GetError();
    else if (net != m_reportedLoss && m_profile != nullptr && m_profile->GetPendingEvent() == GameProfile::kEventNone)
        SessionDialogs::Show(kLC_TitleError, offline ? s32(kLC_LinkDisconnectPC)
                                                     : GetNetworkErrorLineCode(net->GetError(),
                                                                               socket != nullptr ? socket->GetNatClass() : 0));
    // Forgotten before the sessions can go: a later session made at the same address would
    // otherwise pass for one already reported.
    m_reportedLoss = nullptr;
    Reset();
}

// Lifts the pause of the session and of the gateway before the match is ended, since the link may
// be lost while the game is paused. EndMatch is asked for only during playback or with a human in
// the game. The session itself stays on the stack.
void SessionManager::EndLostGame(GameSession& session)
{
    DeterministicGateway* gateway = session.GetGateway();
    if (gateway == nullptr)
        return;
    session.PopPause(true);
    gateway->Unpause(true);
    if (gateway->IsPlayingBack() || gateway->GetHumanCount() > 0)
        gateway->EndMatch(false);
}

GameSession* SessionManager::GetTopSession() const { return m_stack.GetTop(); }

// While matchmaking, the party is answered even when its match already lies above it, so voice
// keeps going through the party. The answer can be null, and callers test for that.
GameSession* SessionManager::GetCurrentGameSession() const
{
    if (m_matchState == kMatchmaking)
        return m_stack.FindSessionByHostType(kHT_Party);
    return m_stack.GetActiveSession();
}

// The first source that applies is used: the configured name, then the platform persona, then the
// login name of the machine. One that yields nothing does not fall through to the next, so the
// returned length can be 0.
u32 SessionManager::GetGameName(WString& name) const
{
    if (m_params.gameName.Length() > 0)
        (void)name.AssignUtf8(m_params.gameName.CStr());
    else if (m_profile != nullptr && m_profile->GetNetProfile() != nullptr)
        m_profile->GetNetProfile()->GetPersonaName(name);
    else
        (void)NetGetLoginUserName(name);
    return name.Length();
}

// Describes a session from the configured limits, both for hosting and as the pattern of a search.
// The party match case overwrites the player count worked out before it.
void SessionManager::FillSessionInfo(NetSessionInfo& info, u32 hostType, bool hosting, bool oneTeam)
{
    info.SetHostType(hostType);
    WString name;
    (void)GetGameName(name);
    info.SetGameName(name);
    u32 players = u32(m_params.maxPlayers);
    u32 teams = u32(m_params.maxTeams);
    if (hostType == kHT_Party || oneTeam)
    {
        // One team's share: 8 players over 2 teams give 4 players in 1 team. The division drops a
        // remainder, and a team count of 0 keeps all players.
        players = teams > 0 ? players / teams : players;
        teams = 1;
    }
    u32 nat = 1;
    if (hostType == kHT_PartyMatch)
    {
        // Room for the party and one more of its size; the match waits for the party's own players.
        const GameSession* party = FindSessionByHostType(kHT_Party);
        const NetSession* partyNet = party != nullptr ? party->GetNetSession() : nullptr;
        // A party of 3 asks for 6 places, whatever m_params.maxPlayers says. Without a party
        // session the player count, the NAT class and the required number all become 0.
        players = party != nullptr ? 2 * party->GetPlayerCount() : 0;
        nat = partyNet != nullptr ? partyNet->GetNatClass(-1) : 0;
        const SetupData* partySetup = party != nullptr ? party->GetSetup() : nullptr;
        info.SetNumReq(partySetup != nullptr ? u32(partySetup->CountHumanPlayers()) : 0);
    }
    info.SetMaxPlayers(players);
    info.SetMaxTeams(teams);
    info.SetJoinType(hostType == 4 || hostType == 6 ? 1 : 3);
    info.SetHostNAT(nat);
    info.SetParam(0, hostType == 6 ? 1 : 0);
    // A search pattern is no session of its own, so only hosting draws a new sync id.
    if (hosting)
        info.NewSyncId();
    // Comes last so that the hook meets a completely filled description.
    OnSessionInfoFilled(hosting, info);
}

// Builds a session with its setup, network session and profile, pushes it and makes it current.
// Nothing is hosted or joined yet: the caller does that next and calls PopSession if it fails.
GameSession* SessionManager::PushSession(const NetSessionInfo& info, const SetupData* source)
{
    GameSession* session = CreateGameSession();
    if (session == nullptr)
        return nullptr;
    SetupData* setup = CreateSetupData(info.GetMaxPlayers(), info.GetMaxTeams());
    setup->InitFromSessionInfo(&info);
    // The description gives the setup its sizes first, then the source's contents are copied in;
    // the source stays with the caller.
    if (source != nullptr)
        setup->CopyFrom(source);
    session->SetSetup(setup);
    session->SetNetSession(new NetSession(session, m_params.flags));
    session->SetProfile(m_profile);
    m_stack.Push(session);
    GameSession::SetCurrent(session);
    return session;
}

void SessionManager::PopSession()
{
    if (m_stack.IsEmpty())
        return;
    m_stack.Pop();
    // GameSession's current pointer follows the top of the stack, here as in PushSession;
    // otherwise it would still name the popped session.
    GameSession::SetCurrent(m_stack.GetTop());
}

void SessionManager::RetireAll()
{
    m_stack.RetireAll();
    GameSession::SetCurrent(nullptr);
}

// Keeps a lobby that already serves the host type; any other is deleted together with its search
// results. m_lobby can still be null afterwards, so callers test it.
void SessionManager::EnsureLobby(u32 hostType)
{
    if (m_lobby != nullptr && m_lobby->ServesHostType(hostType))
        return;
    delete m_lobby;
    m_lobby = nullptr;
    // A session of no host type is found by nobody: no lobby serves it.
    if (hostType == kHT_None)
        return;
    m_lobby = NetLobby::Create(hostType, this);
    if (m_lobby != nullptr && m_profile != nullptr)
        m_lobby->SetProfile(m_profile->GetNetProfile());
}

// Answers 0 or an error code that GetNetworkErrorLineCode can turn into a text; the code is also
// kept in m_creationError. Once the session is pushed, each failure pops it again.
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
    ClearMapLists();
    NetSessionInfo info;
    FillSessionInfo(info, hostType, true, oneTeam);
    // A party is one team of maxPlayers / maxTeams: with room for one, nobody can join it, and the log says why.
    if ((hostType == kHT_Party || oneTeam) && info.GetMaxPlayers() < 2)
        Log::Get().Printf(kLogAlways, kLogWarning,
                          "Net: a one-team session holds net.maxPlayers / net.maxTeams = %d / %d = %u player(s): "
                          "nobody can join it (net.maxPlayers = %d makes room for two)",
                          m_params.maxPlayers, m_params.maxTeams, info.GetMaxPlayers(),
                          2 * (m_params.maxTeams > 0 ? m_params.maxTeams : 1));
    // The setup the session starts from: the description's sizes, the game's defaults, the one-team flag, and for
    // a party match the party's players, who are only reserved until each of them arrives.
    SetupData* start = CreateSetupData(info.GetMaxPlayers(), info.GetMaxTeams());
    start->InitFromSessionInfo(&info);
    ApplySetupDefaults(*start, hostType);
    if (GameSetupData* game = start->GetGame())
        game->partyFlag = oneTeam ? 1 : 0;
    if (hostType == kHT_PartyMatch)
        if (const GameSession* party = FindSessionByHostType(kHT_Party); party != nullptr && party->GetSetup() != nullptr)
            start->AdoptPlayers(party->GetSetup());
    // PushSession copies from "start" and does not keep it, so it is deleted whether or not a
    // session came back.
    GameSession* session = PushSession(info, start);
    delete start;
    if (session == nullptr)
        return m_creationError = 2;
    if (hostType == 0 && !PlatformService::IsRunning())
    {
        // Nothing to host over: a local game keeps its session without a network session, its one player seated
        // at once.
        session->SetNetSession(nullptr);
        // No network session will seat the player in this case, so it is done here, and the method
        // returns before anything is advertised.
        session->SeatLocalPlayer();
        if (m_matchState != kInSession && m_matchState != kMatchmaking)
            m_matchState = kInSession;
        CreateVoiceChat();
        return 0;
    }
    const s32 result = session->GetNetSession()->Host(info);
    if (result != 0)
    {
        PopSession();
        return m_creationError = result;
    }
    // Sessions of the local network are advertised through the LAN lobby; a local one is not. The session is
    // still registering, so it is advertised as its host's before it reports itself the host. A LAN session is
    // found only through that advertisement: when every port of the LAN lobby is taken (by other programs of the
    // machine), it is not hosted rather than hosted where nobody can find it.
    if (hostType >= 1)
    {
        EnsureLobby(hostType);
        const NetSessionInfo* advertised = session->GetNetSession()->GetInfo();
        // For host types other than LAN a failed advertisement is tolerated, and the session stays
        // hosted.
        const bool shown = m_lobby != nullptr && advertised != nullptr && m_lobby->Host(*advertised);
        if (!shown && hostType == kHT_LAN)
        {
            Log::Get().Printf(kLogNet, kLogError,
                              "Net: the LAN session is not hosted: no port of the LAN lobby is free to advertise it");
            PopSession();
            return m_creationError = 2;
        }
    }
    // Left until hosting has worked, so the failure paths above have only the push to undo.
    m_stack.Register(session);
    if (hostType > 0)
        CreateVoiceChat();
    // Matchmaking keeps its state: switching to kInSession for a newly hosted party match would
    // make GetCurrentGameSession stop answering the party.
    if (m_matchState != kInSession && m_matchState != kMatchmaking)
        m_matchState = kInSession;
    return 0;
}

// Can be called for any session: without a description, or when this machine is not the host, it
// does nothing. The lobby is made again if it is gone or serves another host type.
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

// Pops sessions until one of the wanted host type is on top, then advertises and unlocks that one.
// With a party match over a party, kHT_Party removes just the match. A session without a network
// session counts as host type 0. If none fits, the stack ends up empty and the state is
// kNoSession.
void SessionManager::PopToHostType(u32 hostType)
{
    // The current advertisement may belong to a session about to be popped, so it is withdrawn
    // first.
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
            // Opens the session again after the LockAll of FindGames or JoinGame.
            if (net != nullptr)
                (void)net->SetLocked(false);
            return;
        }
        PopSession();
    }
    m_matchState = kNoSession;
}

// While matchmaking, FindGames starts a search only on the party's host, so a member has none of
// its own to stop and leaves the lobby alone.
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

// StopFind has to run before the state changes: it uses kMatchmaking to recognize a party member,
// and PopToHostType may replace the lobby whose search is to be stopped.
void SessionManager::OnPartySearchStopped()
{
    m_searching = false;
    StopFind();
    PopToHostType(kHT_Party);
    m_matchState = kPartyLobby;
    // Starting from -1, the next FindGames counts its first search as 0.
    m_matchmakingCounter = -1;
    m_joinCandidate = -1;
}

// A party match can be searched for only from the party's lobby; any other search requires that no
// session is current. For a party member true means that matchmaking has begun, not that this
// machine is searching.
bool SessionManager::FindGames(u32 hostType)
{
    const GameSession* current = GetCurrentGameSession();
    if (hostType == kHT_PartyMatch)
    {
        // A party looks for a match: only from its lobby, and not while its match is stacked.
        const GameSession* top = GetTopSession();
        if (current == nullptr || current->GetNetSession() == nullptr || current->GetHostType() != kHT_Party ||
            (top != nullptr && top->GetHostType() == kHT_PartyMatch))
            return false;
    }
    else if (current != nullptr)
        return false;
    // Done before FillSessionInfo, which sizes the wanted match by the party's present player
    // count.
    m_stack.LockAll();
    if (hostType == kHT_PartyMatch)
    {
        ++m_matchmakingCounter;
        m_matchState = kMatchmaking;
        // Only the party's host searches; its members wait for the match it finds or hosts.
        if (!current->GetNetSession()->IsHost())
            return true;
    }
    NetSessionInfo info;
    FillSessionInfo(info, hostType, false, false);
    EnsureLobby(hostType);
    if (m_lobby == nullptr || !m_lobby->Find(&info, 0))
    {
        if (hostType == kHT_LAN && m_lobby != nullptr)
            Log::Get().Printf(kLogNet, kLogError,
                              "Net: the search for LAN sessions did not start: no port of the LAN lobby is free");
        // A lobby that could not start its search is dropped, so the next EnsureLobby makes a new
        // one instead of keeping it.
        delete m_lobby;
        m_lobby = nullptr;
        return false;
    }
    m_searching = true;
    return true;
}

u32 SessionManager::GetNumGames() const { return m_lobby != nullptr ? m_lobby->GetResultCount() : 0; }

// The NAT class matters for codes 11 and 13 only. Code 11 with class 3 gives kLC_ErrorLocalStrict,
// with class 2 kLC_ErrorRemoveStrict and otherwise kLC_ErrorUnavailable; code 13 tells only class
// 3 from the rest. Codes without a case, such as 18, give kLC_ErrorUnknown.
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
    // Without a socket the NAT class is taken as 0, so code 11 reads as kLC_ErrorUnavailable.
    const NetSocket* socket = NetSocket::Get();
    return SystemLineCodes::GetText(GetNetworkErrorLineCode(code, socket != nullptr ? socket->GetNatClass() : 0));
}

GameSession* SessionManager::FindSessionByHostType(u32 hostType) const
{
    return m_stack.FindSessionByHostType(hostType);
}

// Turns a position in the results into the lobby's handle, or -1 past the end or without a lobby.
// GetGame takes the handle, JoinGame the position.
s32 SessionManager::GetGameHandle(u32 position) const
{
    return m_lobby != nullptr && position < m_lobby->GetResultCount() ? m_lobby->GetResultHandle(position) : -1;
}

const NetSessionInfo* SessionManager::GetGame(s32 handle) const
{
    return m_lobby != nullptr ? m_lobby->GetResult(handle) : nullptr;
}

bool SessionManager::IsSearching() const { return m_lobby != nullptr && m_lobby->IsSearching(); }

// Joins the search result at a position and reports errors as HostGame does. The result and the
// profile are checked before anything is touched, so a refusal there leaves the stack and the map
// lists as they were.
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
    // A copy is needed: the pointer leads into the lobby's results, and PopToHostType below can
    // advertise the party and thereby delete that lobby.
    const NetSessionInfo info = *found;
    // A party moves from one match to another through the party's own session.
    const GameSession* top = GetTopSession();
    if (info.GetHostType() == kHT_PartyMatch && top != nullptr && top->GetHostType() == kHT_PartyMatch)
    {
        PopToHostType(kHT_Party);
        // PopToHostType has just unlocked the party, so it is locked again for the next match.
        m_stack.LockAll();
    }
    ClearMapLists();
    // There is no source setup here: the host's description alone shapes it.
    GameSession* session = PushSession(info, nullptr);
    if (session == nullptr)
        return m_creationError = 2;
    const s32 result = session->GetNetSession()->Join(info);
    if (result != 0)
    {
        PopSession();
        return m_creationError = result;
    }
    m_stack.Register(session);
    CreateVoiceChat();
    if (m_matchState != kInSession && m_matchState != kMatchmaking)
        m_matchState = kInSession;
    return 0;
}

// Goes out on each stacked session that has a network session, so a party and its match both hear
// of a change. The message is filled anew per session because the local player's data is read from
// that session.
void SessionManager::SendPlayerInfo(u32 parts)
{
    if (m_profile == nullptr)
        return;
    for (GameSession* session : m_stack)
    {
        NetSession* net = session->GetNetSession();
        if (net == nullptr)
            continue;
        NetMsgPlayerInfo info;
        session->FillLocalPlayerInfo(info, parts);
        net->Broadcast(info);
    }
}

void SessionManager::StartMatch(s32 delayTicks)
{
    GameSession* current = GetCurrentGameSession();
    if (current == nullptr)
        return;
    // Readiness is used up by the launch: it is cleared in each stacked session, so that the next
    // lobby does not begin with players still marked ready.
    for (GameSession* session : m_stack)
        if (SetupData* setup = session->GetSetup())
            for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
                if (PlayerSetupData* player = setup->GetPlayer(s32(i)))
                    player->ready = 0;
    RefreshVoicePermissions();
    // The delay control follows the host's launch flag, as the delay itself does: this machine's own setting
    // would let two peers adjust by different rules.
    current->CreateGateway(delayTicks, current->GetSyncedInputDelay());
}

// Works in two passes: the players of all sessions are ordered before any network session starts
// its match, so that no match starts on slots that are still to be swapped.
void SessionManager::EnterGame()
{
    if (m_lobby != nullptr)
        m_lobby->StopHosting();
    for (GameSession* session : m_stack)
        OrderPlayers(*session);
    for (GameSession* session : m_stack)
        if (NetSession* net = session->GetNetSession())
        {
            // A session already in its game is not started again.
            if (net->GetState() != NetSession::kInGame)
                (void)net->StartMatch();
            // The state is read again because StartMatch may not have succeeded; OnEnteredGame is
            // only for a party match that really is in its game.
            if (session->GetHostType() == kHT_PartyMatch && net->GetState() == NetSession::kInGame)
                session->OnEnteredGame();
        }
}

// Sorts the slots by kind: humans, then flagged computers, then computers, with any other kind
// left behind them. Human H, flagged F and computer C in the order C H F H become H C F H, then H
// H F C, and the remaining passes find nothing to move. Swapping can change the order within the
// kinds not yet placed.
void SessionManager::OrderPlayers(GameSession& session)
{
    SetupData* setup = session.GetSetup();
    if (setup == nullptr)
        return;
    NetSession* net = session.GetNetSession();
    const s32 count = s32(setup->GetPlayerCount());
    // Declared outside the loop over the kinds, so each kind continues where the one before it
    // stopped.
    s32 position = 0;
    for (const s32 kind : {s32(kSlotHuman), s32(kSlotComputerFlagged), s32(kSlotComputer)})
        for (; position < count; ++position)
        {
            if (setup->GetPlayerKind(position) == kind)
                continue;
            s32 later = position + 1;
            while (later < count && setup->GetPlayerKind(later) != kind)
                ++later;
            if (later >= count)
                break; // none of this kind left: the next kind fills from here
            // The network's player list is swapped along with the setup, so a slot number keeps
            // meaning the same player in both.
            if (net != nullptr)
                net->SwapPlayers(position, later);
            setup->GetPlayer(position)->Swap(setup->GetPlayer(later));
        }
}

MatchStartTime SessionManager::GetLocalTime() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    (void)localtime_r(&now, &local);
    MatchStartTime time;
    // The C library counts years from 1900 and months from 0: tm_year 100 is 2000, and tm_mon 0
    // becomes month 1. The weekday keeps its own count, with 0 for Sunday.
    time.year = local.tm_year + 1900;
    time.month = u8(local.tm_mon + 1);
    time.weekday = u8(local.tm_wday);
    time.day = u8(local.tm_mday);
    time.hour = u8(local.tm_hour);
    time.minute = u8(local.tm_min);
    time.second = u8(local.tm_sec);
    return time;
}

void SessionManager::BeginPlay()
{
    if ((m_params.flags & SessionSetupParams::kTelemetry) != 0)
    {
        m_telemetryTimer = kTelemetryInterval;
        m_matchStart = GetLocalTime();
        // The name is fixed once per match, so later writes of the same match go to the same file.
        GetTelemetryFileName(m_matchStart, m_telemetryStamp);
    }
    for (GameSession* session : m_stack)
    {
        session->SetPolicingCountdown(kPolicingDelay);
        // EndMatch records the match time only for sessions marked here.
        session->SetMatchRunning(true);
    }
}

// A start on day 5 of month 3 in 2000 at 14:07:09 gives "Telemetry/Telemetry_03052000_140709.log".
// Two matches begun within the same second would share a name.
void SessionManager::GetTelemetryFileName(const MatchStartTime& start, String& name)
{
    // Digits of the clock only: nothing from outside reaches the path.
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%02d%02d%d_%02d%02d%02d", start.month, start.day, start.year, start.hour,
                  start.minute, start.second);
    // A four-digit year makes a path of 39 characters, which fits with its terminator.
    char path[64];
    std::snprintf(path, sizeof(path), "Telemetry%sTelemetry_%s.log", "/", stamp);
    name.Assign(path);
}

void SessionManager::WriteTelemetryLog()
{
    // Set back before anything can fail: a folder or file that cannot be written is tried again
    // after an interval and not on every update.
    m_telemetryTimer = kTelemetryInterval;
    char resolved[File::kMaxPath];
    if (File::ResolvePath(m_telemetryStamp.CStr(), resolved, File::kUserRoot) == nullptr)
        return;
    (void)File::CreateFolders(resolved);
    // Truncating means that each write replaces the match's earlier log instead of adding to it.
    File* file = File::Open(m_telemetryStamp.CStr(), File::kUserRoot, File::kCreate | File::kTruncate | File::kWrite);
    if (file == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "the telemetry log \"%s\" cannot be written", resolved);
        return;
    }
    WriteTelemetry(*file);
    delete file;
}

void SessionManager::StopPolicing() { m_stack.StopPolicing(); }

// Ends the match in each stacked session and keeps the sessions. Outcome 0 reports no result, 4
// tells only a party match that it was lost, and any other value also reports the outcome and
// counts as a recent match. Reset calls this too, even when no match is running.
void SessionManager::EndMatch(s32 outcome)
{
    const GameSession* current = GetCurrentGameSession();
    const NetSession* currentNet = current != nullptr ? current->GetNetSession() : nullptr;
    // The last log is written before the loop below ends the network match, while the state still
    // says in game.
    if ((m_params.flags & SessionSetupParams::kTelemetry) != 0 && currentNet != nullptr &&
        currentNet->GetState() == NetSession::kInGame)
        WriteTelemetryLog();
    for (GameSession* session : m_stack)
    {
        NetSession* net = session->GetNetSession();
        // One record a match: a reset after the match's end records nothing again.
        if (session->IsMatchRunning())
            session->RecordMatchTime(outcome);
        if (outcome != 0)
        {
            if (session->GetHostType() == kHT_PartyMatch && net != nullptr && net->GetState() == NetSession::kInGame)
                session->OnMatchLost(outcome);
            if (outcome != 4)
                session->OnMatchOutcome(outcome);
        }
        // Comes after OnMatchLost, whose condition needs the network session to be still in its
        // game.
        if (net != nullptr)
            net->EndMatch();
        session->SetMatchRunning(false);
    }
    RefreshVoicePermissions();
    if (outcome != 0 && outcome != 4 && m_profile != nullptr)
        m_profile->AddRecentMatch();
    SendPlayerInfo(1);
}

// First ends the match and tries to keep the session through ReturnToLobby. If that leaves
// m_lobbyState at 0, the full reset follows: sessions, voice and socket go, and a waiting
// invitation is then taken up on the new socket.
void SessionManager::Reset()
{
    m_joinCandidate = -1;
    m_inviteJoin = false;
    // Cleared first, so that the test further down sees only what this reset's ReturnToLobby did.
    m_lobbyState = 0;
    m_matchmakingCounter = -1;
    m_playerLimit = 0;
    m_searching = false;
    // Must run while the sessions are still stacked, since it closes the match in each of them.
    EndMatch(m_endWithOutcome4 ? 4 : 0);
    m_endWithOutcome4 = false;
    // The old search or advertisement ends here; ReturnToLobby advertises a kept session through a
    // new lobby.
    delete m_lobby;
    m_lobby = nullptr;
    // A join request waiting for this reset leaves everything to the full reset.
    if (m_pendingInvite < 0)
        ReturnToLobby();
    m_returnToParty = false;
    if (m_lobbyState != 0)
        return;
    // The sessions are retired before the socket they talk through is destroyed.
    RetireAll();
    m_reportedLoss = nullptr; // its session is retired
    delete m_voice;
    m_voice = nullptr;
    OnFullReset();
    m_matchState = kNoSession;
    // A fresh socket: nothing of the sessions left behind (connections, channels, voice) reaches the next one.
    if (NetSocket::Get() != nullptr)
    {
        NetSocket::Destroy();
        NetSocket::Create(2);
        // The new socket knows nothing of the relay and timeout settings, so they are applied
        // again.
        ConfigureSocket();
    }
    if (m_pendingInvite >= 0)
    {
        SessionDialogs::ClearAll();
        m_inviteJoin = JoinInvitedLobby();
        // Cleared whether or not the lookup started; otherwise Update would find the request still
        // waiting and reset again on each frame.
        m_pendingInvite = -1;
        // State 1 marks an invited join under way. OnLobbyEvent sets it back to 0 if the join
        // cannot start.
        if (m_inviteJoin)
            m_lobbyState = 1;
    }
}

// Reports through m_lobbyState: 2 when the current session went back to its lobby, unchanged when
// the full reset has to follow.
void SessionManager::ReturnToLobby()
{
    GameSession* current = GetCurrentGameSession();
    if (current != nullptr && current->GetHostType() == kHT_PartyMatch)
    {
        NetSession* matchNet = current->GetNetSession();
        // A match still in its own lobby and not past launching is kept; any other is given up,
        // and its players return to the party.
        if (m_matchState != kMatchLobby || (matchNet != nullptr && matchNet->GetState() > NetSession::kLaunching))
        {
            // A party leaves its match together: the party hears that the search is over.
            if (matchNet != nullptr && matchNet->GetError() == 0 && m_matchState == kMatchmaking)
                if (GameSession* party = FindSessionByHostType(kHT_Party); party != nullptr && party->GetNetSession())
                {
                    NetMsgStopFind stop;
                    party->GetNetSession()->Broadcast(stop);
                    m_returnToParty = true;
                }
            PopToHostType(kHT_Party);
            m_matchState = kPartyLobby;
            // PopToHostType removed the match this pointer named, so it is fetched again before
            // further use.
            current = GetCurrentGameSession();
        }
    }
    const NetSessionInfo* info =
        current != nullptr && current->GetNetSession() != nullptr ? current->GetNetSession()->GetInfo() : nullptr;
    // A session that failed or lost its connection cannot hold a lobby: it goes with the full reset.
    const u32 state = info != nullptr ? current->GetNetSession()->GetState() : u32(NetSession::kIdle);
    if (info == nullptr || state == NetSession::kFailed || state == NetSession::kLost)
        return;
    if ((m_returnToParty && info->GetHostType() == 0) ||
        (m_profile != nullptr && m_profile->IsHostTypeAllowed(info->GetHostType())))
    {
        // Back to the session's lobby: the players stay together for the next match.
        current->ResetForLobby();
        m_lobbyState = 2;
        Log::Get().Printf(kLogAlways, kLogTrace, "Net: the session waits in its lobby (host type %u)", info->GetHostType());
        // Reset has deleted the lobby, so the host has to advertise the session anew; on other
        // machines this does nothing.
        AdvertiseSession(*current);
        NetMsgReady ready(1);
        current->GetNetSession()->Broadcast(ready);
    }
}

// Needed after each creation of a socket, as in Initialize and Reset. The timeout is scaled by
// 1000: a gameTimeout of 10 is passed on as 10000.
void SessionManager::ConfigureSocket()
{
    if (NetSocket* socket = NetSocket::Get())
    {
        socket->AllowRelay((m_params.flags & SessionSetupParams::kHostRelay) != 0);
        socket->SetTimeout(u32(m_params.gameTimeout) * 1000u);
    }
}

// The rules object exists before the application launches the game, but starts only after
// LaunchGame has returned.
void SessionManager::OnMatchStart(GameSession& session, SetupData& setup)
{
    session.CreateRulesObject();
    if (m_app != nullptr)
        m_app->LaunchGame(setup);
    session.StartRules();
}

void SessionManager::OnMatchStartupComplete(GameSession& /*session*/)
{
    // The sessions are marked as running before the application hears that the game has begun.
    BeginPlay();
    if (m_app != nullptr)
        m_app->OnGameBegun();
}

// Undoes OnMatchStart in reverse: the application ends its game while the rules object still
// exists, and only then are the rules ended and destroyed.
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

// Goes to the process-wide store and not to the session, under the player's index. The index must
// not be negative: the cast would turn -1 into 4294967295.
void SessionManager::RecordPlayerOutcome(s32 player, s32 outcome)
{
    StatisticsStore::Get().AddPlayerStat(u32(player), Name::Intern("Outcome"),
                                         Any::NewHolder<PlayerOutcome>(PlayerOutcome{outcome}, MemoryTag::Stats));
}

// EnterGame comes before StartMatch so that the player slots have their final order when the
// gateway is created.
void SessionManager::OnLaunchReceived(GameSession& session, s32 delay, u32 /*flags*/)
{
    // A party match entered the game with its pre-launch already.
    if (session.GetHostType() != kHT_PartyMatch)
        EnterGame();
    StartMatch(delay);
}

// Handles only the end of a search. m_inviteJoin tells the two uses apart: the lookup of one known
// session, which is joined at once, or the party host's search, which goes on to MatchmakeNext.
void SessionManager::OnLobbyEvent(s32 event, s32 /*handle*/)
{
    if (event != kLobbyEventSearchDone)
        return;
    m_searching = false;
    if (m_inviteJoin)
    {
        // The invited (or announced) session was looked up: join it, and tell the party when that fails.
        m_inviteJoin = false;
        const NetSessionInfo* found = GetGame(GetGameHandle(0));
        // Read before JoinGame, which may replace the lobby that holds the result. An empty result
        // gives id 0, and JoinGame then answers with an error.
        const u64 id = found != nullptr ? found->GetSessionId() : 0;
        const s32 joined = JoinGame(0);
        Log::Get().Printf(kLogAlways, kLogTrace, "Net: joining the session %llu looked up: %d%s%s",
                          static_cast<unsigned long long>(id), joined, joined != 0 ? ", " : "",
                          joined != 0 ? GetNetworkErrorText(joined) : "");
        // An invited join that could not start is over: the application may start its own game again. One that
        // started stays under way while its session connects (no session is current meanwhile, and the
        // application must not host its own over it); the reset after a failed join ends it.
        if (m_lobbyState == 1 && joined != 0)
            m_lobbyState = 0;
        // The party is told only while matchmaking and with no newer invitation waiting, since
        // that one resets the sessions anyway.
        if (joined != 0 && m_pendingInvite < 0 && m_matchState == kMatchmaking)
            if (GameSession* party = FindSessionByHostType(kHT_Party); party != nullptr && party->GetNetSession())
            {
                Log::Get().Printf(kLogAlways, kLogTrace, "Net: the party match %llu could not be joined",
                                  static_cast<unsigned long long>(id));
                NetMsgJoinFailed failed(id);
                party->GetNetSession()->Broadcast(failed);
            }
        return;
    }
    // Only the party's host searches: a member's lobby may end an older search meanwhile.
    const GameSession* party = GetCurrentGameSession();
    if (m_matchState == kMatchmaking && party != nullptr && party->GetNetSession() != nullptr &&
        party->GetNetSession()->IsHost())
        (void)MatchmakeNext();
}

// Candidates are tried in the order the lobby found them.
s32 SessionManager::NextJoinCandidate()
{
    if (m_lobby == nullptr)
        return -1;
    // m_joinCandidate begins at -1. With two results, -1 gives 0, 0 gives 1, and 1 gives -1
    // because none is left. The member is not moved here, so asking twice gives the same answer.
    const s32 next = m_joinCandidate + 1;
    return next < s32(m_lobby->GetResultCount()) ? next : -1;
}
