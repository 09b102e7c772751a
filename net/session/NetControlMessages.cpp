/*
 * Ties each control message number to the factory that creates its class, and moves the payloads
 * to and from streams. One Transfer serves both directions, so the order and byte counts of its
 * calls are the payload's format, and both ends must agree on them. Messages without a Transfer
 * here carry no payload of their own and use the empty one of NetControlMessage.
 */
#include "net/session/NetControlMessages.h"

#include "core/Stream.h"
#include "net/transport/NetStream.h"

void NetRegisterControlMessages()
{
    // Each factory must stand beside the number its class passes to the base constructor; under
    // another number, arriving bytes would be read into the wrong class.
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPartyIDRequest>, kNetMsgPartyIDRequest);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPartyIDResponse>, kNetMsgPartyIDResponse);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgWelcome>, kNetMsgWelcome);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPeerInfo>, kNetMsgPeerInfo);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgRelayRequest>, kNetMsgRelayRequest);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgRelay>, kNetMsgRelay);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgRemoveRelayedPlayer>, kNetMsgRemoveRelayedPlayer);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgIntroduction>, kNetMsgIntroduction);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgRegister>, kNetMsgRegister);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPoliceReport>, kNetMsgPoliceReport);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgArbitrationRequest>, kNetMsgArbitrationRequest);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgArbitrationResponse>, kNetMsgArbitrationResponse);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgMigrateHost>, kNetMsgMigrateHost);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgGUIDUpdate>, kNetMsgGUIDUpdate);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgJoinType>, kNetMsgJoinType);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgVoice>, kNetMsgVoice);
    // The pumps' extra keys 18 to 20 have no enumerators, so a new control message must not take
    // those numbers.
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPumpSynchronized>, 17);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPumpImmediate>, 18);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPumpSystem>, 19);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgPumpUnreliable>, 20);
}

void NetMsgPartyIDResponse::Transfer(Stream& stream)
{
    // Sizes are in bytes and written by hand: 8 for the u64, 4 for the s32. Changing a field's
    // type means changing its size here too.
    stream.Transfer(&m_partyId, 8);
    m_guid.Serialize(stream);
    stream.Transfer(&m_slot, 4);
}

void NetMsgWelcome::Transfer(Stream& stream)
{
    stream.Transfer(&m_slot, 4);
    stream.Transfer(&m_hostSlot, 4);
    // The array varies in length, so where m_natClass lies in the payload depends on it.
    NetSerializeU32Array(m_players, stream);
    stream.Transfer(&m_natClass, 4);
}

void NetMsgPeerAddress::Transfer(Stream& stream)
{
    stream.Transfer(&m_slot, 4);
    m_address.Serialize(stream);
    m_guid.Serialize(stream);
}

void NetMsgRelayRequest::Transfer(Stream& stream) { stream.Transfer(&m_slot, 4); }

void NetMsgRelay::Transfer(Stream& stream)
{
    stream.Transfer(&m_slotA, 4);
    stream.Transfer(&m_slotB, 4);
}

void NetMsgRemoveRelayedPlayer::Transfer(Stream& stream)
{
    stream.Transfer(&m_slot, 4);
    stream.Transfer(&m_reason, 4);
    // The flag is a u8, so it takes exactly one byte.
    stream.Transfer(&m_local, 1);
}

// Four of the arrays share one type, so swapping two lines would still compile and would mix up
// the figures between ends with different orders.
void NetMsgPoliceReport::Transfer(Stream& stream)
{
    NetSerializeU32Array(m_states, stream);
    NetSerializeF32Array(m_roundTrips, stream);
    NetSerializeF32Array(m_jitters, stream);
    NetSerializeF32Array(m_losses, stream);
    NetSerializeF32Array(m_lossLimits, stream);
}

void NetMsgArbitrationRequest::Transfer(Stream& stream) { stream.Transfer(&m_value, 8); }

void NetMsgArbitrationResponse::Transfer(Stream& stream) { stream.Transfer(&m_result, 1); }

void NetMsgMigrateHost::Transfer(Stream& stream)
{
    // NetSessionInfo has separate functions for writing and reading, so this Transfer has to ask
    // the stream for its direction.
    if (stream.IsWriting())
        m_info.Write(stream);
    else
        m_info.Read(stream);
}

void NetMsgGUIDUpdate::Transfer(Stream& stream) { stream.Transfer(&m_id, 8); }

void NetMsgJoinType::Transfer(Stream& stream) { stream.Transfer(&m_joinType, 4); }
