/*
 * Writes a record through a table of field offsets and reads it back, checking the exact bytes in
 * between. The output is a hash of the record size and field offsets, then the field bytes, then
 * whatever the callbacks append. Both tests use the global table and sort it first, so either can
 * run alone.
 */
#include "core/ShapeStream.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace
{
struct ShapeRecord
{
    u32 vtable; // not written: the first field starts after it
    u32 flags;
    float radius;
    u32 childCount;
};

// The callback writes its field byte-swapped when the writer asks, and appends one marker word.
void WriteChildCount(const void* source, void* copy, ShapeWriter& writer)
{
    u32 value;
    std::memcpy(&value, source, 4);
    const u32 stored = writer.swap ? __builtin_bswap32(value) : value;
    std::memcpy(copy, &stored, 4);
    writer.AppendU32(0xC0FFEE);
}

bool ReadChildCount(void* field, ShapeReader& reader)
{
    // Checking what remains before moving keeps position from passing end, and false makes the
    // whole read fail.
    if (reader.end - reader.position < 4)
        return false;
    reader.position += 4; // the marker word
    u32 value;
    std::memcpy(&value, field, 4);
    // The added 1000 proves that the callback ran on the loaded field: a stored 3 comes back as
    // 1003.
    value += 1000;
    std::memcpy(field, &value, 4);
    return true;
}

// Listed out of offset order on purpose, so that Sort has work to do. The end marker must stay
// last after sorting.
ShapeFieldTable g_table[] = {
    {u32(offsetof(ShapeRecord, childCount)), "childCount", nullptr, WriteChildCount, ReadChildCount},
    {u32(offsetof(ShapeRecord, flags)), "flags", nullptr, nullptr, nullptr},
    {u32(offsetof(ShapeRecord, radius)), "radius", nullptr, nullptr, nullptr},
    {ShapeFieldTable::kEnd, nullptr, nullptr, nullptr, nullptr},
};

TEST(ShapeStreamTest, RecordsRoundTripThroughTheirFieldTable)
{
    ShapeFieldTable::Sort(g_table);
    EXPECT_EQ(g_table[0].offset, offsetof(ShapeRecord, flags));
    EXPECT_EQ(g_table[3].offset, ShapeFieldTable::kEnd);

    const ShapeRecord source{0xDEAD, 0x11, 2.5f, 3};
    ShapeRecord copy = source; // the caller's working copy starts as the record; callbacks rewrite their fields
    ShapeWriter writer;
    ShapeStream::WriteFields(g_table, sizeof(ShapeRecord), &source, &copy, writer);

    // The expected hash starts from the record size, 16, and folds in the offsets in sorted order,
    // so a change of size or layout changes the word.
    u32 hash = sizeof(ShapeRecord);
    for (u32 offset : {4u, 8u, 12u})
        hash = HashCombine(hash, offset);
    // Four bytes of hash, 12 of fields (offsets 4 to 16) and 4 of marker.
    ASSERT_EQ(writer.output.Count(), 4u + 12 + 4);
    u32 word;
    std::memcpy(&word, writer.output.Data(), 4);
    EXPECT_EQ(word, hash);
    EXPECT_EQ(copy.childCount, 0u) << "the working copy is cleared again";
    EXPECT_EQ(copy.flags, 0u);
    EXPECT_EQ(copy.vtable, 0xDEADu);

    ShapeRecord back{0x1234, 0, 0, 0};
    ShapeReader reader{writer.output.Data(), writer.output.Data() + writer.output.Count()};
    ASSERT_TRUE(ShapeStream::ReadFields(sizeof(ShapeRecord), g_table, reader, &back));
    EXPECT_EQ(back.vtable, 0x1234u) << "bytes before the first field are the reader's own";
    EXPECT_EQ(back.flags, 0x11u);
    EXPECT_EQ(back.radius, 2.5f);
    EXPECT_EQ(back.childCount, 1003u);
    EXPECT_EQ(reader.position, reader.end);

    // Truncated input fails instead of reading past the end.
    for (u32 cut : {0u, 3u, 10u, 17u})
    {
        SCOPED_TRACE(cut);
        ShapeReader shortReader{writer.output.Data(), writer.output.Data() + cut};
        EXPECT_FALSE(ShapeStream::ReadFields(sizeof(ShapeRecord), g_table, shortReader, &back));
    }
    writer.output.Free();
}

TEST(ShapeStreamTest, SwappedWriterReversesTheHashAndEmptyTablesWriteNothing)
{
    ShapeFieldTable::Sort(g_table);
    const ShapeRecord source{0, 1, 1.0f, 0x01020304};
    ShapeRecord copy = source;
    ShapeWriter writer;
    writer.swap = true;
    ShapeStream::WriteFields(g_table, sizeof(ShapeRecord), &source, &copy, writer);
    u32 hash = sizeof(ShapeRecord);
    for (u32 offset : {4u, 8u, 12u})
        hash = HashCombine(hash, offset);
    u32 word;
    std::memcpy(&word, writer.output.Data(), 4);
    EXPECT_EQ(word, __builtin_bswap32(hash));
    // childCount is at offset 12 in the record and also in the output: the 4 hash bytes take the
    // place of the 4 unwritten vtable bytes.
    std::memcpy(&word, writer.output.Data() + 12, 4);
    EXPECT_EQ(word, 0x04030201u);

    const ShapeFieldTable empty[] = {{ShapeFieldTable::kEnd, nullptr, nullptr, nullptr, nullptr}};
    ShapeWriter none;
    ShapeStream::WriteFields(empty, sizeof(ShapeRecord), &source, &copy, none);
    EXPECT_EQ(none.output.Count(), 0u);
    writer.output.Free();
}
} // namespace
