/*
 * Keeps leaderboard rows in memory and moves them through a Stream as bytes. A page owns its rows
 * on the heap, and each row holds its values in two parallel arrays joined by index. Write and
 * Read must handle the same fields in the same order, because the format has no field tags.
 * CopyFrom relies on this pair as well, so it carries over just what the byte form can hold.
 */
#include "net/platform/NetStatPage.h"

#include "core/Stream.h"
#include "net/transport/NetStream.h"

namespace
{
constexpr u32 kMaxStatCount = 255; // counts travel in one byte
}

void NetStatRow::SetValue(u32 column, const NetTypedParam& value)
{
    const s32 index = m_keys.Find(column);
    if (index >= 0)
    {
        m_values[u32(index)] = value;
        return;
    }
    // Key and value are appended together: entry i of one array always belongs to entry i of the
    // other.
    m_keys.Add(column);
    m_values.Add(value);
}

const NetTypedParam* NetStatRow::GetValue(u32 column) const
{
    const s32 index = m_keys.Find(column);
    // Points into the value array, so it must not be kept across a call that adds or clears
    // values.
    return index >= 0 ? &m_values[u32(index)] : nullptr;
}

void NetStatRow::MergeValues(const NetStatRow& other)
{
    for (u32 i = 0; i < other.m_keys.Count(); ++i)
        SetValue(other.m_keys[i], other.m_values[i]);
}

void NetStatRow::Clear()
{
    player.Clear();
    name.Assign("");
    rank = 0;
    board = 0;
    m_keys.Resize(0);
    m_values.Free();
}

void NetStatRow::Write(Stream& stream) const
{
    u8 hasPlayer = player.IsEmpty() ? 0 : 1;
    stream.Transfer(&hasPlayer, 1);
    if (hasPlayer)
    {
        // Serialize and Transfer work in both directions on writable data, so a const row hands
        // them copies.
        NetPlayerGUID copy = player;
        copy.Serialize(stream);
    }
    String copyName = name;
    NetSerializeString(copyName, stream);
    u32 copyRank = rank;
    stream.Transfer(&copyRank, 4);
    u8 copyBoard = u8(board);
    stream.Transfer(&copyBoard, 1);
    const u32 count = m_keys.Count() < kMaxStatCount ? m_keys.Count() : kMaxStatCount;
    u8 countByte = u8(count);
    stream.Transfer(&countByte, 1);
    for (u32 i = 0; i < count; ++i)
    {
        // Column 259 goes out as 3 and is read back as 3.
        u8 column = u8(m_keys[i]);
        stream.Transfer(&column, 1);
        m_values[i].Write(stream);
    }
}

bool NetStatRow::Read(Stream& stream)
{
    Clear();
    u8 hasPlayer = 0;
    stream.Transfer(&hasPlayer, 1);
    if (hasPlayer == 1)
        player.Serialize(stream);
    if (stream.HasError() || !NetSerializeString(name, stream))
        return false;
    stream.Transfer(&rank, 4);
    u8 boardByte = 0;
    stream.Transfer(&boardByte, 1);
    board = boardByte;
    u8 count = 0;
    stream.Transfer(&count, 1);
    if (stream.HasError())
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        u8 column = 0;
        stream.Transfer(&column, 1);
        NetTypedParam value;
        value.Read(stream);
        if (stream.HasError())
            return false;
        // Going through SetValue keeps column ids unique: if one occurs twice in the stream, the
        // later value wins.
        SetValue(column, value);
    }
    return true;
}

void NetStatPage::Merge(const NetStatRow& row)
{
    for (NetStatRow* existing : m_rows)
        if (existing->player == row.player && existing->board == row.board)
        {
            // Only the values are taken over; the existing row keeps its name and rank.
            existing->MergeValues(row);
            return;
        }
    m_rows.Add(new NetStatRow(row));
}

void NetStatPage::Clear()
{
    for (NetStatRow* row : m_rows)
        delete row;
    m_rows.Resize(0);
    // The kind is left as it was. Row pointers handed out by GetRow are dead from here on.
    header = 0;
}

void NetStatPage::Write(Stream& stream) const
{
    u8 bytes[3] = {u8(kind), header, u8(m_rows.Count() < kMaxStatCount ? m_rows.Count() : kMaxStatCount)};
    stream.Transfer(bytes, 3);
    // The loop runs on the byte just sent, so the count matches the rows: a page of 300 announces
    // 255 and writes 255.
    for (u32 i = 0; i < bytes[2]; ++i)
        m_rows[i]->Write(stream);
}

void NetStatPage::CopyFrom(const NetStatPage& other)
{
    // A round trip onto itself would cut a larger page to 255 rows and its ids to 8 bits.
    if (&other == this)
        return;
    Array<u8> bytes(MemoryTag::Network);
    ArrayWriter writer(bytes);
    other.Write(writer);
    MemReader reader(bytes);
    (void)Read(reader);
}

bool NetStatPage::Read(Stream& stream)
{
    Clear();
    u8 bytes[3] = {0, 0, 0};
    stream.Transfer(bytes, 3);
    if (stream.HasError())
        return false;
    kind = bytes[0];
    header = bytes[1];
    for (u32 i = 0; i < bytes[2]; ++i)
    {
        auto* row = new NetStatRow;
        if (!row->Read(stream))
        {
            // The row is not in the page yet, so Clear would not free it.
            delete row;
            return false;
        }
        m_rows.Add(row);
    }
    return true;
}
