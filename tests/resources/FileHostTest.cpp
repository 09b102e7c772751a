/*
 * Tests the client of the file host against a real Unix-domain socket, served by a thread inside
 * the test. A test picks one canned reply, connects, queries and then checks the result, the
 * request count and whether the connection survived. On the wire a request is a little-endian
 * length and that many bytes; a reply is a length, a status and data. The client's connection is
 * process-wide and ends with the host object, so hosts must live one after the other.
 */
#include "resources/FileHost.h"

#include "core/Array.h"
#include "resources/File.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
// One reply of the host: its status and data; close drops the connection instead of answering.
struct Reply
{
    // The cases below use 0 for served, 1 for not served and 5 for missing.
    uint32_t status;
    std::string data;
    bool close = false;
};

// Shifting makes the result independent of the machine's byte order: 0x0102 becomes 02 01 00 00.
void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(value >> (8 * i)));
}

// A host on a socket of mode 0600 in a temporary folder that answers every request with the
// same reply and counts the requests it saw.
class TestHost
{
public:
    explicit TestHost(const Reply& reply) : m_reply(reply)
    {
        m_path = m_folder / "host.sock";
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the copy stops one byte short of the field, so the path stays
        // terminated.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::chmod(m_path.c_str(), 0600);
        // Listening starts before the constructor returns, so a test may connect at once; the
        // connection waits in the queue until the thread reaches accept.
        EXPECT_EQ(::listen(m_listener, 1), 0);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TestHost()
    {
        // Must come before the join: closing the client's end makes recv return 0, which ends the
        // serving loop. The thread accepts one connection, so a test has to connect before its
        // host is destroyed.
        FileHost::Disconnect();
        m_thread.join();
        ::close(m_listener);
    }

    const char* Path() const { return m_path.c_str(); }
    int Requests() const { return m_requests; }
    std::string LastPath() const
    {
        // The socket orders this read after the host's write, but the race checker doesn't see it.
        std::lock_guard<std::mutex> lock(m_lastPathLock);
        return m_lastPath;
    }

private:
    // A stream may deliver fewer bytes than asked for, so this keeps reading until the size is
    // reached. A closed connection and an error both give false.
    static bool ReadAll(int fd, void* out, size_t size)
    {
        char* p = static_cast<char*>(out);
        while (size > 0)
        {
            const ssize_t got = ::recv(fd, p, size, 0);
            if (got <= 0)
                return false;
            p += got;
            size -= size_t(got);
        }
        return true;
    }

    void Serve()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        while (true)
        {
            unsigned char head[4];
            if (!ReadAll(fd, head, 4))
                break;
            // The top byte is widened to unsigned before its shift, since 128 or more shifted by
            // 24 does not fit an int.
            const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
            std::string request(length, '\0');
            if (!ReadAll(fd, request.data(), length))
                break;
            // Count and path are stored before the reply or the close, so both are current once
            // the client's call returns.
            ++m_requests;
            {
                std::lock_guard<std::mutex> lock(m_lastPathLock);
                // The path runs from byte 1 to its zero: for "/abs/file.txt" the zero is at index
                // 14, which leaves 13 characters.
                m_lastPath = request.substr(1, request.find('\0', 1) - 1);
            }
            if (m_reply.close)
                break;
            std::string out;
            // The length covers the status and the data but not itself, so "hello" gives 4 + 5 =
            // 9.
            PutLe32(out, uint32_t(4 + m_reply.data.size()));
            PutLe32(out, m_reply.status);
            out += m_reply.data;
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    TempFolder m_folder;
    std::string m_path;
    Reply m_reply;
    int m_listener = -1;
    // Started in the constructor's body, when the members declared below, which Serve uses, are
    // already built.
    std::thread m_thread;
    std::atomic<int> m_requests{0};
    mutable std::mutex m_lastPathLock;
    std::string m_lastPath;
};

// A file time as the host sends it, eight bytes with the lowest first: 0x01D2000012345678 begins
// 78 56 34 12.
std::string TimeBytes(uint64_t time)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(char(time >> (8 * i)));
    return out;
}

TEST(FileHostTest, StatusesMapToResults)
{
    struct Case
    {
        const char* label;
        Reply reply;
        FileHost::Result expected;
        bool stillConnected;
    };
    // A well-formed refusal keeps the connection. Data after a refusal, a time that isn't 8 bytes
    // long or a dropped line ends it.
    const Case cases[] = {
        {"served", {0, TimeBytes(0x01D2000012345678ull)}, FileHost::kServed, true},
        {"not served", {1, ""}, FileHost::kNotServed, true},
        {"missing", {5, ""}, FileHost::kMissing, true},
        {"refusal with data", {5, "x"}, FileHost::kFailed, false},
        {"time of the wrong size", {0, "1234"}, FileHost::kFailed, false},
        {"connection dropped", {0, "", true}, FileHost::kFailed, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        TestHost host(c.reply);
        ASSERT_TRUE(FileHost::Connect(host.Path()));
        u64 time = 0;
        EXPECT_EQ(FileHost::GetFileTime("/abs/file.txt", File::kAbsolute, time), c.expected);
        EXPECT_EQ(host.LastPath(), "/abs/file.txt");
        if (c.expected == FileHost::kServed)
        {
            EXPECT_EQ(time, 0x01D2000012345678ull);
        }
        EXPECT_EQ(FileHost::IsConnected(), c.stillConnected);
        if (!c.stillConnected)
        {
            // Given up: later queries answer at once without reaching the host.
            Array<u8> bytes(MemoryTag::File);
            EXPECT_EQ(FileHost::ReadFile("a.txt", bytes, false), FileHost::kFailed);
            EXPECT_EQ(FileHost::GetFileTime("a.txt", File::kAbsolute, time), FileHost::kFailed);
            EXPECT_EQ(host.Requests(), 1);
        }
    }
}

TEST(FileHostTest, ReadFileAddsTheTerminator)
{
    TestHost host({0, "hello"});
    ASSERT_TRUE(FileHost::Connect(host.Path()));
    Array<u8> bytes(MemoryTag::File);
    ASSERT_EQ(FileHost::ReadFile("Data/a.txt", bytes, true), FileHost::kServed);
    ASSERT_EQ(bytes.Count(), 6u);
    // Six bytes are compared, so the added terminator is checked against the literal's own zero.
    EXPECT_EQ(std::memcmp(bytes.Data(), "hello", 6), 0);
    // The array still holds six bytes from the first read; a count of 5 shows that a read replaces
    // the content instead of appending.
    ASSERT_EQ(FileHost::ReadFile("Data/a.txt", bytes, false), FileHost::kServed);
    EXPECT_EQ(bytes.Count(), 5u);
    EXPECT_EQ(host.Requests(), 2);
}

TEST(FileHostTest, PathModifiedTimeAsksTheHostFirst)
{
    // Each host below has a block of its own, so its destructor disconnects before the next one
    // connects and before the final query.
    TempFolder local;
    local.Put("present.txt", "x");
    const std::string path = local / "present.txt";
    u64 time = 0;
    {
        // Missing on the host is final, although the file exists here.
        TestHost host({5, ""});
        ASSERT_TRUE(FileHost::Connect(host.Path()));
        EXPECT_FALSE(File::GetPathModifiedTime(path.c_str(), time, File::kAbsolute));
        EXPECT_EQ(host.Requests(), 1);
    }
    {
        // Not served: the local file answers.
        TestHost host({1, ""});
        ASSERT_TRUE(FileHost::Connect(host.Path()));
        EXPECT_TRUE(File::GetPathModifiedTime(path.c_str(), time, File::kAbsolute));
        EXPECT_NE(time, 0u);
        EXPECT_EQ(host.Requests(), 1);
    }
    // Without a host, the local file system.
    EXPECT_TRUE(File::GetPathModifiedTime(path.c_str(), time, File::kAbsolute));
}

TEST(FileHostTest, ConnectFailsWithoutAHost)
{
    TempFolder folder;
    EXPECT_FALSE(FileHost::Connect((folder / "nobody.sock").c_str()));
    EXPECT_FALSE(FileHost::IsConnected());
    Array<u8> bytes(MemoryTag::File);
    // A failed Connect leaves queries at kNotServed, the status on which GetPathModifiedTime turns
    // to the local file, and not at the kFailed that follows a broken connection.
    EXPECT_EQ(FileHost::ReadFile("a.txt", bytes, false), FileHost::kNotServed);
}
} // namespace
