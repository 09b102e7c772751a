/*
 * Reads leaderboards one at a time and merges the entries into the caller's page. A request runs
 * at once or joins a queue; finding the board and downloading its entries are two asynchronous
 * platform calls, whose results arrive in OnFound and OnDownloaded. Update drives the steps
 * between them: it starts the download once a board handle is there, and the next queued request
 * once the reader is no longer busy. Requests are copied, but pages are borrowed, so a page must
 * outlive its read or the reader must be cancelled first.
 */
#include "net/platform/NetStatReader.h"

#include "core/Log.h"
#include "net/platform/NetProfile.h"
#include "platform/service/PlatformService.h"

#include <cstring>

// The one running read: finding the board, downloading, filling the page.
class NetStatReaderImpl
{
public:
    // The order of the values matters: GetStatus reports everything from kFinding up as busy and
    // passes the lower ones through unchanged.
    enum State : s32
    {
        kIdle = 0,
        kDone = 2,
        kFailed = 3,
        kFinding = 4,
        kDownloadingUsers = 6,
        kDownloadingRange = 10,
    };

    ~NetStatReaderImpl() { Reset(); }

    s32 Start(const NetStatRequest* request, NetStatPage* page)
    {
        PlatformUserStats* stats = PlatformService::UserStats();
        // Refused before Reset, so the state of the previous read stays as it was.
        if (stats == nullptr || request == nullptr || page == nullptr || request->name.Length() == 0)
            return NetStatReader::kDone;
        Reset();
        // The caller's request may be gone by the time the results arrive, so the read works on
        // its own copy.
        m_request = new NetStatRequest(*request);
        m_page = page;
        m_find.Set(stats->FindLeaderboard(m_request->name.CStr()), this, &NetStatReaderImpl::OnFound);
        m_state = kFinding;
        return NetStatReader::kIdle;
    }

    void Reset()
    {
        // Both calls are cancelled before the request and page are dropped, because OnDownloaded
        // uses the two pointers without a null check.
        m_find.Cancel();
        m_download.Cancel();
        m_state = kIdle;
        delete m_request;
        m_request = nullptr;
        m_page = nullptr;
        m_userIds.Free();
        m_handle = 0;
    }

    void Update()
    {
        PlatformUserStats* stats = PlatformService::UserStats();
        // Waits until OnFound has stored a handle. Each download case below leaves kFinding, so
        // the download is issued once per read.
        if (m_state != kFinding || m_handle == 0 || stats == nullptr)
            return;
        const NetStatRequest& r = *m_request;
        const s32 count = s32(r.count);
        u64 call = 0;
        switch (r.kind)
        {
        case NetStatRequest::kGlobal:
            // Both ends are included: start 1 and count 100 ask for ranks 1 to 100.
            call = stats->DownloadLeaderboardEntries(m_handle, 0, s32(r.start), s32(r.start) + count - 1);
            m_state = kDownloadingRange;
            break;
        case NetStatRequest::kFriends:
            call = stats->DownloadLeaderboardEntries(m_handle, 2, 0, 0);
            m_state = kDownloadingRange;
            break;
        case NetStatRequest::kAroundUser:
            // Offsets relative to the user, both included. A count of 10 gives -4 to 5, which is
            // ten ranks with the user among them; an even count has its extra rank after the user.
            call = stats->DownloadLeaderboardEntries(m_handle, 1, -((count - 1) / 2), count - 1 - (count - 1) / 2);
            m_state = kDownloadingRange;
            break;
        case NetStatRequest::kUser:
        case NetStatRequest::kUsers:
            m_userIds.Free();
            // A single user takes the same path as a list, as a list of one.
            if (r.kind == NetStatRequest::kUser)
                m_userIds.Add(r.user.Get());
            else
                for (const NetPlayerGUID& user : r.users)
                    m_userIds.Add(user.Get());
            call = stats->DownloadLeaderboardEntriesForUsers(m_handle, m_userIds.Data(), s32(m_userIds.Count()));
            m_state = kDownloadingUsers;
            break;
        default: m_state = kFailed; return;
        }
        m_download.Set(call, this, &NetStatReaderImpl::OnDownloaded);
    }

    s32 GetState() const { return m_state; }

private:
    void OnFound(const LeaderboardFindResult& result, bool ioFailure)
    {
        if (m_state != kFinding)
            return;
        if (ioFailure || result.found == 0)
        {
            m_state = kFailed;
            return;
        }
        // Only the handle is recorded; the state stays kFinding until the next Update sees the
        // handle and starts the download.
        m_handle = result.leaderboard;
    }

