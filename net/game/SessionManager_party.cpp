// Party matchmaking and invitations: a party (host type 5) finds or hosts a party match (6) and follows its host
// into it; sessions change their type; invited lobbies and announced matches are joined by identifier.
#include "net/game/SessionManager.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "net/game/SessionDialogs.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetVoiceChat.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetStream.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
// The %llu conversions in the log lines expect an unsigned long long, which need not be the same
// type as u64. Variadic arguments are not converted for the callee, so this cast makes them match.
unsigned long long AsPrintable(u64 id) { return static_cast<unsigned long long>(id); }

// The stacked party session's network session, when the party has one.
NetSession* PartyNet(const SessionManager& manager)
{
    // Looked up by host type and not taken from the top of the stack, because a party match
    // stacked above the party would otherwise be returned in its place.
    GameSession* party = manager.FindSessionByHostType(kHT_Party);
    return party != nullptr ? party->GetNetSession() : nullptr;
}
} // namespace

void SessionManager::CreateVoiceChat()
{
    // Calling this again keeps the existing voice object, together with the profile it was given
    // when it was made.
    if (m_voice != nullptr)
        return;
    m_voice = new NetVoiceChat;
    m_voice->SetProfile(m_profile != nullptr ? m_profile->GetNetProfile() : nullptr);
}

void SessionManager::EnsurePlatformLobby()
{
    // A lobby that cannot serve host type 2 is replaced, while one that can is kept as it is, so
    // repeated calls are cheap.
    if (m_lobby != nullptr && !m_lobby->ServesHostType(2))
    {
        delete m_lobby;
        m_lobby = nullptr;
    }
    if (m_lobby != nullptr)
        return;
    // Creation can yield null, so callers check m_lobby again after this method. The profile is
    // handed over only here, on creation; a lobby that was kept is not given it again.
    m_lobby = NetLobby::Create(2, this);
    if (m_lobby != nullptr && m_profile != nullptr)
        m_lobby->SetProfile(m_profile->GetNetProfile());
}

void SessionManager::MarkCandidateTried()
{
    // m_joinCandidate is an index into the lobby's results, and a negative value means that no
    // candidate is chosen.
    if (m_lobby == nullptr || m_joinCandidate < 0)
        return;
    const s32 handle = m_lobby->GetResultHandle(u32(m_joinCandidate));
    if (handle < 0)
        return;
    m_lobby->RemoveResult(handle);
    // The index steps back together with the removal: candidate 2 becomes 1, and candidate 0
    // becomes -1, which means none.
    --m_joinCandidate;
}

s32 SessionManager::MatchmakeNext()
{
    // Tries the found matches one after another. A candidate that cannot be joined is removed
    // before the next is asked for, so the search moves on instead of picking the same one again.
    // Running out of candidates, or having no lobby, leads to hosting below.
    while (m_lobby != nullptr)
    {
        m_joinCandidate = NextJoinCandidate();
        if (m_joinCandidate < 0)
            break;
        if (JoinGame(m_joinCandidate) == 0)
        {
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: joining the party match %llu",
                              AsPrintable(GetTopSession()->GetNetSession()->GetSessionId()));
            return 0;
        }
        MarkCandidateTried();
    }
    // Clears the error of an earlier attempt, so that what scripts read afterwards belongs to this
    // one.
    m_creationError = 0;
    if (m_profile == nullptr || !m_profile->IsHostTypeAllowed(kHT_PartyMatch))
    {
        if (m_profile != nullptr)
            m_profile->ShowSignInPrompt();
        // The same value goes to the caller and into m_creationError, where it stays readable
        // after the call has returned.
        return m_creationError = 5;
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: no party match to join, hosting one");
    const s32 result = HostGame(kHT_PartyMatch, false);
    if (result != 0)
        return result;
    // The hosted match waits this long for others. If it runs out, IsMatchExpired lets
    // RecoverFailedPartyMatch tell an empty match from another failure.
    GetTopSession()->ExtendExpiry(GetMatchWait());
    return 0;
}

