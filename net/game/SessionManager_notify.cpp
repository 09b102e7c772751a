// The session manager's answers to its sessions, its profile and its notifier: voice permissions, the profile's
// event dialogs and the controller dialog.
#include "net/game/SessionManager.h"

#include "app/SessionManagerCallbacks.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "input/Input.h"
#include "net/game/SessionDialogs.h"
#include "net/game/SessionRules.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetVoiceChat.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
// The platform identity of a player of the setup, 0 when there is none.
u64 IdentityOf(const GameSession& session, s32 player)
{
    const SetupData* setup = session.GetSetup();
    const PlayerSetupData* record = setup != nullptr ? setup->GetPlayer(player) : nullptr;
    return record != nullptr ? record->platformId : 0;
}
} // namespace

// The rules object is reached by a dynamic_cast, so rules that do not implement ISessionRules
// count the same as no session or no rules: ready. Callers therefore only hold back for rules that
// exist and say no.
bool SessionManager::AreRulesReady() const
{
    const GameSession* current = GetCurrentGameSession();
    ISessionRules* rules = current != nullptr ? dynamic_cast<ISessionRules*>(current->GetRules()) : nullptr;
    return rules == nullptr || rules->IsReady();
}

// Does nothing when the current session has no rules of the ISessionRules kind. It does not check
// for a running game itself; both callers in this file test IsGameRunning first.
void SessionManager::PauseRules()
{
    const GameSession* current = GetCurrentGameSession();
    if (ISessionRules* rules = current != nullptr ? dynamic_cast<ISessionRules*>(current->GetRules()) : nullptr)
        rules->Pause();
}

void SessionManager::SetMute(GameSession& session, s32 player, bool muted)
{
    const SetupData* setup = session.GetSetup();
    NetSession* net = session.GetNetSession();
    // Only human slots can be muted, since computer players have no voice and no machine of their
    // own to receive the message.
    if (setup == nullptr || net == nullptr || setup->GetPlayerKind(player) != kSlotHuman)
        return;
    // The voice layer has to take the mute before UpdateVoicePermission runs below, because that
    // call reads the state back through IsMuted to decide the permission.
    if (m_voice != nullptr)
        (void)m_voice->SetMuted(IdentityOf(session, player), muted);
    // The message goes to the player concerned and to nobody else, and carries that player's own
    // index in this session.
    NetMsgSetMute message;
    message.player = player;
    message.muted = muted ? 1 : 0;
    (void)net->SendToPlayer(message, player);
    UpdateVoicePermission(session, player);
}

bool SessionManager::IsMuted(s32 player) const
{
    const GameSession* current = GetCurrentGameSession();
    return m_voice != nullptr && current != nullptr && m_voice->IsMuted(IdentityOf(*current, player));
}

bool SessionManager::IsTalking(s32 player) const
{
    const GameSession* current = GetCurrentGameSession();
    if (m_voice == nullptr || current == nullptr)
        return false;
    // The local player is asked for without an identity; the others are looked up by the platform
    // identity in their setup record, which is 0 for an index without a record.
    return player == current->GetLocalPlayerIndex() ? m_voice->IsLocalTalking()
                                                    : m_voice->IsTalking(IdentityOf(*current, player));
}

void SessionManager::ResendMuteStates()
{
    // Goes through the whole stack and not just the current session, because a player index means
    // something only within its own session and each network session needs its own message.
    for (GameSession* session : m_stack)
    {
        const SetupData* setup = session->GetSetup();
        NetSession* net = session->GetNetSession();
        if (setup == nullptr || net == nullptr)
            continue;
        for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
        {
            const s32 player = s32(i);
            if (setup->GetPlayerKind(player) != kSlotHuman)
                continue;
            NetMsgSetMute message;
            message.player = player;
            // Without a voice layer the message still goes out and says unmuted, so the receiver
            // is never left with an old mute.
            message.muted = m_voice != nullptr && m_voice->IsMuted(IdentityOf(*session, player)) ? 1 : 0;
            (void)net->SendToPlayer(message, player);
            UpdateVoicePermission(*session, player);
        }
    }
}

