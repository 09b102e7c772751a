/*
 * Runs one game session from lobby to match end, owning the setup data, the optional network
 * session, the lock-step gateway and the rules object. Lobby changes take one of two paths: on a
 * networked session they go out as a broadcast message, otherwise they are written straight into
 * the setup. A launch ends in CreateGateway or is handed to the owner callbacks. From then on
 * Update drives the network and the gateway, while the simulation asks this object whether input
 * is ready and has it consume each tick. Input that arrives before the gateway can take it is
 * parked and handed over later. File-level statics hold the current session and the list of live
 * ones, which the lobby, console and input lookups use.
 */
#include "net/game/GameSession.h"

#include "app/DebugConsole.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/game/GameProfile.h"
#include "net/game/MapRegistry.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetStatPage.h"
#include "net/game/SessionManager.h"
#include "net/game/StatList.h"
#include "net/game/SessionRules.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetQualitySettings.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetMessage.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIType.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace
{
// Not owned. The first session constructed takes this place by itself, later ones only through
// SetCurrent, and the destructor clears it if it still points at the dying session.
GameSession* s_current = nullptr;
// Every live session, for the lobby handlers that look up the owner of a network session.
Array<GameSession*> s_sessions(MemoryTag::Network);

// The reason of a leave that a closing session sent (kLC_ErrorClosing): the player left rather than was lost.
constexpr s32 kLeftByClosing = 23;

// The main world's tick count, 0 before the simulation exists.
s32 MainWorldTicks()
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* main = manager != nullptr ? manager->GetWorld(u32(WorldType::WORLD_Game)) : nullptr;
    return main != nullptr ? main->GetTickCounter() : 0;
}

// The session manager's current game session's gateway, for the console's commands.
class ConsoleGateway final : public DebugConsoleGateway
{
public:
    bool HasGateway() const override { return CurrentGateway() != nullptr; }
    bool SendCommand(const char* text) override
    {
        DeterministicGateway* gateway = CurrentGateway();
        // A command travels as lock-step input, so it needs an active gateway. During playback the
        // input comes from the recording, and the command is refused with false.
        if (gateway == nullptr || !gateway->IsActive() || gateway->IsPlayingBack())
            return false;
        void* block = Memory::Alloc(sizeof(InputMessage_DebugCommand), MemoryTag::Input);
        gateway->SendInputMessage(new (block) InputMessage_DebugCommand(text));
        return true;
    }

private:
    // Looked up anew on each call, so the console never holds a gateway pointer that StopGateway
    // has since deleted.
    static DeterministicGateway* CurrentGateway()
    {
        const SessionManager* manager = SessionManager::Get();
        const GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
        return session != nullptr ? session->GetGateway() : nullptr;
    }
};
} // namespace

GameSession* GameSession::GetCurrent() { return s_current; }
void GameSession::SetCurrent(GameSession* session) { s_current = session; }

GameSession* GameSession::FindByNetSession(const NetSession* session)
{
    // Without this test a null argument would match the first offline session, whose m_net is null
    // as well.
    if (session == nullptr)
        return nullptr;
    for (GameSession* game : s_sessions)
        if (game->m_net == session)
            return game;
    return nullptr;
}

GameSession::GameSession(GameSessionCallbacks* owner) : m_owner(owner), m_pauseStack(MemoryTag::Network), m_early(MemoryTag::Network), m_consumed(MemoryTag::Network)
{
    // The session setting's sync tracing is the session's background-checksum switch until a script changes it.
    if (const SessionManager* manager = SessionManager::Get())
        m_backgroundChecksums = (manager->GetParams().flags & SessionSetupParams::kSyncTracing) != 0;
    m_localFrame.Clear();
    s_sessions.Add(this);
    // A session created while another is current does not displace it; the same holds for the
    // simulation hook below.
    if (s_current == nullptr)
        s_current = this;
    if (SimHooks::GetCurrentSession() == nullptr)
        SimHooks::SetCurrentSession(this);
}

// Tears down from the users to the used: the gateway was built with m_net and configured with
// m_setup, so it has to go before either is deleted.
GameSession::~GameSession()
{
    DestroyRules();
    StopGateway();
    DropEarlyInput();
    delete m_net;
    delete m_setup;
    s_sessions.Remove(this);
    if (s_current == this)
        s_current = nullptr;
    // StopGateway has cleared the hook for the session the simulation runs on; this is the
    // separate hook that the constructor claimed.
    if (SimHooks::GetCurrentSession() == this)
        SimHooks::SetCurrentSession(nullptr);
}

// Takes ownership of the session and deletes the previous one; null leaves the game session
// offline. The profile is passed on at once because SetProfile may have run before there was a
// network session to receive it.
void GameSession::SetNetSession(NetSession* session)
{
    // Setting the same pointer again must stop here, or the delete below would free the object
    // that is being kept.
    if (session == m_net)
        return;
    delete m_net;
    m_net = session;
    if (m_net != nullptr)
        m_net->SetProfile(m_profile != nullptr ? m_profile->GetNetProfile() : nullptr);
}

// Takes ownership like SetNetSession, with the same guard against deleting the object that is
// passed in again.
void GameSession::SetSetup(SetupData* setup)
{
    if (setup == m_setup)
        return;
    delete m_setup;
    m_setup = setup;
}

// Having a session object is not enough: in a state up to kFailed the game still counts as
// offline, and the setters write the setup directly instead of broadcasting.
bool GameSession::IsNetworked() const { return m_net != nullptr && m_net->GetState() > NetSession::kFailed; }
// An offline game is its own host, so host-only operations such as AssignTeam work without a
// network session.
bool GameSession::IsLocalHost() const { return m_net == nullptr || m_net->IsHost(); }
s32 GameSession::GetLocalPlayerIndex() const { return m_net != nullptr ? m_net->GetLocalPlayerIndex() : 0; }

// Starts a match without going through the launch messages. If a gateway already exists,
// CreateGateway keeps it and the new delay has no effect.
void GameSession::StartLocalMatch(s32 inputDelay)
{
    if (m_setup == nullptr)
    {
        m_setup = new SetupData(1, 1);
        m_setup->Reset();
    }
    if (PlayerSetupData* local = m_setup->GetPlayer(0))
        local->kind = kSlotHuman;
    CreateGateway(inputDelay, false);
    // Cannot be null here: the setup was ensured above, so CreateGateway either made a gateway or
    // left the existing one in place.
    m_gateway->Update();
}

