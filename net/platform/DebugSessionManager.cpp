/*
 * Runs a TCP debug server on its own thread and carries reference-counted messages between it and
 * the rest of the program. Other threads only put messages in the outgoing queue or take them from
 * the incoming one; the client list and its pending lists belong to the server thread until it has
 * been joined. Each pass of the loop hands queued messages to the matching clients, waits in
 * select, answers discovery datagrams, then reads from and flushes the clients and accepts at most
 * one more. An atomic client count lets senders skip work while nobody is connected. Stopping
 * removes the log sink first, then lets the loop run until nothing is pending.
 */
#include "net/platform/DebugSessionManager.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "core/Thread.h"
#include "net/transport/NetStartup.h"
#include "net/transport/SocketAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr u16 kAnnounceMagic = 0xB003;
constexpr u16 kAnnounceHeaderSize = 8;
// Packed like the value of a log line, channel << 16 | level, so this is channel 2, level 2
// (131074).
constexpr u32 kGreetingValue = (2u << 16) | 2u;
// Queued messages do not wake select, so these waits bound how long a posted message or a stop
// request goes unnoticed: about 17 ms with clients, 250 ms without.
constexpr long kWaitWithClientsUs = 16666;
constexpr long kWaitWithoutClientsUs = 250000;
constexpr s32 kStartupWaitMs = 10000;

// Taking the array by reference keeps its size known to sizeof. Text over 63 characters is cut,
// and null gives an empty name.
void CopyName(char (&out)[DebugSessionManagerImpl::kNameSize], const char* text)
{
    std::snprintf(out, sizeof(out), "%s", text ? text : "");
}

void PutU16(Array<u8>& out, u16 value)
{
    out.Add(u8(value >> 8));
    out.Add(u8(value));
}

u32 GetU32(const u8* data) { return (u32(data[0]) << 24) | (u32(data[1]) << 16) | (u32(data[2]) << 8) | data[3]; }

bool IsLoopbackWord(u32 addressWord) { return (ntohl(addressWord) >> 24) == 127; }

// A set for select that never holds a socket twice nor more than its limit.
struct SocketSet
{
    fd_set set;
    int sockets[DebugSessionManagerImpl::kMaxSelectSockets];
    u32 count = 0;

    SocketSet() { FD_ZERO(&set); }
    void Add(int socket)
    {
        // FD_SET with a negative descriptor or one from FD_SETSIZE up would write outside the set,
        // so such sockets are left out.
        if (socket < 0 || socket >= FD_SETSIZE || count == DebugSessionManagerImpl::kMaxSelectSockets)
            return;
        for (u32 i = 0; i < count; ++i)
            if (sockets[i] == socket)
                return;
        sockets[count++] = socket;
        FD_SET(socket, &set);
    }
    // Once select has returned, this tells whether the socket is ready, because select overwrites
    // the set with its result.
    bool Has(int socket) const { return socket >= 0 && socket < FD_SETSIZE && FD_ISSET(socket, &set); }
};
} // namespace

DebugMessage::DebugMessage(u32 messageKind, u32 messageValue, const char* cText) : kind(messageKind), value(messageValue)
{
    SetText(cText);
}

