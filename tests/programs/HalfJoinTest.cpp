// A third local process under identities of its own (a record of its own in the rendezvous folder, its link proved
// from its own datagram port) greets the host's session and closes its link before the join goes on: once while
// the host waits in its lobby, once during the match. The host logs each half-way join once and drops it. The same
// process then rewrites each player's record to its own datagram port and sends the socket's disconnect command as
// that player: both drop the datagrams with a line, and both play the match to its end in step and quit.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Record
{
    std::string pid = "1";
    uint16_t udp = 0;
    uint16_t tcp = 0;
};

Record ReadRecord(const std::string& folder, uint64_t id)
{
    Record record;
    std::ifstream in(folder + "/peer-" + std::to_string(id) + ".rec");
    for (std::string line; std::getline(in, line);)
    {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "pid")
            record.pid = value;
        else if (key == "udp")
            record.udp = uint16_t(std::stoi(value));
        else if (key == "tcp")
            record.tcp = uint16_t(std::stoi(value));
    }
    return record;
}

// Written whole under another name and renamed, as the service writes its records.
void WriteRecord(const std::string& folder, uint64_t id, const Record& record)
{
    const std::string path = folder + "/peer-" + std::to_string(id) + ".rec";
    {
        std::ofstream out(path + ".new");
        out << "quill-peer 1\nid " << id << "\npid " << record.pid << "\nudp " << record.udp << "\ntcp " << record.tcp
            << "\npersona Third\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> Frame(uint8_t kind, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    PutLE(out, body.size() + 1, 4);
    out.push_back(kind);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Datagram(uint64_t sender, uint8_t channel, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    PutLE(out, 0x31555051u, 4);
    PutLE(out, sender, 8);
    out.push_back(channel);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t LocalPort(int fd)
{
    sockaddr_in address = {};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Reads from the link until `count` bytes came or the wait ran out.
bool ReadBytes(int fd, size_t count, int seconds)
{
    size_t got = 0;
    while (got < count)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000 * kProgramTimeScale) <= 0)
            return false;
        uint8_t buffer[256];
        const ssize_t n = recv(fd, buffer, std::min(sizeof(buffer), count - got), 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// The third process: a datagram port and a listening link port of its own, named in its records.
struct ThirdProcess
{
    explicit ThirdProcess(const std::string& rendezvous) : folder(rendezvous)
    {
        udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = Loopback(0);
        bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof(any));
        bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any));
        listen(listener, 4);
    }
    ~ThirdProcess()
    {
        close(udp);
        close(listener);
    }

    void SendDatagram(uint16_t port, const std::vector<uint8_t>& datagram) const
    {
        const sockaddr_in to = Loopback(port);
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // Under `id`, with a record of its own: proves a link to the host, sends the session's hello on the control
    // channel of each of the socket's first two session entries, waits for the host's answer and closes the link.
    ::testing::AssertionResult HalfJoin(uint64_t id, uint64_t hostId)
    {
        WriteRecord(folder, id, {std::to_string(getpid()), LocalPort(udp), LocalPort(listener)});
        const Record host = ReadRecord(folder, hostId);
        const int link = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback(host.tcp);
        if (host.tcp == 0 || connect(link, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0)
        {
            close(link);
            return ::testing::AssertionFailure() << "no link to the host's port " << host.tcp;
        }
        std::vector<uint8_t> hello;
        PutLE(hello, id, 8);
        std::vector<uint8_t> frames = Frame(1, hello);
        send(link, frames.data(), frames.size(), MSG_NOSIGNAL);
        std::vector<uint8_t> port;
        PutLE(port, LocalPort(link), 2);
        SendDatagram(host.udp, Datagram(id, 0xFF, port));
        // The host's own hello says the link is proved.
        const bool proved = ReadBytes(link, 13, 20);
        frames.clear();
        for (uint8_t channel : {2, 6})
        {
            std::vector<uint8_t> body = {channel, 0xE9, 0xB4, 1};
            PutLE(body, hostId, 8);
            const std::vector<uint8_t> frame = Frame(2, body);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        send(link, frames.data(), frames.size(), MSG_NOSIGNAL);
        // Its hello reply: a length word, the frame kind and channel, the control marker, the command, the id and
        // the verdict.
        const bool answered = proved && ReadBytes(link, 4 + 2 + 2 + 1 + 8 + 1, 20);
        close(link);
        if (!answered)
            return ::testing::AssertionFailure() << (proved ? "the host never answered the hello" : "never proved");
        return ::testing::AssertionSuccess();
    }

    // Rewrites `victim`'s record to this process's datagram port and sends the datagram port `receiver` the
    // socket's disconnect command as `victim`, on the control channels the session's packets come on.
    void ForgeAs(uint64_t victim, uint16_t receiver)
    {
        Record record = ReadRecord(folder, victim);
        record.udp = LocalPort(udp);
        WriteRecord(folder, victim, record);
        for (uint8_t channel : {2, 6})
            SendDatagram(receiver, Datagram(victim, channel, {0xE9, 0xB4, 4, 21, 0, 0, 0, 0, 0, 0, 0, 0}));
    }

    const std::string folder;
    int udp = -1;
    int listener = -1;
};

TEST(HalfJoinTest, AJoinerThatStopsHalfWayAndDatagramsFromAnotherAddressEndNobodysSession)
{
    LoopbackMatch match("half_join");
    ThirdProcess third(match.folder);
    ::testing::AssertionResult inLobby = ::testing::AssertionSuccess();
    ASSERT_TRUE(match.Start("", "", [&] { inLobby = third.HalfJoin(4003, 4001); }));
    EXPECT_TRUE(inLobby);
    ASSERT_TRUE(match.WaitForChecksumTick(1, 150, 90)) << ReadWholeFile(match.logs[0]) << ReadWholeFile(match.logs[1]);
    EXPECT_TRUE(third.HalfJoin(4004, 4001));
    const uint16_t hostPort = ReadRecord(match.folder, 4001).udp, clientPort = ReadRecord(match.folder, 4002).udp;
    third.ForgeAs(4002, hostPort);
    third.ForgeAs(4001, clientPort);

    const bool clientQuit = match.client.WaitForExit(150);
    const bool hostQuit = match.host.WaitForExit(20);
    const std::string host = ReadWholeFile(match.logs[0]);
    const std::string other = ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(hostQuit && clientQuit) << host << other;
    for (const char* id : {"4003", "4004"})
        EXPECT_EQ(Occurrences(host, std::string("a connection from ") + id + " began and never completed"), 1u) << host;
    EXPECT_NE(host.find("dropped datagram claiming sender 4002"), std::string::npos) << host;
    EXPECT_NE(other.find("dropped datagram claiming sender 4001"), std::string::npos) << other;
    for (const std::string* output : {&host, &other})
    {
        EXPECT_NE(output->find("demo session: match over"), std::string::npos) << *output;
        EXPECT_EQ(output->find("desync"), std::string::npos) << *output;
        EXPECT_EQ(output->find("lost at tick"), std::string::npos) << *output;
        EXPECT_EQ(output->find("error 12"), std::string::npos) << *output;
    }
    EXPECT_GE(ExpectSameChecksums(ReadChecksums(host), ReadChecksums(other)), 18u) << host << other;
    EXPECT_GE(DemoSessionStepTick(host, "ending"), 600) << host;
}
} // namespace
