#pragma once

#include "core/Array.h"
#include "net/transport/NetMessage.h"

class InputMessage;

// The network messages of the lock-step stream: checksums, desync reports and input travel on the synchronized
// channel; the recovery of a player who left on the immediate one.
enum LockstepMessageType : u8
{
    kNetMsgChecksum = 128,
    kNetMsgDesync = 129,
    kNetMsgInput = 130,
    kNetMsgSyncRequest = 131,
    kNetMsgSyncResponse = 132,
};

// Registers types 128 to 132.
void NetRegisterLockstepMessages();

// Checksums (128) and desync reports (129) share one payload: a counted array of 32-bit values.
class NetMsgChecksumArray : public NetMessage
{
public:
    explicit NetMsgChecksumArray(u8 type) : NetMessage(type, kNetChannelSynchronized, 0), values(MemoryTag::Network) {}
    void Write(Stream& stream) override;
    void Read(Stream& stream) override;
    Array<u32> values;
};

class NetMsgChecksum final : public NetMsgChecksumArray
{
public:
    NetMsgChecksum() : NetMsgChecksumArray(kNetMsgChecksum) {}
    void Handle() override;
};

class NetMsgDesync final : public NetMsgChecksumArray
{
public:
    NetMsgDesync() : NetMsgChecksumArray(kNetMsgDesync) {}
    void Handle() override;
};

// One input message of the sender's column: its tag byte and payload.
class NetMsgInput final : public NetMessage
{
public:
    NetMsgInput() : NetMessage(kNetMsgInput, kNetChannelSynchronized, 0), bytes(MemoryTag::Network) {}
    explicit NetMsgInput(const InputMessage& message);
    void Handle() override;
    void Write(Stream& stream) override;
    void Read(Stream& stream) override;
    Array<u8> bytes;
};

class NetMsgSyncRequest final : public NetMessage
{
public:
    NetMsgSyncRequest() : NetMessage(kNetMsgSyncRequest, kNetChannelImmediate, 0) {}
    explicit NetMsgSyncRequest(s32 p) : NetMsgSyncRequest() { player = p; }
    void Handle() override;
    void Write(Stream& stream) override;
    void Read(Stream& stream) override { Write(stream); }
    s32 player = -1;
};

// A player's input as one machine holds it, one entry per tick from the start tick (empty: no message).
class NetMsgSyncResponse final : public NetMessage
{
public:
    NetMsgSyncResponse() : NetMessage(kNetMsgSyncResponse, kNetChannelImmediate, 0), entries(MemoryTag::Network) {}
    void Handle() override;
    void Write(Stream& stream) override;
    void Read(Stream& stream) override;
    s32 player = -1;
    s32 startTick = 0;
    Array<Array<u8>> entries;
};