// Does nothing when a gateway exists or there is no setup to configure it with, so callers may
// call it again without restarting a running match.
void GameSession::CreateGateway(s32 delay, bool syncedDelay)
{
    if (m_gateway != nullptr || m_setup == nullptr)
        return;
    m_gateway = new DeterministicGateway(this, m_net);
    m_gateway->GetSyncManager().SetBackgroundChecksumEnabled(TracesChecksums());
    m_gateway->Configure(m_setup, GetLocalPlayerIndex(), delay, syncedDelay);
    if (const SessionManager* manager = SessionManager::Get())
    {
        const SessionSetupParams& params = manager->GetParams();
        // Mode 1 records the match and mode 2 plays one back; any other value opens neither. This
        // comes after Configure, once the gateway knows its players and delay.
        if (params.recordMode == 1)
            m_gateway->OpenRecording(params.recordDirectory.CStr());
        else if (params.recordMode == 2)
            m_gateway->OpenPlayback(params.recordDirectory.CStr(), params.playbackFile.CStr());
    }
    // From here the input side and the simulation hook both point at this match; StopGateway
    // undoes the two again.
    m_input.SetGateway(m_gateway);
    SimHooks::SetSession(this);
}

RTTIObject* GameSession::CreateRules() { return CreateRulesNamed("GameRules"); }

RTTIObject* GameSession::CreateRulesNamed(const char* className)
{
    // The rules classes live in the game layer, later in the build: found by name, below "GameRules".
    const RTTIType* base = RTTIType::FindByName(Name::Intern("GameRules"));
    // Null when the "GameRules" type is not registered. The session then carries on without rules,
    // because a dynamic_cast of a null m_rules gives null and the rules calls below do nothing.
    return base != nullptr ? RTTIType::CreateInstanceOf(Name::Intern(className), base) : nullptr;
}

// Keeps an existing rules object, so a second call neither leaks nor replaces it. DestroyRules
// must run first to get a fresh one.
void GameSession::CreateRulesObject()
{
    if (m_rules == nullptr)
        m_rules = CreateRules();
}

void GameSession::StartRules()
{
    // Rules need a setup to start from; the object must also implement ISessionRules, otherwise
    // the call is skipped.
    if (ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules); rules != nullptr && m_setup != nullptr)
        rules->StartRules(*m_setup);
}

void GameSession::EndRules()
{
    if (ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules))
        rules->EndRules();
}

void GameSession::TickRules(float dt)
{
    if (ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules))
        rules->TickRules(dt);
}

// Only deletes the object and does not call EndRules; whoever wants the rules to end in order
// calls that first. Clearing the pointer lets CreateRulesObject build a new one.
void GameSession::DestroyRules()
{
    delete m_rules;
    m_rules = nullptr;
}

// Takes ownership of the message: it is either parked until HandOverEarlyInput or deleted here
// when the list is full.
void GameSession::KeepEarlyInput(s32 sender, InputMessage* message)
{
    if (m_early.Count() >= kMaxEarlyInput)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "early lock-step input of player %d dropped", sender);
        delete message;
        return;
    }
    m_early.Add(EarlyInput{sender, 0, message});
}

// Parks a delay in the same list as the input, told apart by its null message. It shares the
// kMaxEarlyInput limit and is dropped without a log line when the list is full.
void GameSession::KeepEarlyDelay(s32 sender, s32 ticks)
{
    if (m_early.Count() < kMaxEarlyInput)
        m_early.Add(EarlyInput{sender, ticks, nullptr});
}

void GameSession::HandOverEarlyInput()
{
    // The parked entries stay where they are until the gateway has a human queue to receive them;
    // Update tries again each frame.
    if (m_early.IsEmpty() || m_gateway == nullptr || m_gateway->GetHumanQueue() == nullptr)
        return;
    // Delays first: a column takes its input only once it has started.
    for (const EarlyInput& early : m_early)
        if (early.message == nullptr)
            m_gateway->OnPlayerInputDelay(early.sender, early.ticks);
    // The second pass keeps the order of arrival. If player 2 sent input A, a delay of 3 and input
    // B, the gateway gets the delay 3 first, then A, then B.
    for (const EarlyInput& early : m_early)
        if (early.message != nullptr)
            m_gateway->AddRemoteInput(early.sender, early.message);
    // Emptied without deleting, unlike DropEarlyInput: the messages were passed on to the gateway
    // above.
    m_early.Resize(0);
}

void GameSession::DropEarlyInput()
{
    // Entries that hold a delay have a null message, for which delete does nothing.
    for (const EarlyInput& early : m_early)
        delete early.message;
    m_early.Resize(0);
}

// Parked input and the simulation hook are cleared even when no gateway exists, since input can be
// parked before one is created.
void GameSession::StopGateway()
{
    DropEarlyInput();
    if (SimHooks::GetSession() == this)
        SimHooks::SetSession(nullptr);
    if (m_gateway == nullptr)
        return;
    // The stack and the gateway's own pause state are cleared together, as in PopPause(true), so
    // no pause is carried over to the next match.
    m_pauseStack.Resize(0);
    m_gateway->Unpause(true);
    // The input gateway holds a plain pointer to the gateway, so it is detached before the delete.
    m_input.SetGateway(nullptr);
    delete m_gateway;
    m_gateway = nullptr;
    m_matchRunning = false;
}

// Advances the session once per frame by dt seconds: first the clocks, then the network, then the
// gateway.
void GameSession::Update(float dt)
{
    // This clock runs in the lobby and during pauses too, and ExtendExpiry measures against it.
    // m_matchTime counts only unpaused time in a running match.
    m_elapsed += dt;
    if (m_matchRunning)
    {
        if (m_gateway != nullptr && m_gateway->IsPaused())
        {
            // Only the pause pushed last counts down; those below it keep their remaining time
            // until they are on top. A pause pushed with 0 or less is not counted down and waits
            // for an explicit pop.
            if (!m_pauseStack.IsEmpty() && m_pauseStack.Last() > 0.0f)
            {
                m_pauseStack.Last() -= dt;
                if (m_pauseStack.Last() < 0.0f)
                    PopPause(false);
            }
        }
        else
            m_matchTime += dt;
        // The subtraction happens inside the condition, so policing is switched on once, in the
        // frame where the countdown runs out. It goes on counting while the match is paused, but
        // not outside a match.
        if (m_policingCountdown > 0.0f && (m_policingCountdown -= dt) <= 0.0f)
        {
            m_policingCountdown = 0.0f;
            if (m_net != nullptr)
                m_net->SetPolicing(true);
        }
    }
    if (m_net != nullptr)
        m_net->Update(dt);
    if (m_gateway != nullptr)
    {
        m_gateway->Update();
        HandOverEarlyInput();
        // The gateway is deleted here, after its own Update has returned, rather than from a
        // callback that it is still executing.
        if (m_gateway->GetEndState() == 2)
            StopGateway();
    }
}

