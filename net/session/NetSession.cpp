/*
 * Runs a session from opening its channel to leaving it, mostly in answer to calls from the
 * registration, the socket and received messages. Host and Join open a channel and start the
 * registration; OnRegistered then adds the host's own player or connects a joiner to the host. The
 * host admits a connection through OnConnected and AcceptJoin, the newcomer takes its slot in
 * OnWelcome, and peers are added by their introductions until everyone expected is present and the
 * registration message goes out. m_state is compared by size throughout, so the order of its
 * values matters.
 */
#include "net/session/NetSession.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "net/platform/NetProfile.h"
#include "net/session/NetControlMessages.h"
#include "net/session/NetQualitySettings.h"
#include "net/session/NetSessionCallbacks.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetValueTypes.h"

#include <cfloat>
#include <cstring>

// Fills in the sender, session and connection as if the message had arrived over the machine's own
// connection, so Handle finds the same fields set as for a received one.
void NetMessage::HandleLocal(NetSession* session)
{
    if (!session)
        return;
    m_sender = session->GetLocalPlayerIndex();
    m_session = session;
    m_connection = NetSocket::GetLocalConnectionIndex();
    Handle();
}

NetSession::NetSession(NetSessionCallbacks* callbacks, u32 flags)
    : m_registration(this), m_callbacks(callbacks), m_flags(flags)
{
}

NetSession::~NetSession()
{
    // Leave clears m_channel, so a channel still set means that the session has not been left yet.
    if (m_channel)
        Leave();
}

u64 NetSession::GetLocalGUID() const
{
    // The profile's identity wins if it has one; a result of 0 means that neither the profile nor
    // a socket could give one.
    if (m_profile != nullptr && m_profile->GetPlayerGUID().Get() != 0)
        return m_profile->GetPlayerGUID().Get();
    NetSocket* socket = NetSocket::Get();
    return socket ? socket->GetLocalAddress().GetGUID() : 0;
}

bool NetSession::IsHost() const
{
    // A pending host of -1 means there is none, and a missing local player also has slot -1;
    // without the sign test the two would match.
    const s32 local = m_players.GetLocalSlot();
    return local >= 0 && (local == m_host || local == m_pendingHost);
}

bool NetSession::OpenChannel(u64 id, const NetSessionInfo& info)
{
    NetSocket* socket = NetSocket::Get();
    m_channel = socket ? socket->OpenChannel(id, this) : nullptr;
    // If joining fails, m_channel stays set, so Leave can still close the channel.
    if (!m_channel || !m_channel->JoinLocal())
        return false;
    m_channel->SetMultiplexed(info.GetMultiplex());
    return true;
}

s32 NetSession::Host(const NetSessionInfo& info)
{
    NetSessionInfo description = info;
    // This code stands if no channel can be opened, and the session ends up in kFailed.
    s32 result = 3;
    NetSocket* socket = NetSocket::Get();
    u64 id = socket ? socket->GetLocalAddress().GetGUID() : 0;
    // A platform session's channel takes its lobby's identifier once the lobby exists. Until then it must not
    // share one with a session this machine hosts already (a party on the local network, or the local game, holds
    // the host's own), or both sessions would run on one channel.
    if (socket != nullptr && description.GetHostType() > kHT_LAN && id != 0 && socket->FindChannel(id) != nullptr)
    {
        // With 100 and 101 in use the channel gets 102.
        while (socket->FindChannel(id) != nullptr)
            ++id;
        // Beside that session this one takes a later multiplex entry than a joiner coming from a fresh socket
        // gives it, and a packet's entry is read by the receiver as its own: its packets (and, told by the
        // description, its joiners') carry their session's identifier instead.
        description.SetMultiplex(true);
    }
    if (OpenChannel(id, description))
    {
        description.SetAddress(socket->GetLocalAddress());
        // Local and network-local sessions have no platform lobby: their identifier for joining is the host's
        // channel, so it never reads as a free multiplex entry and keys the found-session list uniquely.
        if (description.GetHostType() <= kHT_LAN)
            description.GetRegInfo().SetGUID(id);
        result = m_registration.Register(description, true);
        // The flag is written into the stored description, which does not exist before Register.
        m_registration.SetMultiplex(description.GetMultiplex());
    }
    m_error = result;
    m_state = result ? kFailed : kHosting;
    return result;
}