bool SessionManager::UpdateVoicePermission(GameSession& session, s32 player)
{
    const SetupData* setup = session.GetSetup();
    NetSession* net = session.GetNetSession();
    // Leaving here changes no permission anywhere: the network session keeps whatever was last set
    // for this player.
    if (m_voice == nullptr || setup == nullptr || net == nullptr)
        return false;
    const PlayerSetupData* record = setup->GetPlayer(player);
    const s32 local = session.GetLocalPlayerIndex();
    bool allowed = false;
    // Muting counts in both directions: the local mute comes from the voice layer, the other
    // side's from mutedMe in the setup record.
    if (record != nullptr && record->kind == kSlotHuman && player != local && !m_voice->IsMuted(record->platformId) &&
        record->mutedMe == 0)
    {
        const u32 state = net->GetState();
        // Team mates always hear each other. Across teams, two humans in a plain match hear each
        // other even in kInGame, as the count is 2; with three humans they do so only outside
        // kInGame. A party match ignores the count and opens the other team's voices at kGameOver
        // alone.
        if (record->team == setup->GetPlayerTeam(local))
            allowed = true;
        else if (session.GetHostType() == kHT_PartyMatch)
            allowed = state == NetSession::kGameOver;
        else
            allowed = state != NetSession::kInGame || setup->CountHumanPlayers() == 2;
    }
    // A refusal is passed on as well as a grant, so a permission given earlier is withdrawn once a
    // mute, a team change or the start of play rules it out.
    net->SetVoiceEnabled(player, allowed);
    (void)m_voice->SetPermission(record != nullptr ? record->platformId : 0, allowed);
    return allowed;
}

void SessionManager::RefreshVoicePermissions()
{
    // Takes every slot, computer players included; for those UpdateVoicePermission settles on
    // false.
    for (GameSession* session : m_stack)
        if (const SetupData* setup = session->GetSetup())
            for (u32 i = 0; i < setup->GetPlayerCount(); ++i)
                UpdateVoicePermission(*session, s32(i));
}

s32 SessionManager::OnSessionStarted(GameSession& session)
{
    // The game's check comes first, so a refused session has reached neither the voice layer nor
    // the lobby when its error code is returned.
    if (const s32 error = CheckSessionStart(session))
        return error;
    if (m_voice != nullptr)
        m_voice->SetHostType(session.GetHostType());
    // The registered description (with its platform lobby) replaces the one advertised while registering.
    if (session.GetHostType() >= kHT_LAN)
        AdvertiseSession(session);
    const NetSession* net = session.GetNetSession();
    if (net != nullptr && net->IsHost())
        Log::Get().Printf(kLogAlways, kLogTrace, "Net: hosting the session %llu of host type %u",
                          static_cast<unsigned long long>(net->GetSessionId()), session.GetHostType());
    return 0;
}

void SessionManager::OnMatchActivity(GameSession& session)
{
    // Only party matches get more time here; activity in a session of another host type leaves its
    // expiry alone.
    if (session.GetHostType() == kHT_PartyMatch)
        session.ExtendExpiry(10.0f);
}

s32 SessionManager::GetLocalPlayerForHostType(u32 hostType)
{
    const GameSession* session = FindSessionByHostType(hostType);
    return session != nullptr ? session->GetLocalPlayerIndex() : -1;
}

u64 SessionManager::GetSessionIdForHostType(u32 hostType)
{
    const GameSession* session = FindSessionByHostType(hostType);
    // The answer is 0 both when no session of the type is stacked and when the one found has no
    // network session yet.
    return session != nullptr && session->GetNetSession() != nullptr ? session->GetNetSession()->GetSessionId() : 0;
}

void SessionManager::WriteJoinInfo(Stream& stream)
{
    // The byte is 1 in kMatchmaking alone; a join made from a party lobby or a match lobby sends
    // 0.
    u8 matchmaking = m_matchState == kMatchmaking ? 1 : 0;
    stream.Transfer(&matchmaking, 1);
}

// A null session compares equal when there is no current session either, so null then answers
// true.
bool SessionManager::IsCurrentSession(const GameSession* session) const { return session == GetCurrentGameSession(); }