void SessionManager::RecoverFailedPartyMatch(GameSession& failed)
{
    NetSession* failedNet = failed.GetNetSession();
    // The identifier, the host role and the expiry are read before the stack is popped, because
    // popping retires the failed match and it must not be touched afterwards.
    const u64 failedId = failedNet->GetSessionId();
    const bool expiredHere = failedNet->IsHost() && failed.IsMatchExpired();
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: the party match %llu failed (%d), back to the party",
                      AsPrintable(failedId), failedNet->GetError());
    PopToHostType(kHT_Party); // retires the failed match
    m_stack.LockAll();
    NetSession* party = PartyNet(*this);
    if (party == nullptr)
        return;
    // A member does not search by itself. It reports the identifier of the failed match to the
    // party, so that a receiver can tell it from a later match, as OnPartyJoinFailed does.
    if (!party->IsHost())
    {
        NetMsgJoinFailed message(failedId);
        party->Broadcast(message);
        return;
    }
    // The tried result must be removed before the index is reset, since MarkCandidateTried needs
    // the index to find it.
    MarkCandidateTried();
    m_joinCandidate = -1;
    if (expiredHere)
    {
        // A match nobody joined in time: the whole party searches afresh.
        NetMsgFindSessions find(kHT_PartyMatch);
        party->Broadcast(find);
        return;
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: searching again");
    (void)MatchmakeNext();
}

bool SessionManager::JoinInvitedLobby()
{
    EnsurePlatformLobby();
    if (m_lobby == nullptr)
        return false;
    // EnsurePlatformLobby sets a profile only when it creates a lobby. Dropping the one without a
    // profile means that a later call makes a fresh one and gives it the profile of that time.
    if (m_profile == nullptr)
    {
        delete m_lobby;
        m_lobby = nullptr;
        return false;
    }
    const u64 lobby = m_notifier != nullptr ? m_notifier->GetPendingLobby() : 0;
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: joining the invited lobby %llu", AsPrintable(lobby));
    return lobby != 0 && m_lobby->FindLobbyAt(&lobby);
}

bool SessionManager::JoinSessionById(u64 sessionId)
{
    // The same announcement again while its lookup runs leaves that lookup to finish.
    if (m_inviteJoin && m_lobby != nullptr && m_lobby->IsSearching())
        return true;
    EnsurePlatformLobby();
    // An identifier of 0 comes from a peer that has none to give: it names no session.
    m_inviteJoin = sessionId != 0 && m_lobby != nullptr && m_lobby->FindLobby(sessionId);
    return m_inviteJoin;
}