s32 NetSession::Join(const NetSessionInfo& info)
{
    s32 result = 0;
    // The counts are tested before a channel is opened, so a refused join leaves nothing to close.
    // Four players of four give 16 and none of four gives 10; host types below 2 skip this test.
    if (info.GetHostType() >= 2 && (info.GetNumPlayers() == 0 || info.GetNumPlayers() >= info.GetMaxPlayers()))
        result = info.GetNumPlayers() >= info.GetMaxPlayers() ? 16 : 10;
    else if (info.GetMaxPlayers() <= 1 || !info.HasJoinableCounts())
        result = 9;
    else if (!OpenChannel(info.GetSessionId(), info))
        result = 3;
    else
    {
        result = m_registration.Register(info, false);
        m_registration.SetMultiplex(info.GetMultiplex());
    }
    m_error = result;
    m_state = result ? kFailed : kJoining;
    return result;
}

bool NetSession::UpdateSessionInfo(const NetSessionInfo& info)
{
    // The state is tested first, so from kLaunching on the stored description is not touched.
    if (m_state >= kLaunching || !m_registration.UpdateInfo(info))
        return false;
    // A lower player limit leaves the slots as they are, so no player loses its place.
    m_players.Grow(info.GetMaxPlayers());
    return true;
}

void NetSession::Leave()
{
    // The match is ended while the channel is still set.
    if (m_state == kInGame)
        EndMatch();
    if (m_channel)
    {
        // A socket destroyed first has closed the channel already, and so has another session that shared
        // it (sessions of one identifier share its channel): the pointer is only compared, never read.
        NetChannel* channel = m_channel;
        // Cleared before Close, so a call back into the session during Close finds no channel and
        // sends nothing.
        m_channel = nullptr;
        NetSocket* socket = NetSocket::Get();
        if (socket && socket->HoldsChannel(channel))
            channel->Close();
    }
    // Detaching comes first, so the registration makes no more callbacks to this session; nothing
    // attaches it again.
    m_registration.DetachSession();
    m_registration.Unregister();
    m_ownerSlot = -1;
}

void NetSession::Fail(s32 code)
{
    // State and error code are set first, so the callback can read them.
    OnError(code);
    if (m_callbacks)
        m_callbacks->OnSessionFailed(code);
}

bool NetSession::SendToConnection(NetMessage& message, s32 connection)
{
    if (!m_channel)
        return false;
    // Local handling does not replace the send: the message is serialized and given to the channel
    // afterwards, and the channel's result is what the caller gets.
    if ((message.GetFlags() & kNetMsgLoopback) && connection == NetSocket::GetLocalConnectionIndex())
        message.HandleLocal(this);
    Array<u8> bytes(MemoryTag::Container);
    message.Serialize(bytes);
    return m_channel->SendTo(bytes.Data(), bytes.Count(), message.GetChannel(), connection);
}

bool NetSession::SendToPlayer(NetMessage& message, s32 slot)
{
    const NetPlayer* player = m_players.Get(slot);
    if (!player)
        return false;
    if (player->GetConnection() >= 0)
        return SendToConnection(message, player->GetConnection());
    // A player without a connection was added by AddRelayed and is reached through the host.
    return SendViaHost(message, slot);
}

bool NetSession::SendViaHost(NetMessage& message, s32 slot)
{
    if (!m_players.IsRouted(m_players.GetLocalSlot(), slot))
        return false;
    // The relay slot tells the host where to pass the message on. It is taken off again after the
    // send, because Broadcast goes on to send the same object to other players.
    message.SetRelay(slot);
    const bool sent = SendToPlayer(message, m_host);
    message.SetRelay(-1);
    return sent;
}

