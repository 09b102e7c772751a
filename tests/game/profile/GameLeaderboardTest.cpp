/*
 * Runs a leaderboard against the platform service, fed from a text file of 300 ranks, and checks
 * loading, paging, details and the script functions. A load or a page past the downloaded rows
 * starts a request; the board then waits until service callbacks and its own Update bring it back
 * to idle, so tests pump both before reading rows. Rows are downloaded up to 100 at a time, while
 * a smaller window with its own offset decides which of them are visible.
 */
#include "game/profile/GameLeaderboard.h"

#include "app/script/ScriptFunctionTable.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetStatReader.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "tests/WaitUntil.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <fstream>
#include <string>

namespace
{
constexpr u64 kBoardUser = 76561000000007001ull;
constexpr u64 kFirstPlayer = 76561000000007100ull;
constexpr u32 kScoreColumn = 1;

// A board whose name the platform knows and whose rating is the score.
class WinsBoard final : public GameLeaderboard
{
public:
    using GameLeaderboard::GameLeaderboard;
    u32 GetBoardId() const override { return 3; }
    const char* GetBoardName() const override { return "Wins"; }
    void CustomizeQuery(NetStatRequest& query) const override { query.scoreColumn = s32(kScoreColumn); }
    // Gives -1 when the row has no score column or its value is not four bytes long; the size
    // check keeps the copy within the value's data.
    s32 GetRating(const NetStatRow& row) const override
    {
        const NetTypedParam* value = row.GetValue(kScoreColumn);
        s32 score = -1;
        if (value != nullptr && value->GetDataSize() == 4)
            std::memcpy(&score, value->GetData(), 4);
        return score;
    }
};

// The platform service with one board of 300 ranks, the signed-in user at rank 150; the score of
// rank r is 1000 - r.
class GameLeaderboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // One line for each rank, as board|player|rank|score|. Rank 1 gets score 999 and rank 300
        // gets 700; rank 150 carries the signed-in user's id in place of a generated one.
        std::ofstream rows(m_folder.Path() + "/boards.txt");
        for (u32 rank = 1; rank <= 300; ++rank)
        {
            const u64 player = rank == 150 ? kBoardUser : kFirstPlayer + rank;
            rows << "Wins|" << player << "|" << rank << "|" << 1000 - rank << "|\n";
        }
        // Closed here so that all lines are on disk before the service starts with this file.
        rows.close();
        PlatformServiceSettings settings;
        settings.rendezvousFolder = m_folder.Path();
        settings.userId = kBoardUser;
        settings.leaderboardFile = m_folder.Path() + "/boards.txt";
        // The settings and the enable switch come before NetStartup, which brings networking up
        // with them; TearDown goes the other way, deleting the profile while networking still
        // runs.
        NetSetPlatformServiceSettings(settings);
        NetSetPlatformServiceEnabled(true);
        ASSERT_EQ(NetStartup(), 0);
        m_profile = new NetProfile(0);
    }
    void TearDown() override
    {
        delete m_profile;
        NetShutdown();
        NetSetPlatformServiceEnabled(false);
    }

    // Pumps the service first and the board second, so an answer delivered by a callback can be
    // taken up by Update in the same pass. Callers assert the result, because rows read before the
    // board is idle may not be there yet.
    bool Finish(GameLeaderboard& board)
    {
        return WaitUntil(
            [&]
            {
                PlatformService::RunCallbacks();
                board.Update(0.1f);
                return board.GetState() == GameLeaderboard::kIdle;
            });
    }
    // The index counts from the top of the visible window, not of the downloaded rows. 0 stands
    // for no row, as ranks in the file start at 1.
    static u32 RankAt(const GameLeaderboard& board, s32 i)
    {
        const NetStatRow* row = board.GetVisibleRow(i);
        return row != nullptr ? row->rank : 0;
    }

    TempFolder m_folder;
    NetProfile* m_profile = nullptr;
};

