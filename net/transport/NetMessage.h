#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <cstddef>

class NetSession;
class Stream;

// The channels a message travels on. Channel 2 is handled by the receiving session itself; the others are
// handed to the session's owner.
enum NetMessageChannel : s32
{
    kNetChannelSynchronized = 0,
    kNetChannelImmediate = 1,
    kNetChannelSystem = 2,
    kNetChannelUnreliable = 3,
    kNetChannelCount = 4,
};

enum NetMessageFlags : u8
{
    // Sent to all players, or to the local player's connection: the sender handles it too.
    kNetMsgLoopback = 1,
};

// One message between the players' programs: a type byte, a relay byte and the payload that the class writes
// and reads itself. One message is exactly one socket packet; the channel and flags do not travel, the class
// sets them. Every class has a constructor with its payload and one without, used on receipt.
class NetMessage
{
public:
    NetMessage(u8 type, s32 channel, u8 flags) : m_type(type), m_channel(channel), m_flags(flags) {}
    virtual ~NetMessage() = default;

    // A message lives for one packet: the blocks of small messages are kept for reuse by the thread that frees
    // them instead of going back to the heap each time.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Acts on a received message.
    virtual void Handle() {}
    // Writes the payload; only ever given a writing stream.
    virtual void Write(Stream& /*stream*/) {}
    // Reads the payload. A short payload leaves the fields it did not reach at their defaults; a count that
    // claims more than the packet holds empties its field.
    virtual void Read(Stream& /*stream*/) {}

    // Appends the type, the relay and the payload.
    void Serialize(Array<u8>& out);
    // A new message (owned by the caller) from one packet, or null when the type is not registered.
    static NetMessage* Deserialize(const u8* data, u32 size, s32 connection, NetSession* session);
    // Delivers the message to the local player as if it had arrived; nothing without a session.
    void HandleLocal(NetSession* session);

    u8 GetType() const { return m_type; }
    s32 GetChannel() const { return m_channel; }
    u8 GetFlags() const { return m_flags; }
    s8 GetRelay() const { return m_relay; }
    void SetRelay(s32 relay) { m_relay = s8(relay); }
    bool HasRelay() const { return m_relay >= 0; }
    s32 GetSender() const { return m_sender; }
    void SetSender(s32 sender) { m_sender = sender; }
    s32 GetConnection() const { return m_connection; }
    void SetConnection(s32 connection) { m_connection = connection; }
    NetSession* GetSession() const { return m_session; }
    void SetSession(NetSession* session) { m_session = session; }

private:
    NetSession* m_session = nullptr;
    s32 m_sender = -1;
    s32 m_connection = -1;
    s8 m_relay = -1;
    u8 m_type;
    s32 m_channel;
    u8 m_flags;
};

// The process-wide table from type byte to creator. Registering a type again replaces its creator; after
// Destroy (network shut-down) nothing is created until types are registered again.
class NetMessageRegistry
{
public:
    using Creator = NetMessage* (*)();

    static void Register(Creator creator, u8 type);
    static NetMessage* Create(u8 type);
    static bool IsRegistered(u8 type);
    static void Destroy();
};

// The creator that registration functions hand over for a class with a default constructor.
template <class T>
NetMessage* NetCreateMessage()
{
    return new T();
}