// Each holder gives up its reference here. The acquire-release order makes the other threads' last
// use of the message visible before the delete.
void DebugMessage::Release()
{
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void DebugMessage::SetText(const char* cText)
{
    // The terminating zero counts as text: "ab" is stored as 3 bytes and travels in a frame of 15,
    // and an empty string still takes 1 byte. The text must not be null.
    const u32 length = u32(std::strlen(cText)) + 1;
    text.Resize(0);
    text.Reserve(length);
    for (u32 i = 0; i < length; ++i)
        text.Add(u8(cText[i]));
}

void DebugMessage::Write(NetEndianArrayWriter& writer) const
{
    writer.WriteU32(text.Count() + kHeaderSize);
    writer.WriteU32(kind);
    writer.WriteU32(value);
    if (!text.IsEmpty())
        writer.Transfer(const_cast<u8*>(text.Data()), text.Count());
}

bool DebugMessage::Send(int socket, const DebugMessage& message)
{
    Array<u8> buffer;
    NetEndianArrayWriter writer(buffer);
    message.Write(writer);
    return NetSendAll(socket, buffer.Data(), int(writer.GetWritten())) == int(writer.GetWritten());
}

DebugMessage* DebugMessage::Receive(int socket)
{
    u8 head[4];
    if (NetRecvAll(socket, head, 4) != 4)
        return nullptr;
    // The length is checked before anything is allocated, so a bad field cannot ask for a huge
    // buffer. It counts its own 4 bytes, which is why total - 4 are still to be read.
    const u32 total = GetU32(head);
    if (total < kHeaderSize || total > kMaxFrameSize)
        return nullptr;
    Array<u8> frame;
    frame.Resize(total);
    // Decode expects a whole frame, so the length bytes already read are put back at its start.
    for (u32 i = 0; i < 4; ++i)
        frame[i] = head[i];
    if (NetRecvAll(socket, frame.Data() + 4, int(total - 4)) != int(total - 4))
        return nullptr;
    return Decode(frame.Data(), frame.Count(), socket);
}

DebugMessage* DebugMessage::Decode(const u8* bytes, u32 size, int socket)
{
    if (size < 4)
        return nullptr;
    const u32 total = GetU32(bytes);
    // With total at least 12 and no larger than size, the reads of kind, value and text below stay
    // inside the buffer. A total of 15 leaves 3 text bytes.
    if (total < kHeaderSize || total > kMaxFrameSize || total > size)
        return nullptr;
    DebugMessage* message = new DebugMessage();
    message->socket = socket;
    message->kind = GetU32(bytes + 4);
    message->value = GetU32(bytes + 8);
    message->text.Reserve(total - kHeaderSize);
    // The text is taken as sent, with or without a terminating zero, so its count is what tells
    // where it ends.
    for (u32 i = kHeaderSize; i < total; ++i)
        message->text.Add(bytes[i]);
    return message;
}

DebugMessageQueue::~DebugMessageQueue()
{
    while (DebugMessage* message = Take())
        message->Release();
}

void DebugMessageQueue::Add(DebugMessage* message)
{
    {
        ScopedLock lock(m_lock);
        m_entries.Add(message);
    }
    // Released after the entry is in place, so a taker that gets the semaphore finds something to
    // take.
    m_semaphore.Release();
}

DebugMessage* DebugMessageQueue::Take()
{
    // A wait of 0 makes this a poll, so the server loop and the game can drain a queue without
    // blocking.
    if (!m_semaphore.Wait(0))
        return nullptr;
    ScopedLock lock(m_lock);
    if (m_entries.IsEmpty())
        return nullptr;
    DebugMessage* message = m_entries[0];
    m_entries.RemoveAt(0);
    return message;
}

void DebugSessionManager::Post(DebugMessage* message)
{
    // Without a client the message is released at once, so nothing piles up; either way the
    // caller's reference is gone.
    if (HasClients())
        m_outgoing.Add(message);
    else
        message->Release();
}

void DebugSessionManager::SendValue(u32 value)
{
    if (HasClients()) // a message is only made when a client can take it
        Post(new DebugMessage(DebugMessage::kKindValue, value, ""));
}

void DebugSessionManager::SendLogLine(u32 channel, s32 level, const char* text)
{
    // The mask keeps a negative level out of the channel half: channel 3 with level 2 gives
    // 0x00030002, and with level -1 gives 0x0003FFFF.
    if (HasClients())
        Post(new DebugMessage(DebugMessage::kKindLogLine, (channel << 16) | (u32(level) & 0xFFFFu), text));
}

void DebugSessionManager::LogSink(void* context, u32 channel, s32 level, const char* line)
{
    static_cast<DebugSessionManager*>(context)->SendLogLine(channel, level, line);
}

void DebugSessionManagerImpl::BuildAnnounce(const char* hostName, u16 port, Array<u8>& out)
{
    const u32 length = u32(std::strlen(hostName));
    // n includes the terminator. "quill" gives n = 6 and a datagram of 14 bytes; a name of 200
    // characters gives n = 100, keeping its first 99 characters.
    const u32 n = (length + 1 < kAnnounceHostLimit ? length + 1 : kAnnounceHostLimit);
    out.Resize(0);
    out.Reserve(n + kAnnounceHeaderSize);
    PutU16(out, kAnnounceMagic);
    PutU16(out, kAnnounceHeaderSize);
    PutU16(out, u16(n));
    PutU16(out, port);
    for (u32 i = 0; i + 1 < n; ++i)
        out.Add(u8(hostName[i]));
    out.Add(0);
}

DebugSessionManagerImpl::DebugSessionManagerImpl(const DebugInterfaceSettings& settings) : m_settings(settings)
{
    // The group and both names are copied into the manager's own buffers, which the server thread
    // reads from then on, so the caller's strings need not outlive the constructor.
    std::snprintf(m_discoveryGroup, sizeof(m_discoveryGroup), "%s", settings.discoveryGroup);
    CopyName(m_applicationName, settings.applicationName);
    if (settings.hostName)
        CopyName(m_hostName, settings.hostName);
    else if (gethostname(m_hostName, sizeof(m_hostName)) != 0)
        m_hostName[0] = 0;
    // gethostname may leave a name that was cut short without a terminator.
    m_hostName[kNameSize - 1] = 0;
}

DebugSessionManagerImpl* DebugSessionManagerImpl::Create(const DebugInterfaceSettings& settings)
{
    DebugSessionManagerImpl* manager = new DebugSessionManagerImpl(settings);
    manager->m_sinkAdded = Log::Get().AddSink(&DebugSessionManager::LogSink, manager);
    manager->m_thread =
        new Thread(Thread::MakeBoundClosure(manager, &DebugSessionManagerImpl::ServerLoop), "Debug Server");
    manager->m_thread->Start();
    // The server releases this on success and on failure alike. By then it has written the bound
    // port, so the caller can read it once the wait succeeds.
    manager->m_startup.Wait(kStartupWaitMs);
    return manager;
}

DebugSessionManagerImpl::~DebugSessionManagerImpl()
{
    // The thread is joined before the queues and the client list are touched, since the list has
    // no lock.
    if (m_thread)
        Stop();
    while (DebugMessage* message = m_incoming.Take())
        message->Release();
    while (DebugMessage* message = m_outgoing.Take())
        message->Release();
    while (!m_clients.IsEmpty())
        DropClient(m_clients.Count() - 1);
}

void DebugSessionManagerImpl::Stop()
{
    if (m_sinkAdded)
    {
        // Removed before the state changes, so that logging cannot keep feeding the server while
        // it drains.
        Log::Get().RemoveSink(this, &DebugSessionManager::LogSink);
        m_sinkAdded = false;
    }
    m_state.store(kStopping, std::memory_order_release);
    if (m_thread)
    {
        m_thread->Join(-1);
        delete m_thread;
        m_thread = nullptr;
    }
    // Cleared only after the join, because the server thread uses both names for announces and
    // greetings.
    m_applicationName[0] = 0;
    m_hostName[0] = 0;
}

// Best effort: a failure here is not reported, and the server goes on without the announce. It
// runs after the listener is open because the datagram carries the port actually bound.
void DebugSessionManagerImpl::BroadcastAnnounce() const
{
    SocketAddress address;
    address.SetIPv4(m_settings.announceAddress, m_settings.announcePort);
    const int fd = address.OpenSocket(SOCK_DGRAM);
    if (fd < 0)
        return;
    int one = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    if (connect(fd, address.GetSockAddr(), address.GetLength()) == 0)
    {
        Array<u8> datagram;
        BuildAnnounce(m_hostName, m_tcpPort, datagram);
        [[maybe_unused]] const ssize_t sent = send(fd, datagram.Data(), datagram.Count(), MSG_NOSIGNAL);
    }
    close(fd);
}

void DebugSessionManagerImpl::DispatchOutgoing()
{
    while (DebugMessage* message = m_outgoing.Take())
    {
        for (DebugClient* client : m_clients)
            if (message->socket == -1 || message->socket == client->socket)
            {
                // Every receiving client holds its own reference. With two clients the count goes
                // from 1 to 3, and the release below leaves 2; with no matching client that
                // release deletes the message.
                message->AddRef();
                client->pending.Add(message);
            }
        message->Release();
    }
}

// Returns whether the client stays. A goodbye and a failed read both end it, a repeated hello is
// ignored, and any other message passes with its reference to the incoming queue.
bool DebugSessionManagerImpl::ReceiveFrom(DebugClient& client)
{
    DebugMessage* message = DebugMessage::Receive(client.socket);
    if (!message)
        return false;
    if (message->kind == DebugMessage::kKindHello || message->kind == DebugMessage::kKindGoodbye)
    {
        const bool stays = message->kind == DebugMessage::kKindHello;
        message->Release();
        return stays;
    }
    m_incoming.Add(message);
    return true;
}

// Joins everything pending into one send. The references are dropped as soon as the bytes are in
// the buffer, so after a short send the messages are gone and the caller drops the client.
bool DebugSessionManagerImpl::Flush(DebugClient& client)
{
    Array<u8> buffer;
    NetEndianArrayWriter writer(buffer);
    for (DebugMessage* message : client.pending)
    {
        message->Write(writer);
        message->Release();
    }
    client.pending.Resize(0);
    const int length = int(writer.GetWritten());
    const auto send = m_settings.flushSend != nullptr ? m_settings.flushSend : &NetSendAll;
    return send(client.socket, buffer.Data(), length) == length;
}

// Both sides exchange a hello, then the greeting goes out as a log line. The client joins the
// list, and the count that senders look at, only after all three steps have worked.
void DebugSessionManagerImpl::Accept(int listener)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // The socket does not block: a client that stops half-way through a frame is given up after the transfer
    // loops' time-out instead of holding the server thread.
    bool ok = DebugMessage::Send(fd, DebugMessage(DebugMessage::kKindHello, 0, m_applicationName));
    if (ok)
    {
        DebugMessage* answer = DebugMessage::Receive(fd);
        ok = answer && answer->kind == DebugMessage::kKindHello;
        if (answer)
            answer->Release();
    }
    if (ok)
    {
        char greeting[256];
        std::snprintf(greeting, sizeof(greeting), "Welcome to the %s debug interface on %s", m_applicationName,
                      m_hostName);
        ok = DebugMessage::Send(fd, DebugMessage(DebugMessage::kKindLogLine, kGreetingValue, greeting));
    }
    if (!ok)
    {
        close(fd);
        return;
    }
    DebugClient* client = new DebugClient();
    client->socket = fd;
    NetGetSocketName(fd, client->peerName, false);
    m_clients.Add(client);
    m_clientCount.store(m_clients.Count(), std::memory_order_release);
}