    void OnDownloaded(const LeaderboardScoresDownloaded& result, bool ioFailure)
    {
        if (m_state != kDownloadingUsers && m_state != kDownloadingRange)
            return;
        PlatformUserStats* stats = PlatformService::UserStats();
        if (ioFailure || stats == nullptr)
        {
            m_state = kFailed;
            return;
        }
        PlatformFriends* friends = PlatformService::Friends();
        // The platform's count is not trusted: a page takes no more rows than a range asked for, and never more
        // than a page holds.
        const bool ranged = m_request->kind == NetStatRequest::kGlobal || m_request->kind == NetStatRequest::kAroundUser;
        // Requests for friends or for users have no range, so their count field is ignored and
        // this limit alone applies.
        u32 wanted = NetStatReader::kMaxRowsPerRead;
        if (ranged && m_request->count < wanted)
            wanted = m_request->count;
        // A negative count becomes 0 first; cast to unsigned as it stands, it would look like a
        // huge number of entries.
        s32 entries = result.entryCount < 0 ? 0 : result.entryCount;
        if (u32(entries) > wanted)
        {
            Log::Get().Printf(kLogNet, kLogWarning, "leaderboard \"%s\": %d entries for a page of %u; the rest are left out",
                              m_request->name.CStr(), entries, wanted);
            entries = s32(wanted);
        }
        for (s32 i = 0; i < entries; ++i)
        {
            // Cleared for each entry: an odd detail count gives its last id the value 0.
            s32 details[NetStatReader::kMaxDetails + 1];
            std::memset(details, 0, sizeof(details));
            u64 user = 0;
            s32 rank = 0, score = 0, detailCount = 0;
            (void)stats->GetDownloadedLeaderboardEntry(result.entries, i, &user, &rank, &score, details,
                                                       s32(NetStatReader::kMaxDetails), &detailCount);
            // An entry may carry more details than the buffer holds: only those read count.
            if (detailCount > s32(NetStatReader::kMaxDetails))
                detailCount = s32(NetStatReader::kMaxDetails);
            NetStatRow row;
            row.player.Set(user);
            const char* name = friends != nullptr ? friends->GetFriendPersonaName(user) : nullptr;
            row.name.Assign(name != nullptr ? name : "");
            row.rank = u32(rank);
            row.board = m_request->board;
            NetTypedParam value;
            value.Set(NetTypedParam::kInt32, &score, 4, 0);
            // The score goes in before the details, so a detail with the same column id replaces
            // it. The default column -1 becomes the id 4294967295.
            row.SetValue(u32(m_request->scoreColumn), value);
            // Details come in pairs of column id and value: 3, 50, 7, 9 sets column 3 to 50 and
            // column 7 to 9.
            for (s32 p = 0; p < detailCount; p += 2)
            {
                value.Set(NetTypedParam::kInt32, &details[p + 1], 4, 0);
                row.SetValue(u32(details[p]), value);
            }
            // Merge copies the row or its values, so the local one may go. Reading another board,
            // or more ranks, into the same page adds to what is there.
            m_page->Merge(row);
        }
        m_state = kDone;
    }

    PlatformCallResult<NetStatReaderImpl, LeaderboardFindResult> m_find;
    PlatformCallResult<NetStatReaderImpl, LeaderboardScoresDownloaded> m_download;
    NetStatRequest* m_request = nullptr;
    NetStatPage* m_page = nullptr;
    Array<u64> m_userIds;
    u64 m_handle = 0;
    s32 m_state = kIdle;
};

NetStatReader::NetStatReader(NetProfile* profile) : m_impl(new NetStatReaderImpl), m_profile(profile) {}

NetStatReader::~NetStatReader()
{
    Cancel();
    delete m_impl;
}

// Type 2 is available only while the platform has a logged-on user, so this answer can change
// between calls.
bool NetStatReader::IsSignedIn() const { return m_profile != nullptr && m_profile->IsHostTypeAvailable(2); }

// The answer kIdle means that the request was accepted, whether started or queued; the outcome is
// then read from GetStatus.
s32 NetStatReader::Request(const NetStatRequest& request, NetStatPage* page)
{
    if (!IsSignedIn())
        return kOffline;
    // Set even when the request has to wait, so the page shows the new kind before any of its rows
    // arrive.
    if (page != nullptr)
        page->kind = request.kind;
    if (GetStatus() == kBusy)
    {
        m_queue.Add(Queued{new NetStatRequest(request), page});
        return kIdle;
    }
    return m_impl->Start(&request, page);
}

void NetStatReader::Update(float /*dt*/)
{
    m_impl->Update();
    if (GetStatus() == kBusy || m_queue.IsEmpty())
        return;
    // Taken out of the queue before it starts. Start makes its own copy of the request, so the
    // queued one is deleted here in either case.
    const Queued next = m_queue[0];
    m_queue.RemoveAt(0);
    (void)m_impl->Start(next.request, next.page);
    delete next.request;
}

s32 NetStatReader::GetStatus() const
{
    const s32 state = m_impl->GetState();
    return state >= NetStatReaderImpl::kFinding ? kBusy : state;
}

void NetStatReader::Cancel()
{
    // Stops the running read first, then frees the waiting requests; the pages belong to the
    // callers and are left alone.
    m_impl->Reset();
    for (const Queued& queued : m_queue)
        delete queued.request;
    m_queue.Free();
}

// Neither reset touches the running read, the queue or the platform's data; the answer depends
// only on the signed-in state.
s32 NetStatReader::ResetLocal() const { return IsSignedIn() ? kDone : kOffline; }
s32 NetStatReader::ResetGlobal() const { return IsSignedIn() ? kDone : kOffline; }
