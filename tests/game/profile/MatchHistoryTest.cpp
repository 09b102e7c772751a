/*
 * Builds match statistics by hand, appends them to a bounded history and reads them back, first
 * directly and then through the history library in a Lua state. The script fixture makes its own
 * saves object the active one, so what a test appends there is what the library functions answer
 * from. Script answers are compared as text, which lets one table cover numbers, booleans, strings
 * and failed calls alike.
 */
#include "game/profile/MatchHistory.h"

#include "app/script/ScriptFunctionTable.h"
#include "game/profile/ProfileSaves.h"
#include "net/game/GameProfile.h"
#include "tests/game/profile/UserFolderFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace
{
// The argument's type decides the stored type: Held(2.0f) holds a float, Held(3) an int.
template <class T>
Any Held(const T& value)
{
    return Any::NewHolder<T>(value, MemoryTag::Stats);
}

// A finished match of the given difficulty whose players are on these teams (counted from 1).
StatisticsStore Match(u32 difficulty, std::initializer_list<s32> teams)
{
    StatisticsStore match;
    StatList::Set(match.GetGlobal(), Name::Intern("Difficulty"), Held(difficulty));
    for (s32 team : teams)
    {
        // The count is read before the table is requested, so it is the index of the player about
        // to be added. Teams {1, 2, 1} give player0 and player2 on team 1 and player1 on team 2.
        const u32 player = match.GetPlayerTables().Count();
        WString name;
        (void)name.AssignUtf8(("player" + std::to_string(player)).c_str());
        StatList::Set(match.GetPlayerTable(player), Name::Intern("PlayerTeam"), Held(team));
        StatList::Set(match.GetPlayerTable(player), Name::Intern("PlayerName"), Held(name));
    }
    return match;
}

TEST(MatchHistoryTest, KeepsTheLastFiveNewestFirst)
{
    MatchHistory history;
    // Six matches go in, so the one with difficulty 1 drops out; stepping back 0 to 4 then reads
    // 6, 5, 4, 3, 2.
    for (u32 match = 1; match <= 6; ++match)
        history.Append(Match(match, {1}));
    ASSERT_EQ(history.Count(), 5u);
    u32 difficulty = 0;
    for (u32 back = 0; back < 5; ++back)
    {
        const u32* value = StatList::GetAs<u32>(history.FromNewest(back)->GetGlobal(), Name::Intern("Difficulty"), -1);
        ASSERT_NE(value, nullptr);
        difficulty = *value;
        EXPECT_EQ(difficulty, 6 - back);
    }
    EXPECT_EQ(history.FromNewest(5), nullptr);
    EXPECT_EQ(history.Select(-1), nullptr);
    history.Clear();
    EXPECT_EQ(history.Count(), 0u);
}

class HistoryScriptTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        MatchHistory::RegisterScriptFunctions();
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::History).Register(m_state);
        // Empties the stack after registration, because Run takes a height of 0 to mean that the
        // call returned nothing.
        lua_pop(m_state, 1);
        ProfileSaves::SetActive(&m_saves);
    }
    void TearDown() override
    {
        // The active pointer is shared beyond this fixture, so it is reset before m_saves is
        // destroyed.
        ProfileSaves::SetActive(nullptr);
        lua_close(m_state);
        UserFolderTest::TearDown();
    }

    // Evaluates one Lua expression and returns its last result as text, or "-" if it raised an
    // error or returned nothing. Booleans are handled apart because lua_tostring gives null for
    // them. The text is copied before the stack is cleared, since Lua may then collect the string.
    std::string Run(const std::string& expression)
    {
        if (luaL_dostring(m_state, ("return " + expression).c_str()) != 0 || lua_gettop(m_state) == 0)
        {
            lua_settop(m_state, 0);
            return "-";
        }
        std::string out = lua_isboolean(m_state, -1) ? (lua_toboolean(m_state, -1) ? "true" : "false")
                                                      : lua_tostring(m_state, -1);
        lua_settop(m_state, 0);
        return out;
    }

    ProfileSaves m_saves;
    lua_State* m_state = nullptr;
};

TEST_F(HistoryScriptTest, ASignOutForgetsTheHistoryAndASignInChangeKeepsIt)
{
    m_saves.GetHistory().Append(Match(1, {1}));
    m_saves.OnSignInChanged(false);
    EXPECT_EQ(m_saves.GetHistory().Count(), 1u);
    m_saves.OnSignInChanged(true);
    EXPECT_EQ(m_saves.GetHistory().Count(), 0u);
    EXPECT_EQ(Run("history.GetDifficulty(0)"), "0");
}

