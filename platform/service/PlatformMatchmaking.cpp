/*
 * Turns lobby calls into text requests to the hub process over one loopback connection, opened
 * when a request first needs it. A request gets a fresh number that serves as both its id on the
 * wire and the caller's call handle, and its reply comes back by that number. Create, join, list
 * and data requests are remembered in s_pending and end as queued notifications, while getters and
 * setters block in Ask until their reply lands in the hub state. PumpHub moves the bytes and sorts
 * the replies; when the connection dies, CloseHub ends the remembered requests as failures. The
 * public methods hold the state's mutex throughout, including while they wait.
 */
#include "platform/service/PlatformService.h"

#include "platform/service/PlatformServiceState.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace platform_service
{
namespace
{
constexpr int kReplyWaitMs = 5000;

// Text without leading digits gives 0 and a number too large gives the highest 64-bit value, so a
// malformed field never throws.
uint64_t ToU64(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

// What a reply to an asynchronous request becomes: its call result.
void CompleteAsync(State& s, const std::string& kind, uint64_t handle, uint64_t lobby,
                   const std::vector<std::string>& f)
{
    // f is the whole reply: f[0] is "reply", f[1] the request number, and values start at f[2]. So
    // {"reply", "7", "1", "42"} gives result 1 and lobby 42. CloseHub passes an empty f, which is
    // why the size checks fall back to failure values.
    if (kind == "create")
    {
        LobbyCreated data;
        data.result = f.size() > 2 ? int(ToU64(f[2])) : 2;
        data.lobby = f.size() > 3 ? ToU64(f[3]) : 0;
        QueueCallback(s, data, handle);
    }
    else if (kind == "join")
    {
        LobbyEnter data;
        data.lobby = lobby; // the entered lobby, which the hub's reply does not repeat
        data.response = f.size() > 2 ? uint32_t(ToU64(f[2])) : 5;
        QueueCallback(s, data, handle);
    }
    else if (kind == "list")
    {
        s.hub.lastList.clear();
        // Lobby ids start at f[3] and f[2] is not read, so a reply of five fields yields two
        // lobbies. The ids stay in lastList for GetLobbyByIndex, and the notification carries just
        // their count.
        for (size_t i = 3; i < f.size(); ++i)
            s.hub.lastList.push_back(ToU64(f[i]));
        LobbyMatchList data;
        data.lobbiesMatching = uint32_t(s.hub.lastList.size());
        QueueCallback(s, data, handle);
    }
}

struct Pending
{
    std::string kind;
    uint64_t lobby = 0;
};
// Asynchronous requests still waiting for a reply, keyed by request number. An entry leaves when
// its reply arrives or when CloseHub fails it, so a handle completes once.
std::map<uint64_t, Pending> s_pending;

// Needs at least one field in f. It queues notifications and stores replies but runs no game
// handler, so it may be called in the middle of a blocking Ask.
void HandleHubMessage(State& s, const std::vector<std::string>& f)
{
    if (f[0] == "invite" && f.size() == 3)
    {
        GameLobbyJoinRequested data;
        data.lobby = ToU64(f[1]);
        data.friendId = ToU64(f[2]);
        QueueCallback(s, data);
        return;
    }
    if (f[0] != "reply" || f.size() < 2)
    {
        LogDrop(s, "hub message \"" + f[0].substr(0, 20) + "\"");
        return;
    }
    const uint64_t id = ToU64(f[1]);
    auto pending = s_pending.find(id);
    if (pending == s_pending.end())
    {
        // A number missing from s_pending belongs to a request sent without an asynchronous kind;
        // the reply is kept whole for Ask to pick up.
        s.hub.replies[id] = f;
        return;
    }
    // Copied because erasing the entry destroys what the iterator points to, and the kind and
    // lobby are still needed below.
    const Pending p = pending->second;
    s_pending.erase(pending);
    if (p.kind == "data")
    {
        LobbyDataUpdate data;
        data.lobby = p.lobby;
        // The member repeats the lobby's id because the update concerns the lobby itself. It is
        // queued without a handle, so it goes out as a callback and not as a call result.
        data.member = p.lobby;
        data.success = f.size() > 2 && f[2] == "1";
        QueueCallback(s, data);
        return;
    }
    CompleteAsync(s, p.kind, id, p.lobby, f);
}
} // namespace

bool EnsureHub(State& s)
{
    if (s.hub.fd >= 0)
        return true;
    std::string text;
    platform_wire::PeerRecord record;
    std::string why;
    // A record that cannot be read leaves why empty, so a hub that is not running yet causes no
    // log line; a record that fails to parse is logged with its reason. The hub's record must
    // carry id 1.
    if (!ReadSmallFile(s.settings.rendezvousFolder + "/hub.rec", text) ||
        !platform_wire::ParsePeerRecord(text.data(), text.size(), record, why) || record.id != 1)
    {
        if (!why.empty())
            LogDrop(s, "hub record: " + why);
        return false;
    }
    bool inProgress = false;
    s.hub.fd = ConnectLoopback(record.tcpPort, inProgress);
    if (s.hub.fd < 0)
        return false;
    // The hello goes into the out buffer before any request can, because the hub knows a client's
    // identity only after it. The connect may still be in progress here; the bytes wait in the
    // buffer until PumpHub flushes them.
    const std::string hello = platform_wire::JoinFields({"hello", std::to_string(s.settings.userId)});
    platform_wire::AppendFrame(s.hub.out, platform_wire::kFrameHub, hello.data(), uint32_t(hello.size()));
    return true;
}

void PumpHub(State& s)
{
    if (s.hub.fd < 0)
        return;
    if (!FlushOut(s.hub.fd, s.hub.out) || !ReadAvailable(s.hub.fd, s.hub.in))
    {
        LogDrop(s, "hub connection closed");
        CloseHub(s);
        return;
    }
    // Handled frames are counted in offset and removed together after the loop. An incomplete
    // frame at the end stays in the buffer for the next pump.
    size_t offset = 0;
    while (s.hub.fd >= 0)
    {
        platform_wire::Frame frame;
        size_t consumed = 0;
        std::string why;
        const auto result =
            platform_wire::ParseFrame(s.hub.in.data() + offset, s.hub.in.size() - offset, frame, consumed, why);
        if (result == platform_wire::ParseResult::NeedMore)
            break;
        std::vector<std::string> fields;
        if (result == platform_wire::ParseResult::Bad || frame.kind != platform_wire::kFrameHub ||
            !platform_wire::SplitFields(frame.body, frame.bodySize, fields, why))
        {
            // After a bad frame the start of the next one is unknown, so the connection is dropped
            // instead of resumed. An empty why means the frame was of another kind.
            LogDrop(s, "hub frame: " + (why.empty() ? std::string("not a hub message") : why));
            CloseHub(s);
            return;
        }
        offset += consumed;
        HandleHubMessage(s, fields);
    }
    if (s.hub.fd >= 0)
        s.hub.in.erase(s.hub.in.begin(), s.hub.in.begin() + std::ptrdiff_t(offset));
}

void CloseHub(State& s)
{
    if (s.hub.fd >= 0)
        close(s.hub.fd);
    s.hub.fd = -1;
    s.hub.in.clear();
    s.hub.out.clear();
    s.hub.replies.clear();
    // Requests the hub will never answer complete as failures.
    for (auto& entry : s_pending)
    {
        // The flag is raised around the queueing so that this result is marked as failed, then put
        // back so that a failure requested elsewhere still applies to its own result.
        const bool wasFailing = s.failNextCallResult;
        s.failNextCallResult = true;
        if (entry.second.kind == "data")
        {
            LobbyDataUpdate data;
            data.lobby = data.member = entry.second.lobby;
            QueueCallback(s, data);
        }
        else
            CompleteAsync(s, entry.second.kind, entry.first, entry.second.lobby, {});
        s.failNextCallResult = wasFailing;
    }
    s_pending.clear();
}

namespace
{
// Returns the request number, or 0 when no hub can be reached. The number goes in right after the
// request's name: {"join", "42"} becomes {"join", "7", "42"}, so fields must not be empty.
uint64_t SendRequest(State& s, std::vector<std::string> fields, const char* asyncKind, uint64_t lobby = 0)
{
    const uint64_t id = s.nextHandle++;
    fields.insert(fields.begin() + 1, std::to_string(id));
    if (!EnsureHub(s))
        return 0;
    const std::string text = platform_wire::JoinFields(fields);
    platform_wire::AppendFrame(s.hub.out, platform_wire::kFrameHub, text.data(), uint32_t(text.size()));
    // Must be recorded before the pump below, which may already read the reply or close the
    // connection; either one looks the request up here. If the pump closes the hub, the caller
    // still gets the number and its failure is already queued.
    if (asyncKind)
        s_pending[id] = Pending{asyncKind, lobby};
    PumpHub(s);
    return id;
}

// Sends a request and waits (bounded) for its reply; an empty answer when the hub is absent or silent.
std::vector<std::string> Ask(State& s, std::vector<std::string> fields)
{
    const uint64_t id = SendRequest(s, std::move(fields), nullptr);
    if (id == 0)
        return {};
    const double deadline = NowSeconds() + kReplyWaitMs / 1000.0;
    // The reply is looked for before polling, since SendRequest's own pump may have brought it.
    // Waiting ends at the deadline of 5 seconds, after 1000 rounds, or when the connection closes.
    for (int rounds = 0; rounds < 1000 && s.hub.fd >= 0; ++rounds)
    {
        auto it = s.hub.replies.find(id);
        if (it != s.hub.replies.end())
        {
            // Drops "reply" and the number, so callers find the first value at index 0.
            // HandleHubMessage stores no reply shorter than two fields, which keeps the range
            // valid.
            std::vector<std::string> reply(it->second.begin() + 2, it->second.end());
            s.hub.replies.erase(it);
            return reply;
        }
        pollfd p = {s.hub.fd, POLLIN, 0};
        poll(&p, 1, 10);
        PumpHub(s);
        if (NowSeconds() > deadline)
            break;
    }
    return {};
}

// The lobby calls answer only while the service runs.
#define HUB_CALL(name)                                                                                               \
    State& s = GetState();                                                                                           \
    std::lock_guard<std::mutex> lock(s.mutex);                                                                       \
    LogCall(s, name);                                                                                                \
    if (!s.running)
} // namespace
} // namespace platform_service

using namespace platform_service;

uint64_t PlatformMatchmaking::RequestLobbyList()
{
    // HUB_CALL ends in an open if, so the return after it is the answer of a stopped service. The
    // s and the lock it declares last until the method ends.
    HUB_CALL("RequestLobbyList") return 0;
    std::vector<std::string> fields = {"list"};
    for (const auto& filter : s.hub.listFilters)
    {
        fields.push_back(filter.first);
        // The comparison was appended after a newline, and the search runs from the back because
        // the value may hold newlines too: "a\nb\n0" splits into "a\nb" and "0".
        const size_t split = filter.second.rfind('\n');
        fields.push_back(filter.second.substr(0, split));
        fields.push_back(filter.second.substr(split + 1));
    }
    // Filters apply to one list request and are dropped even if it cannot be sent.
    s.hub.listFilters.clear();
    const uint64_t handle = SendRequest(s, fields, "list");
    // Without a hub the caller still gets a handle, whose failed result is queued. CreateLobby and
    // JoinLobby return 0 in that case, and a handle of 0 arms no call result.
    if (handle == 0)
    {
        const uint64_t failed = s.nextHandle++;
        s.failNextCallResult = true;
        QueueCallback(s, LobbyMatchList(), failed);
        return failed;
    }
    return handle;
}

void PlatformMatchmaking::AddRequestLobbyListStringFilter(const char* key, const char* value, int comparison)
{
    HUB_CALL(std::string("AddRequestLobbyListStringFilter ") + (key ? key : "") + " " + (value ? value : "") + " " +
             std::to_string(comparison)) return;
    if (key && value)
        s.hub.listFilters.emplace_back(key, std::string(value) + "\n" + std::to_string(comparison));
}

uint64_t PlatformMatchmaking::GetLobbyByIndex(int index)
{
    HUB_CALL("GetLobbyByIndex " + std::to_string(index)) return 0;
    return index >= 0 && size_t(index) < s.hub.lastList.size() ? s.hub.lastList[size_t(index)] : 0;
}

bool PlatformMatchmaking::RequestLobbyData(uint64_t lobby)
{
    HUB_CALL("RequestLobbyData " + std::to_string(lobby)) return false;
    // True means the request was accepted, not that the lobby exists; the outcome comes later as a
    // LobbyDataUpdate.
    return SendRequest(s, {"data", std::to_string(lobby)}, "data", lobby) != 0;
}

const char* PlatformMatchmaking::GetLobbyData(uint64_t lobby, const char* key)
{
    HUB_CALL("GetLobbyData " + std::to_string(lobby) + " " + (key ? key : "")) return "";
    const std::vector<std::string> reply = Ask(s, {"get", std::to_string(lobby), key ? key : ""});
    // Kept in the shared state so the returned pointer outlives this call. It holds until lastData
    // next changes, for example through another GetLobbyData, so callers should copy the text.
    s.hub.lastData = reply.empty() ? "" : reply[0];
    return s.hub.lastData.c_str();
}

bool PlatformMatchmaking::SetLobbyData(uint64_t lobby, const char* key, const char* value)
{
    HUB_CALL("SetLobbyData " + std::to_string(lobby) + " " + (key ? key : "")) return false;
    const std::vector<std::string> reply = Ask(s, {"set", std::to_string(lobby), key ? key : "", value ? value : ""});
    return !reply.empty() && reply[0] == "1";
}

uint64_t PlatformMatchmaking::CreateLobby(int lobbyType, int maxMembers)
{
    HUB_CALL("CreateLobby " + std::to_string(lobbyType) + " " + std::to_string(maxMembers)) return 0;
    // Fails one create and then resets. The caller gets a normal handle whose result reports 2, as
    // if the hub had refused.
    if (s.failNextCreate)
    {
        s.failNextCreate = false;
        const uint64_t handle = s.nextHandle++;
        LobbyCreated data;
        data.result = 2;
        QueueCallback(s, data, handle);
        return handle;
    }
    return SendRequest(s, {"create", std::to_string(lobbyType), std::to_string(maxMembers)}, "create");
}

uint64_t PlatformMatchmaking::JoinLobby(uint64_t lobby)
{
    HUB_CALL("JoinLobby " + std::to_string(lobby)) return 0;
    const int refuseAfter = s.settings.refuseLobbyJoinsAfter;
    // A negative setting turns the limit off and leaves the counter alone. With 2, the joins that
    // see counts 0 and 1 go through and the third and later ones are refused; with 0 the first is
    // refused already.
    const bool refused = refuseAfter >= 0 && s.lobbyJoins++ >= refuseAfter;
    if (s.failNextJoin || refused)
    {
        s.failNextJoin = false;
        const uint64_t handle = s.nextHandle++;
        LobbyEnter data;
        data.lobby = lobby;
        data.response = 5;
        QueueCallback(s, data, handle);
        return handle;
    }
    const uint64_t handle = SendRequest(s, {"join", std::to_string(lobby)}, "join", lobby);
    return handle;
}

void PlatformMatchmaking::LeaveLobby(uint64_t lobby)
{
    HUB_CALL("LeaveLobby " + std::to_string(lobby)) return;
    // Does not wait for the hub's answer, so the caller learns nothing about whether the leave
    // succeeded.
    SendRequest(s, {"leave", std::to_string(lobby)}, nullptr);
}

bool PlatformMatchmaking::SetLobbyMemberLimit(uint64_t lobby, int maxMembers)
{
    HUB_CALL("SetLobbyMemberLimit " + std::to_string(lobby) + " " + std::to_string(maxMembers)) return false;
    const std::vector<std::string> reply = Ask(s, {"limit", std::to_string(lobby), std::to_string(maxMembers)});
    return !reply.empty() && reply[0] == "1";
}

bool PlatformMatchmaking::SetLobbyType(uint64_t lobby, int lobbyType)
{
    HUB_CALL("SetLobbyType " + std::to_string(lobby) + " " + std::to_string(lobbyType)) return false;
    const std::vector<std::string> reply = Ask(s, {"type", std::to_string(lobby), std::to_string(lobbyType)});
    return !reply.empty() && reply[0] == "1";
}

bool PlatformMatchmaking::SetLobbyJoinable(uint64_t lobby, bool joinable)
{
    HUB_CALL("SetLobbyJoinable " + std::to_string(lobby) + " " + (joinable ? "1" : "0")) return false;
    const std::vector<std::string> reply = Ask(s, {"joinable", std::to_string(lobby), joinable ? "1" : "0"});
    return !reply.empty() && reply[0] == "1";
}

uint64_t PlatformMatchmaking::GetLobbyOwner(uint64_t lobby)
{
    HUB_CALL("GetLobbyOwner " + std::to_string(lobby)) return 0;
    const std::vector<std::string> reply = Ask(s, {"owner", std::to_string(lobby)});
    return reply.empty() ? 0 : ToU64(reply[0]);
}

int PlatformMatchmaking::GetNumLobbyMembers(uint64_t lobby)
{
    HUB_CALL("GetNumLobbyMembers " + std::to_string(lobby)) return 0;
    // The reply has one field per member, so the count is its size; no answer also gives 0.
    return int(Ask(s, {"members", std::to_string(lobby)}).size());
}

uint64_t PlatformMatchmaking::GetLobbyMemberByIndex(uint64_t lobby, int index)
{
    HUB_CALL("GetLobbyMemberByIndex " + std::to_string(lobby) + " " + std::to_string(index)) return 0;
    // Fetches the whole member list again for one index. Members may come or go between calls, so
    // an index within an earlier count can still give 0.
    const std::vector<std::string> members = Ask(s, {"members", std::to_string(lobby)});
    return index >= 0 && size_t(index) < members.size() ? ToU64(members[size_t(index)]) : 0;
}

bool PlatformMatchmaking::InviteUserToLobby(uint64_t lobby, uint64_t user)
{
    HUB_CALL("InviteUserToLobby " + std::to_string(lobby) + " " + std::to_string(user)) return false;
    const std::vector<std::string> reply = Ask(s, {"invite", std::to_string(lobby), std::to_string(user)});
    // False covers both a refusal and a hub that did not answer in time.
    return !reply.empty() && reply[0] == "1";
}
