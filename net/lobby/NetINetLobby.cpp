/*
 * Searches the platform service's lobbies and publishes a hosted session as lobby data. Find sends
 * filters and a list request; OnList adds a result for each listed lobby that is not ignored and
 * asks for the data of those it cannot read, and OnData fills these in until none is pending.
 * FindLobby skips the listing and waits for one lobby, with Update repeating the request. The
 * internal state decides which answers count: OnList acts only in kListing, OnData only in
 * kWaiting. The ignore list is shared by the whole process, the pending ids and timers belong to
 * one lobby object.
 */
#include "net/lobby/NetINetLobby.h"

#include "core/String.h"
#include "core/WString.h"
#include "net/session/NetSessionInfo.h"
#include "platform/service/PlatformService.h"

#include <cstdio>

namespace
{
Array<u64> s_ignoredLobbies;

void Unignore(u64 lobby) { s_ignoredLobbies.Remove(lobby); }

// Adds an id only when it is absent, so calling Host again for the same lobby does not grow the
// list.
void Ignore(u64 lobby)
{
    if (s_ignoredLobbies.Find(lobby) < 0)
        s_ignoredLobbies.Add(lobby);
}

// A typed parameter as lobby data and filter text, by its type.
void TypedText(const NetTypedParam& param, String& out)
{
    char text[64] = {};
    const u8* data = param.GetData();
    const u32 size = param.GetDataSize();
    // The value is zeroed before the copy, so missing data reads as 0 and a short payload leaves
    // the remaining bytes zero: the two bytes 34 12 read as a 32-bit integer give 0x1234, printed
    // as 4660.
    auto read = [&](void* value, u32 bytes) {
        std::memset(value, 0, bytes);
        if (data)
            std::memcpy(value, data, size < bytes ? size : bytes);
    };
    switch (param.GetType())
    {
    case NetTypedParam::kInt8:
    {
        s8 v;
        read(&v, 1);
        std::snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case NetTypedParam::kInt16:
    {
        s16 v;
        read(&v, 2);
        std::snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case NetTypedParam::kInt32:
    {
        s32 v;
        read(&v, 4);
        std::snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case NetTypedParam::kInt64:
    {
        long long v;
        read(&v, 8);
        std::snprintf(text, sizeof(text), "%lld", v);
        break;
    }
    case NetTypedParam::kDouble:
    {
        double v;
        read(&v, 8);
        std::snprintf(text, sizeof(text), "%f", v);
        break;
    }
    case NetTypedParam::kFloat:
    {
        float v;
        read(&v, 4);
        std::snprintf(text, sizeof(text), "%f", double(v));
        break;
    }
    case NetTypedParam::kWString:
    {
        // Each UTF-16 unit cut to 8 bits, up to the first zero.
        out.Assign(nullptr);
        // An odd last byte is left out: with 5 bytes the rounds are i = 0 and i = 2, and i = 4
        // fails the test.
        for (u32 i = 0; data && i + 1 < size; i += 2)
        {
            const char c = char(data[i]);
            if (c == 0 && data[i + 1] == 0)
                break;
            out.Append(&c, 1);
        }
        return;
    }
    // A type without a case leaves the buffer zeroed, so the result is an empty text.
    default:
        break;
    }
    out.Assign(text);
}

// Every operator outside 1 to 5, 0 included, compares for equality.
int ComparisonFor(u32 op)
{
    switch (op)
    {
    case 1:
        return kLobbyCompareNotEqual;
    case 2:
        return kLobbyCompareLessThan;
    case 3:
        return kLobbyCompareGreaterThan;
    case 4:
        return kLobbyCompareEqualToOrLessThan;
    case 5:
        return kLobbyCompareEqualToOrGreaterThan;
    default:
        return kLobbyCompareEqual;
    }
}
} // namespace

// Holds the asynchronous half of the lobby and works on the owner's m_sessions as its friend. One
// state covers both kinds of search, so Find and FindLobby refuse to start until it is kIdle
// again.
class NetINetLobbyInternal
{
public:
    // kListing waits for the list answer; kWaiting has its results listed and waits for the data
    // of the lobbies in m_pending.
    enum State : u32
    {
        kIdle = 0,
        kListing = 1,
        kWaiting = 2,
    };

    explicit NetINetLobbyInternal(NetINetLobby* owner) : m_owner(owner), m_dataUpdated(this, &NetINetLobbyInternal::OnData)
    {
    }

    // A description from a lobby's "session_info", or only its identifier when the text is empty or unreadable.
    bool ReadDescription(u64 lobby, NetSessionInfo& info)
    {
        PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
        const char* text = matchmaking ? matchmaking->GetLobbyData(lobby, "session_info") : "";
        const bool found = text && *text && info.ReadText(text);
        // Set after the text is read, so the entry carries the platform's lobby id whatever the
        // text said. OnData looks entries up by that id, even those whose text did not read.
        info.GetRegInfo().SetGUID(lobby);
        // The member count comes from the lobby itself, since the one in the text dates from the
        // host's last Host call.
        if (found && matchmaking)
            info.SetNumPlayers(u32(matchmaking->GetNumLobbyMembers(lobby)));
        return found;
    }

    void OnList(const LobbyMatchList& result, bool ioFailure)
    {
        // StopFind and Reset only change the state, so a list answer can still arrive after them;
        // it is dropped here.
        if (m_state != kListing)
            return;
        PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
        // A failed listing still ends with the done event, so a listener is not left waiting.
        if (ioFailure || !matchmaking)
        {
            m_state = kIdle;
            m_owner->Raise(kLobbyEventSearchDone, 0);
            return;
        }
        for (u32 i = 0; i < result.lobbiesMatching; ++i)
        {
            const u64 lobby = matchmaking->GetLobbyByIndex(int(i));
            if (NetINetLobby::IsIgnored(lobby))
                continue;
            NetSessionInfo info;
            if (!ReadDescription(lobby, info))
            {
                // An unreadable lobby is listed at once with its id alone. Its data is requested
                // and its id stays in m_pending until OnData settles it, which raises an updated
                // or a removed event for the same handle.
                matchmaking->RequestLobbyData(lobby);
                m_pending.Add(lobby);
            }
            m_owner->Raise(kLobbyEventAdded, m_owner->m_sessions.Add(info));
        }
        if (m_pending.Count() > 0)
        {
            // A listing watches no lobby, so OnData accepts an unreadable description as final
            // instead of retrying it.
            m_watched = 0;
            m_watchWindow = m_retryTimer = 0.0f;
            m_state = kWaiting;
        }
        else
        {
            // The state is idle before the event, so a listener that asks IsSearching finds the
            // search over.
            m_state = kIdle;
            m_owner->Raise(kLobbyEventSearchDone, 0);
        }
    }

    void OnData(const LobbyDataUpdate& update)
    {
        if (m_state != kWaiting)
            return;
        const s32 handle = m_owner->m_sessions.FindHandle(update.lobby);
        if (handle < 0)
            return;
        if (!update.success)
        {
            m_owner->m_sessions.Remove(handle);
            m_owner->Raise(kLobbyEventRemoved, handle);
        }
        else if (!NetINetLobby::IsIgnored(update.lobby))
        {
            NetSessionInfo info;
            if (ReadDescription(update.lobby, info))
            {
                *m_owner->m_sessions.Get(handle) = info;
                m_owner->Raise(kLobbyEventUpdated, handle);
            }
            else if (update.lobby == m_watched && m_watchWindow > 0.0f)
            {
                // The watched lobby gets more tries while its window is open. The early return
                // keeps it in m_pending, and Update asks again after a quarter of a second; once
                // the window has run out, the branch below gives up and the search ends.
                m_retryTimer = 0.25f;
                return;
            }
            else
                m_owner->Raise(kLobbyEventUpdated, handle);
        }
        // Reached when the entry was removed, read or given up; the last pending id to go ends the
        // search.
        m_pending.Remove(update.lobby);
        if (m_pending.Count() == 0)
        {
            m_watched = 0;
            m_watchWindow = m_retryTimer = 0.0f;
            m_state = kIdle;
            m_owner->Raise(kLobbyEventSearchDone, 0);
        }
    }

    NetINetLobby* m_owner;
    PlatformCallResult<NetINetLobbyInternal, LobbyMatchList> m_listResult;
    PlatformCallback<NetINetLobbyInternal, LobbyDataUpdate> m_dataUpdated;
    u32 m_state = kIdle;
    Array<u64> m_pending;
    u64 m_watched = 0;
    float m_watchWindow = 0.0f;
    float m_retryTimer = 0.0f;
};

NetINetLobby::NetINetLobby(u32 hostType, NetLobbyCallbacks* callbacks)
    : NetLobby(hostType, callbacks), m_internal(new NetINetLobbyInternal(this))
{
}

NetINetLobby::~NetINetLobby() { delete m_internal; }

bool NetINetLobby::IsIgnored(u64 lobby) { return s_ignoredLobbies.Find(lobby) >= 0; }

void NetINetLobby::ForgetIgnoredLobbies() { s_ignoredLobbies.Free(); }

// Drops the pending ids together with the results: an id left from an earlier search would keep
// the next one from finishing. The cleared event is raised even if nothing was listed.
void NetINetLobby::ResetResults()
{
    m_internal->m_pending.Free();
    m_sessions.Clear();
    Raise(kLobbyEventCleared, 0);
}

void NetINetLobby::Update(float dt)
{
    if (m_internal->m_watchWindow > 0.0f)
        m_internal->m_watchWindow -= dt;
    // The countdown is part of the test, so the branch runs once per setting of the timer. With dt
    // 0.1 a timer of 0.25 goes to 0.15, 0.05 and -0.05, and fires on the third update.
    if (m_internal->m_retryTimer > 0.0f && (m_internal->m_retryTimer -= dt) <= 0.0f)
    {
        m_internal->m_retryTimer = 0.0f;
        if (PlatformMatchmaking* matchmaking = PlatformService::Matchmaking())
            matchmaking->RequestLobbyData(m_internal->m_watched);
        // The ignore list is shared, so the id may have been put back since FindLobby; OnData
        // would then pass over the description.
        Unignore(m_internal->m_watched);
        m_internal->m_state = NetINetLobbyInternal::kWaiting;
    }
}

// Takes the session id as the id of an existing platform lobby and creates none. Calling it again
// writes the data anew.
bool NetINetLobby::Host(const NetSessionInfo& info)
{
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    if (!matchmaking)
        return false;
    const u64 lobby = info.GetSessionId();
    String text;
    info.WriteText(text);
    matchmaking->SetLobbyData(lobby, "session_info", text.CStr());
    const NetSessionParams& params = info.GetParams();
    char key[16], value[32];
    for (u32 i = 0; i < params.GetEnumCount(); ++i)
    {
        // Keys and values are written as signed decimals exactly as Find writes its filters, or
        // the two would not match: key 7 with value 2 is stored as "7" = "2" and sought the same
        // way. The longest key, "-2147483648", takes 12 bytes with its terminator.
        std::snprintf(key, sizeof(key), "%d", s32(params.GetEnumKey(i)));
        std::snprintf(value, sizeof(value), "%d", s32(params.GetEnumValueAt(i)));
        matchmaking->SetLobbyData(lobby, key, value);
    }
    for (u32 i = 0; i < params.GetTypedCount(); ++i)
    {
        std::snprintf(key, sizeof(key), "%d", s32(params.GetTypedKey(i)));
        String typed;
        TypedText(*params.GetTypedAt(i), typed);
        matchmaking->SetLobbyData(lobby, key, typed.CStr());
    }
    // Keeps the process from listing its own session in a search.
    Ignore(lobby);
    return true;
}

// Asks the platform for the lobby's present owner instead of remembering a Host call, so the
// answer follows a change of owner.
bool NetINetLobby::IsHosting(const NetSessionInfo* info)
{
    PlatformUser* user = PlatformService::User();
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    return user && matchmaking && info && matchmaking->GetLobbyOwner(info->GetSessionId()) == user->GetUserID();
}

bool NetINetLobby::Find(const NetSessionInfo* tmpl, u32)
{
    PlatformMatchmaking* matchmaking = PlatformService::Matchmaking();
    if (!tmpl || !matchmaking || m_internal->m_state != NetINetLobbyInternal::kIdle)
        return false;
    ResetResults();
    const NetSessionParams& params = tmpl->GetParams();
    char key[16], value[32];
    for (u32 i = 0; i < params.GetEnumCount(); ++i)
    {
        std::snprintf(key, sizeof(key), "%d", s32(params.GetEnumKey(i)));
        std::snprintf(value, sizeof(value), "%d", s32(params.GetEnumValueAt(i)));
        matchmaking->AddRequestLobbyListStringFilter(key, value, kLobbyCompareEqual);
    }
    for (u32 i = 0; i < params.GetTypedCount(); ++i)
    {
        const NetTypedParam& typed = *params.GetTypedAt(i);
        std::snprintf(key, sizeof(key), "%d", s32(params.GetTypedKey(i)));
        String text;
        TypedText(typed, text);
        matchmaking->AddRequestLobbyListStringFilter(key, text.CStr(), ComparisonFor(typed.GetOp()));
    }
    // Binds the answer to OnList, which acts only in kListing, hence the state change right after
    // the request.
    m_internal->m_listResult.Set(matchmaking->RequestLobbyList(), m_internal, &NetINetLobbyInternal::OnList);
    m_internal->m_state = NetINetLobbyInternal::kListing;
    return true;
}

bool NetINetLobby::FindLobby(u64 lobby)
{
    if (m_internal->m_state != NetINetLobbyInternal::kIdle)
        return false;
    ResetResults();
    Unignore(lobby);
    if (!PlatformService::Matchmaking())
        return true;
    // The blank entry gives the lobby a handle before its data is known; OnData ignores updates
    // for lobbies without one.
    NetSessionInfo blank;
    blank.GetRegInfo().SetGUID(lobby);
    Raise(kLobbyEventAdded, m_sessions.Add(blank));
    m_internal->m_pending.Add(lobby);
    m_internal->m_watched = lobby;
    // No request goes out here: Update sends the first when this timer runs out. With 0.25 between
    // tries, the 2.5 window has room for about ten.
    m_internal->m_retryTimer = 0.25f;
    m_internal->m_watchWindow = 2.5f;
    m_internal->m_state = NetINetLobbyInternal::kWaiting;
    return true;
}

bool NetINetLobby::IsSearching() { return m_internal->m_state != NetINetLobbyInternal::kIdle; }

// Keeps the results found so far and raises no done event.
void NetINetLobby::StopFind() { m_internal->m_state = NetINetLobbyInternal::kIdle; }

void NetINetLobby::RemoveResult(s32 handle)
{
    const NetSessionInfo* info = m_sessions.Get(handle);
    if (!info)
        return;
    // The id is read before Remove, as info points at the entry being removed. Ignoring it keeps
    // later listings from bringing the lobby back.
    Ignore(info->GetSessionId());
    m_sessions.Remove(handle);
    Raise(kLobbyEventRemoved, handle);
}

s32 NetINetLobby::GetResultMembers(s32 handle)
{
    const NetSessionInfo* info = m_sessions.Get(handle);
    return info ? s32(info->GetNumPlayers()) : 0;
}

// Unlike StopFind, this also drops the results and the watch. A running retry timer would make
// Update ask again and return the state to kWaiting.
void NetINetLobby::Reset()
{
    ResetResults();
    m_internal->m_state = NetINetLobbyInternal::kIdle;
    m_internal->m_watched = 0;
    m_internal->m_watchWindow = m_internal->m_retryTimer = 0.0f;
}