bool NetSession::Broadcast(NetMessage& message)
{
    if (!m_channel)
        return false;
    if (message.GetFlags() & kNetMsgLoopback)
        message.HandleLocal(this);
    // A channel broadcast cannot reach a player without a connection, so with relay routes present
    // the players are addressed one by one.
    if (m_players.HasRoutes(m_players.GetLocalSlot()))
    {
        bool all = true;
        // A failed send does not stop the rest: the call stands to the left of &&, so it runs even
        // when the result is already false.
        for (u32 slot = 0; slot < m_players.Capacity(); ++slot)
            if (m_players.Get(s32(slot)))
                all = SendToPlayer(message, s32(slot)) && all;
        return all;
    }
    Array<u8> bytes(MemoryTag::Container);
    message.Serialize(bytes);
    return m_channel->Broadcast(bytes.Data(), bytes.Count(), message.GetChannel());
}

void NetSession::DisconnectConnection(s32 connection, s32 reason)
{
    if (m_channel)
        m_channel->Disconnect(connection, reason);
}

void NetSession::DisconnectPlayer(s32 slot, s32 reason)
{
    if (const NetPlayer* player = m_players.Get(slot))
        DisconnectConnection(player->GetConnection(), reason);
}

void NetSession::SwapPlayers(s32 a, s32 b)
{
    m_players.Swap(a, b);
    // The host roles belong to players, so the indices follow them: after swapping 0 and 2, a host
    // at 0 is found at 2.
    for (s32* index : {&m_host, &m_pendingHost})
        *index = *index == a ? b : *index == b ? a : *index;
}

void NetSession::SetJoinType(u32 joinType)
{
    m_registration.SetJoinType(joinType);
    if (m_callbacks)
        m_callbacks->OnJoinTypeChanged(joinType);
}

void NetSession::SetMultiplexed(bool multiplexed)
{
    if (m_channel)
        m_channel->SetMultiplexed(multiplexed);
    m_registration.SetMultiplex(multiplexed);
}

u32 NetSession::GetNatClass(s32 connection) const
{
    if (m_channel)
        return m_channel->GetWorstNat(connection);
    return NetSocket::Get() ? NetSocket::Get()->GetNatClass() : 0;
}

float NetSession::GetRoundTrip(s32 slot) const
{
    const NetPlayer* player = m_players.Get(slot);
    return player && NetSocket::Get() ? NetSocket::Get()->GetRoundTrip(player->GetConnection()) : 0.0f;
}

bool NetSession::AllExpectedPresent() const
{
    // An empty list passes. The host relies on that, as OnRegistered clears the list before it
    // adds the local player.
    for (u32 slot : m_expectedPlayers)
        if (!m_players.Get(s32(slot)))
            return false;
    return true;
}

s32 NetSession::AddLocalPlayer(s32 slot)
{
    const s32 added = m_players.Add(NetSocket::GetLocalConnectionIndex(), GetLocalGUID(), slot);
    // A failed Add stores -1 as the local slot, for which Get returns null, so the rest is
    // skipped.
    m_players.SetLocalSlot(added);
    if (NetPlayer* player = m_players.Get(added))
    {
        player->SetAddress(&NetSocket::Get()->GetLocalAddress());
        if (AllExpectedPresent())
            SendRegister();
    }
    return added;
}

void NetSession::SendIntroduction(s32 connection)
{
    const NetPlayer* local = m_players.GetLocal();
    if (!local)
        return;
    // The introduction has to go first: a receiver that is not the host creates the player from it
    // in AddPeer, and can then match the registration that follows to that player by its
    // connection.
    NetMsgIntroduction introduction(local->GetSlot(), NetSocket::Get()->GetLocalAddress(), GetLocalGUID());
    SendToConnection(introduction, connection);
    if (local->IsRegistered())
    {
        NetMsgRegister reg;
        SendToConnection(reg, connection);
        SendPoliceReport();
    }
}

