#include "net/session/NetSession.h"

#include "core/Log.h"
#include "net/session/NetControlMessages.h"
#include "net/session/NetQualitySettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A session of three players whose police reports the test writes: roundTrips[i][j] is what player i reported of
// its link toward j (jitter a tenth of it, loss losses[i][j]).
class HostScores
{
public:
    explicit HostScores(const std::vector<std::vector<float>>& roundTrips,
                        const std::vector<std::vector<float>>& losses = {}, s32 localSlot = 0)
    {
        NetPlayerTable& players = m_session.GetPlayers();
        players.Reset(3);
        for (s32 slot = 0; slot < 3; ++slot)
            (void)players.Add(slot + 10, u64(slot + 1), slot);
        players.SetLocalSlot(localSlot);
        for (u32 i = 0; i < roundTrips.size(); ++i)
        {
            Array<u32> states;
            Array<float> trips, jitters, lossesOf, limits;
            for (u32 j = 0; j < roundTrips[i].size(); ++j)
            {
                states.Add(2);
                trips.Add(roundTrips[i][j]);
                jitters.Add(roundTrips[i][j] * 0.1f);
                lossesOf.Add(losses.empty() ? 0.0f : losses[i][j]);
                limits.Add(1.0f);
            }
            players.Get(s32(i))->SetReport(states, trips, jitters, lossesOf, limits);
        }
    }

    // Whether the slot is the best host: it is reached with a link of no cost.
    bool IsBest(s32 slot)
    {
        float roundTrip = -1.0f, jitter = -1.0f, loss = -1.0f;
        return m_session.UpdateHostScores(1.0f, 0.0f, slot, roundTrip, jitter, loss) && roundTrip == 0.0f &&
               jitter == 0.0f;
    }

    NetSession m_session{nullptr};
};

struct BestCase
{
    const char* what;
    std::vector<std::vector<float>> roundTrips;
    s32 best;
};

TEST(NetHostScoresTest, ASlotReplacesTheBestOnlyWhenMoreThanTenPercentLower)
{
    // Scores (sum over the others of the worse direction): slot 0 = a01 + a02, slot 1 = a01 + a12, slot 2 = a02 +
    // a12.
    const BestCase cases[] = {
        {"slot 1 more than 10 % lower", {{0, 50, 100}, {50, 0, 40}, {100, 40, 0}}, 1},   // 150, 90, 140
        {"slot 1 only 5 % lower", {{0, 50, 50}, {50, 0, 45}, {50, 45, 0}}, 0},           // 100, 95, 95
        {"the worse direction counts", {{0, 10, 10}, {90, 0, 10}, {10, 10, 0}}, 2},      // 110, 100, 20
    };
    for (const BestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostScores scores(c.roundTrips);
        for (s32 slot = 0; slot < 3; ++slot)
            EXPECT_EQ(scores.IsBest(slot), slot == c.best) << slot;
    }
    // The scores are kept in the players, and the host choice goes by them.
    HostScores scores({{0, 50, 100}, {50, 0, 40}, {100, 40, 0}});
    (void)scores.IsBest(0);
    EXPECT_EQ(scores.m_session.GetPlayers().Get(0)->GetHostScore(), 150.0f);
    EXPECT_EQ(scores.m_session.GetPlayers().Get(2)->GetHostScore(), 140.0f);
    EXPECT_EQ(scores.m_session.ChooseHost(true), 1);
    // Without reports every score is 0 and the first slot stays the best.
    HostScores none({});
    (void)none.IsBest(0);
    EXPECT_EQ(none.m_session.GetPlayers().Get(1)->GetHostScore(), 0.0f);
    EXPECT_EQ(none.m_session.ChooseHost(true), 0);
}

// The slot the last "host scores rank player N best" line of the log names.
struct RankedLine
{
    s32 slot = -1;
    static void Sink(void* context, u32, s32, const char* line)
    {
        if (const char* at = std::strstr(line, "host scores rank player "))
            (void)std::sscanf(at, "host scores rank player %d", &static_cast<RankedLine*>(context)->slot);
    }
};