// Messages still pending are released unsent. The last client takes the freed place, so indices
// held by the caller may now mean another client.
void DebugSessionManagerImpl::DropClient(u32 index)
{
    DebugClient* client = m_clients[index];
    close(client->socket);
    for (DebugMessage* message : client->pending)
        message->Release();
    delete client;
    m_clients.RemoveAtSwap(index);
    m_clientCount.store(m_clients.Count(), std::memory_order_release);
}

u32 DebugSessionManagerImpl::ServerLoop(Thread* /*thread*/)
{
    const int listener = NetOpenOnPort(m_settings.tcpPort, &m_tcpPort, &NetOpenListener);
    const int discovery = NetOpenMulticastReceiver(m_discoveryGroup, m_settings.discoveryPort);
    // Both sockets are needed, so if one fails the other is closed. The failure flag is set before
    // the release, which lets the waiting creator see it.
    if (listener < 0 || discovery < 0)
    {
        if (listener >= 0)
            close(listener);
        if (discovery >= 0)
            close(discovery);
        m_failed.store(true, std::memory_order_release);
        m_startup.Release();
        return 1;
    }
    BroadcastAnnounce();
    m_startup.Release();

    // While the network layer stays on the loopback, discovery datagrams from elsewhere get no answer.
    const bool loopbackOnly = IsLoopbackWord(NetGetBindAddress());
    SocketAddress asker;
    bool replyDue = false;
    u32 result = 0;
    for (int state = m_state.load(std::memory_order_acquire); state == kRunning || state == kStopping;
         state = m_state.load(std::memory_order_acquire))
    {
        // Runs after the state was read, so messages queued before the stop request reach their
        // clients before the check for pending ones below.
        DispatchOutgoing();

        // Rebuilt on each pass because select overwrites the sets.
        SocketSet errors, reads, writes;
        errors.Add(listener);
        reads.Add(listener);
        reads.Add(discovery);
        bool anyPending = false;
        for (DebugClient* client : m_clients)
        {
            reads.Add(client->socket);
            // An idle socket is nearly always writable; watching it without data to send would
            // make select return at once and the loop spin.
            if (!client->pending.IsEmpty())
            {
                writes.Add(client->socket);
                anyPending = true;
            }
        }
        if (state == kStopping && !anyPending)
            break;

        timeval wait = {};
        wait.tv_usec = replyDue ? 0 : (m_clients.IsEmpty() ? kWaitWithoutClientsUs : kWaitWithClientsUs);
        const int ready = select(FD_SETSIZE, &reads.set, &writes.set, &errors.set, &wait);

        // The answer waits until no discovery datagram is left, so a burst gets a single one. With
        // three waiting, three passes read them, each replacing the asker, and the fourth answers
        // the last sender. The sets are not consulted when select failed, as they then hold no
        // result.
        if (replyDue && (ready <= 0 || !reads.Has(discovery)))
        {
            Array<u8> datagram;
            BuildAnnounce(m_hostName, m_tcpPort, datagram);
            sendto(discovery, datagram.Data(), datagram.Count(), MSG_NOSIGNAL, asker.GetSockAddr(), asker.GetLength());
            asker.Clear();
            replyDue = false;
        }
        if (ready < 0)
        {
            result = 1;
            break;
        }
        if (ready == 0)
            continue;
        if (errors.Has(listener))
        {
            result = 1;
            break;
        }
        if (reads.Has(discovery))
        {
            u8 datagram[kDiscoveryReceiveSize];
            SocketAddress from;
            socklen_t fromLength = SocketAddress::GetCapacity();
            const ssize_t n = recvfrom(discovery, datagram, sizeof(datagram), 0, from.GetSockAddr(), &fromLength);
            // The content is ignored: any datagram counts as a question, even an empty one, and
            // only its sender matters.
            if (n >= 0 && from.GetFamily() == AF_INET && (!loopbackOnly || IsLoopbackWord(from.GetIPv4())))
            {
                asker = from;
                replyDue = true;
            }
        }
        for (u32 i = 0; i < m_clients.Count();)
        {
            DebugClient& client = *m_clients[i];
            // A client whose read fails is not flushed, since the first failure already decides
            // the drop.
            const bool drop = (reads.Has(client.socket) && !ReceiveFrom(client)) ||
                              (writes.Has(client.socket) && !Flush(client));
            if (drop)
                DropClient(i); // the last client moved into this place, which is checked next
            else
                ++i;
        }
        // Comes after the client pass because a new socket may reuse the number of one just
        // closed, and would then be matched against this pass's results.
        if (reads.Has(listener))
            Accept(listener);
    }
    close(listener);
    close(discovery);
    // A requested stop leaves result at 0, so it does not count as a failure.
    if (result != 0)
        m_failed.store(true, std::memory_order_release);
    return result;
}
