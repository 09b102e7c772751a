/*
 * Shows a movable window over a downloaded page of leaderboard rows and asks for another page when
 * paging nears its edge. LoadBoard, PageDown and PageUp send their queries through Submit, which
 * empties the page and marks the board as waiting. Update must then be called regularly: it drives
 * the requester and, once the rows are in, sets m_offset, the index of the window's first row. The
 * row getters count from m_offset and give null while the page is empty.
 */
#include "game/profile/GameLeaderboard.h"

#include "net/platform/NetProfile.h"
#include "net/platform/NetStatReader.h"

namespace
{
GameLeaderboard* s_active = nullptr;

constexpr u32 kRowsPerQuery = 100;

// The first rank a query should ask for so that the row of `rank` sits half a window below the
// middle of the 100 rows.
s32 QueryStartFor(s32 pageSize, u32 rank)
{
    // With 10 rows shown, rank 120 gives 5 + 120 - 50 = 75. If ranks have no gaps, that row gets
    // index 45, and a window over 45 to 54 is centred in the page. Rank 20 gives -25, raised to 1.
    const s32 start = pageSize / 2 + s32(rank) - 50;
    return start < 1 ? 1 : start;
}
} // namespace

GameLeaderboard::GameLeaderboard(NetProfile* profile) : m_requester(new NetStatReader(profile)), m_profile(profile)
{
}

GameLeaderboard::~GameLeaderboard()
{
    if (s_active == this)
        s_active = nullptr;
    // The requester was handed m_rows to fill, so it goes before the pages.
    delete m_requester;
    delete m_rows;
    delete m_details;
}

GameLeaderboard* GameLeaderboard::GetActive()
{
    return s_active;
}

void GameLeaderboard::SetActive(GameLeaderboard* leaderboard)
{
    s_active = leaderboard;
}

NetStatRequest GameLeaderboard::MakeQuery(u32 kind, u32 start) const
{
    NetStatRequest query;
    query.kind = kind;
    query.board = GetBoardId();
    query.name.Assign(GetBoardName());
    query.count = kRowsPerQuery;
    query.start = start;
    // Runs last, so a board can change any field set above.
    CustomizeQuery(query);
    return query;
}

s32 GameLeaderboard::Submit(const NetStatRequest& query)
{
    if (m_rows == nullptr)
        m_rows = new NetStatPage;
    m_rows->Clear();
    m_state = kWaitingForRows;
    return m_requester->Request(query, m_rows);
}

u32 GameLeaderboard::RowCount() const
{
    return m_rows != nullptr ? m_rows->GetNumRows() : 0;
}

bool GameLeaderboard::IsBusy() const
{
    return m_requester->GetStatus() == NetStatReader::kBusy;
}

s32 GameLeaderboard::LoadBoard(bool friends, bool aroundUser, s32 pageSize)
{
    m_pageSize = pageSize;
    m_startRank = 1;
    m_friends = friends;
    m_aroundUser = aroundUser;
    // Friends win over aroundUser in the query, yet m_aroundUser is kept, so Update still places
    // the window by the user's row.
    const u32 kind = friends      ? NetStatRequest::kFriends
                     : aroundUser ? NetStatRequest::kAroundUser
                                  : NetStatRequest::kGlobal;
    return Submit(MakeQuery(kind, 1));
}

// Callers must have checked that m_rows and the row exist.
bool GameLeaderboard::NeedsRequery(u32 index, u32& queryStart) const
{
    const NetStatRow* row = m_rows->GetRow(index);
    queryStart = u32(QueryStartFor(m_pageSize, row->rank));
    return s32(queryStart) != m_startRank;
}

s32 GameLeaderboard::RequeryAround(u32 index, u32 queryStart)
{
    // The rows that arrive are shown from the row of this rank on.
    m_startRank = s32(m_rows->GetRow(index)->rank);
    // The rank has to be read before this, because Submit clears the page that holds the row.
    return Submit(MakeQuery(NetStatRequest::kGlobal, queryStart));
}

