/*
 * Gives each control message a class that fixes its type number and channel in the constructor and
 * holds its payload as public fields. NetControlMessage sends both Write and Read through one
 * virtual Transfer, so a class with fields overrides that single function. On arrival, the Handle
 * overrides pass the fields, or the message itself, to the NetSession that received it. Default
 * constructors leave slots at -1 and other values at zero or empty until the sender or Read fills
 * them.
 */
#pragma once

#include "core/Array.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetMessage.h"
#include "net/transport/NetValueTypes.h"

// The messages with which the sessions of the players run the session itself: joining, introductions,
// registration, policing, arbitration, host migration and the session identifier. All travel on the system
// channel with no loopback, except the voice message and the pumps.

enum NetControlMessageType : u8
{
    // The numbers identify a message between machines, so both ends must use the same ones;
    // renumbering breaks play with a program that has the old values.
    kNetMsgPartyIDRequest = 1,
    kNetMsgPartyIDResponse = 2,
    kNetMsgWelcome = 3,
    kNetMsgPeerInfo = 4,
    kNetMsgRelayRequest = 5,
    kNetMsgRelay = 6,
    kNetMsgRemoveRelayedPlayer = 7,
    kNetMsgIntroduction = 8,
    kNetMsgRegister = 9,
    kNetMsgPoliceReport = 10,
    kNetMsgArbitrationRequest = 11,
    kNetMsgArbitrationResponse = 12,
    kNetMsgMigrateHost = 13,
    kNetMsgGUIDUpdate = 14,
    kNetMsgJoinType = 15,
    kNetMsgVoice = 16,
    // Both the type carried by all four pumps and the registry key of the synchronized one.
    kNetMsgPump = 17,
};

// Registers types 1 to 17 (and the pump keys 18 to 20).
void NetRegisterControlMessages();

// A control message whose payload moves through one function for both directions.
class NetControlMessage : public NetMessage
{
public:
    using NetMessage::NetMessage;
    // The stream's own direction decides whether Transfer copies the fields out or fills them in.
    void Write(Stream& stream) override { Transfer(stream); }
    void Read(Stream& stream) override { Transfer(stream); }

protected:
    // Enough for a message that says everything by its type, such as NetMsgRegister. A class with
    // fields that does not override it would send none of them.
    virtual void Transfer(Stream& /*stream*/) {}
};

class NetMsgPartyIDRequest final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgPartyIDRequest() : NetControlMessage(kNetMsgPartyIDRequest, kNetChannelSystem, 0) {}
};

// The answer to a join: Handle passes the identity, party and slot to AcceptJoin, together with
// the connection the message came over.
class NetMsgPartyIDResponse final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgPartyIDResponse() : NetControlMessage(kNetMsgPartyIDResponse, kNetChannelSystem, 0) {}
    // Delegates to the default constructor, so the type and channel are stated in one place only;
    // the other filling constructors here, apart from those with an address, do the same.
    NetMsgPartyIDResponse(u64 partyId, u64 guid, s32 slot) : NetMsgPartyIDResponse()
    {
        m_partyId = partyId;
        m_guid.Set(guid);
        m_slot = slot;
    }
    u64 m_partyId = 0;
    NetPlayerGUID m_guid;
    s32 m_slot = -1;

protected:
    void Transfer(Stream& stream) override;
};

// Has no filling constructor, so the sender sets the fields one by one.
class NetMsgWelcome final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgWelcome() : NetControlMessage(kNetMsgWelcome, kNetChannelSystem, 0) {}
    s32 m_slot = -1;
    s32 m_hostSlot = -1;
    Array<u32> m_players;
    // Handle does not pass this separately to OnWelcome, which also gets the message and can read
    // it there.
    u32 m_natClass = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Introductions and peer information share one payload: a slot, an address and an identity.
class NetMsgPeerAddress : public NetControlMessage
{
public:
    // The derived class passes its own type number, the only thing that tells the two payloads
    // apart for the receiver. Their default constructors pass slot -1, an empty address and
    // identity 0, for Read to overwrite.
    NetMsgPeerAddress(u8 type, s32 slot, const NetAddress& address, u64 guid)
        : NetControlMessage(type, kNetChannelSystem, 0), m_slot(slot), m_address(address), m_guid(guid)
    {
    }
    s32 m_slot = -1;
    NetAddress m_address;
    NetPlayerGUID m_guid;

protected:
    void Transfer(Stream& stream) override;
};

// Handle passes only the three values on, so the session does not learn from this call who sent
// them.
class NetMsgPeerInfo final : public NetMsgPeerAddress
{
public:
    void Handle() override;
    NetMsgPeerInfo() : NetMsgPeerAddress(kNetMsgPeerInfo, -1, NetAddress(), 0) {}
    NetMsgPeerInfo(s32 slot, const NetAddress& address, u64 guid)
        : NetMsgPeerAddress(kNetMsgPeerInfo, slot, address, guid)
    {
    }
};

// Unlike peer information, Handle also passes the message itself, which gives the session access
// to its sender and connection.
class NetMsgIntroduction final : public NetMsgPeerAddress
{
public:
    void Handle() override;
    NetMsgIntroduction() : NetMsgPeerAddress(kNetMsgIntroduction, -1, NetAddress(), 0) {}
    NetMsgIntroduction(s32 slot, const NetAddress& address, u64 guid)
        : NetMsgPeerAddress(kNetMsgIntroduction, slot, address, guid)
    {
    }
};

