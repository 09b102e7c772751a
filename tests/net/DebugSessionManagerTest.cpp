/*
 * Drives the debug session manager over real sockets, with the test playing the remote debugger.
 * Messages travel over TCP as a 12-byte header of three big-endian words, total length, kind and
 * value, followed by text. A client must read the hello, answer it with kind 1 and read the
 * greeting before the manager counts it, and Greeted does this for the tests that need a client.
 * Sending and reading happen apart from the test's own thread, so the tests wait for a state with
 * a time limit instead of expecting it at once. Announcements and discovery replies go over UDP in
 * a smaller format of their own.
 */
#include "net/platform/DebugSessionManager.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "net/transport/NetStartup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr u16 kTestTcpPort = 30512;
constexpr u16 kTestDiscoveryPort = 5015;
constexpr u16 kTestAnnouncePort = 30511;
constexpr u16 kBlockedTcpPort = 30513; // no earlier test connects to it

DebugInterfaceSettings TestSettings()
{
    DebugInterfaceSettings settings;
    settings.tcpPort = kTestTcpPort;
    settings.discoveryPort = kTestDiscoveryPort;
    settings.announcePort = kTestAnnouncePort;
    settings.applicationName = "QuillTest";
    settings.hostName = "testhost";
    return settings;
}

// Polls every 5 ms and gives up after about 5 seconds, so a failure ends the test instead of
// hanging it. The condition may have side effects, such as taking a message: it is not called
// again once it has returned true.
template <class Condition>
bool WaitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Builds a frame by hand, so the manager's reader is tested against bytes its own writer did not
// make. The length counts the header: Frame(12, 5, "cmd") starts with 0, 0, 0, 15. No terminating
// zero is added to the text.
std::vector<u8> Frame(u32 kind, u32 value, const std::string& text)
{
    const u32 total = u32(text.size()) + 12;
    std::vector<u8> out;
    for (u32 word : {total, kind, value})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(u8(word >> shift));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// MSG_NOSIGNAL makes a send to a closed peer return an error; otherwise the SIGPIPE could end the
// whole test program.
void SendBytes(int fd, const std::vector<u8>& bytes)
{
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

struct ReadFrame
{
    // Stays false if the header or the text could not be read in full, and then the other fields
    // keep their defaults.
    bool ok = false;
    u32 kind = 0;
    u32 value = 0;
    std::string text;
};

// TCP may deliver a frame in pieces, so it reads on until the size is reached. The 5 seconds apply
// to each wait, not to the whole read. A timeout, an error and a closed connection all give false,
// which the tests use to see that the manager hung up.
bool ReadExact(int fd, u8* out, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = recv(fd, out + done, size - done, 0);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

ReadFrame ReadOne(int fd)
{
    ReadFrame frame;
    u8 head[12];
    if (!ReadExact(fd, head, 12))
        return frame;
    auto word = [&](int at) {
        return (u32(head[at]) << 24) | (u32(head[at + 1]) << 16) | (u32(head[at + 2]) << 8) | head[at + 3];
    };
    // The length includes the header, so a frame of 13 bytes has one byte of text.
    std::vector<u8> text(word(0) - 12);
    if (!text.empty() && !ReadExact(fd, text.data(), text.size()))
        return frame;
    frame.ok = true;
    frame.kind = word(4);
    frame.value = word(8);
    frame.text.assign(text.begin(), text.end());
    return frame;
}

// A frame's text with its terminating zero taken off.
std::string CText(const ReadFrame& frame) { return std::string(frame.text.c_str()); }

// Connects over loopback and returns the socket, which the caller closes, or -1 with nothing left
// open.
int Connect(u16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// The address is expected in network byte order and the port in host order. Port 0 lets the system
// pick a free one. The reuse option has to be set before bind to have an effect on it.
int UdpOn(u32 address, u16 port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in bound = {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)), 0);
    return fd;
}

// One recv returns one whole datagram, so no loop is needed here. An empty result means that
// nothing came within 5 seconds.
std::vector<u8> ReceiveDatagram(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0)
        return {};
    u8 buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::vector<u8>(buffer, buffer + n) : std::vector<u8>();
}

u16 U16At(const std::vector<u8>& bytes, size_t at) { return u16((bytes[at] << 8) | bytes[at + 1]); }

// A connected client that answered the hello and read the greeting.
int Greeted(DebugSessionManagerImpl& manager)
{
    // Asks the manager for its port instead of using the configured one, since the listener can
    // end up on another.
    const int fd = Connect(manager.GetTcpPort());
    EXPECT_GE(fd, 0);
    const ReadFrame hello = ReadOne(fd);
    EXPECT_TRUE(hello.ok);
    EXPECT_EQ(hello.kind, 1u);
    EXPECT_EQ(CText(hello), "QuillTest");
    // The greeting is sent only after this answer, so reading it earlier would wait until the
    // timeout.
    SendBytes(fd, Frame(1, 0, ""));
    const ReadFrame greeting = ReadOne(fd);
    EXPECT_EQ(greeting.kind, 6u);
    EXPECT_EQ(greeting.value, 0x20002u);
    EXPECT_EQ(CText(greeting), "Welcome to the QuillTest debug interface on testhost");
    // The greeting can arrive before the manager counts the client. Without this wait, a message
    // posted right afterwards could still be released as if nobody were connected.
    EXPECT_TRUE(WaitFor([&] { return manager.HasClients(); }));
    return fd;
}

struct AnnounceCase
{
    u32 nameLength;
    u16 lengthField;
};

// The length field is the name's length plus one for the terminator, at most 100. 98 gives 99 and
// 99 gives 100, the last name that fits whole; 150 also gives 100, so 99 characters of it remain.
const AnnounceCase kAnnounceCases[] = {{0, 1}, {8, 9}, {98, 99}, {99, 100}, {150, 100}};

TEST(DebugSessionManagerTest, AnnounceCountsTheTerminatorAndCutsLongNames)
{
    for (const AnnounceCase& c : kAnnounceCases)
    {
        SCOPED_TRACE(c.nameLength);
        const std::string name(c.nameLength, 'h');
        Array<u8> datagram;
        DebugSessionManagerImpl::BuildAnnounce(name.c_str(), 0x7726, datagram);
        const std::vector<u8> bytes(datagram.begin(), datagram.end());
        // The length field leaves out the 8 bytes of header, so the 150-character name makes a
        // datagram of 108 bytes.
        ASSERT_EQ(bytes.size(), size_t(c.lengthField) + 8);
        EXPECT_EQ(U16At(bytes, 0), 0xB003);
        EXPECT_EQ(U16At(bytes, 2), 8);
        EXPECT_EQ(U16At(bytes, 4), c.lengthField);
        EXPECT_EQ(U16At(bytes, 6), 0x7726);
        EXPECT_EQ(bytes.back(), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8), name.substr(0, c.lengthField - 1));
    }
}

