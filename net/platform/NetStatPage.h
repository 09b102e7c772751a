#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "net/lobby/NetSessionParams.h"
#include "net/transport/NetValueTypes.h"

class Stream;

// What a leaderboard read asks for: the board's platform name, which entries, and where the rows go.
struct NetStatRequest
{
    enum Kind : u32
    {
        kGlobal = 1,     // a range of global ranks from `start`
        kFriends = 2,    // the user's friends
        kAroundUser = 3, // `count` ranks around the user
        kUser = 4,       // one user
        kUsers = 5,      // a list of users
    };

    u32 kind = kGlobal;
    u32 board = 0; // copied into every row read
    String name;
    u32 count = 100;
    u32 start = 1;
    NetPlayerGUID user;
    Array<u32> columns;
    s32 scoreColumn = -1; // the column an entry's score is stored under
    Array<NetPlayerGUID> users;
};

// One player's entry of a board: the values by column id, the ids kept in the order they were first set.
class NetStatRow
{
public:
    NetPlayerGUID player; // empty when the row has no player
    String name;
    u32 rank = 0;
    u32 board = 0;

    // Replaces the column's value, or appends the column.
    void SetValue(u32 column, const NetTypedParam& value);
    const NetTypedParam* GetValue(u32 column) const;
    const Array<u32>& GetKeys() const { return m_keys; }
    // Sets every value of the other row on this one.
    void MergeValues(const NetStatRow& other);
    void Clear();

    // Ids, the board and the value count go out as their low 8 bits; at most 255 values are written, so the count
    // always matches the values that follow.
    void Write(Stream& stream) const;
    // Clears the row first; false when the stream ran short.
    bool Read(Stream& stream);

private:
    Array<u32> m_keys;
    Array<NetTypedParam> m_values;
};

// The rows of one or more leaderboard reads.
class NetStatPage
{
public:
    NetStatPage() = default;
    ~NetStatPage() { Clear(); }
    NetStatPage(const NetStatPage&) = delete;
    NetStatPage& operator=(const NetStatPage&) = delete;

    u32 kind = 0;  // the kind of the last request that targeted the page
    u8 header = 0; // carried, never set by the reader

    u32 GetNumRows() const { return m_rows.Count(); }
    // Null past the end.
    NetStatRow* GetRow(u32 index) const { return index < m_rows.Count() ? m_rows[index] : nullptr; }
    // A row of the same player and board takes the row's values; otherwise a copy is appended.
    void Merge(const NetStatRow& row);
    void Clear();
    // This page becomes a copy of the other (its byte form read back: at most 255 rows).
    void CopyFrom(const NetStatPage& other);

    // Kind, header and row count as one byte each, then the rows; at most 255 rows are written.
    void Write(Stream& stream) const;
    // Clears the page and rebuilds it; false (with the rows read so far kept) when the stream ran short.
    bool Read(Stream& stream);

private:
    Array<NetStatRow*> m_rows;
};