namespace
{
// The working list's position of a map id, -1 when it is not listed.
s32 MapPosition(const Array<LevelInfo>& maps, u32 mapId)
{
    for (u32 i = 0; i < maps.Count(); ++i)
        if (maps[i].LevelID == mapId)
            return s32(i);
    return -1;
}
} // namespace

// Selects a listed map, stepping past those that some human does not have. With visible ids 10,
// 20, 30 and a request for 20 that one player lacks, the result is 30, or 10 when backwards. If no
// map in that direction will do, nothing changes.
void GameSession::SetMap(u32 mapId, bool backwards)
{
    if (m_setup == nullptr)
        return;
    // Id 0 skips the search and is applied as it is; IsMapPlayable accepts it for everyone too.
    if (mapId != 0)
    {
        const MapRegistry* registry = MapRegistry::Get();
        const Array<LevelInfo>* maps = registry != nullptr ? &registry->GetVisibleMaps() : nullptr;
        const s32 start = maps != nullptr ? MapPosition(*maps, mapId) : -1;
        // Covers both a missing registry and an id that is not in the visible list, so maps is
        // known to be valid in the loop below.
        if (start < 0)
            return;
        // A map some human lacks gives way to the next one every human has, up to the end of the list (or its
        // start, backwards); when none has it the selection stays.
        s32 position = start;
        while (!IsMapPlayable((*maps)[u32(position)].LevelID))
        {
            position += backwards ? -1 : 1;
            if (position < 0 || position >= s32(maps->Count()) || position == start)
                return;
        }
        mapId = (*maps)[u32(position)].LevelID;
    }
    ApplyMap(mapId);
}

// Selects a map by file and adds it to the registry if needed. Unlike SetMap it does not check
// that every human has the map.
void GameSession::SetMapFile(const char* file)
{
    if (m_setup == nullptr)
        return;
    if (MapRegistry::Get() == nullptr)
        MapRegistry::Create();
    ApplyMap(MapRegistry::Get()->FindOrAddMap(file));
}

// Callers have checked m_setup. On a networked session the local setup is not written here: the
// change goes out as a message.
void GameSession::ApplyMap(u32 mapId)
{
    if (IsNetworked())
    {
        NetMsgSetMap message(mapId, 0);
        m_net->Broadcast(message);
        return;
    }
    if (GameSetupData* game = m_setup->GetGame())
    {
        game->mapId = mapId;
        game->mapFlag = 0;
    }
}

// Accepts only a mission the registry already knows; SetMissionFile is the way to bring in a new
// one.
void GameSession::SetMission(s32 missionId)
{
    const MapRegistry* registry = MapRegistry::Get();
    if (m_setup != nullptr && registry != nullptr && registry->FindMission(missionId) != nullptr)
        ApplyMission(missionId);
}

void GameSession::SetMissionFile(const char* file)
{
    if (m_setup == nullptr)
        return;
    if (MapRegistry::Get() == nullptr)
        MapRegistry::Create();
    ApplyMission(MapRegistry::Get()->FindOrAddMission(file));
}

void GameSession::ApplyMission(s32 missionId)
{
    if (IsNetworked())
    {
        NetMsgSetMission message(missionId);
        m_net->Broadcast(message);
        return;
    }
    if (GameSetupData* game = m_setup->GetGame())
        game->missionId = missionId;
}

// The player index must name an existing record, which is checked before the broadcast as well, so
// no message goes out for a slot the setup does not have.
void GameSession::SetSlot(s32 player, s32 kind)
{
    if (m_setup == nullptr || m_setup->GetPlayer(player) == nullptr)
        return;
    if (IsNetworked())
    {
        NetMsgSetSlot message(player, kind);
        m_net->Broadcast(message);
        return;
    }
    m_setup->GetPlayer(player)->kind = kind;
}

// Places a player on a team by the host's decision, up to the start of the game. The team must be
// below the setup's team count: with 2 teams, 0 and 1 pass and 2 is refused.
void GameSession::AssignTeam(s32 team, s32 player)
{
    if (m_setup == nullptr || !IsLocalHost() || m_setup->GetPlayer(player) == nullptr ||
        team >= s32(m_setup->GetTeamCount()) || (m_net != nullptr && m_net->GetState() >= NetSession::kInGame))
        return;
    if (IsNetworked())
    {
        NetMsgAssignTeam message(player, team);
        m_net->Broadcast(message);
        return;
    }
    // Offline, the request is recorded together with the team itself, so a later search for
    // players who asked for a team sees the same choice.
    m_setup->SetRequestedTeam(player, team);
    m_setup->SetPlayerTeam(player, team);
}

void GameSession::SetAIDifficulty(s32 difficulty)
{
    if (m_setup == nullptr)
        return;
    // The bar is kConnected here rather than IsNetworked, so a session that is not yet connected
    // still gets the value written into its own setup.
    if (m_net != nullptr && m_net->GetState() >= NetSession::kConnected)
    {
        NetMsgAIDifficulty message(difficulty);
        m_net->Broadcast(message);
        return;
    }
    if (GameSetupData* game = m_setup->GetGame())
        game->aiDifficulty = difficulty;
}

// Unlike AssignTeam this is open to a machine that is not the host. It is refused when everyone
// shares one team, and once the session is past kLaunching.
void GameSession::RequestTeam(s32 team, s32 player)
{
    if (m_setup == nullptr || m_setup->GetPlayer(player) == nullptr || team < 0 ||
        team >= s32(m_setup->GetTeamCount()) || IsOneTeam() ||
        (m_net != nullptr && m_net->GetState() > NetSession::kLaunching))
        return;
    if (IsNetworked())
    {
        NetMsgRequestTeam message(player, team);
        m_net->Broadcast(message);
        return;
    }
    m_setup->SetRequestedTeam(player, team);
    m_setup->SetPlayerTeam(player, team);
}