TEST(DebugSessionManagerTest, FramesRoundTripAndBadLengthsReadAsNothing)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    DebugMessage sent(9, 0xABCD0102, "line");
    ASSERT_TRUE(DebugMessage::Send(pair[0], sent));
    DebugMessage* received = DebugMessage::Receive(pair[1]);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->socket, pair[1]);
    EXPECT_EQ(received->kind, 9u);
    EXPECT_EQ(received->value, 0xABCD0102u);
    // The explicit length of 5 keeps the terminating zero, which travels as part of the text.
    EXPECT_EQ(std::string(received->text.begin(), received->text.end()), std::string("line", 5));
    received->Release();

    std::vector<u8> shortLength = Frame(3, 0, "");
    // Byte 3 is the lowest byte of the big-endian length, so the frame claims 11 bytes, one less
    // than its own header.
    shortLength[3] = 11;
    std::vector<u8> hugeLength = Frame(3, 0, "");
    // Sets the highest byte of the length, so the frame claims more than a billion bytes.
    hugeLength[0] = 0x40;
    std::vector<u8> truncated = Frame(3, 0, "abcdef");
    // The header still announces 18 bytes, but only 16 are sent.
    truncated.resize(truncated.size() - 2);
    for (const std::vector<u8>* bytes : {&shortLength, &hugeLength, &truncated})
    {
        int bad[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, bad), 0);
        SendBytes(bad[0], *bytes);
        // Closing the sending end first lets the reader meet the end of the stream; for the
        // truncated frame it would otherwise wait for the two absent bytes.
        close(bad[0]);
        EXPECT_EQ(DebugMessage::Receive(bad[1]), nullptr);
        close(bad[1]);
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(DebugSessionManagerTest, WithoutClientsPostsAreReleasedAtOnce)
{
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(TestSettings());
    ASSERT_FALSE(manager->HasFailed());
    DebugMessage* message = new DebugMessage(7, 0, "");
    // Post gives up the reference it is handed. The second one keeps the message alive so its
    // count can be read afterwards: two before Post, one after.
    message->AddRef();
    manager->Post(message);
    EXPECT_EQ(message->references.load(), 1);
    message->Release();
    delete manager;
}