TEST_F(GameLeaderboardTest, PagingMovesInsideTheRowsAndAsksAgainAtTheirEdges)
{
    WinsBoard board(m_profile);
    ASSERT_EQ(board.LoadBoard(false, false, 10), 0);
    EXPECT_EQ(board.GetState(), GameLeaderboard::kWaitingForRows);
    ASSERT_TRUE(Finish(board));
    ASSERT_EQ(board.GetRows()->GetNumRows(), 100u);
    EXPECT_EQ(board.GetVisibleRowCount(), 10);
    EXPECT_EQ(RankAt(board, 0), 1u);
    EXPECT_EQ(board.GetRating(*board.GetVisibleRow(0)), 999);
    EXPECT_FALSE(board.AnyMoreRows(false));
    EXPECT_TRUE(board.AnyMoreRows(true));

    // Inside the downloaded rows the window moves without a request.
    EXPECT_EQ(board.PageDown(5), 0);
    // 5 + 85 = 90, so the window shows rows 90 to 99, the last ten of the 100 downloaded.
    // AnyMoreRows(true) is then false although the board itself goes on to rank 300.
    EXPECT_EQ(board.PageDown(85), 0);
    EXPECT_EQ(board.GetOffset(), 90);
    EXPECT_EQ(board.GetState(), GameLeaderboard::kIdle);
    EXPECT_FALSE(board.AnyMoreRows(true));
    EXPECT_EQ(board.PageDown(10), 0); // past the last row: nothing moves
    EXPECT_EQ(board.GetOffset(), 90);

    // Reaching past them asks for the rows around the row moved to, shown from that row.
    EXPECT_EQ(board.PageDown(5), 0);
    // Row 90 + 5 = 95 exists and has rank 96, but a window of ten from there would need rows up to
    // 104, so a request goes out with 96 as the start rank. The offset stays at 90 until the rows
    // arrive.
    EXPECT_EQ(board.GetState(), GameLeaderboard::kWaitingForRows);
    EXPECT_EQ(board.GetStartRank(), 96);
    EXPECT_EQ(board.PageUp(85), 2); // busy: nothing moves
    EXPECT_EQ(board.GetOffset(), 90);
    ASSERT_TRUE(Finish(board));
    EXPECT_EQ(board.GetRows()->GetRow(0)->rank, 51u); // 10 / 2 + 96 - 50
    EXPECT_EQ(RankAt(board, 0), 96u);

    // Up into the first page of rows asks again; PageUp(0) goes to the top of the rows.
    EXPECT_EQ(board.PageUp(40), 0);
    ASSERT_TRUE(Finish(board));
    EXPECT_EQ(board.GetRows()->GetRow(0)->rank, 11u);
    EXPECT_EQ(RankAt(board, 0), 56u);
    EXPECT_EQ(board.PageUp(0), 0);
    EXPECT_EQ(board.GetOffset(), 0);
    EXPECT_EQ(RankAt(board, 0), 11u);
}

TEST_F(GameLeaderboardTest, AroundTheUserPlacesTheUsersRowHalfAWindowDown)
{
    WinsBoard board(m_profile);
    ASSERT_EQ(board.LoadBoard(false, true, 10), 0);
    ASSERT_TRUE(Finish(board));
    // Half of the window of ten is 5, so the user is at visible index 5 with ranks 145 to 149
    // above.
    const NetStatRow* user = board.GetVisibleRow(5);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->player.Get(), kBoardUser);
    EXPECT_EQ(user->rank, 150u);

    EXPECT_EQ(board.LoadDetails(5), 0);
    // Details are read straight after the call, without waiting for the board through Finish.
    ASSERT_EQ(board.GetDetails()->GetNumRows(), 1u);
    EXPECT_EQ(board.GetDetails()->GetRow(0)->rank, 150u);
    // Index 500 names no visible row: the call answers 2, the same code as a busy board, and the
    // name is null.
    EXPECT_EQ(board.LoadDetails(500), 2);
    EXPECT_EQ(board.GetPlayerName(500), nullptr);
}

// Without online sign-in nothing is asked: the load answers 5, and the next update goes idle.
TEST_F(GameLeaderboardTest, OfflineLoadAnswersFiveAndGoesIdleAtTheNextUpdate)
{
    WinsBoard board(nullptr);
    EXPECT_EQ(board.LoadBoard(false, false, 10), 5);
    // The state is waiting even though the load was turned down; it takes an Update to leave it.
    EXPECT_EQ(board.GetState(), GameLeaderboard::kWaitingForRows);
    board.Update(0.1f);
    EXPECT_EQ(board.GetState(), GameLeaderboard::kIdle);
    EXPECT_EQ(board.GetVisibleRowCount(), 0);
    EXPECT_EQ(board.PageDown(1), 0);
}