s32 GameLeaderboard::PageDown(s32 n)
{
    if (m_rows == nullptr)
        return 2;
    const s64 count = s64(RowCount());
    const s64 target = s64(m_offset) + n;
    if (n < 0 || target >= count)
        return 0;
    // With 100 rows, 10 shown and an offset of 80, n = 10 ends exactly at 100 and just moves; n =
    // 15 would need 105 rows and goes on to the query. A friends list may end in a short window
    // instead.
    if (m_friends || target + m_pageSize <= count)
    {
        m_offset = s32(target);
        return 0;
    }
    if (IsBusy() || m_rows->GetRow(u32(target)) == nullptr)
        return 2;
    u32 queryStart = 0;
    if (!NeedsRequery(u32(target), queryStart))
    {
        m_offset = s32(target);
        return 0;
    }
    return RequeryAround(u32(target), queryStart);
}

s32 GameLeaderboard::PageUp(s32 n)
{
    if (n < 1 || n > m_offset)
    {
        m_offset = 0;
        return 0;
    }
    const s32 target = m_offset - n;
    // Less than one window from the page's top, better ranks may lie above. Target 2 with rank 3
    // and 10 rows shown gives query start 1; if the start rank is also 1, the window just moves.
    if (!m_friends && target < m_pageSize)
    {
        if (IsBusy() || m_rows == nullptr || m_rows->GetRow(u32(target)) == nullptr)
            return 2;
        u32 queryStart = 0;
        if (NeedsRequery(u32(target), queryStart))
            return RequeryAround(u32(target), queryStart);
    }
    m_offset = target;
    return 0;
}

s32 GameLeaderboard::GetVisibleRowCount() const
{
    // Negative when a new query has emptied the page while the old offset remains.
    const s64 left = s64(RowCount()) - m_offset;
    const s64 visible = left < m_pageSize ? left : m_pageSize;
    return visible > 0 ? s32(visible) : 0;
}

const NetStatRow* GameLeaderboard::GetVisibleRow(s32 i) const
{
    const s64 index = s64(m_offset) + i;
    if (m_rows == nullptr || index < 0 || index >= s64(RowCount()))
        return nullptr;
    return m_rows->GetRow(u32(index));
}

const char* GameLeaderboard::GetPlayerName(s32 i) const
{
    const NetStatRow* row = GetVisibleRow(i);
    return row != nullptr ? row->name.CStr() : nullptr;
}

s32 GameLeaderboard::LoadDetails(s32 i)
{
    const NetStatRow* row = GetVisibleRow(i);
    if (row == nullptr)
        return 2;
    if (m_details == nullptr)
        m_details = new NetStatPage;
    m_details->Clear();
    m_details->Merge(*row);
    return 0;
}

bool GameLeaderboard::AnyMoreRows(bool down) const
{
    return down ? s64(m_offset) + m_pageSize < s64(RowCount()) : m_offset > 0;
}

void GameLeaderboard::Update(float dt)
{
    m_requester->Update(dt);
    if (IsBusy())
        return;
    if (m_state == kWaitingForDetails)
    {
        m_state = kIdle;
        return;
    }
    if (m_state != kWaitingForRows)
        return;
    // Idle even if the read failed; the offset then stays as it was.
    m_state = kIdle;
    if (m_requester->GetStatus() != NetStatReader::kDone || m_rows == nullptr)
        return;
    // Around the user the user's row sits half a window below the top; otherwise the window
    // starts at the row of the start rank. Not found: the top.
    const u64 user = m_profile != nullptr ? m_profile->GetIdentity() : 0;
    m_offset = 0;
    for (u32 i = 0; i < m_rows->GetNumRows(); ++i)
    {
        const NetStatRow* row = m_rows->GetRow(i);
        if (m_aroundUser ? row->player.Get() == user : s32(row->rank) == m_startRank)
        {
            // With 10 rows shown, a user at index 49 gives offset 44; index 3 gives -2, raised to
            // 0.
            const s32 offset = m_aroundUser ? s32(i) - m_pageSize / 2 : s32(i);
            m_offset = offset > 0 ? offset : 0;
            break;
        }
    }
}

void GameLeaderboard::CancelAll()
{
    m_requester->Cancel();
}