void SessionManager::OnPlayerJoined(GameSession& session, s32 player)
{
    if (m_voice != nullptr)
        m_voice->RegisterPlayer(IdentityOf(session, player));
    OnPlayerJoinedCurrent(player, session);
    // The party's host is in its party match: the members follow it there.
    NetSession* net = session.GetNetSession();
    GameSession* party = FindSessionByHostType(kHT_Party);
    NetSession* partyNet = party != nullptr ? party->GetNetSession() : nullptr;
    // The test on the local player index makes the announcement go out on the host's own arrival,
    // and not again for each player who joins the party match later.
    if (session.GetHostType() == kHT_PartyMatch && net != nullptr && player == net->GetLocalPlayerIndex() &&
        partyNet != nullptr && partyNet->IsHost())
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Net: party matchmaking: the party follows into the party match %llu",
                          static_cast<unsigned long long>(net->GetSessionId()));
        NetMsgNewSession announce(net->GetSessionId());
        partyNet->Broadcast(announce);
    }
}

// Only the host's selection counts (the others' would be dropped): the host resends it.
void SessionManager::OnPlayerJoinedCurrent(s32 player, GameSession& session)
{
    // OnPlayerJoined calls this for every session and every player, the local one included, so the
    // filtering has to happen here.
    if (&session != GetCurrentGameSession() || player == session.GetLocalPlayerIndex() || !session.IsLocalHost())
        return;
    const SetupData* setup = session.GetSetup();
    if (setup != nullptr && setup->GetGame() != nullptr)
        session.SetMap(setup->GetGame()->mapId);
}

void SessionManager::OnPlayerLeft(GameSession& session, s32 player, s32 reason)
{
    // The identity is read from the setup, so the leaving player's record must still be in place
    // when this runs; otherwise the voice layer is given 0.
    if (m_voice != nullptr)
        m_voice->UnregisterPlayer(IdentityOf(session, player));
    NetSession* net = session.GetNetSession();
    // While the party is matchmaking, one departure fails the whole party match, whoever left.
    if (m_matchState == kMatchmaking && session.GetHostType() == kHT_PartyMatch && net != nullptr)
        net->Fail(24);
    // Reason 23 is recorded as outcome 4 and every other reason, 24 for instance, as outcome 5.
    if (player >= 0 && &session == GetCurrentGameSession() && IsGameRunning())
        RecordPlayerOutcome(player, reason == 23 ? 4 : 5);
}

void SessionManager::OnJoinTypeChanged(GameSession& session, u32 /*joinType*/) { AdvertiseSession(session); }

void SessionManager::OnHostChanged(GameSession& session, s32 host)
{
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: the session's host is now player %d", host);
    NetSession* net = session.GetNetSession();
    // Only the machine that has become the host goes on, since the session is advertised from its
    // host's lobby.
    if (net == nullptr || !net->IsHost())
        return;
    // The lobby must exist before AdvertiseSession uses it; a machine that joined as a guest may
    // not have one for this host type.
    EnsureLobby(session.GetHostType());
    AdvertiseSession(session);
}

void SessionManager::OnProfileChanged(bool changed)
{
    if (m_profile == nullptr)
        return;
    if (changed)
    {
        BindProfile();
        m_resetReason = kResetProfileChanged;
    }
    // A running game whose rules are not ready stops here, but the new profile is already bound
    // and the reset reason stored for TakeResetReason.
    if (IsGameRunning() && !AreRulesReady())
        return;
    if (GetCurrentGameSession() == nullptr)
        return;
    if (changed)
    {
        // The event is only ever raised to kEventSignedOut, so one that ranks higher in the enum
        // is kept. Nothing is displayed here: ShowProfileEvent picks the pending event up.
        if (m_profile->GetPendingEvent() < GameProfile::kEventSignedOut)
            m_profile->SetPendingEvent(GameProfile::kEventSignedOut);
        return;
    }
    // An unchanged profile sends all its parts to the stacked sessions again, where OnProfileReady
    // asks for part 1 alone.
    SendPlayerInfo(~0u);
}

void SessionManager::OnControllerLost()
{
    if (IsGameRunning())
        PauseRules();
    SessionDialogs::Show(kLC_TitleController, kLC_ControllerReconnect, &OnControllerDialogClosed, this);
}

void SessionManager::OnControllerDialogClosed(s32 /*result*/, void* manager)
{
    auto* self = static_cast<SessionManager*>(manager);
    // The dialog closes some time after it was opened, and the manager may have been destroyed or
    // replaced by then. The pointer is compared with the global one before anything is read
    // through it.
    if (SessionManager::Get() != self)
        return;
    self->SelectProfile(0, false);
    // The player's device again: the active one, or the first when none is.
    const s32 active = Input::Get().GetActiveSlot();
    (void)ActivateInputDevice(active >= 0 ? active : 0);
}