bool SessionManager::MutateType(u32 hostType, bool oneTeam)
{
    // Host types 0 and 1 pass without a profile; from 2 upwards the profile must exist and allow
    // the type.
    if (hostType >= 2 && (m_profile == nullptr || !m_profile->IsHostTypeAllowed(hostType)))
    {
        if (m_profile != nullptr)
            m_profile->ShowSignInPrompt();
        return false;
    }
    GameSession* current = GetCurrentGameSession();
    NetSession* net = current != nullptr ? current->GetNetSession() : nullptr;
    const NetSessionInfo* now = net != nullptr ? net->GetInfo() : nullptr;
    const SetupData* setup = current != nullptr ? current->GetSetup() : nullptr;
    // A null description also covers a missing network session, so net is dereferenced only when
    // it exists. The change is open to the host alone, in one of the two lobby states and before
    // launching begins.
    if (now == nullptr || setup == nullptr || setup->GetGame() == nullptr || !net->IsHost() ||
        (m_matchState != kPartyLobby && m_matchState != kMatchLobby) || net->GetState() >= NetSession::kLaunching)
        return false;
    // The new description is filled into a copy, so a refusal below leaves the session's own
    // description untouched.
    NetSessionInfo info = *now;
    FillSessionInfo(info, hostType, false, oneTeam);
    if (net->GetPlayers().Count() > info.GetMaxPlayers())
    {
        // Refused: the players would not fit. Named once for the session, with the setting that makes room.
        if (m_refusedMutation != net)
        {
            m_refusedMutation = net;
            // The hint multiplies the players by the teams that the limit is divided by: 3 players
            // with 2 teams name 6, since 6 / 2 holds 3.
            const s32 teams = oneTeam && m_params.maxTeams > 0 ? m_params.maxTeams : 1;
            Log::Get().Printf(kLogAlways, kLogWarning,
                              "Net: the session of %u players does not become host type %u: it would hold "
                              "net.maxPlayers / net.maxTeams = %d / %d = %u player(s) (net.maxPlayers = %d makes room "
                              "for them)",
                              net->GetPlayers().Count(), hostType, m_params.maxPlayers, oneTeam ? m_params.maxTeams : 1,
                              info.GetMaxPlayers(), s32(net->GetPlayers().Count()) * teams);
        }
        return false;
    }
    // When the session shrinks, ValidateJoin must hold newcomers to the new size until the change
    // arrives. Going from 8 places to 4 sets the limit to 4, and ApplySessionType clears it again.
    if (setup->GetGame()->maxPlayers > s32(info.GetMaxPlayers()))
        m_playerLimit = s32(info.GetMaxPlayers());

    // This setup serves only to fill the message and is deleted below. The session's own setup and
    // type stay as they are until ApplySessionType runs.
    SetupData* next = CreateSetupData(info.GetMaxPlayers(), info.GetMaxTeams());
    next->InitFromSessionInfo(&info);
    ApplySetupDefaults(*next, hostType);
    next->CopyPlayersAndTeams(setup);
    GameSetupData& game = *next->GetGame();
    game.CopyFrom(setup->GetGame()); // the map and the mission stay; the sizes are the new type's
    // These fields must be written after CopyFrom, or the old game's sizes would go out with the
    // new type.
    game.maxPlayers = s32(info.GetMaxPlayers());
    game.maxTeams = s32(info.GetMaxTeams());
    game.requiredPlayers = s32(info.GetNumReq());
    game.partyFlag = oneTeam ? 1 : 0;
    NetMsgMutateType message;
    message.hostType = hostType;
    message.partyFlag = game.partyFlag;
    {
        ArrayWriter writer(message.game);
        game.Write(writer);
    }
    delete next;
    net->Broadcast(message);
    return true;
}

void SessionManager::ApplySessionType(u32 hostType, bool oneTeam, const SetupData& received)
{
    // Cleared before the early returns, so that no path leaves the temporary limit in force.
    m_playerLimit = 0;
    if (m_matchState == kMatchmaking)
        return;
    GameSession* session = m_stack.GetActiveSession();
    NetSession* net = session != nullptr ? session->GetNetSession() : nullptr;
    const NetSessionInfo* now = net != nullptr ? net->GetInfo() : nullptr;
    if (now == nullptr)
        return;
    NetSessionInfo info = *now;
    FillSessionInfo(info, hostType, net->IsHost(), oneTeam);
    if (!session->ApplySessionInfo(info, received))
    {
        Log::Get().Printf(kLogNet, kLogWarning, "the session could not take host type %u", hostType);
        return;
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: the session is now of host type %u", hostType);
    AdvertiseSession(*session);
    // The match state follows the type only between the two lobby states; other states are left
    // alone.
    if (hostType != kHT_Party && m_matchState == kPartyLobby)
        m_matchState = kMatchLobby;
    else if (hostType == kHT_Party && m_matchState == kMatchLobby)
        m_matchState = kPartyLobby;
}

void SessionManager::OnPartyJoinFailed(u64 sessionId)
{
    GameSession* top = GetTopSession();
    NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    // The identifier must match the current party match, so a late report about an earlier one
    // cannot fail its successor.
    if (m_matchState != kMatchmaking || net == nullptr || top->GetHostType() != kHT_PartyMatch ||
        net->GetSessionId() != sessionId)
        return;
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: a member could not join the party match %llu",
                      AsPrintable(sessionId));
    net->Fail(24);
}

void SessionManager::StartPartyMatchLaunch()
{
    GameSession* current = GetCurrentGameSession();
    NetSession* net = current != nullptr ? current->GetNetSession() : nullptr;
    // Once launching has begun, further calls do nothing, so this can be called whenever readiness
    // may have changed.
    if (net == nullptr || current->GetHostType() != kHT_PartyMatch || net->GetState() >= NetSession::kLaunching ||
        current->GetSetup() == nullptr || !current->GetSetup()->AllPlayersReady())
        return;
    net->StartArbitration();
}