void NetSession::SendRegister()
{
    const NetPlayer* local = m_players.GetLocal();
    if (!local || local->IsRegistered())
        return;
    NetMsgRegister reg;
    Broadcast(reg);
}

bool NetSession::RegisterPlayer(s32 slot)
{
    NetPlayer* player = m_players.Get(slot);
    if (!player)
        return false;
    // A repeated registration must not count as a failure, since OnRegister disconnects the sender
    // on false.
    if (player->IsRegistered())
        return true;
    const bool local = slot == m_players.GetLocalSlot();
    if (local && m_callbacks)
        m_callbacks->OnBeforeLocalRegister();
    const bool allowed = local ? m_registration.IsLocalAllowed() : m_registration.IsPlayerAllowed(player->GetGUID());
    if (!allowed)
        return false;
    m_players.MarkRegistered(slot);
    if (m_callbacks)
        m_callbacks->OnPlayerJoined(slot);
    // Set after OnPlayerJoined, so that callback still sees the earlier state.
    if (local)
        m_state = kConnected;
    return true;
}

void NetSession::RemovePlayer(s32 slot, s32 reason, bool local)
{
    NetPlayer* player = m_players.Get(slot);
    if (!player)
        return;
    // This has to come before Remove, which clears the routes the loop reads. The players told
    // here know the slot only through the host, so no closing connection of their own would tell
    // them.
    if (IsHost() && m_players.HasRoutes(slot))
        for (u32 other = 0; other < m_players.Capacity(); ++other)
            if (m_players.IsRouted(slot, s32(other)))
            {
                NetMsgRemoveRelayedPlayer message(slot, reason, local);
                SendToPlayer(message, s32(other));
            }
    // A registered player was announced with OnPlayerJoined and goes through OnPlayerLeft; one
    // that never got that far is reported with OnPlayerReset instead.
    if (player->IsRegistered())
    {
        if (slot != m_players.GetLocalSlot())
            m_registration.OnPlayerRemoved(player->GetGUID());
        if (m_callbacks)
            m_callbacks->OnPlayerLeft(slot, reason, local);
    }
    else if (m_callbacks)
        m_callbacks->OnPlayerReset(slot);
    // This deletes the player, so it follows the last use of the pointer and the callbacks, which
    // can still look the slot up.
    m_players.Remove(slot);
}

void NetSession::AcceptJoin(s32 connection, u64 guid, u64 partyId, s32 slot)
{
    if (m_state > kConnected)
    {
        DisconnectConnection(connection, 15);
        return;
    }
    // The callback may put another slot here; if it stays at -1, Add takes the first free one.
    s32 assigned = slot;
    const bool accepted = !m_callbacks || m_callbacks->AssignPartySlot(partyId, slot, assigned);
    const s32 added = accepted ? m_players.Add(connection, guid, assigned) : -1;
    if (added < 0)
    {
        DisconnectConnection(connection, 16);
        return;
    }
    NetMsgWelcome welcome;
    welcome.m_slot = added;
    welcome.m_hostSlot = m_players.GetLocalSlot();
    // The joiner has been added already, so the list names it too: with the host in 0 and a player
    // in 1, a joiner in 2 receives 0, 1 and 2.
    for (u32 i = 0; i < m_players.Capacity(); ++i)
        if (m_players.Get(s32(i)))
            welcome.m_players.Add(i);
    welcome.m_natClass = GetNatClass(connection);
    // The welcome goes ahead of the introduction because it gives the joiner its own slot, the
    // host's slot and the players to wait for.
    SendToConnection(welcome, connection);
    // The introduction carries the host's registration too, so a joiner knows the host as registered and can
    // see it leave.
    SendIntroduction(connection);
}