// Fills the first free slot with a computer player and returns its index, or -1 when none is free.
// With slots 2 and 3 free, two calls return 2 and 3 and a third returns -1.
s32 GameSession::AddAI(s32 team, bool flagged)
{
    if (m_setup == nullptr)
        return -1;
    // Starts at 1 because slot 0 is the local player's in an offline setup; see SeatLocalPlayer.
    for (s32 i = 1; i < s32(m_setup->GetPlayerCount()); ++i)
    {
        PlayerSetupData* player = m_setup->GetPlayer(i);
        if (player == nullptr || (player->kind != kSlotFree && player->kind != kSlotFree2))
            continue;
        // Networked, SetSlot only broadcasts the new kind. Marking the slot reserved right away
        // keeps another AddAI call from picking it while it would still read as free.
        player->kind = kSlotReserved;
        SetSlot(i, flagged ? kSlotComputerFlagged : kSlotComputer);
        AssignTeam(team, i);
        return i;
    }
    return -1;
}

// True through either the setup's own party flag or the session's host type, so it also works
// before a setup or a network session exists.
bool GameSession::IsOneTeam() const
{
    const GameSetupData* game = m_setup != nullptr ? m_setup->GetGame() : nullptr;
    return (game != nullptr && game->partyFlag != 0) || GetHostType() == kHT_Party;
}

bool GameSession::IsMapPlayable(u32 mapId) const
{
    // Id 0 and a session without setup impose no condition. Below, only human slots count:
    // computer players and players still joining do not hold a map back.
    if (mapId == 0 || m_setup == nullptr)
        return true;
    for (u32 i = 0; i < m_setup->GetPlayerCount(); ++i)
    {
        const PlayerSetupData* player = m_setup->GetPlayer(s32(i));
        if (player != nullptr && player->kind == kSlotHuman && player->mapList.Find(mapId) < 0)
            return false;
    }
    return true;
}

void GameSession::SeatLocalPlayer()
{
    if (m_setup == nullptr)
        return;
    // The records must exist before slot 0 is fetched, or there would be nothing to fill in.
    m_setup->EnsureRecords();
    if (PlayerSetupData* local = m_setup->GetPlayer(0))
    {
        local->kind = kSlotHuman;
        local->ready = 1;
        ListLevelIds(local->mapList);
    }
}

// Replaces the content of ids. Without a registry the list ends up empty, and a player seated with
// it makes IsMapPlayable refuse each map other than 0.
void GameSession::ListLevelIds(Array<u32>& ids)
{
    ids.Resize(0);
    if (const MapRegistry* registry = MapRegistry::Get())
        for (const LevelInfo& level : registry->GetVisibleMaps())
            ids.Add(level.LevelID);
}

// Starts the match and returns whether the launch went ahead. Offline it calls OnLaunch directly;
// on a network the host only broadcasts the launch, and OnLaunch is not called from here.
bool GameSession::StartLaunch(s32 delay, u32 flags)
{
    if (m_net == nullptr)
    {
        // An existing gateway means that a local match is already set up, and a second launch is
        // refused.
        if (m_setup == nullptr || m_gateway != nullptr)
            return false;
        OnLaunch(delay, flags);
        return true;
    }
    // A party match may launch again while its session is already in game; other types only up to
    // kLaunching.
    const u32 lastState = GetHostType() == kHT_PartyMatch ? NetSession::kInGame : NetSession::kLaunching;
    // Every player settled in the session's table, and the setup ready: none still joining, every human ready.
    if (m_setup == nullptr || !m_net->IsHost() || m_net->GetState() > lastState ||
        !m_net->GetPlayers().AllRegistered() || !m_setup->AllPlayersReady())
        return false;
    OnPreLaunch();
    // A networked launch carries the host's launch value, the delay every machine starts with when the delay is
    // synced; the caller's delay is a local game's.
    NetMsgLaunch launch(GetLaunchValue(), flags);
    m_net->Broadcast(launch);
    return true;
}

// Tells the owner about the player, then decides whether to announce readiness. With
// requiredPlayers 4 a party match stays quiet while 3 humans are seated and broadcasts once there
// are 4.
void GameSession::OnSetupReceived(s32 player)
{
    if (m_owner != nullptr)
        m_owner->OnPlayerJoined(*this, player);
    if (m_net == nullptr)
        return;
    // A party match is ready once the players it waits for are all in; another session as its local player is.
    const bool announce = GetHostType() == kHT_PartyMatch
                           ? m_setup != nullptr && m_setup->GetGame() != nullptr &&
                                 m_setup->CountHumanPlayers() == m_setup->GetGame()->requiredPlayers
                           : player == m_net->GetLocalPlayerIndex();
    if (announce)
    {
        NetMsgReady ready(1);
        m_net->Broadcast(ready);
    }
}

void GameSession::ResetForLobby()
{
    // The expiry is a point on the m_elapsed clock, so the two are reset together; an old expiry
    // on a restarted clock would lie far too late.
    m_elapsed = 0.0f;
    m_matchTime = 0.0f;
    m_expiry = 0.0f;
    m_matchRunning = false;
    if (m_net != nullptr)
        m_net->ReturnToLobby();
    OnResetForLobby();
    if (m_setup == nullptr)
        return;
    // Clears the slots without a human, computer players included, and the humans whose place in
    // the network session is empty. Offline there is no player table to compare with, so humans
    // keep their slots.
    for (u32 i = 0; i < m_setup->GetPlayerCount(); ++i)
    {
        PlayerSetupData* player = m_setup->GetPlayer(s32(i));
        if (player != nullptr && (player->kind != kSlotHuman || (m_net != nullptr && m_net->GetPlayers().Get(s32(i)) == nullptr)))
            player->Reset();
    }
}

s32 GameSession::GetLaunchValue() const
{
    if (m_net != nullptr)
        (void)m_net->GetWorstLink();
    // The worst link is not turned into ticks: the launch carries the configured input delay, which every machine
    // then starts with when the delay is synced.
    const SessionManager* manager = SessionManager::Get();
    // Without a session manager there is no configured delay and the launch carries 0.
    return manager != nullptr ? manager->GetParams().inputDelay : 0;
}

