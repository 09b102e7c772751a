/*
 * Checks that gameplay random draws made during a traced tick end up as text in the background log
 * and from there in the sync checksum. The fixture installs a TracedSession in SimHooks, through
 * which its SyncManager is reached, and seeds the general generator with 77. Background checksums
 * must be enabled before StartGame, because the log gets its ring at that point; TraceTick then
 * plays one tick between BeginTick and EndTick. The log is one object shared by all sessions, so
 * the tests run their sessions one after another.
 */
#include "sim/SyncTrace.h"

#include "core/Random.h"
#include "sim/SimHooks.h"
#include "sim/SyncManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
class TracedSession final : public ISimSession
{
public:
    void EndTick() override {}
    void SetInsideTick(bool) override {}
    bool IsInputReady(s32) override { return true; }
    void ConsumeInput(s32, float) override {}
    bool HasJoinedNetworkPlayers() override { return false; }
    void ClearInputBuffers() override {}
    // Points into the session itself, so a session must be taken out of SimHooks before it is
    // destroyed.
    SyncManager* GetSyncManager() override { return &sync; }

    SyncManager sync;
};

class SyncTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SyncTrace::Register();
        SimHooks::SetSession(&session);
        GetGeneralRandomGenerator().Reinit(77);
    }
    void TearDown() override
    {
        // Comes first so that the hooks no longer point at the session, which is destroyed with
        // the fixture.
        SimHooks::SetSession(nullptr);
        session.sync.Reset();
        GetGeneralRandomGenerator().Reinit(1);
    }

    // One main-world tick's worth of tracing with `draws` gameplay draws and one draw of another generator.
    void TraceTick(int draws)
    {
        SyncTrace::BeginTick();
        for (int i = 0; i < draws; ++i)
            GetGeneralRandomGenerator().NextUInt32();
        // This draw must leave no line: the expected text of a traced tick holds only the gameplay
        // draws.
        GetGlobalRandomGenerator(1).NextUInt32();
        SyncTrace::EndTick();
    }

    TracedSession session;
};

TEST_F(SyncTraceTest, GameplayDrawsOfATracedTickAreLinesOfTheCurrentRecordAndActivateTheLog)
{
    session.sync.SetBackgroundChecksumEnabled(true);
    session.sync.StartGame();
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    ASSERT_EQ(log->GetRingLength(), SyncManager::kBackgroundRingLength);

    // Copied before the tick, so it yields the same two words that the tick is about to draw.
    RandomGenerator copy = GetGeneralRandomGenerator();
    TraceTick(2);
    char expected[64];
    const u32 first = copy.NextUInt32();
    const u32 second = copy.NextUInt32();
    // Each line takes 14 characters, "draw " plus eight hex digits and a newline, so two lines and
    // the terminator need 29 of the 64 bytes.
    std::snprintf(expected, sizeof expected, "draw %08x\ndraw %08x\n", first, second);
    EXPECT_EQ(std::string(log->GetCurrent()->text.CStr()), expected);
    ASSERT_TRUE(log->IsActive());

    // The checkpoint folds the record in; the same ticks on another machine give the same checksum, a different
    // draw count does not.
    const u32 traced = session.sync.ComputeChecksum();
    EXPECT_NE(traced, SyncManager::Temper(GetGeneralRandomGenerator().PeekWord()));
    session.sync.EndTick(1);
    EXPECT_FALSE(log->IsActive());
    EXPECT_TRUE(log->GetCurrent()->text.IsEmpty());
    // Read after EndTick, while the other session's hash is read before its own EndTick; the two
    // can only match if ending a tick leaves the running hash alone.
    const u32 hash = session.sync.GetRunningHash();

    TracedSession other;
    other.sync.SetBackgroundChecksumEnabled(true);
    other.sync.StartGame();
    SimHooks::SetSession(&other);
    for (int draws : {2, 3})
    {
        SCOPED_TRACE(draws);
        // Both rounds start from a reset hash, a new game and the same seed, which leaves the
        // number of draws as the only difference.
        other.sync.Reset();
        other.sync.StartGame();
        GetGeneralRandomGenerator().Reinit(77);
        TraceTick(draws);
        (void)other.sync.ComputeChecksum();
        // Must be equal for 2 draws, as in the first session, and must differ for 3.
        EXPECT_EQ(other.sync.GetRunningHash() == hash, draws == 2);
        other.sync.EndTick(1);
    }
    // The other session ends with this test, so the hooks must not keep pointing at it.
    SimHooks::SetSession(&session);
}

TEST_F(SyncTraceTest, WithBackgroundChecksumsOffNothingIsTracedAndTheChecksumIsTheGenerators)
{
    session.sync.StartGame();
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    EXPECT_EQ(log->GetRingLength(), 0u);
    TraceTick(2);
    EXPECT_FALSE(log->IsActive());
    EXPECT_EQ(session.sync.ComputeChecksum(), SyncManager::Temper(GetGeneralRandomGenerator().PeekWord()));

    // Switched on mid-game by script, the ring exists only from the next game's start.
    session.sync.SetBackgroundChecksumEnabled(true);
    TraceTick(1);
    EXPECT_FALSE(log->IsActive());
}

TEST(SyncBackgroundLogTest, ALinePastTheBudgetIsCutThereAndCounted)
{
    SyncManager sync;
    SyncBackgroundLog* log = SyncBackgroundLog::Get();
    log->AppendLine("lost", 4); // no ring: nowhere to write
    // A line that is dropped for want of a ring is not counted as cut.
    EXPECT_EQ(log->GetCutLines(), 0u);
    log->SetRingLength(2);
    // The budget covers the whole record and not a single line: 12 - 9 leaves 3, which is just
    // "ent".
    log->SetBudget(12);
    log->AppendLine("entity 1", 8); // 9 bytes with its newline
    log->AppendLine("entity 2", 8); // 3 bytes left
    log->AppendLine("entity 3", 8); // nothing left
    EXPECT_EQ(std::string(log->GetCurrent()->text.CStr()), "entity 1\nent");
    // One line cut partway and one dropped whole both count.
    EXPECT_EQ(log->GetCutLines(), 2u);
    sync.Reset();
}
} // namespace