void NetSession::AddPeer(s32 slot, s32 connection, const NetAddress& address, u64 guid)
{
    if (m_state >= kLost)
    {
        DisconnectConnection(connection, 15);
        return;
    }
    // The host added this player in AcceptJoin, while other machines learn of it here. Add refuses
    // a slot already taken, so a repeated introduction creates no second player.
    if (!IsHost())
        m_players.Add(connection, guid, slot);
    NetPlayer* player = m_players.Get(slot);
    // Slot and connection must belong together: an introduction that names another player's slot
    // stops here and cannot change that player's address.
    if (!player || player->GetConnection() != connection)
        return;
    player->SetAddress(&address);
    if (AllExpectedPresent())
        SendRegister();
    if (!IsHost())
        return;
    for (u32 i = 0; i < m_players.Capacity(); ++i)
    {
        const NetPlayer* other = m_players.Get(s32(i));
        // The newcomer is told whom it still has to connect to. Left out are itself, the host it
        // is already linked to, and players without an address or GUID, such as relayed ones.
        if (!other || s32(i) == slot || IsHostOrPending(s32(i)) || !other->GetAddress() || other->GetGUID() == 0)
            continue;
        NetMsgPeerInfo info(s32(i), *other->GetAddress(), other->GetGUID());
        SendToConnection(info, connection);
    }
}

void NetSession::ConnectToPeer(s32 slot, const NetAddress& address, u64 guid)
{
    // With this flag no direct link is tried; the host is asked to relay instead.
    if (m_flags & kFlagClientServer)
    {
        NetMsgRelayRequest request(slot);
        SendToPlayer(request, m_host);
        return;
    }
    NetAddress target = address;
    // A GUID of 0 keeps the one carried in the address.
    target.SetGUID(guid != 0 ? guid : address.GetGUID());
    if (!m_channel || !m_channel->Connect(target, slot))
        OnConnectFailed(slot);
}

void NetSession::OnWelcome(NetMessage& message, s32 slot, s32 hostSlot, const Array<u32>& players)
{
    // The host and the list are stored before AddLocalPlayer, which checks the list. For players
    // 0, 1 and 2 with local slot 2, the registration waits until 0 and 1 have been added; with a
    // list still empty it would go out at once.
    m_host = hostSlot;
    m_expectedPlayers = players;
    AddLocalPlayer(slot);
    NetMsgIntroduction introduction(slot, NetSocket::Get()->GetLocalAddress(), GetLocalGUID());
    SendToConnection(introduction, message.GetConnection());
}

void NetSession::OnIntroduction(NetMessage& message, s32 slot, const NetAddress& address, u64 guid)
{
    // OnPacket writes the local slot into the relay field of a message the host passed on, so a
    // match marks a player without a direct link. It is added without connection, address or GUID.
    if (message.HasRelay() && message.GetRelay() == m_players.GetLocalSlot())
    {
        if (m_state >= kLost)
        {
            DisconnectPlayer(slot, 15);
            return;
        }
        m_players.AddRelayed(slot);
        if (AllExpectedPresent())
            SendRegister();
        return;
    }
    AddPeer(slot, message.GetConnection(), address, guid);
}

void NetSession::OnPeerInfo(s32 slot, const NetAddress& address, u64 guid) { ConnectToPeer(slot, address, guid); }

void NetSession::OnRegister(NetMessage& message)
{
    if (message.GetSender() < 0)
        return;
    if (!RegisterPlayer(message.GetSender()))
        DisconnectConnection(message.GetConnection(), 8);
}

void NetSession::OnRelayRequest(NetMessage& message)
{
    // Relaying through the host is off: the requester cannot reach that player.
    DisconnectConnection(message.GetConnection(), UnreachableCode());
}

void NetSession::OnPartyIDRequest(NetMessage& message)
{
    // Without callbacks the request is still answered, with party 0 and slot -1.
    const u64 party = m_callbacks ? m_callbacks->GetSessionIdForHostType(kHT_Party) : 0;
    const s32 slot = m_callbacks ? m_callbacks->GetLocalPlayerForHostType(kHT_Party) : -1;
    NetMsgPartyIDResponse response(party, GetLocalGUID(), slot);
    SendToConnection(response, message.GetConnection());
}

