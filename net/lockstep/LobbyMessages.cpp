/*
 * Carries the lobby's changes between the players of a session and applies them to the set-up.
 * NetRegisterLobbyMessages ties each type value to a class; a Transfer moves the fields through
 * the stream in one fixed order, and Handle acts on arrival. A typical Handle checks the sender,
 * finds the session concerned through OwnerOf or CurrentFor, changes its SetupData and then tells
 * the voice state or the session manager. Team choices take a round trip: a request goes out, the
 * host decides, and the teams change only on the host's assignment or swap.
 */
#include "net/lockstep/LobbyMessages.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/SetupData.h"
#include "net/platform/NetStatPage.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetStream.h"

#include <cstdio>

namespace
{
template <class T>
void RegisterLobby(u8 type)
{
    NetMessageRegistry::Register(&NetCreateMessage<T>, type);
}

// The game session whose network session the message arrived on, with its setup; null otherwise.
GameSession* OwnerOf(const NetMessage& message)
{
    // The session manager's stack names the owner: a retired session (a match left, its network session still
    // closing) owns nothing, so a message that arrives for it changes nothing. Without a manager, any session.
    SessionManager* manager = SessionManager::Get();
    GameSession* owner = manager != nullptr ? manager->GetStack().FindByNetSession(message.GetSession())
                                            : GameSession::FindByNetSession(message.GetSession());
    // The setup is part of what the answer promises: handlers use GetSetup() without a further
    // null test once OwnerOf has succeeded.
    return owner != nullptr && owner->GetSetup() != nullptr ? owner : nullptr;
}

// The current game session when the message arrived on its network session.
GameSession* CurrentFor(const NetMessage& message)
{
    GameSession* current = GameSession::GetCurrent();
    // Without the test for a null session, a message that has none would match a current game that
    // has no network session either.
    return current != nullptr && message.GetSession() != nullptr && current->GetNetSession() == message.GetSession()
               ? current
               : nullptr;
}

bool FromHost(const NetMessage& message)
{
    return message.GetSession() != nullptr && message.GetSession()->IsHostOrPending(message.GetSender());
}

// Only the host sets the match up: a message of the set-up from anyone else is dropped, with one line naming the
// sender (a joiner whose program was changed could otherwise move the host's players or launch its match).
bool AcceptFromHost(const NetMessage& message, const char* what)
{
    // Passing this test also means that GetSession() is not null, which NetMsgSetupData::Handle
    // relies on when it broadcasts.
    if (FromHost(message))
        return true;
    Log::Get().Printf(kLogNet, kLogWarning, "%s from player %d dropped: only the host sets the match up", what,
                      message.GetSender());
    return false;
}

// The session manager's voice state of every player (or one) of the owning session.
void RefreshVoice(GameSession& owner, s32 player = -1)
{
    SessionManager* manager = SessionManager::Get();
    if (manager == nullptr)
        return;
    if (player < 0)
        manager->RefreshVoicePermissions();
    else
        manager->UpdateVoicePermission(owner, player);
}

bool PastLobby(const NetMessage& message)
{
    // kLaunching itself still counts as the lobby, so team changes are taken until the state moves
    // beyond it. This leans on the order of the state values.
    return message.GetSession() != nullptr && message.GetSession()->GetState() > NetSession::kLaunching;
}
} // namespace

