#include "net/transport/NetMessage.h"

#include "core/Stream.h"

namespace
{
// Filled by registration functions on the main thread before any packet is read; a plain table suffices.
NetMessageRegistry::Creator s_creators[256];

// Appends behind whatever the array already holds.
class AppendWriter final : public Stream
{
public:
    explicit AppendWriter(Array<u8>& target) : m_target(target) { m_writing = 1; }
    void Transfer(void* buffer, u32 length) override { m_target.AppendRange(static_cast<const u8*>(buffer), length); }

private:
    Array<u8>& m_target;
};
} // namespace

void NetMessage::Serialize(Array<u8>& out)
{
    AppendWriter writer(out);
    u8 header[2] = {m_type, u8(m_relay)};
    writer.Transfer(header, 2);
    Write(writer);
}

NetMessage* NetMessage::Deserialize(const u8* data, u32 size, s32 connection, NetSession* session)
{
    MemReader reader(data, size, 0);
    u8 type = 0;
    reader.Transfer(&type, 1);
    NetMessage* message = NetMessageRegistry::Create(type);
    if (!message)
        return nullptr;
    u8 relay = 0xFF;
    reader.Transfer(&relay, 1);
    message->m_relay = s8(relay);
    message->m_connection = connection;
    message->m_session = session;
    message->Read(reader);
    return message;
}

void NetMessageRegistry::Register(Creator creator, u8 type) { s_creators[type] = creator; }

NetMessage* NetMessageRegistry::Create(u8 type)
{
    Creator creator = s_creators[type];
    return creator ? creator() : nullptr;
}

bool NetMessageRegistry::IsRegistered(u8 type) { return s_creators[type] != nullptr; }

void NetMessageRegistry::Destroy()
{
    for (Creator& creator : s_creators)
        creator = nullptr;
}