// When the host (slot 0) leaves, player 2 ranks the two that are left on the one link between them, whose worse
// direction gives both the same score, and chooses the one it logs as ranked best: the first slot keeps the place.
TEST(NetHostScoresTest, TheHostMigrationChoosesThePlayerItLogsAsRankedBest)
{
    const BestCase cases[] = {
        {"no reports: equal scores", {}, 1},
        {"equal links", {{0, 30, 30}, {30, 0, 20}, {30, 20, 0}}, 1},
        {"one link reported differently on each side", {{0, 30, 90}, {30, 0, 20}, {90, 45, 0}}, 1},
    };
    for (const BestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostScores scores(c.roundTrips, {}, 2);
        NetMsgMigrateHost claim;
        claim.SetSender(0);
        scores.m_session.OnMigrateHost(claim, NetSessionInfo());
        ASSERT_EQ(scores.m_session.GetHost(), 0);

        RankedLine ranked;
        Log::Get().AddSink(&RankedLine::Sink, &ranked);
        EXPECT_EQ(scores.m_session.Migrate(false), 0);
        Log::Get().RemoveSink(&ranked, &RankedLine::Sink);
        EXPECT_EQ(ranked.slot, c.best);
        EXPECT_EQ(scores.m_session.GetPendingHost(), c.best);
    }
}

TEST(NetHostScoresTest, ACandidateGetsItsLinkIntoTheTreeAndTheCombinedLoss)
{
    // Best host 1 (90); slot 2 joins over its link to 1 (40, as 2 reported it), then slot 0 over its worst link
    // into {1, 2}: the larger of 50 (to 1) and 100 (to 2).
    HostScores scores({{0, 50, 100}, {50, 0, 40}, {100, 40, 0}}, {{0, 0.5f, 0.5f}, {0.1f, 0, 0}, {0.2f, 0, 0}});
    float roundTrip = 0.0f, jitter = 0.0f, loss = 0.0f;
    ASSERT_TRUE(scores.m_session.UpdateHostScores(1.0f, 0.0f, 2, roundTrip, jitter, loss));
    EXPECT_FLOAT_EQ(roundTrip, 40.0f);
    EXPECT_FLOAT_EQ(jitter, 4.0f);
    ASSERT_TRUE(scores.m_session.UpdateHostScores(1.0f, 0.0f, -1, roundTrip, jitter, loss)); // the local slot 0
    EXPECT_FLOAT_EQ(roundTrip, 100.0f);
    EXPECT_FLOAT_EQ(loss, 1.0f - 0.9f * 0.8f); // players 1 and 2 report 10 % and 20 % toward it
    EXPECT_FALSE(scores.m_session.UpdateHostScores(1.0f, 0.0f, 5, roundTrip, jitter, loss)); // nobody there
}

TEST(NetHostScoresTest, TheWorstLinkIsTheHighestReportedRoundTrip)
{
    HostScores none({});
    const NetSession::Link zero = none.m_session.GetWorstLink();
    EXPECT_EQ(zero.slot, 0);
    EXPECT_EQ(zero.roundTrip, 0.0f);
    EXPECT_EQ(zero.jitter, 0.0f);
    EXPECT_EQ(zero.loss, 0.0f);

    HostScores some({{0, 50, 100}, {50, 0, 140}, {90, 40, 0}}, {{0, 0, 0}, {0, 0, 0.25f}, {0, 0, 0}});
    const NetSession::Link worst = some.m_session.GetWorstLink();
    EXPECT_EQ(worst.slot, 2); // player 1's link toward 2
    EXPECT_EQ(worst.roundTrip, 140.0f);
    EXPECT_FLOAT_EQ(worst.jitter, 14.0f);
    EXPECT_EQ(worst.loss, 0.25f);
}
} // namespace