void NetRegisterLobbyMessages()
{
    RegisterLobby<NetMsgSetupData>(kNetMsgSetupData);
    RegisterLobby<NetMsgSetMap>(kNetMsgSetMap);
    RegisterLobby<NetMsgSetMission>(kNetMsgSetMission);
    RegisterLobby<NetMsgPlayerInfo>(kNetMsgPlayerInfo);
    RegisterLobby<NetMsgTeamInfo>(kNetMsgTeamInfo);
    RegisterLobby<NetMsgSetSlot>(kNetMsgSetSlot);
    RegisterLobby<NetMsgAIDifficulty>(kNetMsgAIDifficulty);
    RegisterLobby<NetMsgRequestTeam>(kNetMsgRequestTeam);
    RegisterLobby<NetMsgAssignTeam>(kNetMsgAssignTeam);
    RegisterLobby<NetMsgSwapTeams>(kNetMsgSwapTeams);
    RegisterLobby<NetMsgSetMute>(kNetMsgSetMute);
    RegisterLobby<NetMsgFindSessions>(kNetMsgFindSessions);
    RegisterLobby<NetMsgStopFind>(kNetMsgStopFind);
    RegisterLobby<NetMsgNewSession>(kNetMsgNewSession);
    RegisterLobby<NetMsgMatchExpired>(kNetMsgMatchExpired);
    RegisterLobby<NetMsgJoinFailed>(kNetMsgJoinFailed);
    RegisterLobby<NetMsgExitMatch>(kNetMsgExitMatch);
    RegisterLobby<NetMsgMutateType>(kNetMsgMutateType);
    RegisterLobby<NetMsgReady>(kNetMsgReady);
    RegisterLobby<NetMsgPreLaunch>(kNetMsgPreLaunch);
    RegisterLobby<NetMsgLaunch>(kNetMsgLaunch);
    RegisterLobby<NetMsgInputDelay>(kNetMsgInputDelay);
    RegisterLobby<NetMsgSeed>(kNetMsgSeed);
}

void NetMsgValue::Transfer(Stream& stream) { stream.Transfer(&value, 4); }

void NetMsgPair::Transfer(Stream& stream)
{
    // What the pair means is up to its handler: player and team for the team request and
    // assignment, slot and kind for NetMsgSetSlot.
    stream.Transfer(&first, 4);
    stream.Transfer(&second, 4);
}

void NetMsgSessionId::Transfer(Stream& stream) { stream.Transfer(&sessionId, 8); }

void NetMsgSetupData::Transfer(Stream& stream)
{
    SerializeBytes(setup, stream);
    stream.Transfer(&hostType, 4);
    stream.Transfer(&joinType, 4);
}