s32 GameSession::GetRecommendedInputDelay()
{
    if (m_net != nullptr)
    {
        const NetQualitySettings& quality = NetQualitySettings::Get();
        float roundTrip = 0.0f, jitter = 0.0f, loss = 0.0f;
        (void)m_net->UpdateHostScores(quality.InputDelayRoundTripWeight(), quality.InputDelayJitterWeight(), -1,
                                      roundTrip, jitter, loss);
    }
    return 0;
}

// Stores what the launch decided for this match. A gateway may already be running, so its checksum
// switch is brought in line at once; one created later reads it in CreateGateway.
void GameSession::TakeLaunchFlags(u32 flags)
{
    m_syncTracing = (flags & kLaunchSyncTracing) != 0;
    m_syncedInputDelay = (flags & kLaunchSyncedInputDelay) != 0;
    if (m_gateway != nullptr)
        m_gateway->GetSyncManager().SetBackgroundChecksumEnabled(TracesChecksums());
}

// For example, a peer with background checksums switched on that joins a host launching without
// sync tracing does not trace. Offline, either switch is enough.
bool GameSession::TracesChecksums() const
{
    // Every peer of a networked match traces as the host's launch says, on or off: checksums that cover more on
    // one peer than on another differ at the first checkpoint.
    return m_net != nullptr ? m_syncTracing : m_backgroundChecksums || m_syncTracing;
}

void GameSession::OnLaunch(s32 delay, u32 flags)
{
    // Must come first: the delay choice and CreateGateway below both read the flags stored here.
    TakeLaunchFlags(flags);
    if (!m_syncedInputDelay)
        delay = GetRecommendedInputDelay();
    // With an owner the launch stops here, and it is up to the owner to start the network match
    // and create the gateway. The code below is the path for a session without one.
    if (m_owner != nullptr)
    {
        m_owner->OnLaunchReceived(*this, delay, flags);
        return;
    }
    // A party match can launch while its session is already in game; the test keeps StartMatch
    // from being called a second time.
    if (m_net != nullptr && m_net->GetState() < NetSession::kInGame)
        m_net->StartMatch();
    CreateGateway(delay, m_syncedInputDelay);
}

// Gives up for the local player's team by sending a lock-step input message, so the result comes
// back through OnSurrenderCommand. Only the manager's current game session may do this.
void GameSession::Surrender()
{
    const SessionManager* manager = SessionManager::Get();
    if (m_gateway == nullptr || m_setup == nullptr || manager == nullptr || manager->GetCurrentGameSession() != this)
        return;
    // A negative local index, when the network session has not given this machine a place, falls
    // back to slot 0.
    const PlayerSetupData* player = m_setup->GetPlayer(GetLocalPlayerIndex() >= 0 ? GetLocalPlayerIndex() : 0);
    m_gateway->SendInputMessage(new InputMessage_Surrender(player != nullptr ? player->team : 0));
}

// Asks the gateway to end the match but does not delete it. Update does that once the gateway
// reports its end state.
void GameSession::QuitMatch(bool sameUser)
{
    if (m_gateway == nullptr)
        return;
    // Pauses are lifted before the end is requested, because a paused lock-step leaves the worlds
    // standing still.
    PopPause(true);
    m_gateway->Unpause(true);
    m_gateway->EndMatch(sameUser);
}

// Adds one pause on top of those already active. A duration above 0 is counted down in seconds by
// Update; 0 or less lasts until it is popped.
void GameSession::PushPause(float duration)
{
    if (m_gateway == nullptr)
        return;
    m_pauseStack.Add(duration);
    m_gateway->Pause();
}

// Removes the newest pause or all of them. Each push made one Pause call, so Unpause(false) undoes
// one of them: after two pushes and one pop the gateway has one pause left.
void GameSession::PopPause(bool all)
{
    if (m_gateway == nullptr)
        return;
    if (all)
        m_pauseStack.Resize(0);
    else if (!m_pauseStack.IsEmpty())
        m_pauseStack.RemoveAt(m_pauseStack.Count() - 1);
    m_gateway->Unpause(all);
}

// Passes the step on only when the simulation is running and has a main world to step.
void GameSession::StepSimulation()
{
    SimulationManager* manager = SimulationManager::Get();
    if (m_gateway == nullptr || manager == nullptr || !manager->IsRunning() ||
        manager->GetWorld(u32(WorldType::WORLD_Game)) == nullptr)
        return;
    m_gateway->StepSimulation();
}

// Returns 0 for a negative index and for a world that has not consumed a tick since the counters
// were last cleared.
u32 GameSession::GetConsumedTicks(s32 worldIndex) const
{
    return worldIndex >= 0 && u32(worldIndex) < m_consumed.Count() ? m_consumed[u32(worldIndex)] : 0;
}

void GameSession::OnStart(SetupData& setup)
{
    if (m_owner != nullptr)
        m_owner->OnMatchStart(*this, setup);
}

void GameSession::SetPresence(s32 state) const
{
    if (NetProfile* profile = m_profile != nullptr ? m_profile->GetNetProfile() : nullptr)
        profile->SetPresenceState(state);
}

bool GameSession::HasPlayerEntity(s32 player)
{
    ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules);
    return rules != nullptr && rules->GetPlayerEntity(player) != nullptr;
}

void GameSession::OnRemovePlayerCommand(s32 player)
{
    ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules);
    // An entity is found only when rules exist, so rules cannot be null inside the branch.
    if (Entity* entity = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr)
        rules->OnPlayerRemoved(entity);
}

void GameSession::OnSurrenderCommand(s32 teamPlusOne)
{
    if (ISessionRules* rules = dynamic_cast<ISessionRules*>(m_rules))
        rules->OnTeamSurrendered(teamPlusOne);
}

void GameSession::OnStartupComplete()
{
    // Lets Update start the match clock, the pause countdown and the policing countdown, which
    // stand still until then.
    m_matchRunning = true;
    SetPresence(kPresencePlaying);
    if (m_owner != nullptr)
        m_owner->OnMatchStartupComplete(*this);
}

// Stops the match clock but leaves the gateway alive, since this can be called while the gateway
// is still working; Update removes it later.
void GameSession::OnMatchEnded()
{
    m_matchRunning = false;
    SetPresence(kPresenceEnded);
    if (m_owner != nullptr)
        m_owner->OnMatchEnded(*this);
}

