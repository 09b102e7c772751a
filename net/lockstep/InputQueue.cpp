/*
 * Sorts the messages of several columns into one ordered list of rows and hands those rows out one
 * at a time. Insert parks what arrives before StartColumn; after it a message is placed by its
 * tag: a heartbeat in the next tick row that lacks one, a command between tick rows, a pause in no
 * row at all. PopRow takes the front row, keeps it in the history and moves the pause state on.
 * m_consumed counts popped rows of every kind, so row i of m_rows stands at absolute position
 * m_consumed + i.
 */
#include "net/lockstep/InputQueue.h"

#include "core/Log.h"
#include "net/lockstep/InputMessage.h"

#include <cstdint>

InputQueue::InputQueue(u32 columnCount, s32 nonBlockingColumn)
    : m_started(MemoryTag::Network), m_parked(MemoryTag::Network), m_rows(MemoryTag::Network),
      m_history(MemoryTag::Network), m_pauseCountdown(MemoryTag::Network), m_paused(MemoryTag::Network),
      m_nonBlocking(MemoryTag::Network), m_columns(columnCount)
{
    if (columnCount == 0)
        return;
    m_started.Resize(columnCount);
    m_parked.Resize(columnCount);
    m_pauseCountdown.Resize(columnCount);
    m_paused.Resize(columnCount);
    if (nonBlockingColumn >= 0)
        AddNonBlocking(u32(nonBlockingColumn));
}

InputQueue::Row InputQueue::NewRow() const
{
    Row row(MemoryTag::Network);
    row.Resize(m_columns);
    for (u32 i = 0; i < m_columns; ++i)
        row[i] = nullptr;
    return row;
}

void InputQueue::DeleteRow(Row& row)
{
    row.DeleteElements(0, row.Count());
    row.Free();
}

InputQueue::RowKind InputQueue::KindOf(const Row& row)
{
    // The first filled slot speaks for the whole row: {null, heartbeat, command} counts as a
    // heartbeat row, and IsRowReady then refuses it for its third slot.
    for (const InputMessage* message : row)
        if (message != nullptr)
            return message->GetTag() == kInputHeartbeat ? kRowHeartbeat : kRowCommand;
    return kRowEmpty;
}

void InputQueue::AddNonBlocking(u32 column)
{
    if (column < m_columns && !IsNonBlocking(column))
        m_nonBlocking.Add(column);
}

void InputQueue::StartColumn(u32 column, u32 ticks)
{
    if (column >= m_columns || m_started[column] != 0)
        return;
    // Columns share the initial rows: with ticks = 3 on an empty queue the first column to start
    // adds three rows, and the next one only fills its slots in them.
    while (m_rows.Count() < ticks)
        m_rows.Add(NewRow());
    for (u32 i = 0; i < ticks; ++i)
    {
        // A row that already holds a message of this column (it cannot before the start) keeps it.
        if (m_rows[i][column] == nullptr)
            m_rows[i][column] = new InputMessage_Heartbeat;
    }
    m_started[column] = 1;
    // The parked messages follow the initial heartbeats in the order they came. With ticks = 2 on
    // an empty queue a parked command finds rows 0 and 1 filled and becomes row 2.
    Array<InputMessage*> parked(static_cast<Array<InputMessage*>&&>(m_parked[column]));
    m_parked[column].Free();
    for (InputMessage* message : parked)
        InsertStarted(column, message);
}

void InputQueue::Insert(u32 column, InputMessage* message)
{
    if (message == nullptr)
        return;
    if (column >= m_columns)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "input for column %u of a queue of %u columns dropped", column, m_columns);
        delete message;
        return;
    }
    if (m_started[column] == 0)
    {
        m_parked[column].Add(message);
        return;
    }
    InsertStarted(column, message);
}

void InputQueue::InsertList(u32 column, const Array<InputMessage*>& messages)
{
    for (InputMessage* message : messages)
        Insert(column, message);
}

void InputQueue::InsertStarted(u32 column, InputMessage* message)
{
    switch (message->GetTag())
    {
    case kInputPause:
        TogglePause(column);
        delete message;
        break;
    case kInputHeartbeat: PlaceHeartbeat(column, message); break;
    case kInputRemovePlayer:
    {
        // The tick is a peer's: counted wide, so that the last tick places the removal behind every row.
        const s64 start = s64(static_cast<InputMessage_RemovePlayer*>(message)->tick) + 1 - s64(m_consumed);
        // Row index 0 is position m_consumed, so tick 7 with 5 rows consumed gives start 3, which
        // is position 8. A start below 0 is raised to 0, since PlaceCommand reads a negative one
        // as no start at all.
        PlaceCommand(column, message, start < 0 ? 0 : start > s64(INT32_MAX) ? INT32_MAX : s32(start));
        break;
    }
    default: PlaceCommand(column, message, -1); break;
    }
}

u32 InputQueue::CountHeartbeats(u32 column) const
{
    u32 count = 0;
    if (column >= m_columns)
        return 0;
    for (const Row& row : m_rows)
        if (row[column] != nullptr && row[column]->GetTag() == kInputHeartbeat)
            ++count;
    return count;
}

