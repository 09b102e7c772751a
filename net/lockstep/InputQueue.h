#pragma once

#include "core/Array.h"

class InputMessage;

// The ordered lock-step input of a set of players, one column per player. A row whose first message is a
// heartbeat is one simulation tick; any other non-empty row is a command row, carried out between ticks. The
// queue owns every message in its rows and in its history of the last ten consumed rows.
class InputQueue
{
public:
    using Row = Array<InputMessage*>;
    enum RowKind
    {
        kRowEmpty,
        kRowHeartbeat,
        kRowCommand,
    };
    static constexpr u32 kHistoryRows = 10;

    // The non-blocking column (the local player's) does not hold up a tick; -1 for none. The owner announces
    // the initial delay to the other players.
    InputQueue(u32 columnCount, s32 nonBlockingColumn);
    ~InputQueue() { Clear(); }
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // Gives a column its initial `ticks` empty heartbeats and inserts what it parked; nothing once started.
    void StartColumn(u32 column, u32 ticks);
    // Takes ownership. A column outside the queue drops the message.
    void Insert(u32 column, InputMessage* message);
    void InsertList(u32 column, const Array<InputMessage*>& messages);
    // Moves the front row into `out` (the history keeps owning its messages) and answers its kind; kRowEmpty
    // without rows.
    RowKind PopRow(Row& out);
    // Paused while the local pause or a column's pause holds and no single step is pending.
    bool IsPaused() const;
    bool IsFrontRowReady() const;
    // How many of the next `wanted` ticks could run on the rows queued now, one heartbeat row each
    // (command rows between them pass), as far as the pause and its single steps let them.
    u32 CountReadyTicks(u32 wanted) const;
    // The column's slots of the history and of the pending rows, oldest first, as tag-and-payload bytes (empty
    // for an empty slot); answers the absolute tick of the first.
    s32 BuildSyncResponse(u32 column, Array<Array<u8>>& entries) const;
    // Places a message of a column taken from a sync response at absolute tick `tick` (takes ownership).
    void MergeSyncMessage(u32 column, s32 tick, InputMessage* message);
    void Clear();

    // Appends a whole row behind the pending ones (a recorded row; takes ownership, sized to the columns).
    void AppendRow(Row& row);
    // A pause message of the column: pauses after its queued heartbeats, or cancels a pending or held pause.
    void TogglePause(u32 column);

    void AddNonBlocking(u32 column);
    bool IsNonBlocking(u32 column) const { return m_nonBlocking.Find(column) >= 0; }
    void SetLocalPause(bool paused) { m_localPause = paused; }
    // One more tick through a pause: each heartbeat row consumed while a pause holds uses one up.
    void AddStep() { ++m_steps; }
    u32 GetPendingSteps() const { return m_steps; }
    bool IsStarted(u32 column) const { return column < m_columns && m_started[column] != 0; }
    bool IsColumnPaused(u32 column) const { return column < m_columns && m_paused[column] != 0; }

    u32 GetColumnCount() const { return m_columns; }
    u32 GetConsumed() const { return m_consumed; }
    u32 GetRowCount() const { return m_rows.Count(); }
    const Row& GetRow(u32 index) const { return m_rows[index]; }
    u32 GetHistoryCount() const { return m_history.Count(); }
    const Row& GetHistoryRow(u32 index) const { return m_history[index]; }
    // Pending rows whose slot of the column holds a heartbeat.
    u32 CountHeartbeats(u32 column) const;
    static RowKind KindOf(const Row& row);

private:
    Row NewRow() const;
    void InsertStarted(u32 column, InputMessage* message);
    void PlaceHeartbeat(u32 column, InputMessage* message);
    void PlaceCommand(u32 column, InputMessage* message, s32 searchStart);
    static void DeleteRow(Row& row);
    // Every column's slot of the heartbeat row holds a heartbeat, or is a non-blocking column's.
    bool IsRowReady(const Row& row) const;
    // The local pause or some column's pause, whatever steps are pending.
    bool IsHeld() const;

    Array<u8> m_started;
    Array<Array<InputMessage*>> m_parked;
    Array<Row> m_rows;
    Array<Row> m_history;
    Array<u32> m_pauseCountdown; // wider than a byte: a column far ahead may queue more heartbeats
    Array<u8> m_paused;
    Array<u32> m_nonBlocking;
    u32 m_columns;
    u32 m_consumed = 0;
    u32 m_steps = 0;
    bool m_localPause = false;
};