void NetMsgSetupData::Handle()
{
    if (!AcceptFromHost(*this, "set-up data"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr)
        return;
    SetupData& data = *owner->GetSetup();
    // The human flags must be taken before Read overwrites the slots. If only player 0 was human
    // before and players 0 and 1 are afterwards, the loop below reports player 1 alone, unless
    // that is the local player.
    Array<u8> wasHuman(MemoryTag::Network);
    for (u32 i = 0; i < data.GetPlayerCount(); ++i)
        wasHuman.Add(data.GetPlayerKind(s32(i)) == kSlotHuman ? 1 : 0);
    MemReader reader(setup);
    data.Read(reader);
    const s32 local = owner->GetLocalPlayerIndex();
    if (data.GetPlayer(local) != nullptr)
    {
        // The local player announces itself; each human present answers it once.
        NetMsgPlayerInfo info;
        owner->FillLocalPlayerInfo(info, ~0u);
        GetSession()->Broadcast(info);
    }
    for (u32 i = 0; i < data.GetPlayerCount(); ++i)
        if (data.GetPlayerKind(s32(i)) == kSlotHuman && wasHuman[i] == 0 && s32(i) != local)
            owner->OnSetupReceived(s32(i));
    RefreshVoice(*owner);
    // The party flag comes from the record just read. The switch is made only when the host type
    // differs from the session's own, so set-up data with the same type leaves it alone.
    if (SessionManager* manager = SessionManager::Get(); manager != nullptr && hostType != owner->GetHostType())
        manager->ApplySessionType(hostType, data.GetGame() != nullptr && data.GetGame()->partyFlag != 0, data);
    GetSession()->SetJoinType(joinType);
}

void NetMsgSetMap::Transfer(Stream& stream)
{
    stream.Transfer(&mapId, 4);
    stream.Transfer(&mapFlag, 1);
}

void NetMsgSetMap::Handle()
{
    if (!AcceptFromHost(*this, "map"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr || owner->GetSetup()->GetGame() == nullptr)
        return;
    owner->GetSetup()->GetGame()->mapId = mapId;
    owner->GetSetup()->GetGame()->mapFlag = mapFlag;
}

void NetMsgSetMission::Handle()
{
    if (!AcceptFromHost(*this, "mission"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner != nullptr && owner->GetSetup()->GetGame() != nullptr)
        owner->GetSetup()->GetGame()->missionId = value;
}

void NetMsgPlayerInfo::Transfer(Stream& stream)
{
    NetSerializeWString(name, stream);
    stream.Transfer(&platformId, 8);
    SerializeBytes(statistics, stream);
    SerializeBytes(options, stream);
    NetSerializeU32Array(maps, stream);
}

// There is no host check because a sender writes only to its own slot. The part behind the human
// test runs only for a slot that is not human yet, which ends the exchange: when A announces
// itself, B answers and marks A human; if A answers in turn, B finds A human already and stops.
void NetMsgPlayerInfo::Handle()
{
    GameSession* owner = OwnerOf(*this);
    const s32 sender = GetSender();
    if (owner == nullptr || sender < 0)
        return;
    SetupData& data = *owner->GetSetup();
    PlayerSetupData* player = data.GetPlayer(sender);
    if (player == nullptr)
        return;
    data.SetPlayerName(sender, name);
    player->platformId = platformId;
    if (!options.IsEmpty())
    {
        // The values are not kept: the record is released and the bytes shown as they came.
        data.ReleasePlayerOptions(sender);
        if (sender != owner->GetLocalPlayerIndex())
        {
            char text[3 * 16 + 1] = {};
            const u32 shown = options.Count() < 16 ? options.Count() : 16;
            // Each byte takes three characters, so 16 bytes need 48 plus the terminator. Each
            // print starts on the previous terminator, and afterwards the last blank is replaced
            // by one: two bytes end at index 5.
            for (u32 i = 0; i < shown; ++i)
                std::snprintf(text + 3 * i, sizeof(text) - 3 * i, "%02x ", options[i]);
            text[shown > 0 ? 3 * shown - 1 : 0] = '\0';
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: player %d's options (%u bytes): %s", sender,
                              options.Count(), text);
        }
    }
    if (!statistics.IsEmpty())
    {
        // A page whose counts run past its bytes is dropped whole; the rest of the information stands.
        NetStatPage page;
        MemReader reader(statistics);
        if (page.Read(reader))
            player->SetStatPage(&page);
        else
            Log::Get().Printf(kLogNet, kLogWarning, "the statistics page of player %d dropped: it runs past its bytes",
                              sender);
    }
    player->mapList = maps;
    if (player->kind == kSlotHuman)
        return;
    const s32 local = owner->GetLocalPlayerIndex();
    // The answer goes to the newcomer alone, and only from a local player whose own slot is human;
    // the local player's own announcement gets none.
    if (sender != local && data.GetPlayerKind(local) == kSlotHuman)
    {
        NetMsgPlayerInfo answer;
        owner->FillLocalPlayerInfo(answer, ~0u);
        GetSession()->SendToPlayer(answer, sender);
    }
    player->kind = kSlotHuman;
    if (SessionManager* manager = SessionManager::Get())
    {
        // The newcomer hears whether the local player mutes it.
        NetMsgSetMute mute;
        mute.player = sender;
        mute.muted = manager->IsMuted(sender) ? 1 : 0;
        GetSession()->SendToPlayer(mute, sender);
    }
    owner->OnSetupReceived(sender);
}

void NetMsgTeamInfo::Transfer(Stream& stream)
{
    stream.Transfer(&teamIndex, 4);
    SerializeBytes(team, stream);
}

void NetMsgTeamInfo::Handle()
{
    if (!AcceptFromHost(*this, "team information"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr)
        return;
    TeamSetupData* target = owner->GetSetup()->GetTeam(teamIndex);
    if (target == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "team information for team %d dropped", teamIndex);
        return;
    }
    // The bytes are read into a scratch record first, so the team itself changes in one Assign.
    // They begin with one signed byte for the value and go on with the extra part, as
    // NetMsgAssignTeam::Handle writes them.
    TeamSetupData* scratch = owner->GetSetup()->CreateTeamData();
    if (scratch == nullptr)
        return;
    MemReader reader(team);
    s8 value = -1;
    reader.Transfer(&value, 1);
    scratch->value = value;
    scratch->ReadExtra(reader);
    target->Assign(scratch);
    delete scratch;
}

void NetMsgSetSlot::Handle()
{
    // A joiner may change its own slot; every other slot is the host's to set.
    if (first != GetSender() && !AcceptFromHost(*this, "slot"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (PlayerSetupData* player = owner != nullptr ? owner->GetSetup()->GetPlayer(first) : nullptr)
        player->kind = second;
}

void NetMsgAIDifficulty::Handle()
{
    if (!AcceptFromHost(*this, "AI difficulty"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner != nullptr && owner->GetSetup()->GetGame() != nullptr)
        owner->GetSetup()->GetGame()->aiDifficulty = value;
}

void NetMsgRequestTeam::Handle()
{
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr || PastLobby(*this))
        return;
    SetupData& data = *owner->GetSetup();
    const s32 player = first;
    const s32 team = second;
    // A party keeps everyone on one team: its flag, or a session of the party host type.
    if (team >= s32(data.GetTeamCount()) || data.GetPlayer(player) == nullptr ||
        (data.GetGame() != nullptr && data.GetGame()->partyFlag != 0) || owner->GetHostType() == kHT_Party)
        return;
    // Each receiver that gets this far notes the wish, but only the host goes on to decide.
    // Nothing is left to do when the player is on that team already.
    data.SetRequestedTeam(player, team);
    if (!GetSession()->IsHost() || data.GetPlayerTeam(player) == team)
        return;
    // Example: player 3 on team 0 asks for team 1. If FindSwapPartner names player 5, the swap (3,
    // 0, 5, 1) is broadcast; if it names nobody and team 1 has 3 of 4 members, an assignment is.
    // With team 1 full only the noted wish remains. The teams themselves change in the handlers of
    // those two messages.
    const s32 current = data.GetPlayerTeam(player);
    const s32 partner = data.FindSwapPartner(current, team);
    if (partner >= 0)
    {
        NetMsgSwapTeams swap(player, current, partner, team);
        GetSession()->Broadcast(swap);
    }
    else if (data.CountTeamMembers(team) < data.GetPlayersPerTeam())
    {
        NetMsgAssignTeam assign(player, team);
        GetSession()->Broadcast(assign);
    }
}

void NetMsgAssignTeam::Handle()
{
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr || PastLobby(*this) || !FromHost(*this))
        return;
    SetupData& data = *owner->GetSetup();
    s32 team = second;
    if (data.GetPlayer(first) == nullptr || team >= s32(data.GetTeamCount()))
        return;
    data.SetRequestedTeam(first, team);
    // A full team sends the player to the other one, so team 1 becomes 1 - 1 = 0. A player already
    // on the team is one of its counted members and must not be turned away; a negative team skips
    // the count.
    if (team >= 0 && team != data.GetPlayerTeam(first) && data.CountTeamMembers(team) >= data.GetPlayersPerTeam())
        team = 1 - team;
    data.SetPlayerTeam(first, team);
    RefreshVoice(*owner, first);
    // The party's host tells the match what its party's team is like.
    SessionManager* manager = SessionManager::Get();
    GameSession* party = manager != nullptr ? manager->FindSessionByHostType(kHT_Party) : nullptr;
    NetSession* partyNet = party != nullptr ? party->GetNetSession() : nullptr;
    // Only the party's host goes on, and only for its own assignment in a party match; the other
    // members of the party stay silent.
    if (first != owner->GetLocalPlayerIndex() || owner->GetHostType() != kHT_PartyMatch || partyNet == nullptr ||
        !partyNet->IsHost() || party->GetSetup() == nullptr)
        return;
    const s32 partyTeam = party->GetSetup()->GetPlayerTeam(party->GetLocalPlayerIndex());
    TeamSetupData* record = party->GetSetup()->GetTeam(partyTeam);
    NetMsgTeamInfo info;
    // The index is the team just given in the match, while the record comes from the party's own
    // session, where the team number can differ.
    info.teamIndex = team;
    {
        ArrayWriter writer(info.team);
        // Without a record the message carries the value -1 and no extra bytes.
        // NetMsgTeamInfo::Handle reads in this same order, so the two must change together.
        s8 value = record != nullptr ? s8(record->value) : s8(-1);
        writer.Transfer(&value, 1);
        if (record != nullptr)
            record->WriteExtra(writer);
    }
    GetSession()->Broadcast(info);
}

void NetMsgSwapTeams::Transfer(Stream& stream)
{
    stream.Transfer(&first, 4);
    stream.Transfer(&firstTeam, 4);
    stream.Transfer(&second, 4);
    stream.Transfer(&secondTeam, 4);
}

void NetMsgSwapTeams::Handle()
{
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr || PastLobby(*this) || !FromHost(*this))
        return;
    SetupData& data = *owner->GetSetup();
    // Both players must exist before either is moved, or half a swap would leave one team a member
    // short and the other with one more.
    if (data.GetPlayer(first) == nullptr || data.GetPlayer(second) == nullptr)
        return;
    // Each player gets the team the other one had, so (3, 0, 5, 1) puts player 3 on team 1 and
    // player 5 on team 0. The requested teams are set as well, so neither wish still points at the
    // old team.
    data.SetRequestedTeam(first, secondTeam);
    data.SetPlayerTeam(first, secondTeam);
    data.SetRequestedTeam(second, firstTeam);
    data.SetPlayerTeam(second, firstTeam);
    RefreshVoice(*owner, first);
    RefreshVoice(*owner, second);
}

void NetMsgSetMute::Transfer(Stream& stream)
{
    stream.Transfer(&player, 4);
    stream.Transfer(&muted, 1);
}

void NetMsgSetMute::Handle()
{
    GameSession* owner = OwnerOf(*this);
    // The message concerns the one player it names; for everyone else it ends here. The flag is
    // then kept on the sender's record, as the sender is the one who mutes.
    if (owner == nullptr || GetSender() < 0 || player != owner->GetLocalPlayerIndex())
        return;
    if (PlayerSetupData* sender = owner->GetSetup()->GetPlayer(GetSender()))
    {
        sender->mutedMe = muted;
        RefreshVoice(*owner, GetSender());
    }
}

void NetMsgFindSessions::Handle()
{
    if (SessionManager* manager = SessionManager::Get())
        (void)manager->FindGames(u32(value));
}

void NetMsgStopFind::Handle()
{
    SessionManager* manager = SessionManager::Get();
    if (manager == nullptr || GetSender() < 0 || manager->GetMatchState() < SessionManager::kMatchmaking)
        return;
    // This test comes first to end the chain: a member's stop reaches the host, which broadcasts a
    // new message, and that one, now from the host, is handled here and not forwarded again.
    if (FromHost(*this))
    {
        manager->OnPartySearchStopped();
        return;
    }
    if (GetSession()->IsHost() && manager->GetMatchState() == SessionManager::kMatchmaking)
    {
        NetMsgStopFind forward;
        GetSession()->Broadcast(forward);
    }
}

// Only a host can have an expired match, and only a host would end one for everybody.
void NetMsgMatchExpired::Handle()
{
    if (GetSession() != nullptr && AcceptFromHost(*this, "match expiry"))
        GetSession()->Fail(18);
}

void NetMsgNewSession::Handle()
{
    SessionManager* manager = SessionManager::Get();
    // A message from the local player is ignored, so that the side which announced the session
    // does not try to join it on its own word.
    if (manager == nullptr || GetSession() == nullptr || GetSender() < 0 ||
        GetSender() == GetSession()->GetLocalPlayerIndex())
        return;
    Log::Get().Printf(kLogAlways, kLogTrace, "Net: the party follows its host into the party match %llu",
                      static_cast<unsigned long long>(sessionId));
    (void)manager->JoinSessionById(sessionId);
}

void NetMsgJoinFailed::Handle()
{
    SessionManager* manager = SessionManager::Get();
    const NetSessionInfo* info = GetSession() != nullptr ? GetSession()->GetInfo() : nullptr;
    if (manager == nullptr || info == nullptr || GetSender() < 0 ||
        GetSender() == GetSession()->GetLocalPlayerIndex() || info->GetHostType() != kHT_Party)
        return;
    manager->OnPartyJoinFailed(sessionId);
}

void NetMsgExitMatch::Handle()
{
    if (!AcceptFromHost(*this, "match exit"))
        return;
    GameSession* current = GameSession::GetCurrent();
    if (current == nullptr || !current->IsGameRunning())
        return;
    // The outcome is noted and the pauses are lifted before EndMatch, so the end of the match
    // finds both done.
    if (SessionManager* manager = SessionManager::Get())
        manager->SetEndWithOutcome4();
    current->PopPause(true);
    current->GetGateway()->Unpause(true);
    current->GetGateway()->EndMatch(true);
}

void NetMsgMutateType::Transfer(Stream& stream)
{
    stream.Transfer(&hostType, 4);
    stream.Transfer(&partyFlag, 1);
    SerializeBytes(game, stream);
}

void NetMsgMutateType::Handle()
{
    if (!AcceptFromHost(*this, "session type"))
        return;
    SessionManager* manager = SessionManager::Get();
    GameSession* current = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    SetupData* data = current != nullptr ? current->GetSetup() : nullptr;
    // This handler goes by the manager's current session instead of OwnerOf, so a type change that
    // arrives on another network session is ignored.
    if (data == nullptr || current->GetNetSession() != GetSession())
        return;
    // The game record starts again from the host's; the players keep their places (only the record travels).
    if (GameSetupData* record = data->GetGame())
    {
        record->Reset();
        MemReader reader(game);
        record->Read(reader);
    }
    manager->ApplySessionType(hostType, partyFlag != 0, *data);
}

void NetMsgReady::Transfer(Stream& stream) { stream.Transfer(&ready, 1); }

void NetMsgReady::Handle()
{
    GameSession* owner = OwnerOf(*this);
    if (owner == nullptr || GetSender() < 0)
        return;
    if (PlayerSetupData* sender = owner->GetSetup()->GetPlayer(GetSender()))
        sender->ready = ready;
    SessionManager* manager = SessionManager::Get();
    const NetSessionInfo* info = GetSession() != nullptr ? GetSession()->GetInfo() : nullptr;
    if (manager == nullptr || info == nullptr)
        return;
    // A party waits in its lobby; a party match launches once everyone is ready (its launch belongs to party
    // matchmaking); any other session is a match lobby from its first ready player on.
    const s32 state = manager->GetMatchState();
    switch (info->GetHostType())
    {
    case kHT_Party:
        // A party that is already searching must not be thrown back to its lobby by a late ready
        // message, so kMatchmaking is left as it is.
        if (state != SessionManager::kPartyLobby && state != SessionManager::kMatchmaking)
            manager->SetMatchState(SessionManager::kPartyLobby);
        break;
    case kHT_PartyMatch:
        // Each ready message asks again about all players: if four become ready one after another,
        // the first three change nothing here and the fourth starts the launch.
        if (owner->GetSetup()->AllPlayersReady())
        {
            manager->SetMatchState(SessionManager::kMatchLobby);
            manager->StartPartyMatchLaunch();
        }
        break;
    default:
        manager->SetMatchState(SessionManager::kMatchLobby);
        break;
    }
}

void NetMsgPreLaunch::Handle()
{
    if (!AcceptFromHost(*this, "pre-launch"))
        return;
    GameSession* current = CurrentFor(*this);
    SessionManager* manager = SessionManager::Get();
    if (current == nullptr || manager == nullptr || current->GetHostType() != kHT_PartyMatch)
        return;
    // The flags are handed over first, so the session has them when EnterGame runs.
    current->TakeLaunchFlags(u32(value));
    manager->EnterGame();
}

void NetMsgLaunch::Handle()
{
    if (!AcceptFromHost(*this, "launch"))
        return;
    // Only the current game can launch: a launch that arrives on the network session of another
    // game session is dropped, even if OwnerOf would find it.
    if (GameSession* current = CurrentFor(*this))
        current->OnLaunch(first, u32(second));
}

void NetMsgInputDelay::Handle()
{
    GameSession* current = CurrentFor(*this);
    if (current == nullptr || GetSender() < 0)
        return;
    // Each player announces its own delay, so there is no host check. A delay can come before the
    // gateway exists; it is then kept with the session instead of being lost.
    if (current->GetGateway() != nullptr)
        current->GetGateway()->OnPlayerInputDelay(GetSender(), value);
    else
        current->KeepEarlyDelay(GetSender(), value);
}

void NetMsgSeed::Handle()
{
    // Lock-step players must draw the same random numbers, so the seed is taken from the host
    // alone.
    if (!AcceptFromHost(*this, "random seed"))
        return;
    GameSession* owner = OwnerOf(*this);
    if (owner != nullptr && owner->GetSetup()->GetGame() != nullptr)
        owner->GetSetup()->GetGame()->randomSeed = u32(value);
}
