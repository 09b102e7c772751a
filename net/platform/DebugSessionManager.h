#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/String.h"
#include "core/Types.h"
#include "core/WaitHandle.h"

#include <atomic>

class NetEndianArrayWriter;
class Thread;

// One message of the remote debug interface, reference counted (starts at 1, deleted when it drops to 0).
// Frame on the TCP stream, big-endian: total length (text bytes + 12), kind, value, the text bytes.
struct DebugMessage
{
    enum Kind : u32
    {
        kKindHello = 1,
        kKindGoodbye = 2,
        kKindLogLine = 6,
        kKindValue = 7,
    };
    static constexpr u32 kHeaderSize = 12;
    // Frames larger than this are refused: the reader drops the client rather than buffer them.
    static constexpr u32 kMaxFrameSize = 1u << 20;

    // The client socket an outgoing message is for (-1: every client), or the sender of a received one.
    int socket = -1;
    u32 kind = 0;
    u32 value = 0;
    Array<u8> text;
    std::atomic<int> references{1};

    DebugMessage() = default;
    DebugMessage(u32 messageKind, u32 messageValue, const char* cText);
    DebugMessage(const DebugMessage&) = delete;
    DebugMessage& operator=(const DebugMessage&) = delete;

    void AddRef() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Holds the characters and the terminating zero.
    void SetText(const char* cText);

    void Write(NetEndianArrayWriter& writer) const;
    // The whole frame went out.
    static bool Send(int socket, const DebugMessage& message);
    // A new message whose socket is the reading one; null for a short read or a length field below 12 or above
    // kMaxFrameSize.
    static DebugMessage* Receive(int socket);
    // The frame at the start of `bytes` as a new message of the socket; null when `size` is short of its length
    // field or the field is below 12 or above kMaxFrameSize. Bytes past the frame are not read.
    static DebugMessage* Decode(const u8* bytes, u32 size, int socket);
};

// A locked ring of message pointers with a semaphore released once per entry: Take waits on it for 0 and then
// takes the oldest entry. Any thread.
class DebugMessageQueue final
{
public:
    ~DebugMessageQueue();
    // Hands over the caller's reference.
    void Add(DebugMessage* message);
    // The oldest entry with its reference, or null.
    DebugMessage* Take();

private:
    CriticalSection m_lock;
    Array<DebugMessage*> m_entries;
    Semaphore m_semaphore;
};

// Where the debug interface listens and announces itself. Everything stays on this machine unless the settings
// say otherwise: the listener and the discovery membership use the network layer's bind address (loopback unless
// set), and the announce goes to the loopback broadcast address.
struct DebugInterfaceSettings
{
    u16 tcpPort = 30502;
    const char* discoveryGroup = "224.0.0.5";
    u16 discoveryPort = 5005;
    u32 announceAddress = 0xFFFFFF7F; // 127.255.255.255, network order
    u16 announcePort = 30501;
    const char* applicationName = "Quill";
    // Null: the system's host name.
    const char* hostName = nullptr;
    // What sends a client's flushed buffer, as NetSendAll does (null: NetSendAll); a test may watch the sends.
    int (*flushSend)(int socket, const void* buffer, int length) = nullptr;
};

// The game's side of the remote debug interface. Every operation is safe on any thread.
class DebugSessionManager
{
public:
    virtual ~DebugSessionManager() = default;

    bool HasClients() const { return m_clientCount.load(std::memory_order_acquire) != 0; }
    // Hands over the message's reference: queued for the server thread while a client is connected, else released.
    void Post(DebugMessage* message);
    // A value notice (kind 7, empty text) for every client.
    void SendValue(u32 value);
    // A log line (kind 6, value channel << 16 | level) for every client.
    void SendLogLine(u32 channel, s32 level, const char* text);

    // The log's sink: forwards every printed line.
    static void LogSink(void* context, u32 channel, s32 level, const char* line);

protected:
    DebugMessageQueue m_outgoing;
    std::atomic<u32> m_clientCount{0};
};

// The server: a thread that announces the game, answers discovery datagrams, greets TCP clients, sends them the
// queued messages and queues what they send.
class DebugSessionManagerImpl final : public DebugSessionManager
{
public:
    static constexpr u32 kNameSize = 64;
    static constexpr u32 kAnnounceHostLimit = 100;
    static constexpr u32 kMaxSelectSockets = 64;
    static constexpr u32 kDiscoveryReceiveSize = 1024;

    enum State : int
    {
        kRunning = 0,
        kStopping = 1,
        kEnded = 2,
    };

    // Fills the names, adds the log sink, starts the server thread and waits until its sockets are ready or have
    // failed. The manager exists in both cases; a failed server leaves the game side working (posts are dropped).
    static DebugSessionManagerImpl* Create(const DebugInterfaceSettings& settings);
    ~DebugSessionManagerImpl() override;

    // Removes the log sink, lets the server finish sending what clients have pending, waits for the thread, and
    // clears both names.
    void Stop();

    // The oldest message a client sent (not a hello or goodbye), with its reference; null when none is queued.
    DebugMessage* TakeIncoming() { return m_incoming.Take(); }

    // The port the listener was bound to (0 when it could not be opened).
    u16 GetTcpPort() const { return m_tcpPort; }
    // The server thread ended after a failure (sockets that could not be opened, a failed wait, a listener
    // error); valid once it has ended.
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }
    const char* GetApplicationName() const { return m_applicationName; }
    const char* GetHostName() const { return m_hostName; }

    // The announce datagram for a host name and port: magic 0xB003, header size 8, name length n with its
    // terminator (at most 100, the name cut to fit), the port (all big-endian), then the name.
    static void BuildAnnounce(const char* hostName, u16 port, Array<u8>& out);

private:
    struct DebugClient
    {
        String peerName;
        int socket = -1;
        Array<DebugMessage*> pending;
    };

    explicit DebugSessionManagerImpl(const DebugInterfaceSettings& settings);

    u32 ServerLoop(Thread* thread);
    void DispatchOutgoing();
    bool ReceiveFrom(DebugClient& client);
    bool Flush(DebugClient& client);
    void Accept(int listener);
    void DropClient(u32 index);
    void BroadcastAnnounce() const;

    DebugMessageQueue m_incoming;
    Semaphore m_startup;
    char m_applicationName[kNameSize] = {};
    std::atomic<int> m_state{kRunning};
    char m_hostName[kNameSize] = {};
    Thread* m_thread = nullptr;
    Array<DebugClient*> m_clients;
    u16 m_tcpPort = 0;
    std::atomic<bool> m_failed{false};
    bool m_sinkAdded = false;
    DebugInterfaceSettings m_settings;
    char m_discoveryGroup[16] = {};
};
