/*
 * Serves lobbies to clients over loopback TCP, with all lobby state in memory. Start opens the
 * listener and then publishes its port in hub.rec; each call of Step accepts connections, reads
 * and handles whole frames, sends queued output and finally removes closed clients. HandleMessage
 * works on the lobbies and answers through Reply, which only appends to the client's output
 * buffer. A client must say hello first: the identity it gives there is what lobbies store as
 * owner and members, and what Leave takes out when the connection ends.
 */
#include "platform/service/LobbyHub.h"

#include "platform/service/PlatformServiceState.h"
#include "platform/service/PlatformWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using platform_service::FlushOut;
using platform_service::ReadAvailable;

namespace
{
constexpr size_t kMaxClients = 256;
constexpr size_t kMaxLobbies = 4096;
constexpr size_t kMaxDataEntries = 256;
constexpr size_t kMaxDataText = 64 * 1024;

// Takes digits only, because strtoull would also accept blanks and signs and turn "-1" into a huge
// number. Twenty digits is the length of the largest value, 18446744073709551615; errno catches
// twenty-digit texts above it.
bool ParseU64(const std::string& text, uint64_t& out)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// The sign is taken off first, so "-2" is parsed as 2 and negated; the 0x7FFFFFFF bound keeps the
// conversion to int exact. out is unchanged on failure.
bool ParseInt(const std::string& text, int low, int high, int& out)
{
    uint64_t v = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!ParseU64(negative ? text.substr(1) : text, v) || v > 0x7FFFFFFF)
        return false;
    const int value = negative ? -int(v) : int(v);
    if (value < low || value > high)
        return false;
    out = value;
    return true;
}
} // namespace

LobbyHub::~LobbyHub() { Stop(); }

bool LobbyHub::Start(const std::string& rendezvousFolder)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is left 0, so bind picks a free one and getsockname reads it back into address.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 64) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        Stop();
        return false;
    }
    // The hub's record has the peer record's form, identity 1 and its port in both port fields.
    platform_wire::PeerRecord record;
    record.id = 1;
    record.pid = getpid();
    record.udpPort = record.tcpPort = ntohs(address.sin_port);
    record.persona = "lobby hub";
    if (!platform_service::WriteFileAtomically(rendezvousFolder, "hub.rec", platform_wire::FormatPeerRecord(record)))
    {
        Stop();
        return false;
    }
    // Set only once the record is written, so that Stop after a failed start has no file to
    // remove.
    m_recordPath = rendezvousFolder + "/hub.rec";
    m_port = record.tcpPort;
    return true;
}

// Can be repeated: the descriptor and the path are reset, so a second call closes and unlinks
// nothing.
void LobbyHub::Stop()
{
    for (Client& c : m_clients)
        if (c.fd >= 0)
            close(c.fd);
    m_clients.clear();
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
    m_port = 0;
    if (!m_recordPath.empty())
        unlink(m_recordPath.c_str());
    m_recordPath.clear();
}

size_t LobbyHub::AddClientForTest()
{
    m_clients.emplace_back();
    return m_clients.size() - 1;
}

