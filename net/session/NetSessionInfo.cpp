/*
 * Carries the description of a session between machines in two forms: a binary one that moves the
 * fields in a fixed order, and a text one driven by the attribute list. Both cover the same
 * fields, so a new field has to be added to the binary writer, the binary reader and the list. The
 * binary read fills the object in place and can leave it partly changed when it fails, while the
 * text read replaces the object only on success.
 */
#include "net/session/NetSessionInfo.h"

#include "core/Random.h"
#include "core/Stream.h"
#include "net/transport/NetStream.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"

#include <x86intrin.h>

// One lobby id feeds both the registration info and the address; setting only one would leave the
// other on an earlier lobby.
void NetSessionInfo::SetLobby(u64 lobby)
{
    m_regInfo.SetGUID(lobby);
    m_address.SetGUIDFromLobbyOwner(lobby);
}

void NetSessionInfo::SetAddressFromSender(u32 addressWord) { m_address.SetIPv4(addressWord); }

void NetSessionInfo::NewSyncId()
{
    // A generator of its own: the shared one feeds the simulation and must not move outside the lock-step.
    RandomGenerator generator{u32(__rdtsc())};
    // The first draw is held in 64 bits so that the shift keeps it: draws of 1 and then 2 give
    // 0x0000000100000002.
    const u64 high = generator.NextUInt32();
    m_syncId = (high << 32) | generator.NextUInt32();
}

void NetSessionInfo::Write(Stream& stream) const
{
    // Transfer takes a mutable pointer because it serves both directions. The stream has to be a
    // writing one; a reading one would overwrite this const object.
    NetSessionInfo& self = const_cast<NetSessionInfo&>(*this);
    stream.Transfer(&self.m_hostType, 4);
    NetSerializeWString(self.m_gameName, stream);
    stream.Transfer(&self.m_maxPlayers, 4);
    stream.Transfer(&self.m_maxTeams, 4);
    stream.Transfer(&self.m_numReq, 4);
    stream.Transfer(&self.m_ping, 4);
    stream.Transfer(&self.m_minQual, 8);
    self.m_regInfo.Serialize(stream);
    self.m_address.Serialize(stream);
    stream.Transfer(&self.m_syncId, 8);
    m_params.Write(stream);
    stream.Transfer(&self.m_hostNat, 4);
    stream.Transfer(&self.m_joinType, 4);
    // Travels as one byte, 0 or 1; the reader takes any nonzero value as true.
    u8 multiplex = m_multiplex ? 1 : 0;
    stream.Transfer(&multiplex, 1);
    self.m_hostGuid.Serialize(stream);
}

bool NetSessionInfo::Read(Stream& stream)
{
    // Each step checks the flag: a transfer that completes clears it.
    bool ok = true;
    // The sizes and order of the steps must match Write exactly. Once ok is false it stays false,
    // though the later transfers still run.
    auto step = [&](void* field, u32 size) {
        stream.Transfer(field, size);
        ok = ok && !stream.HasError();
    };
    step(&m_hostType, 4);
    // The call stands before the && so that it runs even after an earlier failure.
    ok = NetSerializeWString(m_gameName, stream) && ok;
    step(&m_maxPlayers, 4);
    step(&m_maxTeams, 4);
    step(&m_numReq, 4);
    step(&m_ping, 4);
    step(&m_minQual, 8);
    m_regInfo.Serialize(stream);
    ok = ok && !stream.HasError();
    m_address.Serialize(stream);
    ok = ok && !stream.HasError();
    step(&m_syncId, 8);
    ok = m_params.Read(stream) && ok;
    step(&m_hostNat, 4);
    step(&m_joinType, 4);
    u8 multiplex = 0;
    step(&multiplex, 1);
    m_multiplex = multiplex != 0;
    m_hostGuid.Serialize(stream);
    ok = ok && !stream.HasError();
    // A later transfer may have cleared the flag of an earlier failure, so it is raised again for
    // callers that check the stream.
    if (!ok)
        stream.SetError();
    return ok;
}

// The names are the keys of the text form, so both machines must agree on them.
void NetSessionInfo::DeclareAttributes(AttributeArray& list)
{
    using Self = NetSessionInfo;
    list.Add(new AccessorAttribute<u32, Self>("HostType", false, &Self::GetHostType, &Self::SetHostTypeValue));
    list.Add(new ReferenceAttribute<WString>("GameName", false, QUILL_MEMBER_POSITION(Self, m_gameName)));
    list.Add(new ReferenceAttribute<u32>("MaxPlayers", false, QUILL_MEMBER_POSITION(Self, m_maxPlayers)));
    list.Add(new ReferenceAttribute<u32>("MaxTeams", false, QUILL_MEMBER_POSITION(Self, m_maxTeams)));
    list.Add(new ReferenceAttribute<u32>("NumReq", false, QUILL_MEMBER_POSITION(Self, m_numReq)));
    list.Add(new ReferenceAttribute<float>("Ping", false, QUILL_MEMBER_POSITION(Self, m_ping)));
    list.Add(new ReferenceAttribute<double>("MinQual", false, QUILL_MEMBER_POSITION(Self, m_minQual)));
    list.Add(new ReferenceAttribute<NetRegistrationInfo>("RegInfo", false, QUILL_MEMBER_POSITION(Self, m_regInfo)));
    list.Add(new ReferenceAttribute<NetAddress>("Address", false, QUILL_MEMBER_POSITION(Self, m_address)));
    list.Add(new ReferenceAttribute<u64>("SyncID", false, QUILL_MEMBER_POSITION(Self, m_syncId)));
    list.Add(new ReferenceAttribute<NetSessionParams>("Params", false, QUILL_MEMBER_POSITION(Self, m_params)));
    list.Add(new AccessorAttribute<u32, Self>("HostNAT", false, &Self::GetHostNAT, &Self::SetHostNATValue));
    list.Add(new AccessorAttribute<u32, Self>("JoinType", false, &Self::GetJoinType, &Self::SetJoinTypeValue));
    list.Add(new ReferenceAttribute<bool>("Multiplex", false, QUILL_MEMBER_POSITION(Self, m_multiplex)));
    list.Add(new ReferenceAttribute<NetPlayerGUID>("HostGUID", false, QUILL_MEMBER_POSITION(Self, m_hostGuid)));
}
QUILL_RECORD_DEFINE(NetSessionInfo, &NetSessionInfo::DeclareAttributes)

void NetSessionInfo::WriteText(String& out) const
{
    TextOutputDataStream stream;
    // Default values are written too: the reader starts from a copy of its own description, where
    // a left-out field would keep its old value.
    stream.SetWriteDefaults(true);
    Attribute::WriteTyped(stream, ClassName(), this, GetAttributes());
    out = stream.Finish();
}

bool NetSessionInfo::ReadText(const char* text)
{
    if (text == nullptr || *text == 0)
        return false;
    // The text comes from another machine: it is read into a copy, which replaces this one only when it read
    // cleanly. The address is read into an empty one, so an address from text has kind 0.
    NetSessionInfo read = *this;
    read.m_address = NetAddress();
    // Emptied so that parameters of the old description do not mix with those read.
    read.m_params.Clear();
    TextInputDataStream stream(text, 0);
    stream.LookUpNamesOnly();
    Attribute::ReadTyped(stream, &read, GetAttributes());
    // Text that parses without errors is still refused when its parameters do not fit together.
    if (stream.HasErrors() || !read.m_params.IsConsistent())
        return false;
    *this = read;
    return true;
}