void GameSession::OnPaused()
{
    SetPresence(kPresencePaused);
    if (m_owner != nullptr)
        m_owner->OnMatchPaused(*this);
}

void GameSession::OnResumed()
{
    SetPresence(kPresenceResumed);
    if (m_owner != nullptr)
        m_owner->OnMatchResumed(*this);
}

s32 GameSession::OnStarted() { return m_owner != nullptr ? m_owner->OnSessionStarted(*this) : 0; }

void GameSession::WriteJoinInfo(Stream& stream)
{
    if (m_owner != nullptr)
        m_owner->WriteJoinInfo(stream);
}

void GameSession::OnMatchActivity()
{
    if (m_owner != nullptr)
        m_owner->OnMatchActivity(*this);
}

s32 GameSession::GetLocalPlayerForHostType(u32 hostType)
{
    // Without an owner the answer is -1, no player, rather than 0, which would be a real slot.
    return m_owner != nullptr ? m_owner->GetLocalPlayerForHostType(hostType) : -1;
}

u64 GameSession::GetSessionIdForHostType(u32 hostType)
{
    return m_owner != nullptr ? m_owner->GetSessionIdForHostType(hostType) : 0;
}

void GameSession::OnJoinTypeChanged(u32 joinType)
{
    if (m_owner != nullptr)
        m_owner->OnJoinTypeChanged(*this, joinType);
}

// Moves the expiry later but never earlier. At 10 seconds elapsed, a call with 30 sets it to 40;
// at 15 seconds a call with 5 gives only 20, and 40 stays.
void GameSession::ExtendExpiry(float seconds)
{
    const float until = m_elapsed + seconds;
    m_expiry = until > m_expiry ? until : m_expiry;
}

// Gives 0 both without a network session and while the session has no info yet.
u32 GameSession::GetHostType() const
{
    const NetSessionInfo* info = m_net != nullptr ? m_net->GetInfo() : nullptr;
    return info != nullptr ? info->GetHostType() : 0;
}

u32 GameSession::GetPlayerCount() const { return m_setup != nullptr ? m_setup->GetPlayerCount() : 0; }

// Counts the players on this player's team who are still in the network session, the player itself
// included. A result of 1 for a connected player therefore means that nobody else on the team is
// left.
s32 GameSession::CountConnectedTeammates(s32 player) const
{
    if (m_setup == nullptr || m_net == nullptr || m_setup->GetPlayer(player) == nullptr)
        return 0;
    const s32 team = m_setup->GetPlayerTeam(player);
    s32 count = 0;
    for (u32 i = 0; i < m_setup->GetPlayerCount(); ++i)
        if (m_setup->GetPlayerTeam(s32(i)) == team && m_net->GetPlayers().Get(s32(i)) != nullptr)
            ++count;
    return count;
}

// Applies only to a party match in play. If the local player is the last one connected on the team
// the match counts as lost, otherwise only this player's leaving is noted. Both carry outcome 2,
// which the log shows as "closed its game".
void GameSession::EndCurrentMatch()
{
    if (m_net == nullptr || GetHostType() != kHT_PartyMatch || m_net->GetState() != NetSession::kInGame)
        return;
    const s32 local = m_net->GetLocalPlayerIndex();
    if (CountConnectedTeammates(local) <= 1)
        OnMatchLost(2);
    else
        OnPlayerLeftMatch(local, 2);
}

// The profile is borrowed: neither this call nor the destructor deletes it, so it must outlive its
// use here. Null detaches it.
void GameSession::SetProfile(GameProfile* profile)
{
    m_profile = profile;
    if (m_net != nullptr)
        m_net->SetProfile(profile != nullptr ? profile->GetNetProfile() : nullptr);
}

void GameSession::FillLocalPlayerInfo(NetMsgPlayerInfo& info, u32 parts) const
{
    const s32 local = GetLocalPlayerIndex();
    const NetProfile* profile = m_profile != nullptr ? m_profile->GetNetProfile() : nullptr;
    // The name comes from the profile if there is one, otherwise from the player's record in the
    // setup.
    if (profile != nullptr)
    {
        profile->GetPersonaName(info.name);
        info.platformId = profile->GetIdentity();
    }
    else if (const PlayerSetupData* self = m_setup != nullptr ? m_setup->GetPlayer(local) : nullptr)
        info.name = self->name;
    // An id of 0 counts as unset, whether there was no profile or its identity was 0, and the
    // session's own id takes its place.
    if (info.platformId == 0 && m_net != nullptr)
        info.platformId = m_net->GetLocalGUID();
    // Bit 1 of parts asks for the statistics and bit 2 for the shared options, so 3 asks for both
    // and 0 for neither. The map list is sent in each case.
    if ((parts & 1) != 0 && m_profile != nullptr && m_profile->GetStatPage() != nullptr)
    {
        ArrayWriter writer(info.statistics);
        m_profile->GetStatPage()->Write(writer);
    }
    if ((parts & 2) != 0 && m_profile != nullptr)
    {
        ArrayWriter writer(info.options);
        m_profile->WriteSharedOptions(writer);
    }
    ListLevelIds(info.maps);
}

void GameSession::CloseRecording()
{
    if (m_gateway != nullptr)
        m_gateway->CloseRecording();
}

// Only a host whose session is in the kConnected state lets the owner judge the stream. A host in
// another state answers 15 without reading it, and with no owner the result is 0.
s32 GameSession::ValidateJoin(Stream& stream)
{
    if (m_net == nullptr || !m_net->IsHost())
        return 0;
    if (m_net->GetState() != NetSession::kConnected)
        return 15;
    return m_owner != nullptr ? m_owner->ValidateJoin(*this, stream) : 0;
}

bool GameSession::AssignPartySlot(u64 partyId, s32 requested, s32& slot)
{
    if (m_owner != nullptr)
        return m_owner->AssignPartySlot(*this, partyId, requested, slot);
    // With no owner to decide, the requested slot is granted unchanged.
    slot = requested;
    return true;
}

// Runs the pre-launch step on this machine first, then tells the others. The flags are those of
// the session settings, or 0 without a session manager.
void GameSession::OnAllReady()
{
    OnPreLaunch();
    const SessionManager* manager = SessionManager::Get();
    NetMsgPreLaunch preLaunch(manager != nullptr ? manager->GetParams().flags : 0);
    if (m_net != nullptr)
        m_net->Broadcast(preLaunch);
}

