// The remote debug interface of a running Quill: with the interface on and the start-up told to wait for a
// debugger, the program waits; a client of the test on 127.0.0.1 at the port the log names is greeted, answers
// the hello, hears the log as it is printed and the value notice 0 before the front end starts, and its goodbye
// drops it; the run then plays on until its demo session quits, with 0. With the interface off no debug port is opened.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Frame
{
    uint32_t kind = 0;
    uint32_t value = 0;
    std::string text; // the bytes, a C text's terminator included
};

uint32_t ReadBigEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A debugger of the test's own: one TCP connection on the loopback, frames of a big-endian length (the text's
// bytes + 12), kind and value, then the text.
class DebugClient
{
public:
    ~DebugClient()
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    bool Connect(uint16_t port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_socket >= 0 && connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }

    bool Send(uint32_t kind, uint32_t value, const std::string& text = std::string(1, '\0'))
    {
        std::vector<uint8_t> frame;
        AppendBigEndian(frame, uint32_t(text.size()) + 12);
        AppendBigEndian(frame, kind);
        AppendBigEndian(frame, value);
        frame.insert(frame.end(), text.begin(), text.end());
        return send(m_socket, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

    // The next frame within `seconds`; false at the end of the stream or the time.
    bool Receive(Frame& frame, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;)
        {
            if (m_buffer.size() >= 12)
            {
                const uint32_t length = ReadBigEndian(m_buffer.data());
                if (length < 12)
                    return false;
                if (m_buffer.size() >= length)
                {
                    frame.kind = ReadBigEndian(m_buffer.data() + 4);
                    frame.value = ReadBigEndian(m_buffer.data() + 8);
                    frame.text.assign(m_buffer.begin() + 12, m_buffer.begin() + length);
                    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + length);
                    return true;
                }
            }
            if (!Fill(deadline))
                return false;
        }
    }

    // Whether the server closed the connection within `seconds` (what it sent before is skipped).
    bool ClosedWithin(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (Fill(deadline))
            m_buffer.clear();
        return m_closed;
    }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        pollfd wanted{m_socket, POLLIN, 0};
        while (poll(&wanted, 1, 50) == 0)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        uint8_t bytes[4096];
        const ssize_t got = recv(m_socket, bytes, sizeof(bytes), 0);
        if (got <= 0)
        {
            m_closed = true;
            return false;
        }
        m_buffer.insert(m_buffer.end(), bytes, bytes + got);
        return true;
    }

    int m_socket = -1;
    std::vector<uint8_t> m_buffer;
    bool m_closed = false;
};

// The number after `prefix` in the log, -1 when it is not there.
int NumberAfter(const std::string& output, const std::string& prefix)
{
    const size_t at = output.find(prefix);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + prefix.size());
}