const char* NetSession::DescribeError(s32 code)
{
    switch (code)
    {
    case 2:
        return "the local player could not be added, the connect to the host could not start, or no player could "
               "take over as host";
    case 3:
        return "no channel could be opened on the socket (it has no platform identity while the platform service "
               "does not run)";
    case 4:
        return "the platform user is not logged on";
    case 5:
        return "the platform user is not signed in";
    case 6:
    case 7:
        return "the platform account may not play this kind of game online";
    case 8:
        return "the platform registration failed, or a player's registration was refused";
    case 9:
        return "the session cannot be joined (a capacity of one, or a host without a description)";
    case 10:
        return "the session has no players or no host type";
    case 11:
        return "the session found is no longer in the search's list, or address translation stands in the way";
    case 12:
        return "a player could not be reached";
    case 13:
        return "a player could not be reached through both sides' address translation";
    case 14:
        return "the connection policing found this player's link too slow or too lossy";
    case 15:
        return "the session is launching or in game already";
    case 16:
        return "the session is full, or the game refused the joiner";
    case 17:
        return "the platform session is full";
    case 18:
        return "the host reported that the match expired";
    case 19:
        return "the launch arbitration failed for this player";
    case 20:
        return "the host left and no player could take over";
    case 21:
        return "the session's owner removed this player";
    case 22:
        return "the connection to the platform service was lost";
    case 23:
        return "the session's channel was closed";
    case 24:
        return "no other player can reach this player";
    case 25:
        return "this player cannot reach a player the host hears from";
    default:
        return "an error code the session layer does not know";
    }
}

const char* NetSession::DescribeWait(u32 state)
{
    switch (state)
    {
    case kIdle:
        return "the session was left";
    case kHosting:
    case kJoining:
        return "it waited for the platform's registration of the session";
    case kConnecting:
        return "it waited for the link to the host, the host's welcome and the other players' introductions";
    case kConnected:
        return "it waited for the session to take the game";
    default:
        return "the session was past its join";
    }
}

s32 NetSession::UnreachableCode() const
{
    const u32 hostNat = GetInfo() ? GetInfo()->GetHostNAT() : 0;
    const u32 localNat = NetSocket::Get() ? NetSocket::Get()->GetNatClass() : 0;
    // Classes 2 and 2 add up to 4 and give 12, while 2 and 3 give 13. A class that is not
    // available counts as 0.
    return localNat + hostNat > 4 ? 13 : 12;
}

// --- the socket's notifications

void NetSession::OnError(s32 code)
{
    // A session already past kFailed becomes lost, an earlier one failed. A later error replaces
    // the code of an earlier one.
    m_state = m_state > kFailed ? kLost : kFailed;
    m_error = code;
}

bool NetSession::OnIncomingConnection(s32)
{
    if (!IsHost())
        return false;
    if (m_callbacks)
        m_callbacks->OnMatchActivity();
    return true;
}

void NetSession::OnConnected(s32 connection, const u8* data, u32 size)
{
    if (!IsHost())
    {
        // A joiner that has no slot yet sends nothing here; OnWelcome introduces it to the host
        // later.
        SendIntroduction(connection);
        return;
    }
    // WriteConnectData puts the 8-byte GUID first, so a shorter payload cannot name its player.
    // With exactly 8 bytes the game gets an empty reader.
    if (size < 8)
    {
        DisconnectConnection(connection, 9);
        return;
    }
    u64 guid = 0;
    std::memcpy(&guid, data, 8);
    const NetSessionInfo* info = GetInfo();
    s32 verdict = 0;
    // The description is tested for null first because the next tests read it. The capacity test
    // precedes the game's own, so a full session answers 16 without asking the game.
    if (!info)
        verdict = 9;
    else if (info->GetHostType() == kHT_None)
        verdict = 10;
    else if (m_players.Count() >= info->GetMaxPlayers())
        verdict = 16;
    else if (m_callbacks)
    {
        MemReader reader(data + 8, size - 8, 0);
        verdict = m_callbacks->ValidateJoin(reader);
    }
    if (verdict != 0)
    {
        DisconnectConnection(connection, verdict);
        return;
    }
    if (info->GetHostType() == kHT_PartyMatch)
    {
        // No player is added yet: in a party match the joiner is first asked for its party.
        NetMsgPartyIDRequest request;
        SendToConnection(request, connection);
        return;
    }
    AcceptJoin(connection, guid, 0, -1);
}

