#pragma once

#include "core/Types.h"
#include "net/platform/NetStatPage.h"

class NetProfile;
class NetStatReader;

// The profile's window onto one platform leaderboard: it asks for a range of rows (global, around
// the signed-in user, or among friends), keeps the downloaded page, shows a window of a fixed
// number of rows into it and pages up and down, asking for a new range when the window leaves the
// downloaded rows. The board's id, name and rating come from the virtual operations, which a
// concrete board supplies. Paging and loading answer 0 when done or accepted, 2 when nothing can
// be done now, 5 without online sign-in, or the platform's code. Main thread only.
class GameLeaderboard
{
public:
    enum State : s32
    {
        kIdle = 0,
        kWaitingForRows = 1,
        kWaitingForDetails = 2,
    };

    // The requester is bound to the platform profile (borrowed; may be null, then every query
    // answers as offline).
    explicit GameLeaderboard(NetProfile* profile);
    virtual ~GameLeaderboard();
    GameLeaderboard(const GameLeaderboard&) = delete;
    GameLeaderboard& operator=(const GameLeaderboard&) = delete;

    virtual u32 GetBoardId() const { return 0; }
    virtual const char* GetBoardName() const { return ""; }
    // Sees every query before it is submitted (the columns a board reads, for one).
    virtual void CustomizeQuery(NetStatRequest& query) const { (void)query; }
    virtual s32 GetRating(const NetStatRow& row) const
    {
        (void)row;
        return 0;
    }
    virtual u32 GetSecondBoardId() const { return 0; }
    virtual const char* GetSecondBoardName() const { return ""; }

    // Empties the page and asks for the board's first 100 rows, among friends, around the user or
    // from rank 1; the window shows pageSize rows once they arrive.
    s32 LoadBoard(bool friends, bool aroundUser, s32 pageSize);
    s32 PageDown(s32 n);
    s32 PageUp(s32 n);
    // Rows the window shows: at most the page size, never below 0.
    s32 GetVisibleRowCount() const;
    // Row i of the window, or null outside the downloaded rows.
    const NetStatRow* GetVisibleRow(s32 i) const;
    // The name of row i of the window; null outside the downloaded rows.
    const char* GetPlayerName(s32 i) const;
    // Copies row i of the window into the details page: 0, or 2 without such a row.
    s32 LoadDetails(s32 i);
    // Whether rows lie below the window (down) or above it.
    bool AnyMoreRows(bool down) const;
    // Places the window once requested rows arrived.
    void Update(float dt);
    // Drops the requester's running and queued reads (a sign-in change).
    void CancelAll();
    void SetIdle() { m_state = kIdle; }

    s32 GetState() const { return m_state; }
    s32 GetOffset() const { return m_offset; }
    s32 GetPageSize() const { return m_pageSize; }
    s32 GetStartRank() const { return m_startRank; }
    const NetStatPage* GetRows() const { return m_rows; }
    const NetStatPage* GetDetails() const { return m_details; }
    NetStatReader* GetRequester() const { return m_requester; }
    NetProfile* GetProfile() const { return m_profile; }

    // The active profile's leaderboard that the "leaderboard" script library reads; null for none.
    static GameLeaderboard* GetActive();
    static void SetActive(GameLeaderboard* leaderboard);
    static void RegisterScriptFunctions();

private:
    NetStatRequest MakeQuery(u32 kind, u32 start) const;
    s32 Submit(const NetStatRequest& query);
    // The global query of the rows around row `index` (its rank becomes the start rank); 0 for
    // no new query when it would start where the last one did.
    bool NeedsRequery(u32 index, u32& queryStart) const;
    s32 RequeryAround(u32 index, u32 queryStart);
    u32 RowCount() const;
    bool IsBusy() const;

    s32 m_startRank = 0;
    s32 m_offset = 0;
    s32 m_pageSize = 0;
    s32 m_state = kIdle;
    bool m_aroundUser = false;
    bool m_friends = false;
    NetStatReader* m_requester;
    NetStatPage* m_rows = nullptr;
    NetStatPage* m_details = nullptr;
    NetProfile* m_profile;
};
