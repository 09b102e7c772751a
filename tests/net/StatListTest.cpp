/*
 * Exercises the statistics lists from two sides, through script calls on the game table and
 * through direct StatList calls, which meet in the one StatisticsStore. Script results come back
 * as text, so numbers and booleans are compared as strings. The store outlives a single test, so
 * the fixture empties the global and team tables before each one; the test that uses player tables
 * clears those itself.
 */
#include "net/game/StatList.h"

#include "core/String.h"
#include "tests/net/NetScriptState.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A fresh statistics store and a state with the game's libraries.
class StatListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StatisticsStore::Get().GetGlobal().Clear();
        StatList::ClearTables(StatisticsStore::Get().GetTeamTables());
    }
    void TearDown() override { StatisticsStore::Get().GetGlobal().Clear(); }

    std::string Eval(const std::string& code) { return m_script.Eval(code); }
    // ASSERT_EQ returns only from this helper, so after a script error the calling test still goes
    // on to its own checks.
    void Run(const std::string& code) { ASSERT_EQ(m_script.Run(code), "") << code; }

    ScriptState m_script;
};

struct EvalCase
{
    const char* code;
    const char* expected;
};

TEST_F(StatListTest, SetReplacesTheFirstValueAndAddAppends)
{
    // The list goes from [1] to [1, 2] to [5, 2]. Without an index, or with nil, the getter reads
    // the last value, 2; index 1.9 is cut to 1. An index outside the list or of the wrong type
    // gives the float getter's fallback, -1.
    Run("game.SetStat('s', 1) game.AddStat('s', 2) game.SetStat('s', 5)");
    const EvalCase cases[] = {
        {"game.GetFloatStat('s')", "2"},          {"game.GetFloatStat('s', 0)", "5"},
        {"game.GetFloatStat('s', 1.9)", "2"},     {"game.GetFloatStat('s', nil)", "2"},
        {"game.HasStat('s')", "true"},            {"game.HasStat('s', 1)", "true"},
        {"game.HasStat('s', 2)", "false"},        {"game.HasStat('s', -2)", "false"},
        {"game.GetFloatStat('s', 2)", "-1"},      {"game.GetFloatStat('s', 1e300)", "-1"},
        {"game.GetFloatStat('s', 'x')", "-1"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(StatListTest, KindsReadBackOnlyAsTheirOwnKind)
{
    Run("game.SetStat('b', true) game.SetStat('f', 0.1) game.SetStat('t', 'text')");
    // The float nearest 0.1 is off by about 1.5e-9, so it fails the exact comparison with the
    // script's double but passes the 1e-7 one. A stat of another kind reads like one never set:
    // each getter returns its own fallback.
    const EvalCase cases[] = {
        {"game.GetBoolStat('b')", "true"},
        {"game.GetFloatStat('f') == 0.1", "false"}, // held in single precision
        {"math.abs(game.GetFloatStat('f') - 0.1) < 1e-7", "true"},
        {"game.GetStringStat('t')", "text"},
        {"game.GetFloatStat('b')", "-1"},
        {"game.GetBoolStat('t')", "false"},
        {"game.GetStringStat('f')", ""},
        {"game.GetUIntStat('f')", "0"},
        // Never set:
        {"game.GetFloatStat('none')", "-1"},
        {"game.GetBoolStat('none')", "false"},
        {"game.GetUIntStat('none')", "0"},
        {"game.GetStringStat('none')", ""},
        {"game.HasStat('none')", "false"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(StatListTest, WrongArgumentsStoreNothing)
{
    Run("game.SetStat('t', {}) game.SetStat('one') game.AddStat('f', function() end) game.SetStat(1, 2, 3)");
    EXPECT_EQ(Eval("game.HasStat('t')"), "false");
    EXPECT_EQ(Eval("game.HasStat('one')"), "false");
    EXPECT_EQ(Eval("game.HasStat('f')"), "false");
    // Also covers the call whose name is a number, which the lookups above do not ask for.
    EXPECT_EQ(StatisticsStore::Get().GetGlobal().Count(), 0u);
    // select('#') counts results: without a name the getter returns nothing at all, not its
    // fallback of -1.
    EXPECT_EQ(Eval("select('#', game.GetFloatStat())"), "0");
}

TEST_F(StatListTest, UnsignedValuesAboveTheSignedRangeStayPositive)
{
    // Read as a signed 32-bit number, 0xFFFFFFF0 would be -16. It is stored from C++ to give it
    // the u32 kind, since a script number such as 'f' above reads back as 0 through GetUIntStat.
    StatList::Set(StatisticsStore::Get().GetGlobal(), Name::Intern("u"), Any::NewHolder<u32>(0xFFFFFFF0u));
    EXPECT_EQ(Eval("game.GetUIntStat('u')"), "4294967280");
}

TEST_F(StatListTest, ClearingTeamTablesLeavesTheGlobalTable)
{
    Array<StatTable*>& teams = StatisticsStore::Get().GetTeamTables();
    teams.Add(new StatTable());
    StatList::Add(*teams[0], Name::Intern("kills"), Any::NewHolder<u32>(3u));
    Run("game.SetStat('kept', 'yes') game.ClearTeamStats()");
    EXPECT_EQ(teams.Count(), 0u);
    EXPECT_EQ(Eval("game.GetStringStat('kept')"), "yes");
}

TEST_F(StatListTest, ValueHoldersAreSharedAndReleasedWithTheirList)
{
    const Any value = Any::NewHolder<u32>(7u);
    StatTable& table = StatisticsStore::Get().GetPlayerTable(2);
    // Asking for index 2 creates the tables up to it, 0 to 2, so the count of 3 relies on there
    // being no more than that beforehand.
    EXPECT_EQ(StatisticsStore::Get().GetPlayerTables().Count(), 3u);
    StatList::Add(table, Name::Intern("Outcome"), value);
    StatList::Add(table, Name::Intern("Outcome"), value);
    // One reference is the local value and two are the list's entries. Set then replaces only the
    // first entry, leaving 2, and clearing the tables drops the other, leaving the local one.
    EXPECT_EQ(value.GetHolder()->GetRefCount(), 3u);
    StatList::Set(table, Name::Intern("Outcome"), Any::NewHolder<u32>(1u));
    EXPECT_EQ(value.GetHolder()->GetRefCount(), 2u);
    StatList::ClearTables(StatisticsStore::Get().GetPlayerTables());
    EXPECT_EQ(value.GetHolder()->GetRefCount(), 1u);
}
} // namespace