void InputQueue::TogglePause(u32 column)
{
    // The same message has three effects by state: it cancels a countdown, ends a held pause, or
    // begins a new one. With 3 heartbeats queued the countdown starts at 3, and PopRow sets the
    // pause as the third heartbeat row leaves.
    if (m_pauseCountdown[column] != 0)
    {
        m_pauseCountdown[column] = 0;
        return;
    }
    if (m_paused[column] != 0)
    {
        m_paused[column] = 0;
        return;
    }
    const u32 queued = CountHeartbeats(column);
    if (queued > 0)
        m_pauseCountdown[column] = queued;
    else
        m_paused[column] = 1;
}

void InputQueue::PlaceHeartbeat(u32 column, InputMessage* message)
{
    for (Row& row : m_rows)
        if (row[column] == nullptr && KindOf(row) == kRowHeartbeat)
        {
            row[column] = message;
            return;
        }
    Row row = NewRow();
    row[column] = message;
    m_rows.Add(static_cast<Row&&>(row));
}

void InputQueue::PlaceCommand(u32 column, InputMessage* message, s32 searchStart)
{
    // limit: the first heartbeat row that still waits for this column's heartbeat; first: just behind the
    // last heartbeat row before it that holds one.
    const u32 count = m_rows.Count();
    u32 limit = count;
    u32 first = 0;
    for (u32 i = 0; i < count; ++i)
    {
        if (KindOf(m_rows[i]) != kRowHeartbeat)
            continue;
        if (m_rows[i][column] == nullptr)
        {
            limit = i;
            break;
        }
        first = i + 1;
    }
    u32 start = first;
    u32 end = limit;
    u32 insertAt = limit;
    if (searchStart >= 0)
    {
        // A removal never runs before the row of the tick after the one it names: when that row lies behind
        // the column's next heartbeat row, the search and the new row move there too.
        start = u32(searchStart);
        // With 4 rows, limit 1 and searchStart 3, row 3 alone is tried and a new row would go in
        // at 3; with searchStart 9 nothing is tried and the new row goes to the end, at 4.
        if (start > limit)
        {
            end = start < count ? start + 1 : count;
            insertAt = start < count ? start : count;
        }
    }
    // Example for column 0 without a searchStart, the rows being a heartbeat of both columns, a
    // command of column 1 and a heartbeat of column 1: first = 1 and limit = 2, so the command
    // joins row 1. Were that slot taken, a new row would go in at 2, still ahead of the column's
    // next tick.
    for (u32 i = start; i < end && i < count; ++i)
        if (m_rows[i][column] == nullptr && KindOf(m_rows[i]) != kRowHeartbeat)
        {
            m_rows[i][column] = message;
            return;
        }
    Row row = NewRow();
    row[column] = message;
    m_rows.InsertAt(insertAt, static_cast<Row&&>(row));
}

void InputQueue::AppendRow(Row& row)
{
    Row placed = NewRow();
    for (u32 c = 0; c < row.Count(); ++c)
    {
        if (c < m_columns)
            placed[c] = row[c];
        else
            delete row[c];
    }
    row.Resize(0);
    m_rows.Add(static_cast<Row&&>(placed));
}

InputQueue::RowKind InputQueue::PopRow(Row& out)
{
    out.Resize(0);
    if (m_rows.IsEmpty())
        return kRowEmpty;
    Row row(static_cast<Row&&>(m_rows[0]));
    m_rows.RemoveAt(0);
    const RowKind kind = KindOf(row);
    ++m_consumed;
    // Trimming before adding keeps the history at kHistoryRows at most. The pointers copied to
    // `out` stay valid until the tenth row popped after this one, or until Clear.
    if (m_history.Count() >= kHistoryRows)
    {
        DeleteRow(m_history[0]);
        m_history.RemoveAt(0);
    }
    out = row;
    m_history.Add(static_cast<Row&&>(row));
    if (kind == kRowHeartbeat)
    {
        // The step is settled before the countdowns: the heartbeat that brings a countdown from 1
        // to 0 still ran ahead of that pause and must not use up a step for it.
        if (m_steps != 0 && IsHeld())
            --m_steps;
        for (u32 c = 0; c < m_columns; ++c)
            if (m_pauseCountdown[c] != 0 && --m_pauseCountdown[c] == 0)
                m_paused[c] = 1;
    }
    return kind;
}

bool InputQueue::IsPaused() const
{
    return m_steps == 0 && IsHeld();
}

bool InputQueue::IsHeld() const
{
    if (m_localPause)
        return true;
    for (u8 paused : m_paused)
        if (paused != 0)
            return true;
    return false;
}

bool InputQueue::IsRowReady(const Row& row) const
{
    for (u32 c = 0; c < m_columns; ++c)
    {
        if (row[c] == nullptr)
        {
            if (!IsNonBlocking(c))
                return false;
        }
        else if (row[c]->GetTag() != kInputHeartbeat)
            return false;
    }
    return true;
}