void LobbyHub::Step(int timeoutMs)
{
    if (m_listener < 0)
        return;
    std::vector<pollfd> fds;
    fds.push_back({m_listener, POLLIN, 0});
    // POLLOUT is asked for only while output waits; an idle socket is nearly always writable and
    // would end the wait at once.
    for (const Client& c : m_clients)
        fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    // Only a wait: the results are not read, since accepted sockets are non-blocking and each open
    // client is tried below.
    poll(fds.data(), fds.size(), timeoutMs);

    for (int rounds = 0; rounds < 64 && m_clients.size() < kMaxClients; ++rounds)
    {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        Client c;
        c.fd = fd;
        m_clients.push_back(std::move(c));
    }
    for (size_t i = 0; i < m_clients.size(); ++i)
    {
        Client& c = m_clients[i];
        if (c.closed || c.fd < 0)
            continue;
        if (!ReadAvailable(c.fd, c.in))
        {
            c.closed = true;
            continue;
        }
        // Counts the bytes of the frames handled so far; they are erased in one go after the loop.
        // With 100 bytes buffered and two frames of 40, the last 20 stay for the next Step.
        size_t offset = 0;
        while (!m_clients[i].closed)
        {
            platform_wire::Frame frame;
            size_t consumed = 0;
            std::string why;
            std::vector<uint8_t>& in = m_clients[i].in;
            const auto result = platform_wire::ParseFrame(in.data() + offset, in.size() - offset, frame, consumed, why);
            if (result == platform_wire::ParseResult::NeedMore)
                break;
            if (result == platform_wire::ParseResult::Bad || frame.kind != platform_wire::kFrameHub)
            {
                Drop(m_clients[i], why.empty() ? "a frame that is no hub message" : why);
                break;
            }
            const std::vector<uint8_t> body(frame.body, frame.body + frame.bodySize);
            offset += consumed;
            HandleMessage(i, body.data(), body.size());
        }
        if (!m_clients[i].closed)
            m_clients[i].in.erase(m_clients[i].in.begin(), m_clients[i].in.begin() + std::ptrdiff_t(offset));
    }
    for (Client& c : m_clients)
        if (!c.closed && c.fd >= 0 && !FlushOut(c.fd, c.out))
            c.closed = true;
    // A client that went away leaves every lobby it was in.
    for (size_t i = 0; i < m_clients.size();)
    {
        // The index moves on only when nothing is erased, since erasing shifts the next client
        // into this place.
        if (!m_clients[i].closed)
        {
            ++i;
            continue;
        }
        const uint64_t identity = m_clients[i].identity;
        if (m_clients[i].fd >= 0)
            close(m_clients[i].fd);
        m_clients.erase(m_clients.begin() + std::ptrdiff_t(i));
        if (identity != 0)
        {
            // Ids are gathered first because Leave may erase a lobby, which would break an
            // iteration over m_lobbies.
            std::vector<uint64_t> ids;
            for (auto& entry : m_lobbies)
                ids.push_back(entry.first);
            for (uint64_t id : ids)
                Leave(id, identity);
        }
    }
}

// Only marks the client. Step erases it at the end, so references and indices into m_clients hold
// while a message is being handled. Output still queued for it is not sent.
void LobbyHub::Drop(Client& client, const std::string& why)
{
    std::fprintf(stderr, "lobby hub: dropped %s\n", why.c_str());
    if (m_dropLog.size() < 10000)
        m_dropLog.push_back(why);
    client.closed = true;
}

void LobbyHub::Send(Client& client, const std::vector<std::string>& fields)
{
    const std::string text = platform_wire::JoinFields(fields);
    platform_wire::AppendFrame(client.out, platform_wire::kFrameHub, text.data(), uint32_t(text.size()));
}

// Echoes the request's id, by which the client can match answer to question.
void LobbyHub::Reply(Client& client, const std::string& request, const std::vector<std::string>& values)
{
    std::vector<std::string> fields = {"reply", request};
    fields.insert(fields.end(), values.begin(), values.end());
    Send(client, fields);
}

// Null for text that is no number and for an unknown id alike; id is written in the second case
// too.
LobbyHub::Lobby* LobbyHub::Find(const std::string& idText, uint64_t& id)
{
    if (!ParseU64(idText, id))
        return nullptr;
    auto it = m_lobbies.find(id);
    return it == m_lobbies.end() ? nullptr : &it->second;
}