bool GameSession::ApplySessionInfo(const NetSessionInfo& info, const SetupData& received)
{
    // If the network session refuses the new info, the setup stays as it was and false is
    // returned.
    if (m_net == nullptr || m_setup == nullptr || !m_net->UpdateSessionInfo(info))
        return false;
    // The received setup can be this session's own object, in which case there is nothing to copy.
    if (m_setup != &received && m_setup->GetGame() != nullptr)
        m_setup->GetGame()->CopyFrom(received.GetGame());
    if (!m_net->IsHost())
        return true;
    // The new type's teams: humans and joiners alternate over two teams, or all go to the first.
    const GameSetupData* game = m_setup->GetGame();
    const bool oneTeam = (game != nullptr && game->partyFlag != 0) || info.GetHostType() == kHT_Party;
    // Counts only the slots that get a team. With slots human, computer, human, joining, the
    // assignments are slot 0 to team 0, slot 2 to team 1 and slot 3 to team 0.
    s32 next = 0;
    for (u32 i = 0; i < m_setup->GetPlayerCount(); ++i)
    {
        const s32 kind = m_setup->GetPlayerKind(s32(i));
        if (kind != kSlotJoining && kind != kSlotHuman)
            continue;
        NetMsgAssignTeam assign(s32(i), oneTeam ? 0 : next);
        m_net->Broadcast(assign);
        next = 1 - next;
    }
    return true;
}

void GameSession::OnPlayerJoined(s32 slot)
{
    if (m_setup == nullptr)
        return;
    PlayerSetupData* player = m_setup->GetPlayer(slot);
    // Marked before the setup is written out below, so the copy the joiner receives already shows
    // its slot as taken. A slot that is already human keeps its kind.
    if (player != nullptr && player->kind != kSlotHuman)
        player->kind = kSlotJoining;
    if (m_net == nullptr || !m_net->IsHost())
        return;
    NetMsgSetupData setup;
    {
        ArrayWriter writer(setup.setup);
        m_setup->Write(writer);
    }
    const NetSessionInfo* info = m_net->GetInfo();
    setup.hostType = info != nullptr ? info->GetHostType() : 0;
    setup.joinType = m_net->GetJoinType();
    m_net->SendToPlayer(setup, slot);
    // A joiner whose slot already names a team keeps it. Otherwise, with 2 players on team 0 and 1
    // on team 1 the joiner gets team 1, while a tie goes to team 0. The setup goes out first, so
    // the joiner has the data before the assignment arrives.
    if (player == nullptr || player->team < 0)
    {
        // A party match's joiners play on team 1; a one-team setup keeps everyone on team 0; otherwise the
        // smaller team takes the joiner.
        s32 team = m_setup->CountTeamMembers(1) < m_setup->CountTeamMembers(0) ? 1 : 0;
        if (setup.hostType == kHT_PartyMatch)
            team = 1;
        else if (IsOneTeam() || m_setup->GetTeamCount() <= 1)
            team = 0;
        NetMsgAssignTeam assign(slot, team);
        m_net->Broadcast(assign);
    }
}

// Handles a departure in two ways. During a running game the slot's setup record is kept and the
// host asks for the removal by message; in the lobby the record is reset and its team place passed
// on.
void GameSession::OnPlayerLeft(s32 slot, s32 reason, bool local)
{
    if (m_owner != nullptr)
        m_owner->OnPlayerLeft(*this, slot, reason);
    // This machine closed its own session: beyond telling the owner there is nobody to report to
    // and no host to choose.
    if (reason == kLeftByClosing && local)
        return;
    // Reported before a new host is chosen, which may move the players between slots.
    if (IsGameRunning() && m_net != nullptr && slot != m_net->GetPlayers().GetLocalSlot())
        ReportPlayerGone(slot, reason);
    if (m_net != nullptr && slot == m_net->GetHost())
        m_net->Migrate(false);
    if (IsGameRunning())
    {
        // A party match in play hears who left it and how: closing their game, or lost.
        if (GetHostType() == kHT_PartyMatch && m_net != nullptr && m_net->GetState() == NetSession::kInGame)
            OnPlayerLeftMatch(slot, reason == kLeftByClosing && !local ? 2 : 4);
        // Asked after the migration above, so a machine that has become host by then sends the
        // request in the departed host's place. A later change of host is covered by
        // SyncDroppedPlayers.
        if (m_net != nullptr && m_net->IsHost() && m_gateway != nullptr)
        {
            NetMsgSyncRequest request(slot);
            m_net->Broadcast(request);
        }
        return;
    }
    if (m_net != nullptr && m_net->GetState() > NetSession::kLaunching)
        return;
    PlayerSetupData* player = m_setup != nullptr ? m_setup->GetPlayer(slot) : nullptr;
    if (player == nullptr)
        return;
    // Read before Reset, which clears the record that holds it.
    const s32 team = player->team;
    player->Reset();
    // The departed player's place on its team goes to the first player who asked for that team.
    if (m_net != nullptr && m_net->IsHost() && team >= 0)
        if (const s32 requester = m_setup->FindTeamRequester(team); requester >= 0)
        {
            NetMsgAssignTeam assign(requester, team);
            m_net->Broadcast(assign);
        }
}

void GameSession::OnPlayerLeftMatch(s32 player, s32 outcome)
{
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: player %d left the party match (%s)", player,
                      outcome == 2 ? "closed its game" : "lost");
}

void GameSession::ReportPlayerGone(s32 slot, s32 reason) const
{
    // A network session reports a slot's leave once, as it empties the slot.
    String name;
    if (const PlayerSetupData* player = m_setup != nullptr ? m_setup->GetPlayer(slot) : nullptr)
        String::FromWide(player->name, name);
    // The slot is emptied after this report.
    const s32 remaining = m_net != nullptr ? s32(m_net->GetPlayers().Count()) - 1 : 0;
    Log::Get().Printf(kLogAlways, kLogTrace,
                      "Net: player \"%s\" (slot %d) %s at tick %d: the match goes on with %d player(s)", name.CStr(),
                      slot, reason == kLeftByClosing ? "left" : "lost", MainWorldTicks(), remaining);
}

