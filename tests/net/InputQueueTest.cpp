#include "net/lockstep/InputMessage.h"
#include "net/lockstep/InputQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A queue driven by a script of steps, its rows read back as text: one character per slot ('.' empty, 'h'
// heartbeat, 'p' pause, 'c' checksum, 'r' removal), rows separated by '|'.
std::string Rows(const InputQueue& queue)
{
    std::string text;
    for (u32 r = 0; r < queue.GetRowCount(); ++r)
    {
        if (r > 0)
            text += '|';
        for (const InputMessage* m : queue.GetRow(r))
            text += m == nullptr ? '.' : "hcprx"[m->GetTag() == kInputHeartbeat ? 0
                                                  : m->GetTag() == kInputChecksum ? 1
                                                  : m->GetTag() == kInputPause    ? 2
                                                  : m->GetTag() == kInputRemovePlayer ? 3
                                                                                      : 4];
    }
    return text;
}

InputMessage* H() { return new InputMessage_Heartbeat; }
InputMessage* C() { return new InputMessage_Checksum(1, 2); }

TEST(InputQueueTest, PausesCommandsAndRemovals)
{
    struct Case
    {
        const char* name;
        void (*steps)(InputQueue&);
        const char* rows;
        bool paused;
    };
    const Case cases[] = {
        {"commands land after the column's last heartbeat",
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(0, H());
             q.Insert(1, H());
             q.Insert(1, C()); // after column 1's only heartbeat: a new row before row 1
             q.Insert(0, C()); // after column 0's second heartbeat: a row at the end
             q.Insert(1, H()); // the heartbeat row with column 1 empty
         },
         "hh|.c|hh|c.", false},
        {"a second command of the gap shares the row",
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(1, H());
             q.Insert(0, C());
             q.Insert(1, C());
         },
         "hh|cc", false},
        {"a pause with nothing queued takes effect at once", [](InputQueue& q) { q.Insert(0, new InputMessage_Pause); },
         "", true},
        {"a pause then a second pause: cancelled",
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(0, new InputMessage_Pause);
             q.Insert(0, new InputMessage_Pause);
         },
         "h.", false},
        {"a removal is placed no earlier than the row of the tick after its tick",
         [](InputQueue& q) {
             for (int i = 0; i < 4; ++i)
                 q.Insert(1, H());
             q.Insert(0, new InputMessage_RemovePlayer(1, 2));
         },
         ".h|.h|.h|r.|.h", false},
        {"a removal naming the last tick a peer can name goes behind every row",
         [](InputQueue& q) {
             q.Insert(1, H());
             q.Insert(1, H());
             q.Insert(0, new InputMessage_RemovePlayer(1, 0x7FFFFFFF));
         },
         ".h|.h|r.", false},
    };
    for (const Case& c : cases)
    {
        InputQueue queue(2, -1);
        queue.StartColumn(0, 0);
        queue.StartColumn(1, 0);
        c.steps(queue);
        EXPECT_EQ(Rows(queue), c.rows) << c.name;
        EXPECT_EQ(queue.IsPaused(), c.paused) << c.name;
    }
}

TEST(InputQueueTest, PauseAfterTwoQueuedHeartbeatsAndHistory)
{
    InputQueue queue(1, -1);
    queue.StartColumn(0, 2); // two initial empty heartbeats
    queue.Insert(0, new InputMessage_Pause);
    EXPECT_FALSE(queue.IsPaused());
    InputQueue::Row row;
    EXPECT_EQ(queue.PopRow(row), InputQueue::kRowHeartbeat);
    EXPECT_FALSE(queue.IsPaused());
    EXPECT_EQ(queue.PopRow(row), InputQueue::kRowHeartbeat);
    EXPECT_TRUE(queue.IsPaused());
    queue.Insert(0, new InputMessage_Pause); // toggles back
    EXPECT_FALSE(queue.IsPaused());

    // The eleventh consumed row pushes the first out of the history.
    for (int i = 0; i < 9; ++i)
        queue.Insert(0, H());
    const InputMessage* first = queue.GetHistoryRow(0)[0];
    for (int i = 0; i < 8; ++i)
        queue.PopRow(row);
    EXPECT_EQ(queue.GetHistoryCount(), 10u);
    EXPECT_EQ(queue.GetHistoryRow(0)[0], first);
    queue.PopRow(row);
    EXPECT_EQ(queue.GetHistoryCount(), 10u);
    EXPECT_NE(queue.GetHistoryRow(0)[0], first);
    EXPECT_EQ(queue.GetConsumed(), 11u);
}

// A single step lets one heartbeat row through a pause; one taken while nothing holds the queue stays
// for the next pause, and clearing the queue drops it.
TEST(InputQueueTest, SingleStepsRunOneHeartbeatRowThroughAPause)
{
    InputQueue queue(1, -1);
    queue.StartColumn(0, 0);
    queue.Insert(0, new InputMessage_Pause);
    ASSERT_TRUE(queue.IsPaused());
    queue.AddStep();
    EXPECT_FALSE(queue.IsPaused());
    queue.Insert(0, H());
    queue.Insert(0, H());
    InputQueue::Row row;
    EXPECT_EQ(queue.PopRow(row), InputQueue::kRowHeartbeat);
    EXPECT_TRUE(queue.IsPaused());
    EXPECT_EQ(queue.GetPendingSteps(), 0u);

    queue.Insert(0, new InputMessage_Pause); // unpaused
    queue.AddStep();
    EXPECT_EQ(queue.PopRow(row), InputQueue::kRowHeartbeat);
    EXPECT_EQ(queue.GetPendingSteps(), 1u);
    queue.Clear();
    EXPECT_EQ(queue.GetPendingSteps(), 0u);
}

