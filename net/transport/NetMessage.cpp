#include "net/transport/NetMessage.h"

#include "core/Stream.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// Free blocks of message sizes, in steps of 16 bytes up to 256, kept per thread (a bounded number of each). The
// lists are plain data, usable until the thread ends; the owner frees the blocks when the thread's objects go,
// and later frees go straight back to the heap. Under the address sanitizer nothing is kept, so a message used
// after it was deleted is still caught.
struct NetMessageFreeBlock
{
    NetMessageFreeBlock* next;
};
constexpr size_t kMessageBlockStep = 16;
constexpr size_t kMessageBlockLargest = 256;
constexpr u32 kMessageBlocksKept = 64;
struct NetMessageBlockLists
{
    NetMessageFreeBlock* first[kMessageBlockLargest / kMessageBlockStep];
    u32 count[kMessageBlockLargest / kMessageBlockStep];
    bool closed;
};
thread_local NetMessageBlockLists s_messageBlocks;

struct NetMessageBlockOwner
{
    NetMessageBlockOwner() = default;
    ~NetMessageBlockOwner()
    {
        s_messageBlocks.closed = true;
        for (NetMessageFreeBlock*& first : s_messageBlocks.first)
            while (first != nullptr)
            {
                NetMessageFreeBlock* next = first->next;
                ::operator delete(first);
                first = next;
            }
    }
};
thread_local NetMessageBlockOwner s_messageBlockOwner;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepMessageBlocks = false;
#else
constexpr bool kKeepMessageBlocks = true;
#endif

size_t RoundedMessageSize(size_t size) { return (size + kMessageBlockStep - 1) / kMessageBlockStep * kMessageBlockStep; }

// Filled by registration functions on the main thread before any packet is read; a plain table suffices.
NetMessageRegistry::Creator s_creators[256];

// Messages move fields of 1 to 8 bytes: those copies have a fixed size, which the compiler turns into moves.
template <class Copy>
void CopyFieldBytes(u32 length, Copy copy)
{
    switch (length)
    {
    case 1: copy(std::integral_constant<u32, 1>()); return;
    case 2: copy(std::integral_constant<u32, 2>()); return;
    case 4: copy(std::integral_constant<u32, 4>()); return;
    case 8: copy(std::integral_constant<u32, 8>()); return;
    default: copy(length); return;
    }
}

// Appends behind whatever the array already holds. Small fields gather in a staging buffer that goes to the
// array in one piece (Flush); a field that does not fit follows what was staged directly.
class AppendWriter final : public Stream
{
public:
    explicit AppendWriter(Array<u8>& target) : m_target(target) { m_writing = 1; }
    void Transfer(void* buffer, u32 length) override
    {
        if (length <= sizeof(m_staged) - m_used)
        {
            CopyFieldBytes(length, [&](auto n) { std::memcpy(m_staged + m_used, buffer, u32(n)); });
            m_used += length;
            return;
        }
        Flush();
        m_target.AppendRange(static_cast<const u8*>(buffer), length);
    }
    void Flush()
    {
        if (m_used > 0)
            m_target.AppendRange(m_staged, m_used);
        m_used = 0;
    }

private:
    Array<u8>& m_target;
    u8 m_staged[128];
    u32 m_used = 0;
};

// Reads one packet as the memory reader does (a transfer past the end moves what remains and sets the error
// flag, a later complete one clears it), with the field-sized copies.
class PacketReader final : public Stream
{
public:
    PacketReader(const u8* data, u32 size, bool error) : m_data(data), m_size(size) { m_error = error ? 1 : 0; }
    void Transfer(void* buffer, u32 length) override
    {
        const u32 left = m_size - m_position;
        if (length <= left)
        {
            if (buffer != nullptr)
                CopyFieldBytes(length, [&](auto n) { std::memcpy(buffer, m_data + m_position, u32(n)); });
            m_position += length;
            m_error = 0;
            return;
        }
        if (buffer != nullptr && left > 0)
            std::memcpy(buffer, m_data + m_position, left);
        m_position = m_size;
        m_error = 1;
    }
    u64 GetRemaining() const override { return m_size - m_position; }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_position = 0;
};
} // namespace

void* NetMessage::operator new(size_t size)
{
    const size_t rounded = RoundedMessageSize(size);
    NetMessageBlockLists& lists = s_messageBlocks;
    if (!kKeepMessageBlocks || rounded > kMessageBlockLargest || lists.closed)
        return ::operator new(size);
    (void)&s_messageBlockOwner; // the owner frees this thread's blocks when the thread ends
    const size_t bucket = rounded / kMessageBlockStep - 1;
    NetMessageFreeBlock* block = lists.first[bucket];
    if (block == nullptr)
        return ::operator new(rounded);
    lists.first[bucket] = block->next;
    --lists.count[bucket];
    return block;
}

void NetMessage::operator delete(void* block, size_t size)
{
    const size_t rounded = RoundedMessageSize(size);
    NetMessageBlockLists& lists = s_messageBlocks;
    const size_t bucket = rounded / kMessageBlockStep - 1;
    if (!kKeepMessageBlocks || rounded > kMessageBlockLargest || lists.closed || lists.count[bucket] >= kMessageBlocksKept)
    {
        ::operator delete(block);
        return;
    }
    NetMessageFreeBlock* freed = static_cast<NetMessageFreeBlock*>(block);
    freed->next = lists.first[bucket];
    lists.first[bucket] = freed;
    ++lists.count[bucket];
}

void NetMessage::Serialize(Array<u8>& out)
{
    AppendWriter writer(out);
    u8 header[2] = {m_type, u8(m_relay)};
    writer.Transfer(header, 2);
    Write(writer);
    writer.Flush();
}

NetMessage* NetMessage::Deserialize(const u8* data, u32 size, s32 connection, NetSession* session)
{
    // The type byte (0 for an empty packet) and the relay byte (none when the packet ends before it).
    const u8 type = size > 0 ? data[0] : 0;
    NetMessage* message = NetMessageRegistry::Create(type);
    if (!message)
        return nullptr;
    message->m_relay = s8(size > 1 ? data[1] : 0xFF);
    message->m_connection = connection;
    message->m_session = session;
    const u32 header = size < 2 ? size : 2;
    PacketReader reader(data + header, size - header, size < 2);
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