void NetSession::OnConnectFailed(s32) { OnError(UnreachableCode()); }

// Until the local player is registered, any lost link ends the attempt. After that the player
// behind the link decides: an unknown one is ignored, and an unregistered one is removed. For a
// registered one, a remote reason other than 0 and 23 becomes this session's own error; a remote
// reason of 0 changes nothing while the channel has more than two connections; otherwise the
// player is removed.
void NetSession::OnDisconnected(s32 connection, s32 reason, bool local)
{
    const NetPlayer* me = m_players.GetLocal();
    if (me && me->IsRegistered())
    {
        const NetPlayer* player = m_players.FindByConnection(connection);
        if (!player)
            return;
        // A joiner that never registered is dropped, whatever it gave as the reason: its join failed, not the
        // session.
        if (!player->IsRegistered())
        {
            if (!local)
                Log::Get().Printf(kLogNet, kLogWarning,
                                  "a connection from %llu began and never completed (its link ended with reason %d "
                                  "before it registered): dropped",
                                  static_cast<unsigned long long>(player->GetGUID()), reason);
        }
        else if (!local && reason != 0 && reason != 23)
        {
            OnError(reason);
            return;
        }
        else if (!local && reason == 0 && m_channel && m_channel->CountConnections() > 2)
            return;
        RemovePlayer(player->GetSlot(), reason, local);
        return;
    }
    // A reason of 0 gives no error code, so OnConnectFailed chooses between 12 and 13 from the
    // address translation classes.
    if (reason != 0)
        OnError(reason);
    else
        OnConnectFailed(m_channel ? m_channel->GetRemoteEntry(connection) : -1);
}

void NetSession::OnDisconnectDone(s32 connection, s32 reason)
{
    // A player removed earlier is no longer found, so its departure is not reported twice.
    if (const NetPlayer* player = m_players.FindByConnection(connection))
        RemovePlayer(player->GetSlot(), reason, true);
}

void NetSession::OnPacket(s32 connection, const u8* data, u32 size)
{
    // The message belongs to this method until it is deleted or handed to RunDeferred, and a new
    // early return has to keep to that.
    NetMessage* message = NetMessage::Deserialize(data, size, connection, this);
    if (!message)
        return;
    if (IsHost() || !message->HasRelay())
    {
        if (const NetPlayer* player = m_players.FindByConnection(connection))
        {
            // The sender's slot comes from the connection, not from anything the message says.
            const s32 sender = player->GetSlot();
            // This machine hears from the sender, so a player that reported the sender as
            // unreachable is taken to have the broken link and is disconnected with 25.
            for (u32 i = 0; i < m_players.Capacity(); ++i)
            {
                const NetPlayer* other = m_players.Get(s32(i));
                if (other && s32(i) != sender && other->GetConnection() >= 0 &&
                    other->GetConnection() != NetSocket::GetLocalConnectionIndex() &&
                    other->GetLinkState(sender) == NetPlayer::kLinkUnreachable)
                    DisconnectPlayer(s32(i), 25);
            }
            if (message->HasRelay() && IsHost())
            {
                // When player 2 writes to player 3, the message reaches the host with relay 3. The
                // host replaces it with 2 and forwards it without handling it, and player 3 reads
                // 2 as the sender.
                const s32 target = message->GetRelay();
                message->SetRelay(sender);
                SendToPlayer(*message, target);
                delete message;
                return;
            }
            message->SetSender(sender);
        }
    }
    if (!IsHost() && message->HasRelay())
    {
        // Only the host relays: a relay address from any other connection would let that peer speak as someone
        // else.
        const NetPlayer* host = m_players.Get(m_host);
        if (!host || host->GetConnection() != connection)
        {
            Log::Get().Printf(kLogNet, kLogWarning, "message %u with relay %d from connection %d (not the host) dropped",
                              u32(message->GetType()), s32(message->GetRelay()), connection);
            delete message;
            return;
        }
        // The relay field holds the origin at this point, so it has to be read before the local
        // slot overwrites it. OnIntroduction later looks for that local slot.
        message->SetSender(message->GetRelay());
        message->SetRelay(m_players.GetLocalSlot());
    }
    // System messages are handled and deleted here. Those of other channels go to RunDeferred and
    // are not deleted afterwards, so they may outlive this call.
    if (message->GetChannel() == kNetChannelSystem)
    {
        message->Handle();
        delete message;
    }
    else if (m_callbacks)
        m_callbacks->RunDeferred(message);
    else
        delete message;
}