TEST(RemoteDebugTest, ADebuggerHoldsTheStartUpAndHearsTheLog)
{
    const std::string base = std::string(::testing::TempDir()) + "remote_debug_" + std::to_string(getpid());
    const std::string log = base + "_log.txt";
    const std::string home = base + "_home";
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", home}},
                          {"-cfg", "net.debugInterface = true\nbWaitForDebugConnection = true\n"
                                   "demoSession = \"Data/Config/DemoQuitSoon.lua\""}),
              0);
    ASSERT_TRUE(child.WaitForLog(log, "waiting for a debugger", 60)) << ReadWholeFile(log);
    // The start-up waits: nothing past the wait is done while no debugger is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string output = ReadWholeFile(log);
    EXPECT_EQ(output.find("Start-up: clump list"), std::string::npos) << output;
    const int port = NumberAfter(output, "Start-up: debug service on port ");
    ASSERT_GT(port, 0) << output;

    DebugClient client;
    ASSERT_TRUE(client.Connect(uint16_t(port)));
    Frame frame;
    ASSERT_TRUE(client.Receive(frame, 10));
    EXPECT_EQ(frame.kind, 1u);
    EXPECT_EQ(frame.text, std::string("Quill", 6));
    ASSERT_TRUE(client.Send(1, 0));
    ASSERT_TRUE(client.Receive(frame, 10));
    EXPECT_EQ(frame.kind, 6u);
    EXPECT_EQ(frame.value, 0x20002u);
    EXPECT_EQ(frame.text.rfind("Welcome to the Quill debug interface on ", 0), 0u) << frame.text;

    // The log as it is printed, each line with its channel and level, and the value notice 0 before the front
    // end's first line.
    bool connectedLine = false;
    bool notice = false;
    bool frontEndBeforeNotice = false;
    while (!notice && client.Receive(frame, 60))
    {
        if (frame.kind == 7)
        {
            notice = true;
            EXPECT_EQ(frame.value, 0u);
            EXPECT_EQ(frame.text, std::string(1, '\0'));
        }
        else if (frame.kind == 6)
        {
            if (frame.text.find("Start-up: debugger connected") != std::string::npos)
            {
                connectedLine = true;
                EXPECT_EQ(frame.value, 1u << 16 | 2u) << frame.text; // the "always" channel, a trace
            }
            frontEndBeforeNotice |= frame.text.find("Game: local game") != std::string::npos;
        }
    }
    EXPECT_TRUE(notice);
    EXPECT_TRUE(connectedLine);
    EXPECT_FALSE(frontEndBeforeNotice);

    // The goodbye drops the client; the program plays on and quits when asked.
    ASSERT_TRUE(client.Send(2, 0));
    EXPECT_TRUE(client.ClosedWithin(10));
    // The session then ends the game by itself: a quit while the start-up or a faded-out frame waits for loads
    // ends the process at once, by design, with no shut-down to log, so the test does not interrupt it.
    EXPECT_TRUE(child.WaitForExit(90)) << ReadWholeFile(log);
    output = ReadWholeFile(log);
    EXPECT_NE(output.find("demo quit soon: exit"), std::string::npos) << output;
    EXPECT_NE(output.find("Shutdown: debug service stopped"), std::string::npos) << output;

    // Off (the default), the start-up opens no debug port and waits for nobody.
    const std::string plainLog = base + "_plain_log.txt";
    std::remove(plainLog.c_str());
    ProgramChild plain;
    ASSERT_GT(plain.Start(plainLog, {{"XDG_DATA_HOME", home}}, {"-cfg", "bWaitForDebugConnection = true"}), 0);
    ASSERT_TRUE(plain.WaitForLog(plainLog, "Main loop: start", 60)) << ReadWholeFile(plainLog);
    output = ReadWholeFile(plainLog);
    EXPECT_NE(output.find("Start-up: debug service: absent"), std::string::npos) << output;
    DebugClient nobody;
    EXPECT_FALSE(nobody.Connect(30502));
    EXPECT_TRUE(plain.InterruptAndWait()) << ReadWholeFile(plainLog);

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(plainLog.c_str());
    }
}

// The addresses are settings: with net.bindAddress and net.debugAnnounce on another loopback address, a debugger
// connects there (the default 127.0.0.1 listener would refuse it) and the start-up's announce datagram reaches a
// listener bound there, which no broadcast reaches.
TEST(RemoteDebugTest, TheInterfaceListensAndAnnouncesWhereTheSettingsSay)
{
    const std::string base = std::string(::testing::TempDir()) + "remote_debug_addresses_" + std::to_string(getpid());
    const std::string log = base + "_log.txt";
    const std::string home = base + "_home";
    const int announced = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    ASSERT_GE(announced, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(30501);
    at.sin_addr.s_addr = htonl(0x7F000003); // 127.0.0.3
    ASSERT_EQ(bind(announced, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", home}},
                          {"-cfg", "net.debugInterface = true\nnet.bindAddress = '127.0.0.3'\n"
                                   "net.debugAnnounce = '127.0.0.3'\n"}),
              0);
    ASSERT_TRUE(child.WaitForLog(log, "Main loop: start", 60)) << ReadWholeFile(log);
    const int port = NumberAfter(ReadWholeFile(log), "Start-up: debug service on port ");
    ASSERT_GT(port, 0) << ReadWholeFile(log);
    uint8_t datagram[128] = {};
    const ssize_t got = recv(announced, datagram, sizeof(datagram), MSG_DONTWAIT);
    close(announced);
    ASSERT_GE(got, 8);
    EXPECT_EQ(datagram[0] << 8 | datagram[1], 0xB003);
    EXPECT_EQ(datagram[6] << 8 | datagram[7], port);

    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    at.sin_port = htons(uint16_t(port));
    EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof(at)), 0);
    uint8_t hello[12] = {};
    pollfd readable{client, POLLIN, 0};
    ASSERT_GT(poll(&readable, 1, 10000), 0);
    EXPECT_EQ(recv(client, hello, sizeof(hello), MSG_WAITALL), 12);
    EXPECT_EQ(ReadBigEndian(hello + 4), 1u); // the server's hello
    close(client);
    EXPECT_TRUE(child.InterruptAndWait()) << ReadWholeFile(log);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