// The game's registration keeps each match the profile reports finished in the active saves'
// history, copied from the running game's statistics: the script library reads it back newest
// first, and a later change of the running statistics leaves the kept copy alone.
TEST_F(HistoryScriptTest, AFinishedMatchIsKeptForTheHistoryLibrary)
{
    ProfileSaves::Register();
    GameProfile profile(0);
    for (u32 difficulty : {2u, 3u})
    {
        StatList::Set(StatisticsStore::Get().GetGlobal(), Name::Intern("Difficulty"), Held(difficulty));
        profile.AddRecentMatch();
    }
    // Clearing the running statistics before the checks shows that the history holds copies; it
    // also leaves the shared store empty for later tests.
    StatisticsStore::Get().Clear();
    // Both hooks are static and would outlive this test if they stayed set.
    GameProfile::SetRecentMatchHook(nullptr);
    GameProfile::SetSavesFactory(nullptr);
    EXPECT_EQ(m_saves.GetHistory().Count(), 2u);
    EXPECT_EQ(Run("history.GetDifficulty(0)"), "3");
    EXPECT_EQ(Run("history.GetDifficulty(1)"), "2");
}

TEST_F(HistoryScriptTest, RecordsAnswerTeamsWinnersAndPlayers)
{
    // Appended first of three, this match ends up as record 2, the odd one as record 1 and the
    // empty one as record 0. Stored teams count from 1 but script answers from 0, so winning team
    // 2.0 reads as 1 and own team 1 as 0.
    StatisticsStore won = Match(2, {1, 2, 1});
    // The scripts store numbers as floats; the session its match time.
    StatList::Set(won.GetGlobal(), Name::Intern("WinningTeam"), Held(2.0f));
    StatList::Add(won.GetGlobal(), Name::Intern("MatchTime"), Held(61.7f));
    StatList::Set(won.GetGlobal(), Name::Intern("MyTeam"), Held(1));
    m_saves.GetHistory().Append(won);
    StatisticsStore odd = Match(0, {1});
    // Team 3 has no players in this match, so the winner reads as -1. The own team of 1e20 does
    // not fit a 32-bit integer and also reads as -1.
    StatList::Set(odd.GetGlobal(), Name::Intern("WinningTeam"), Held(3));
    StatList::Set(odd.GetGlobal(), Name::Intern("MyTeam"), Held(1e20f));
    m_saves.GetHistory().Append(odd);
    m_saves.GetHistory().Append(Match(0, {}));

    struct Case
    {
        const char* call;
        const char* answer;
    };
    // For getPlayerID(2, 0, 1), team 0 of record 2 holds players 0 and 2, so its second member is
    // 2; team 1 has one member, so the same slot there gives -1. Record 9 does not exist and
    // yields defaults, while leaving out an argument yields "-".
    const Case cases[] = {
        {"history.GetWinner(2)", "1"},        {"history.GetWinner(1)", "-1"},
        {"history.GetWinner(0)", "-1"},       {"history.GetWinner(9)", "-1"},
        {"history.getTeamSize(2)", "2"},      {"history.getTeamSize(0)", "0"},
        {"history.getMyTeam(2)", "0"},        {"history.getMyTeam(1)", "-1"},
        {"history.getMyTeam(9)", "0"},        {"history.GetDifficulty(2)", "2"},
        {"history.getAIOpponent(1)", "true"}, {"history.getAIOpponent(2)", "false"},
        {"history.getAIOpponent(0)", "false"}, {"history.getPlayerID(2, 0, 1)", "2"},
        {"history.getPlayerID(2, 1, 1)", "-1"}, {"history.getPlayerName(2, 1, 0)", "player1"},
        {"history.getPlayerName(2, 2, 0)", ""}, {"history.GetMapName(2)", "Unknown!"},
        {"history.GetMapName(9)", "Unknown!"}, {"history.getMatchTime(2)", "61"},
        {"history.getMatchTime(1)", "0"},
        {"history.GetWinner()", "-"},         {"history.getPlayerID(2, 0)", "-"},
        {"history.ShowSystemCard(2, 7)", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.call), c.answer) << c.call;
}
} // namespace