TEST(DebugSessionManagerTest, ClientIsGreetedGetsQueuedAndLoggedLinesAndItsMessagesAreQueued)
{
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(TestSettings());
    const int client = Greeted(*manager);

    manager->SendValue(42);
    DebugMessage* second = new DebugMessage(6, 0x30001, "second");
    // The test's only reference goes to the manager here, so the message must not be released or
    // read afterwards.
    manager->Post(second);
    const ReadFrame value = ReadOne(client);
    EXPECT_EQ(value.kind, 7u);
    EXPECT_EQ(value.value, 42u);
    EXPECT_EQ(value.text, std::string(1, '\0'));
    const ReadFrame line = ReadOne(client);
    EXPECT_EQ(line.kind, 6u);
    EXPECT_EQ(CText(line), "second");

    Log::Get().Printf(kLogAlways, kLogWarning, "to the debugger");
    ReadFrame logged = ReadOne(client);
    // The manager forwards log lines from the whole program, so others may come before the
    // expected one. The loop also ends when a read fails, and the next check reports that.
    while (logged.ok && CText(logged).find("to the debugger") == std::string::npos)
        logged = ReadOne(client);
    ASSERT_TRUE(logged.ok);
    // A forwarded line carries its log channel in the upper 16 bits and its level in the lower
    // ones.
    EXPECT_EQ(logged.value, (u32(kLogAlways) << 16) | u32(kLogWarning));

    // A later hello is consumed; anything else waits for the game.
    SendBytes(client, Frame(1, 0, ""));
    SendBytes(client, Frame(12, 5, "cmd"));
    DebugMessage* incoming = nullptr;
    // The assignment inside the condition keeps the message that ended the wait. The test then
    // owns it and releases it below.
    ASSERT_TRUE(WaitFor([&] { return (incoming = manager->TakeIncoming()) != nullptr; }));
    EXPECT_EQ(incoming->kind, 12u);
    EXPECT_EQ(incoming->value, 5u);
    incoming->Release();
    // Nothing else is queued, so the second hello did not reach the game's side.
    EXPECT_EQ(manager->TakeIncoming(), nullptr);

    // Kind 2 makes the manager drop this client, though the client's own socket is still open.
    SendBytes(client, Frame(2, 0, ""));
    EXPECT_TRUE(WaitFor([&] { return !manager->HasClients(); }));
    close(client);
    delete manager;
}

TEST(DebugSessionManagerTest, WrongHelloAnswerAndBadFramesCloseTheClient)
{
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(TestSettings());
    const int refused = Connect(manager->GetTcpPort());
    ASSERT_TRUE(ReadOne(refused).ok);
    // Only kind 1 is accepted as the answer to the hello.
    SendBytes(refused, Frame(3, 0, ""));
    u8 byte = 0;
    EXPECT_FALSE(ReadExact(refused, &byte, 1)); // closed without a greeting
    EXPECT_FALSE(manager->HasClients());
    close(refused);

    const int client = Greeted(*manager);
    std::vector<u8> bad = Frame(12, 0, "");
    bad[3] = 4; // a length below the header
    SendBytes(client, bad);
    EXPECT_TRUE(WaitFor([&] { return !manager->HasClients(); }));
    close(client);
    delete manager;
}

// The flushes of one test's manager: each send's length. The first send queues two more values from the server
// thread itself, so both are certain to wait for the same next pass.
struct WatchedFlushes
{
    // The settings take a plain function pointer, which cannot carry an object along, so the
    // manager and the lengths have to be static.
    static inline DebugSessionManagerImpl* s_manager = nullptr;
    static inline std::vector<int> s_lengths;

    static int Send(int socket, const void* buffer, int length)
    {
        s_lengths.push_back(length);
        // Only the first send queues more. Without this condition each flush would cause another,
        // and the sends would not end.
        if (s_lengths.size() == 1)
        {
            s_manager->SendValue(2);
            s_manager->SendValue(3);
        }
        // Passes the bytes on to the real send, so the client still receives them while the
        // lengths are recorded.
        return NetSendAll(socket, buffer, length);
    }
};