void LobbyHub::Leave(uint64_t lobbyId, uint64_t member)
{
    auto it = m_lobbies.find(lobbyId);
    if (it == m_lobbies.end())
        return;
    Lobby& lobby = it->second;
    lobby.members.erase(std::remove(lobby.members.begin(), lobby.members.end(), member), lobby.members.end());
    // Members stand in the order they joined, so ownership goes to the longest-standing one: if
    // owner 7 leaves 7, 9, 12, then 9 takes over. An empty lobby disappears.
    if (lobby.members.empty())
        m_lobbies.erase(it);
    else if (lobby.owner == member)
        lobby.owner = lobby.members.front();
}

// Filters come in threes from first on: key, value, comparison. "level", "3", "2" lets through
// lobbies whose level is at least 3. All of them must hold; one or two leftover fields are
// ignored.
bool LobbyHub::Matches(const Lobby& lobby, const std::vector<std::string>& fields, size_t first) const
{
    if (lobby.type != 2 || !lobby.joinable)
        return false;
    for (size_t f = first; f + 2 < fields.size(); f += 3)
    {
        std::string value;
        for (const auto& entry : lobby.data)
            if (entry.first == fields[f])
                value = entry.second;
        int comparison = 0;
        if (!ParseInt(fields[f + 2], -2, 3, comparison))
            return false;
        // 0 asks for equal text and 3 for different text. A key the lobby lacks counts as empty,
        // so it differs from any non-empty value.
        if (comparison == 0 || comparison == 3)
        {
            if ((value == fields[f + 1]) != (comparison == 0))
                return false;
            continue;
        }
        // Ordered comparisons are numeric: the lobby's value against the filter's.
        char* end = nullptr;
        const double have = std::strtod(value.c_str(), &end);
        // The whole value has to be a number; "12a" or a missing key fails the filter.
        if (value.empty() || *end != 0)
            return false;
        const double want = std::strtod(fields[f + 1].c_str(), &end);
        const bool ok = comparison == -2 ? have <= want
                        : comparison == -1 ? have < want
                        : comparison == 1  ? have > want
                                           : have >= want;
        if (!ok)
            return false;
    }
    return true;
}