TEST(InputQueueTest, ReadinessAndParking)
{
    InputQueue none(0, -1);
    EXPECT_TRUE(none.IsFrontRowReady());

    InputQueue queue(2, 1);
    queue.StartColumn(1, 0);
    queue.Insert(0, H()); // column 0 not started: parked
    EXPECT_EQ(queue.GetRowCount(), 0u);
    EXPECT_FALSE(queue.IsFrontRowReady());
    queue.StartColumn(0, 1); // its delay row, then the parked heartbeat
    EXPECT_EQ(Rows(queue), "h.|h.");
    EXPECT_TRUE(queue.IsFrontRowReady()); // column 1 does not block
    InputQueue::Row row;
    queue.PopRow(row);
    queue.PopRow(row);
    queue.Insert(1, H());
    EXPECT_FALSE(queue.IsFrontRowReady()); // column 0 blocks

    InputQueue single(1, 0);
    single.StartColumn(0, 0);
    EXPECT_TRUE(single.IsFrontRowReady()); // the local heartbeat comes just before the row is taken
}

// The count of ticks the queued rows let run, taken before the ticks, matches the ticks that then run
// (a tick takes the rows up to its heartbeat row while the front heartbeat row is ready and no pause holds).
TEST(InputQueueTest, ReadyTicksCountTheTicksThatRun)
{
    struct Case
    {
        const char* name;
        u32 columns;
        void (*steps)(InputQueue&);
        u32 wanted;
        u32 ready;
    };
    const Case cases[] = {
        {"two due, the remote player's second row not in", 2,
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(1, H());
             q.Insert(1, H());
         },
         2, 1},
        {"a command row between heartbeat rows passes", 2,
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(0, C());
             q.Insert(0, H());
             q.Insert(0, H());
         },
         2, 2},
        {"a pending pause stops after its heartbeats", 2,
         [](InputQueue& q) {
             q.Insert(0, H());
             q.Insert(0, new InputMessage_Pause);
             q.Insert(0, H());
             q.Insert(0, H());
         },
         3, 1},
        {"a single step runs one row through a pause", 2,
         [](InputQueue& q) {
             q.Insert(0, new InputMessage_Pause);
             q.AddStep();
             q.Insert(0, H());
             q.Insert(0, H());
         },
         2, 1},
        {"a lone local column is always ready", 1, [](InputQueue&) {}, 3, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InputQueue queue(c.columns, s32(c.columns) - 1);
        for (u32 column = 0; column < c.columns; ++column)
            queue.StartColumn(column, 0);
        c.steps(queue);
        EXPECT_EQ(queue.CountReadyTicks(c.wanted), c.ready);
        u32 ran = 0;
        InputQueue::Row row;
        while (ran < c.wanted && !queue.IsPaused() && queue.IsFrontRowReady())
        {
            InputQueue::RowKind kind;
            do
                kind = queue.PopRow(row);
            while (kind == InputQueue::kRowCommand);
            ++ran;
        }
        EXPECT_EQ(ran, c.ready);
    }
}

TEST(InputQueueTest, SyncMessageMerge)
{
    struct Case
    {
        const char* name;
        s32 tick;
        bool heartbeat;
        const char* rows;
    };
    // Starting rows: tick 2 consumed so far; pending rows "h.", "c.", "h." hold column 0 only.
    const Case cases[] = {
        {"a tick that has run is deleted", 1, true, "h.|c.|h."},
        {"an empty slot of a row of its kind", 2, true, "hh|c.|h."},
        {"a command into a command row", 3, false, "h.|cc|h."},
        {"a heartbeat at a command row moves the next heartbeat row up", 3, true, "h.|hh|c."},
        {"a command at a heartbeat row takes a new row", 4, false, "h.|c.|.c|h."},
        {"beyond the rows it is inserted live", 9, true, "hh|c.|h."},
    };
    for (const Case& c : cases)
    {
        InputQueue queue(2, -1);
        queue.StartColumn(0, 0);
        queue.StartColumn(1, 0);
        queue.Insert(0, H());
        queue.Insert(0, H());
        InputQueue::Row row;
        queue.PopRow(row);
        queue.PopRow(row);
        queue.Insert(0, H());
        queue.Insert(0, C());
        queue.Insert(0, H());
        ASSERT_EQ(Rows(queue), "h.|c.|h.");
        queue.MergeSyncMessage(1, c.tick, c.heartbeat ? H() : C());
        EXPECT_EQ(Rows(queue), c.rows) << c.name;
    }
}

TEST(InputQueueTest, SyncResponseHoldsHistoryAndPendingSlots)
{
    InputQueue queue(2, -1);
    queue.StartColumn(0, 0);
    queue.StartColumn(1, 0);
    queue.Insert(0, H());
    queue.Insert(1, H());
    InputQueue::Row row;
    queue.PopRow(row);
    queue.Insert(0, H());
    Array<Array<u8>> entries;
    EXPECT_EQ(queue.BuildSyncResponse(1, entries), 0);
    ASSERT_EQ(entries.Count(), 2u);
    EXPECT_EQ(entries[0].Count(), 17u);
    EXPECT_TRUE(entries[1].IsEmpty());
}
} // namespace