void NetSession::WriteConnectData(Stream& stream)
{
    // OnConnected on the host reads the same layout: the GUID, then the game's join data.
    u64 guid = GetLocalGUID();
    stream.Transfer(&guid, 8);
    if (m_callbacks)
        m_callbacks->WriteJoinInfo(stream);
}

// --- the registration's notifications

s32 NetSession::QueryRegistration(s32 value) { return m_callbacks ? m_callbacks->QueryRegistration(value) : value; }

void NetSession::OnRegistered(bool success)
{
    if (!success)
    {
        // Before kConnected a failure ends the attempt with code 8. Later the session keeps its
        // state and the game is merely told.
        if (m_state < kConnected)
        {
            m_state = kFailed;
            m_error = 8;
        }
        else if (m_callbacks)
            m_callbacks->OnRegistrationLost();
        return;
    }
    if (m_state < kConnected)
    {
        const NetSessionInfo* info = GetInfo();
        m_players.Reset(info ? info->GetMaxPlayers() : 0);
        // Set before AddLocalPlayer: if the local registration is handled within that call, the
        // state moves on to kConnected, and a later assignment would undo it.
        m_state = kConnecting;
        if (m_registration.IsHost())
        {
            // Slots left in the list would hold the host's registration back; with none,
            // AddLocalPlayer sends it at once.
            m_expectedPlayers.Free();
            s32 slot = -1;
            if (info && info->GetHostType() == kHT_PartyMatch && m_callbacks)
                slot = m_callbacks->GetLocalPlayerForHostType(kHT_Party);
            const s32 added = AddLocalPlayer(slot);
            m_host = added;
            if (added < 0)
                OnError(2);
        }
        else if (!info || !m_channel || !m_channel->Connect(info->GetAddress(), -1))
            OnError(2);
    }
    // OnStarted lets the game refuse: a result other than 0 is taken as an error code.
    if (m_callbacks)
        if (const s32 code = m_callbacks->OnStarted())
            OnError(code);
}

void NetSession::OnLobbyCreated(u64 lobby)
{
    NetMsgGUIDUpdate update(lobby);
    // Players on the channel are sent the new identifier before the channel is renamed to it.
    Broadcast(update);
    if (m_channel)
        m_channel->Rename(lobby);
    NetMsgPumpUnreliable unreliable;
    NetMsgPumpSynchronized synchronized;
    NetMsgPumpImmediate immediate;
    NetMsgPumpSystem system;
    Broadcast(unreliable);
    Broadcast(synchronized);
    Broadcast(immediate);
    Broadcast(system);
}

void NetSession::OnTakeHost(s32)
{
    if (const NetSessionInfo* info = GetInfo())
    {
        const NetSessionInfo copy = *info;
        m_registration.Migrate(copy, true);
        // IsHost holds from here on, although OnMigrated follows only with the registration's next
        // Update.
        m_host = m_players.GetLocalSlot();
        NetMsgMigrateHost message(copy);
        Broadcast(message);
    }
}

void NetSession::OnMigrated(bool, s32)
{
    // With no pending host left, IsHost depends on m_host alone.
    m_pendingHost = -1;
    if (m_callbacks)
        m_callbacks->OnHostChanged(m_host);
}