// Handle passes the whole message, and the session takes the slot from it.
class NetMsgRelayRequest final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgRelayRequest() : NetControlMessage(kNetMsgRelayRequest, kNetChannelSystem, 0) {}
    explicit NetMsgRelayRequest(s32 slot) : NetMsgRelayRequest() { m_slot = slot; }
    s32 m_slot = -1;

protected:
    void Transfer(Stream& stream) override;
};

// Names the two slots joined by a route; Handle records the pair in the session's player table.
class NetMsgRelay final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgRelay() : NetControlMessage(kNetMsgRelay, kNetChannelSystem, 0) {}
    s32 m_slotA = -1;
    s32 m_slotB = -1;

protected:
    void Transfer(Stream& stream) override;
};

// Handle acts only if a route between the local player and m_slot is recorded, so a removal for
// any other slot does nothing.
class NetMsgRemoveRelayedPlayer final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgRemoveRelayedPlayer() : NetControlMessage(kNetMsgRemoveRelayedPlayer, kNetChannelSystem, 0) {}
    NetMsgRemoveRelayedPlayer(s32 slot, s32 reason, bool local) : NetMsgRemoveRelayedPlayer()
    {
        m_slot = slot;
        m_reason = reason;
        m_local = local ? 1 : 0;
    }
    s32 m_slot = -1;
    s32 m_reason = 0;
    // A byte rather than a bool, to give it a fixed size in the payload; Handle takes any value
    // other than 0 as true.
    u8 m_local = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Carries no payload: the session learns what it needs from the message's type and origin.
class NetMsgRegister final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgRegister() : NetControlMessage(kNetMsgRegister, kNetChannelSystem, 0) {}
};

// The sender fills the arrays directly. Handle drops the report while the sender is unknown, since
// the figures could not be put down to a player.
class NetMsgPoliceReport final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgPoliceReport() : NetControlMessage(kNetMsgPoliceReport, kNetChannelSystem, 0) {}
    Array<u32> m_states;
    Array<float> m_roundTrips;
    Array<float> m_jitters;
    Array<float> m_losses;
    Array<float> m_lossLimits;

protected:
    void Transfer(Stream& stream) override;
};

// Handle passes the value to the session along with the message, so the session can tell who
// asked.
class NetMsgArbitrationRequest final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgArbitrationRequest() : NetControlMessage(kNetMsgArbitrationRequest, kNetChannelSystem, 0) {}
    explicit NetMsgArbitrationRequest(u64 value) : NetMsgArbitrationRequest() { m_value = value; }
    u64 m_value = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Carries only the outcome, 1 or 0, and does not repeat the m_value of the request it answers.
class NetMsgArbitrationResponse final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgArbitrationResponse() : NetControlMessage(kNetMsgArbitrationResponse, kNetChannelSystem, 0) {}
    explicit NetMsgArbitrationResponse(bool result) : NetMsgArbitrationResponse() { m_result = result ? 1 : 0; }
    u8 m_result = 0;

protected:
    void Transfer(Stream& stream) override;
};

class NetMsgMigrateHost final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgMigrateHost() : NetControlMessage(kNetMsgMigrateHost, kNetChannelSystem, 0) {}
    // The message keeps its own m_info, assigned here, so it does not refer back to the caller's
    // object.
    explicit NetMsgMigrateHost(const NetSessionInfo& info) : NetMsgMigrateHost() { m_info = info; }
    NetSessionInfo m_info;

protected:
    void Transfer(Stream& stream) override;
};

// Carries the new identifier as a plain u64, which Handle passes to the session with the message.
class NetMsgGUIDUpdate final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgGUIDUpdate() : NetControlMessage(kNetMsgGUIDUpdate, kNetChannelSystem, 0) {}
    explicit NetMsgGUIDUpdate(u64 id) : NetMsgGUIDUpdate() { m_id = id; }
    u64 m_id = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Handle ignores it while the sender is -1.
class NetMsgJoinType final : public NetControlMessage
{
public:
    void Handle() override;
    NetMsgJoinType() : NetControlMessage(kNetMsgJoinType, kNetChannelSystem, 0) {}
    explicit NetMsgJoinType(u32 joinType) : NetMsgJoinType() { m_joinType = joinType; }
    u32 m_joinType = 0;

protected:
    void Transfer(Stream& stream) override;
};

// Adds neither fields nor a Handle of its own, so its arrival is left to what NetMessage does by
// default.
class NetMsgVoice final : public NetControlMessage
{
public:
    NetMsgVoice() : NetControlMessage(kNetMsgVoice, kNetChannelUnreliable, 0) {}
};

// Pushes one packet through a channel under a new session identifier; all four carry type 17, so a received
// pump is always the synchronized one.
template <s32 Channel>
class NetMsgPump final : public NetControlMessage
{
public:
    // The channel is a template argument, so each pump is a class of its own and NetCreateMessage
    // can give each a separate factory.
    NetMsgPump() : NetControlMessage(kNetMsgPump, Channel, 0) {}
};
using NetMsgPumpSynchronized = NetMsgPump<kNetChannelSynchronized>;
using NetMsgPumpImmediate = NetMsgPump<kNetChannelImmediate>;
using NetMsgPumpSystem = NetMsgPump<kNetChannelSystem>;
using NetMsgPumpUnreliable = NetMsgPump<kNetChannelUnreliable>;
