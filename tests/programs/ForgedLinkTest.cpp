// A third local process greets the host's link port under the playing client's identity, read from the client's
// record, and sends the session layer's disconnect command on the game session's channels. The host refuses the
// link with a line and hears nothing of it; host and client play the match to its end in step and quit.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
uint16_t RecordedTcpPort(const std::string& folder, unsigned id)
{
    std::ifstream record(folder + "/peer-" + std::to_string(id) + ".rec");
    for (std::string line; std::getline(record, line);)
        if (line.rfind("tcp ", 0) == 0)
            return uint16_t(std::stoi(line.substr(4)));
    return 0;
}

void AppendFrame(std::vector<uint8_t>& out, uint8_t kind, const std::vector<uint8_t>& body)
{
    const uint32_t length = uint32_t(body.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(length >> (8 * i)));
    out.push_back(kind);
    out.insert(out.end(), body.begin(), body.end());
}

TEST(ForgedLinkTest, AThirdProcessUnderTheClientsIdentityEndsNobodysSession)
{
    LoopbackMatch match("forged_link");
    ASSERT_TRUE(match.Start("", ""));
    ASSERT_TRUE(match.WaitForChecksumTick(1, 150, 90)) << ReadWholeFile(match.logs[1]);

    const uint16_t hostPort = RecordedTcpPort(match.folder, 4001);
    ASSERT_NE(hostPort, 0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(hostPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    std::vector<uint8_t> frames;
    const uint64_t client = 4002;
    std::vector<uint8_t> hello(8);
    std::memcpy(hello.data(), &client, 8);
    AppendFrame(frames, 1, hello);
    // The socket's disconnect command (control marker, command 4, a reason, a session id) on the control channel
    // of the first two session entries, whose packets carry no session id of their own.
    for (uint8_t channel : {2, 6})
        AppendFrame(frames, 2, {channel, 0xE9, 0xB4, 4, 21, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(send(fd, frames.data(), frames.size(), MSG_NOSIGNAL), ssize_t(frames.size()));
    // The host closes the link without a word back.
    timeval wait = {10 * kProgramTimeScale, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    uint8_t byte = 0;
    const ssize_t answer = recv(fd, &byte, 1, 0);
    const int error = errno;
    EXPECT_TRUE(answer == 0 || (answer < 0 && error == ECONNRESET)) << answer << " " << std::strerror(error);
    close(fd);

    const bool clientQuit = match.client.WaitForExit(150);
    const bool hostQuit = match.host.WaitForExit(20);
    const std::string host = ReadWholeFile(match.logs[0]);
    const std::string other = ReadWholeFile(match.logs[1]);
    ASSERT_TRUE(hostQuit && clientQuit) << host << other;
    EXPECT_NE(host.find("second link announcing identity 4002 while its link is live"), std::string::npos) << host;
    for (const std::string* output : {&host, &other})
    {
        EXPECT_NE(output->find("demo session: match over"), std::string::npos) << *output;
        EXPECT_EQ(output->find("desync"), std::string::npos) << *output;
        EXPECT_EQ(output->find("lost at tick"), std::string::npos) << *output;
        EXPECT_NE(output->find("Shutdown: session manager destroyed"), std::string::npos) << *output;
    }
    EXPECT_GE(ExpectSameChecksums(ReadChecksums(host), ReadChecksums(other)), 18u) << host << other;
    EXPECT_GE(DemoSessionStepTick(host, "ending"), 600) << host;
}
} // namespace