TEST(DebugSessionManagerTest, MessagesQueuedInOnePassLeaveInOneSendInOrder)
{
    DebugInterfaceSettings settings = TestSettings();
    settings.flushSend = &WatchedFlushes::Send;
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(settings);
    // Must be set before the first value is queued, because the watched send calls the manager
    // through it. The expected lengths hold no entry for the greeting, so that one does not come
    // through here.
    WatchedFlushes::s_manager = manager;
    WatchedFlushes::s_lengths.clear();
    const int client = Greeted(*manager);
    Log::Get().RemoveSink(manager, &DebugSessionManager::LogSink); // only the test's own messages

    manager->SendValue(1);
    for (u32 value = 1; value <= 3; ++value)
    {
        const ReadFrame frame = ReadOne(client);
        ASSERT_TRUE(frame.ok);
        EXPECT_EQ(frame.kind, 7u);
        EXPECT_EQ(frame.value, value);
    }
    // A value notice is a 12-byte header and one zero byte.
    EXPECT_EQ(WatchedFlushes::s_lengths, (std::vector<int>{13, 26}));
    close(client);
    delete manager;
}

TEST(DebugSessionManagerTest, StopSendsWhatIsPendingFirst)
{
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(TestSettings());
    const int client = Greeted(*manager);
    for (u32 i = 0; i < 3; ++i)
        manager->SendValue(i);
    // Nothing is read before Stop, so the three values below prove that it sent what was queued.
    // They wait in the client's socket buffer until they are read.
    manager->Stop();
    EXPECT_STREQ(manager->GetHostName(), "");
    for (u32 i = 0; i < 3; ++i)
    {
        const ReadFrame frame = ReadOne(client);
        ASSERT_TRUE(frame.ok);
        EXPECT_EQ(frame.value, i);
    }
    delete manager;
    u8 byte = 0;
    EXPECT_FALSE(ReadExact(client, &byte, 1)); // the client's socket closed with the manager
    close(client);
}

TEST(DebugSessionManagerTest, AnnounceAndDiscoveryReplyCarryTheBoundPort)
{
    // The usual port is taken, so the listener takes one the system chooses.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1; // earlier tests may have left the port in TIME_WAIT
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kBlockedTcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A listening socket on the port makes the manager's own attempt to bind it fail, which forces
    // the fallback.
    ASSERT_EQ(listen(blocker, 1), 0);

    // Bound before the manager exists, because a datagram sent to a port nobody has bound is lost
    // and the announcement may go out right at creation.
    const int announceReceiver = UdpOn(htonl(INADDR_ANY), kTestAnnouncePort);
    DebugInterfaceSettings settings = TestSettings();
    settings.tcpPort = kBlockedTcpPort;
    DebugSessionManagerImpl* manager = DebugSessionManagerImpl::Create(settings);
    ASSERT_FALSE(manager->HasFailed());
    const u16 port = manager->GetTcpPort();
    // The system's choice must be what the manager reports; the configured number or a bare 0
    // would send debuggers to the wrong place.
    EXPECT_NE(port, kBlockedTcpPort);
    EXPECT_NE(port, 0);

    const std::vector<u8> announce = ReceiveDatagram(announceReceiver);
    // 8 bytes of header, the 8 characters of "testhost" and the terminator.
    ASSERT_EQ(announce.size(), 17u);
    EXPECT_EQ(U16At(announce, 6), port);

    const int asker = UdpOn(htonl(INADDR_LOOPBACK), 0);
    in_addr loopback = {htonl(INADDR_LOOPBACK)};
    // Sends the multicast question out through loopback, so the test does not depend on a network
    // card or its routes.
    setsockopt(asker, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof(loopback));
    sockaddr_in group = {};
    group.sin_family = AF_INET;
    group.sin_port = htons(kTestDiscoveryPort);
    group.sin_addr.s_addr = inet_addr("224.0.0.5");
    // The payload carries no request format, and the manager is still expected to answer.
    ASSERT_EQ(sendto(asker, "anything", 8, 0, reinterpret_cast<sockaddr*>(&group), sizeof(group)), 8);
    // The asker has not joined the group, so the reply has to come straight to the address and
    // port the question was sent from.
    const std::vector<u8> reply = ReceiveDatagram(asker);
    ASSERT_EQ(reply.size(), 17u);
    EXPECT_EQ(U16At(reply, 0), 0xB003);
    EXPECT_EQ(U16At(reply, 6), port);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 8), "testhost");

    delete manager;
    close(asker);
    close(announceReceiver);
    close(blocker);
}
} // namespace
