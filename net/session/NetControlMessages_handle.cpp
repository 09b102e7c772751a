#include "net/session/NetControlMessages.h"

#include "net/session/NetSession.h"

// What each control message does on arrival; the session is the one that received it. A message whose sender
// must be known is ignored while the sender is -1.

void NetMsgPartyIDRequest::Handle()
{
    if (NetSession* session = GetSession())
        session->OnPartyIDRequest(*this);
}

void NetMsgPartyIDResponse::Handle()
{
    if (NetSession* session = GetSession())
        session->AcceptJoin(GetConnection(), m_guid.Get(), m_partyId, m_slot);
}

void NetMsgWelcome::Handle()
{
    if (NetSession* session = GetSession())
        session->OnWelcome(*this, m_slot, m_hostSlot, m_players);
}

void NetMsgPeerInfo::Handle()
{
    if (NetSession* session = GetSession())
        session->OnPeerInfo(m_slot, m_address, m_guid.Get());
}

void NetMsgIntroduction::Handle()
{
    if (NetSession* session = GetSession())
        session->OnIntroduction(*this, m_slot, m_address, m_guid.Get());
}

void NetMsgRelayRequest::Handle()
{
    if (NetSession* session = GetSession())
        session->OnRelayRequest(*this);
}

void NetMsgRelay::Handle()
{
    // Routes are made only by a relaying host, which this program never is; the route is still recorded.
    if (NetSession* session = GetSession())
        session->GetPlayers().AddRoute(m_slotA, m_slotB);
}

void NetMsgRemoveRelayedPlayer::Handle()
{
    NetSession* session = GetSession();
    if (session && session->GetPlayers().IsRouted(session->GetLocalPlayerIndex(), m_slot))
        session->RemovePlayer(m_slot, m_reason, m_local != 0);
}

void NetMsgRegister::Handle()
{
    if (NetSession* session = GetSession())
        session->OnRegister(*this);
}

void NetMsgPoliceReport::Handle()
{
    if (NetSession* session = GetSession(); session && GetSender() >= 0)
        session->OnPoliceReport(*this);
}

void NetMsgArbitrationRequest::Handle()
{
    if (NetSession* session = GetSession())
        session->OnArbitrationRequest(*this, m_value);
}

void NetMsgArbitrationResponse::Handle()
{
    if (NetSession* session = GetSession(); session && GetSender() >= 0)
        session->OnArbitrationResponse(*this);
}

void NetMsgMigrateHost::Handle()
{
    if (NetSession* session = GetSession(); session && GetSender() >= 0)
        session->OnMigrateHost(*this, m_info);
}

void NetMsgGUIDUpdate::Handle()
{
    if (NetSession* session = GetSession())
        session->OnGUIDUpdate(*this, m_id);
}

void NetMsgJoinType::Handle()
{
    if (NetSession* session = GetSession(); session && GetSender() >= 0)
        session->OnJoinType(*this, m_joinType);
}