// A window moved down over rows that a new load emptied, and that never arrive (a sign-in change
// cancelled the read), shows no rows rather than a negative count.
TEST_F(GameLeaderboardTest, EmptiedRowsUnderAMovedWindowShowNoRows)
{
    WinsBoard board(m_profile);
    ASSERT_EQ(board.LoadBoard(false, false, 10), 0);
    ASSERT_TRUE(Finish(board));
    ASSERT_EQ(board.PageDown(30), 0);
    // The second load empties the rows but keeps the offset at 30, so rows minus offset would be 0
    // - 30. CancelAll and SetIdle then leave the board idle without any rows having come in.
    ASSERT_EQ(board.LoadBoard(false, false, 10), 0);
    board.CancelAll();
    board.SetIdle();
    EXPECT_EQ(board.GetOffset(), 30);
    EXPECT_EQ(board.GetVisibleRowCount(), 0);
    EXPECT_FALSE(board.AnyMoreRows(true));
}

struct ScriptCase
{
    const char* call;
    const char* withBoard;    // the result's text with the loaded board
    const char* withoutBoard; // with no active leaderboard
};

// The cases run in this order on one board, so order matters: the rank, rating and anyMoreRows
// cases expect the window at the top, and pageDown(3) moves it. Script indices start at 0, hence
// getRankAt(2) gives rank 3.
const ScriptCase kScriptCases[] = {
    {"return tostring(leaderboard.getNumRows())", "10", "0"},
    {"return tostring(leaderboard.getRankAt(2))", "3", "0"},
    {"return tostring(leaderboard.getRankAt(200))", "0", "0"},
    {"return tostring(leaderboard.getRatingAt(0))", "999", "0"},
    {"return tostring(leaderboard.getPlayerAt(200))", "nil", ""},
    {"return tostring(leaderboard.anyMoreRows(true))", "true", "false"},
    {"return tostring(leaderboard.anyMoreRows(false))", "false", "false"},
    {"return tostring(leaderboard.loadDetails(1))", "true", "false"},
    {"return tostring(leaderboard.getState())", "2", "0"},
    {"return select('#', leaderboard.pageDown())", "0", "0"}, // wrong count: nothing returned
    {"return tostring(leaderboard.pageDown(3))", "true", "false"},
    {"return select('#', leaderboard.resetLocal())", "0", "0"},
    {"return select('#', leaderboard.showSystemCard(0))", "0", "0"},
};

TEST_F(GameLeaderboardTest, ScriptLibraryReadsTheActiveLeaderboard)
{
    GameLeaderboard::RegisterScriptFunctions();
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    GetScriptTable(ScriptLibrary::Leaderboard).Register(state);
    lua_settop(state, 0);
    // Returns the chunk's result as text. Numbers count as strings for lua_isstring, so the counts
    // from select come back as "0"; a failed chunk yields its error message, which then shows up
    // in the mismatch.
    auto run = [&](const char* chunk)
    {
        if (luaL_dostring(state, chunk) != 0)
            return std::string("error: ") + lua_tostring(state, -1);
        std::string result = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
        lua_settop(state, 0);
        return result;
    };

    WinsBoard board(m_profile);
    ASSERT_EQ(board.LoadBoard(false, false, 10), 0);
    ASSERT_TRUE(Finish(board));
    // The pass with the board comes first; the second repeats the same calls with no active
    // leaderboard and expects the fallback answers instead of script errors.
    for (bool active : {true, false})
    {
        GameLeaderboard::SetActive(active ? &board : nullptr);
        for (const ScriptCase& c : kScriptCases)
        {
            SCOPED_TRACE(c.call);
            EXPECT_EQ(run(c.call), active ? c.withBoard : c.withoutBoard);
        }
    }
    GameLeaderboard::SetActive(&board);
    lua_close(state);
}
} // namespace
