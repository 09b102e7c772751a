/*
 * Moves checksums, desync reports, player input and recovery data between the network session and
 * the lock-step gateway. Write and Read define each payload's layout, and Handle then checks that
 * the message belongs to the current game session before passing it on. Checksums, desync reports
 * and sync responses need a running match, while input may also arrive earlier and is then kept by
 * the game session.
 */
#include "net/lockstep/LockstepMessages.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/session/NetSession.h"
#include "net/transport/NetStream.h"

namespace
{
// The gateway of the current game session when the message arrived on its session from a player, while a
// match runs.
DeterministicGateway* RunningGatewayFor(const NetMessage& message)
{
    GameSession* current = GameSession::GetCurrent();
    // The sender test also protects the callers that cast it to u32: -1 would become column
    // 4294967295. The session test drops messages that arrive on a session other than the current
    // game's.
    if (current == nullptr || !current->IsGameRunning() || message.GetSender() < 0 ||
        message.GetSession() == nullptr || message.GetSession() != current->GetNetSession())
        return nullptr;
    return current->GetGateway();
}
} // namespace

void NetRegisterLockstepMessages()
{
    // Each factory is registered under the same constant that its class passes to NetMessage; a
    // new message needs both in step.
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgChecksum>, kNetMsgChecksum);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgDesync>, kNetMsgDesync);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgInput>, kNetMsgInput);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgSyncRequest>, kNetMsgSyncRequest);
    NetMessageRegistry::Register(&NetCreateMessage<NetMsgSyncResponse>, kNetMsgSyncResponse);
}

void NetMsgChecksumArray::Write(Stream& stream)
{
    // Does nothing on a reading stream, where the serializer would otherwise replace the values
    // about to be sent.
    if (stream.IsWriting())
        NetSerializeU32Array(values, stream);
}

void NetMsgChecksumArray::Read(Stream& stream) { NetSerializeU32Array(values, stream); }

void NetMsgChecksum::Handle()
{
    if (DeterministicGateway* gateway = RunningGatewayFor(*this))
        gateway->GetSyncManager().StoreChecksums(u32(GetSender()), values);
}

void NetMsgDesync::Handle()
{
    if (DeterministicGateway* gateway = RunningGatewayFor(*this))
        gateway->GetSyncManager().StoreDesync(u32(GetSender()), values);
}

NetMsgInput::NetMsgInput(const InputMessage& message) : NetMsgInput() { message.WriteTo(bytes); }

void NetMsgInput::Write(Stream& stream)
{
    if (stream.IsWriting())
        SerializeBytes(bytes, stream);
}

void NetMsgInput::Read(Stream& stream) { SerializeBytes(bytes, stream); }

void NetMsgInput::Handle()
{
    GameSession* current = GameSession::GetCurrent();
    if (current == nullptr || GetSender() < 0 || GetSession() == nullptr || GetSession() != current->GetNetSession())
        return;
    DeterministicGateway* gateway = current->GetGateway();
    // Having a gateway is not enough: until its human queue exists, input counts as early. This is
    // why RunningGatewayFor, which would discard such input, is not used here.
    const bool started = gateway != nullptr && gateway->GetHumanQueue() != nullptr;
    // Decoded before the choice below, so bytes with an unknown tag are dropped in both cases and
    // neither receiver gets a null message.
    InputMessage* message = InputMessage::CreateFromBytes(bytes.Data(), bytes.Count());
    if (message == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "input of player %d with an unknown tag dropped", GetSender());
        return;
    }
    if (started)
        gateway->AddRemoteInput(GetSender(), message);
    else
        current->KeepEarlyInput(GetSender(), message);
}

void NetMsgSyncRequest::Write(Stream& stream) { stream.Transfer(&player, 4); }

// Accepted only from a sender that the session regards as host or pending host. The match need not
// be marked as running, but a gateway must exist.
void NetMsgSyncRequest::Handle()
{
    GameSession* current = GameSession::GetCurrent();
    if (current == nullptr || GetSession() == nullptr || GetSession() != current->GetNetSession() ||
        !GetSession()->IsHostOrPending(GetSender()) || current->GetGateway() == nullptr)
        return;
    current->GetGateway()->OnSyncRequest(player);
}

// The order is player, start tick, entry count, then the entries, and Read must follow it. Entries
// of 0, 5 and 2 bytes take 12 bytes of header plus 4, 9 and 6, or 31 in all; the empty one is
// still sent, because an entry's position gives its tick.
void NetMsgSyncResponse::Write(Stream& stream)
{
    stream.Transfer(&player, 4);
    stream.Transfer(&startTick, 4);
    u32 count = entries.Count();
    stream.Transfer(&count, 4);
    for (Array<u8>& entry : entries)
        SerializeBytes(entry, stream);
}

void NetMsgSyncResponse::Read(Stream& stream)
{
    stream.Transfer(&player, 4);
    stream.Transfer(&startTick, 4);
    u32 count = 0;
    // Every entry holds at least its 4-byte count, which bounds the number of entries by what the packet holds.
    if (!stream.ReadLength(count, 4))
        return;
    // With 20 bytes left, a count above 5 has already been refused, so this allocation stays in
    // proportion to the packet.
    entries.Resize(count);
    for (Array<u8>& entry : entries)
    {
        SerializeBytes(entry, stream);
        if (stream.HasError())
        {
            // All or nothing: a list cut short by a stream error is emptied instead of being
            // passed on as a shorter run of ticks.
            entries.Resize(0);
            return;
        }
    }
}

void NetMsgSyncResponse::Handle()
{
    if (DeterministicGateway* gateway = RunningGatewayFor(*this))
        gateway->OnSyncResponse(GetSender(), player, startTick, entries);
}