// After the hello, a message is a command, a request id and arguments. A known command with the
// wrong number of fields matches no branch and gets the client dropped like an unknown one.
void LobbyHub::HandleMessage(size_t clientIndex, const uint8_t* data, size_t size)
{
    Client& client = m_clients[clientIndex];
    std::vector<std::string> f;
    std::string why;
    if (!platform_wire::SplitFields(data, size, f, why))
    {
        Drop(client, why);
        return;
    }
    const std::string& command = f[0];
    if (command == "hello")
    {
        uint64_t identity = 0;
        // Identity 0 means no hello yet, so it cannot be claimed, and a second hello is refused.
        if (f.size() != 2 || client.identity != 0 || !ParseU64(f[1], identity) || identity == 0)
            Drop(client, "a bad hello");
        else
            client.identity = identity;
        return;
    }
    if (client.identity == 0 || f.size() < 2)
    {
        Drop(client, "a request before the hello, or without its id");
        return;
    }
    const std::string& request = f[1];
    const uint64_t self = client.identity;
    uint64_t id = 0;
    int n = 0;
    if (command == "create" && f.size() == 4)
    {
        int type = 0;
        if (!ParseInt(f[2], 0, 3, type) || !ParseInt(f[3], 1, 250, n) || m_lobbies.size() >= kMaxLobbies)
        {
            Reply(client, request, {"2", "0"});
            return;
        }
        id = m_nextLobby++;
        Lobby& lobby = m_lobbies[id];
        lobby.type = type;
        lobby.limit = n;
        lobby.owner = self;
        lobby.members.push_back(self);
        Reply(client, request, {"1", std::to_string(id)});
    }
    else if (command == "join" && f.size() == 3)
    {
        Lobby* lobby = Find(f[2], id);
        // Answers: 1 in the lobby, 2 no such lobby, 3 not joinable, 4 full. Membership is tested
        // before the last two, so a member who joins a full lobby again gets 1 and is not listed
        // twice.
        std::string response = "1";
        if (!lobby)
            response = "2";
        else if (std::find(lobby->members.begin(), lobby->members.end(), self) != lobby->members.end())
            response = "1";
        else if (!lobby->joinable)
            response = "3";
        else if (int(lobby->members.size()) >= lobby->limit)
            response = "4";
        else
            lobby->members.push_back(self);
        Reply(client, request, {response});
    }
    else if (command == "leave" && f.size() == 3)
    {
        // No reply goes out, whether or not the lobby exists.
        if (ParseU64(f[2], id))
            Leave(id, self);
    }
    else if (command == "list")
    {
        // The first place is held for the count: matches 3 and 8 give "2", "3", "8".
        std::vector<std::string> values = {"0"};
        for (const auto& entry : m_lobbies)
            if (Matches(entry.second, f, 2))
                values.push_back(std::to_string(entry.first));
        values[0] = std::to_string(values.size() - 1);
        Reply(client, request, values);
    }
    else if (command == "data" && f.size() == 3)
        Reply(client, request, {Find(f[2], id) ? "1" : "0"});
    else if (command == "get" && f.size() == 4)
    {
        std::string value;
        if (Lobby* lobby = Find(f[2], id))
            for (const auto& entry : lobby->data)
                if (entry.first == f[3])
                    value = entry.second;
        Reply(client, request, {value});
    }
    else if (command == "set" && f.size() == 5)
    {
        Lobby* lobby = Find(f[2], id);
        bool ok = lobby && lobby->owner == self && f[3].size() + f[4].size() <= kMaxDataText;
        if (ok)
        {
            // An existing key can be overwritten even when the lobby holds its full 256 entries.
            auto entry = std::find_if(lobby->data.begin(), lobby->data.end(), [&](auto& e) { return e.first == f[3]; });
            if (entry != lobby->data.end())
                entry->second = f[4];
            else if (lobby->data.size() < kMaxDataEntries)
                lobby->data.emplace_back(f[3], f[4]);
            else
                ok = false;
        }
        Reply(client, request, {ok ? "1" : "0"});
    }
    else if ((command == "limit" || command == "type" || command == "joinable") && f.size() == 4)
    {
        Lobby* lobby = Find(f[2], id);
        const int high = command == "limit" ? 250 : command == "type" ? 3 : 1;
        bool ok = lobby && lobby->owner == self && ParseInt(f[3], command == "limit" ? 1 : 0, high, n);
        // Lowering the limit below the present member count removes nobody; it only stops further
        // joins.
        if (ok && command == "limit")
            lobby->limit = n;
        else if (ok && command == "type")
            lobby->type = n;
        else if (ok)
            lobby->joinable = n != 0;
        Reply(client, request, {ok ? "1" : "0"});
    }
    else if (command == "owner" && f.size() == 3)
    {
        Lobby* lobby = Find(f[2], id);
        Reply(client, request, {std::to_string(lobby ? lobby->owner : 0)});
    }
    else if (command == "members" && f.size() == 3)
    {
        std::vector<std::string> values;
        if (Lobby* lobby = Find(f[2], id))
            for (uint64_t member : lobby->members)
                values.push_back(std::to_string(member));
        Reply(client, request, values);
    }
    else if (command == "invite" && f.size() == 4)
    {
        uint64_t user = 0;
        Lobby* lobby = Find(f[2], id);
        bool delivered = false;
        if (lobby && ParseU64(f[3], user))
            for (Client& other : m_clients)
                if (other.identity == user && !other.closed)
                {
                    // Only queued on the other client's buffer; Step flushes it once the messages
                    // of all clients are handled.
                    Send(other, {"invite", std::to_string(id), std::to_string(self)});
                    delivered = true;
                }
        Reply(m_clients[clientIndex], request, {delivered ? "1" : "0"});
    }
    else
        Drop(client, "unknown hub request \"" + command.substr(0, 20) + "\"");
}