bool InputQueue::IsFrontRowReady() const
{
    if (m_columns == 0)
        return true;
    for (const Row& row : m_rows)
    {
        if (KindOf(row) == kRowHeartbeat)
            return IsRowReady(row);
    }
    return m_columns == 1 && !m_nonBlocking.IsEmpty();
}

u32 InputQueue::CountReadyTicks(u32 wanted) const
{
    if (m_columns == 0)
        return wanted;
    // A column's pending pause holds the queue after that many more heartbeats; while held, each
    // heartbeat uses up one single step.
    u32 untilPause = 0;
    for (u32 c = 0; c < m_columns; ++c)
        if (m_pauseCountdown[c] != 0 && (untilPause == 0 || m_pauseCountdown[c] < untilPause))
            untilPause = m_pauseCountdown[c];
    const bool held = IsHeld();
    u32 steps = m_steps;
    u32 ready = 0;
    // Repeats PopRow's accounting on a copy of the steps, so the queue itself does not change. A
    // countdown of 2, one step and five complete rows give 3: two ticks run free, the third uses
    // the step, the fourth is refused.
    auto mayRun = [&]() {
        if (!held && (untilPause == 0 || ready < untilPause))
            return true;
        if (steps == 0)
            return false;
        --steps;
        return true;
    };
    for (const Row& row : m_rows)
    {
        if (ready >= wanted)
            return ready;
        if (KindOf(row) != kRowHeartbeat)
            continue;
        if (!IsRowReady(row) || !mayRun())
            return ready;
        ++ready;
    }
    // A lone local column makes its heartbeat just before each row is taken.
    if (m_columns == 1 && !m_nonBlocking.IsEmpty())
        while (ready < wanted && mayRun())
            ++ready;
    return ready;
}

s32 InputQueue::BuildSyncResponse(u32 column, Array<Array<u8>>& entries) const
{
    entries.Resize(0);
    if (column >= m_columns)
        return s32(m_consumed);
    auto add = [&](const Row& row) {
        // An empty slot still gets its entry, so an entry's index plus the answered value is its
        // position: with 25 consumed and 10 in the history the answer is 15, and entry 10 is the
        // front pending row.
        Array<u8>& bytes = entries[entries.AddDefault()];
        if (row[column] != nullptr)
            row[column]->WriteTo(bytes);
    };
    for (const Row& row : m_history)
        add(row);
    for (const Row& row : m_rows)
        add(row);
    return s32(m_consumed) - s32(m_history.Count());
}

void InputQueue::MergeSyncMessage(u32 column, s32 tick, InputMessage* message)
{
    if (message == nullptr)
        return;
    if (column >= m_columns || tick < s32(m_consumed))
    {
        delete message;
        return;
    }
    const u32 r = u32(tick - s32(m_consumed));
    // Tick 27 with 25 consumed is row 2. Past the last row there is no slot to fill, so the
    // message takes the ordinary way through Insert, parking and pause toggling included.
    if (r >= m_rows.Count())
    {
        Insert(column, message);
        return;
    }
    if (m_rows[r][column] != nullptr)
    {
        delete message;
        return;
    }
    const RowKind wanted = message->GetTag() == kInputHeartbeat ? kRowHeartbeat : kRowCommand;
    const RowKind kind = KindOf(m_rows[r]);
    if (kind == kRowEmpty || kind == wanted)
    {
        m_rows[r][column] = message;
        return;
    }
    // Row r is of the other kind here, so the next row of the wanted kind is moved up to r and the
    // rows between shift back by one. It moves even when its slot is already filled; only the
    // incoming message is then dropped.
    for (u32 i = r + 1; i < m_rows.Count(); ++i)
    {
        if (KindOf(m_rows[i]) != wanted)
            continue;
        Row found(static_cast<Row&&>(m_rows[i]));
        m_rows.RemoveAt(i);
        if (found[column] != nullptr)
        {
            delete message;
            message = nullptr;
        }
        else
            found[column] = message;
        m_rows.InsertAt(r, static_cast<Row&&>(found));
        return;
    }
    Row row = NewRow();
    row[column] = message;
    m_rows.InsertAt(r, static_cast<Row&&>(row));
}

void InputQueue::Clear()
{
    for (Row& row : m_rows)
        DeleteRow(row);
    for (Row& row : m_history)
        DeleteRow(row);
    for (Array<InputMessage*>& parked : m_parked)
    {
        parked.DeleteElements(0, parked.Count());
        parked.Free();
    }
    m_rows.Free();
    m_history.Free();
    m_consumed = 0;
    m_steps = 0;
    m_localPause = false;
    // The column count and the started flags stay, while the non-blocking set is emptied, so a
    // queue used again needs AddNonBlocking anew.
    for (u32 c = 0; c < m_columns; ++c)
    {
        m_pauseCountdown[c] = 0;
        m_paused[c] = 0;
    }
    m_nonBlocking.Free();
}