// Adds the unpaused match time to the global statistics under "MatchTime", then lets
// OnMatchTimeRecorded act on the outcome. A party session is skipped entirely.
void GameSession::RecordMatchTime(s32 outcome)
{
    if (GetHostType() == kHT_Party)
        return;
    StatList::Add(StatisticsStore::Get().GetGlobal(), Name::Intern("MatchTime"),
                  Any::NewHolder<float>(m_matchTime, MemoryTag::Stats));
    OnMatchTimeRecorded(outcome);
}

void GameSession::OnPlayerReset(s32 slot)
{
    if (PlayerSetupData* player = m_setup != nullptr ? m_setup->GetPlayer(slot) : nullptr)
        player->Reset();
}

void GameSession::OnHostChanged(s32 host)
{
    // The new host repeats the removal requests first, so players the old host left unhandled are
    // dealt with before the owner hears of the change.
    if (m_net != nullptr && m_net->IsHost())
        SyncDroppedPlayers();
    if (m_owner != nullptr)
        m_owner->OnHostChanged(*this, host);
}

void GameSession::SyncDroppedPlayers()
{
    if (!IsGameRunning() || m_net == nullptr || m_setup == nullptr || !m_net->IsHost() || GetHostType() == kHT_Party)
        return;
    // A human who is gone from the session while the rules still hold its player entity was not yet removed
    // through the lock-step.
    for (s32 i = 0; i < m_setup->CountHumanPlayers(); ++i)
        if (m_net->GetPlayers().Get(i) == nullptr && HasPlayerEntity(i))
        {
            NetMsgSyncRequest request(i);
            m_net->Broadcast(request);
        }
}

// Takes ownership: the message must have been allocated with new, and it is gone after the call.
void GameSession::RunDeferred(NetMessage* message)
{
    message->Handle();
    delete message;
}

void GameSession::EndTick()
{
    if (m_gateway != nullptr)
        m_gateway->EndTick(MainWorldTicks());
}

void GameSession::SetInsideTick(bool inside)
{
    if (m_gateway != nullptr)
        m_gateway->SetInsideTick(inside);
}

bool GameSession::IsInsideTick() const
{
    return m_gateway != nullptr && m_gateway->IsInsideTick();
}

bool GameSession::IsInputReady(s32 worldIndex)
{
    // Only the main world's stream waits for the lock-step input; the others follow its time.
    if (worldIndex != s32(WorldType::WORLD_Game))
        return true;
    // Without a gateway the main world is never ready and so does not advance on input.
    return m_gateway != nullptr && m_gateway->IsReady();
}

// Says how many of the wanted ticks a world may run now. Asked for 3, another world gets 3, while
// the main world gets what the gateway has ready, or 0 without one.
u32 GameSession::CountReadyTicks(s32 worldIndex, u32 wanted)
{
    if (worldIndex != s32(WorldType::WORLD_Game))
        return wanted;
    return m_gateway != nullptr ? m_gateway->CountReadyTicks(wanted) : 0;
}

// Called for one tick of one world. The tick is counted before the input source is chosen, so
// GetConsumedTicks advances even when nothing feeds the world.
void GameSession::ConsumeInput(s32 worldIndex, float period)
{
    if (worldIndex < 0)
        return;
    // Grows the counters on demand: a first call for world 2 makes the list 0, 0, 0, and the
    // increment then turns it into 0, 0, 1.
    while (m_consumed.Count() <= u32(worldIndex))
        m_consumed.Add(0);
    ++m_consumed[u32(worldIndex)];
    // The world's stream in the current player input table gives the step's input and hands it to the
    // controllers; the main world's streams reach the gateway through this session's input gateway.
    PlayerInputTable* table = PlayerInputTable::GetCurrent();
    if (table != nullptr && table->GetStream(u32(worldIndex)) != nullptr)
    {
        table->Step(u32(worldIndex), period);
        return;
    }
    if (worldIndex != s32(WorldType::WORLD_Game) || m_gateway == nullptr)
        return;
    // No stream feeds the main world: the session's own local frame is this tick's heartbeat (one more when the
    // delay is to grow, none when it is to shrink), then the tick's row and the delay control.
    const s32 change = GatewayInputStream::StepDelayAdjustment(m_input);
    // A change of 0 sends one frame, a positive change two and a negative one none. The number of
    // frames sent against the one tick consumed is what lengthens or shortens the delay.
    if (change >= 0)
        m_input.SendFrame(m_localFrame);
    if (change > 0)
        m_input.SendFrame(m_localFrame);
    // Only receives the result and is dropped at the end; the playback call is still needed so
    // that this tick's row is taken.
    Array<InputState> states(MemoryTag::Network);
    m_input.PlaybackTick(states);
    m_input.AdjustInputDelay();
}

// The simulation's name for the question: whether the lock-step stream is paused (the worlds then stand still).
bool GameSession::HasJoinedNetworkPlayers() { return m_gateway != nullptr && m_gateway->IsPaused(); }

void GameSession::ClearInputBuffers()
{
    // Consumed ticks count from 0 again for each world after a level reset.
    m_consumed.Resize(0);
    // The worlds are about to be reset: no slot may keep an entity of the old level, and each
    // world gets the stream the next level load gives it.
    if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
        table->ResetAll();
}

void GameSession::OnDebugCommand(const char* command, s32 player)
{
    if (DebugConsole* console = DebugConsole::Get())
        console->Execute(command, player);
}

void GameSession::RegisterConsoleGateway()
{
    // Static because the console keeps the pointer after this call. The object holds no state, so
    // one serves all sessions.
    static ConsoleGateway s_gateway;
    DebugConsole::SetGateway(&s_gateway);
}

void GameSession::RegisterInputGateway()
{
    // The session whose gateway the simulation runs on.
    InputStream::SetGatewayLookup([]() -> IInputGateway* {
        // The running session is matched by address against the live ones and not used directly,
        // so the result is a GameSession from the list. The cast makes both sides ISimSession
        // pointers, which may differ from the object's own address.
        const ISimSession* running = SimHooks::GetSession();
        for (GameSession* session : s_sessions)
            if (static_cast<const ISimSession*>(session) == running && session->m_gateway != nullptr)
                return &session->m_input;
        return nullptr;
    });
}

// The pointer refers into the gateway and is valid only until StopGateway deletes it, so callers
// should fetch it anew instead of keeping it.
SyncManager* GameSession::GetSyncManager() { return m_gateway != nullptr ? &m_gateway->GetSyncManager() : nullptr; }