void SessionManager::SendMatchExpired()
{
    for (GameSession* session : m_stack)
        if (NetSession* net = session->GetNetSession(); net != nullptr && session->IsMatchExpired())
        {
            NetMsgMatchExpired expired;
            net->Broadcast(expired);
        }
}

bool SessionManager::AssignPartySlot(GameSession& session, u64 partyId, s32 requested, s32& slot)
{
    // A true result with slot -1 means that no place was assigned here and the join is not
    // refused; false refuses it.
    slot = -1;
    SetupData* setup = session.GetSetup();
    const NetSession* party = PartyNet(*this);
    if (session.GetHostType() != kHT_PartyMatch || party == nullptr || setup == nullptr)
        return true;
    if (partyId != 0 && partyId == party->GetSessionId())
    {
        // The party's own members keep their places: the slot they ask for is theirs when the match has it.
        if (requested < 0 || u32(requested) >= setup->GetPlayerCount())
        {
            Log::Get().Printf(kLogNet, kLogWarning, "a party member asked for slot %d of %u: refused", requested,
                              setup->GetPlayerCount());
            return false;
        }
        slot = requested;
        return true;
    }
    bool present = false;
    for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
    {
        const PlayerSetupData* record = setup->GetPlayer(s32(i));
        if (record == nullptr || record->partyId == 0)
            continue;
        if (record->partyId != partyId)
            return false; // one foreign party at a time
        present = true;
    }
    for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
    {
        PlayerSetupData* record = setup->GetPlayer(s32(i));
        if (record == nullptr || (record->kind != kSlotFree && record->kind != kSlotFree2))
            continue;
        // Only the first member of the other party extends the wait; later members find a record
        // with their party already present.
        if (!present)
            session.ExtendExpiry(kPartySeatedWait);
        // Stamping and reserving the slot makes the next member take another one: with slots 2 and
        // 3 free, the first gets 2 and the second 3.
        record->partyId = partyId;
        record->kind = kSlotReserved;
        slot = s32(i);
        return true;
    }
    return true;
}

s32 SessionManager::ValidateJoin(GameSession& session, Stream& stream)
{
    u8 matchmaking = 0;
    // The byte is read before any decision, so the stream has moved past it whatever the host
    // type.
    stream.Transfer(&matchmaking, 1);
    if (m_matchState == kMatchmaking && matchmaking == 0)
        return 15;
    if (session.GetHostType() == kHT_PartyMatch)
    {
        if (m_matchState != kMatchmaking)
            return 15;
        session.ExtendExpiry(kJoinerWait);
        return 0;
    }
    const NetSession* net = session.GetNetSession();
    // With a limit of 4 and 4 players present, the next one is refused with 16. A limit of 0 means
    // that none is set.
    if (m_playerLimit > 0 && net != nullptr && s32(net->GetPlayers().Count()) >= m_playerLimit)
        return 16;
    return 0;
}

void SessionManager::OnJoinRequested(u32 user)
{
    const u64 lobby = m_notifier != nullptr ? m_notifier->GetPendingLobby() : 0;
    if (lobby == 0)
    {
        SessionDialogs::Show(kLC_TitleWarning, kLC_WarningIdleProfile);
        return;
    }
    // Compared before SelectProfile, which may change the profile and with it the answer.
    const bool sameUser = m_profile != nullptr && m_profile->GetUserIndex() == user;
    SelectProfile(user, false);
    (void)ActivateInputDevice(s32(user));
    if (m_profile == nullptr || !m_profile->IsSignedInLocally())
        return;
    if (m_stack.FindSessionById(lobby) != nullptr)
        return; // already there
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: a join of the lobby %llu was requested", AsPrintable(lobby));
    m_creationError = 0;
    // Set before either way out, so the invitation is on record when the reset comes, whether at
    // once or after the running game has ended.
    m_pendingInvite = s32(user);
    GameSession* current = GetCurrentGameSession();
    if (IsGameRunning() && current != nullptr)
    {
        // The game ends first; the application's reset at its end joins the lobby.
        current->EndCurrentMatch();
        current->QuitMatch(sameUser);
        return;
    }
    Reset();
}