void SessionManager::OnProfileReady() { SendPlayerInfo(1); }

void SessionManager::ViewInvites()
{
    if (m_profile != nullptr && m_profile->GetNetProfile() != nullptr)
        m_profile->GetNetProfile()->ViewInvites();
}

// The notifier does not say whose mute changed, so every human player of every session is gone
// through again.
void SessionManager::OnMuteListChanged() { ResendMuteStates(); }

void SessionManager::OnOverlayOpened()
{
    if (m_profile != nullptr && m_profile->GetNetProfile() != nullptr)
        m_profile->GetNetProfile()->OnOverlayOpened(0);
    if (m_app != nullptr)
        m_app->OnSystemUIShown();
}

void SessionManager::OnOverlayClosed()
{
    // What the devices held or sent while the overlay had the input is not the player's.
    Input::Get().ResetDevices();
    if (m_profile != nullptr && m_profile->GetNetProfile() != nullptr)
        m_profile->GetNetProfile()->UpdateDeviceState(false);
    if (m_app != nullptr)
        m_app->OnSystemUIHidden();
}

// The storage changed under the game: a removed save device stops the running game's rules until the player has
// read the warning.
void SessionManager::OnStorageChanged()
{
    // This is called for storage changes of all kinds; only a removed save device needs an answer.
    if (m_profile == nullptr || !m_profile->IsSaveDeviceRemoved())
        return;
    Log::Get().Printf(kLogAlways, kLogWarning, "the save device was removed");
    if (IsGameRunning())
        PauseRules();
    SessionDialogs::Show(kLC_TitleWarning, kLC_WarningSaveDeviceRemoved);
}

void SessionManager::OnStorageRefreshed()
{
    if (m_profile != nullptr)
        m_profile->RefreshSaveDevice();
}

void SessionManager::ShowProfileEvent()
{
    if (m_profile == nullptr)
        return;
    const s32 event = m_profile->GetPendingEvent();
    if (event < GameProfile::kEventLoggedOff || event > GameProfile::kEventDisconnected)
        return;
    const NetSocket* socket = NetSocket::Get();
    const bool loggedOn = socket != nullptr && socket->IsOnline();
    // The disconnect texts are the default: they serve kEventDisconnected, and also
    // kEventLoggedOff when the socket is missing or offline. With the socket still online,
    // kEventLoggedOff reads as a sign-out instead.
    s32 title = kLC_TitleDisconnect;
    s32 text = kLC_LinkDisconnectPC;
    if (event == GameProfile::kEventLoggedOff && loggedOn)
    {
        title = kLC_TitleSignOut;
        text = kLC_SignedOutPC;
    }
    else if (event == GameProfile::kEventLoggedOn)
    {
        title = kLC_TitleSignIn;
        text = kLC_SignedIn;
    }
    else if (event == GameProfile::kEventSignedOut)
    {
        title = kLC_TitleSignOut;
        text = kLC_SignedOutProfile;
    }
    // Marked before the dialog opens, so the event no longer stands as unhandled while the player
    // reads; OnEventDialogClosed then clears it.
    m_profile->SetPendingEvent(GameProfile::kEventShown);
    SessionDialogs::Show(title, text, &OnEventDialogClosed, this, -1.0f);
}

void SessionManager::OnEventDialogClosed(s32 /*result*/, void* manager)
{
    auto* self = static_cast<SessionManager*>(manager);
    if (SessionManager::Get() != self || self->m_profile == nullptr)
        return;
    // Cleared before the readiness test, so the event is finished with even when a running game's
    // rules make the function return early.
    self->m_profile->SetPendingEvent(GameProfile::kEventNone);
    if (self->IsGameRunning() && !self->AreRulesReady())
        return;
    GameSession* current = self->GetCurrentGameSession();
    // With no game running there is no match to end, and a reset is enough. A running game instead
    // ends its match first and then lets go of the gateway through EndLostGame.
    if (!self->IsGameRunning() || current == nullptr)
    {
        self->Reset();
        return;
    }
    current->EndCurrentMatch();
    EndLostGame(*current);
}
