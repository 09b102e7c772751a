/*
 * Tests the byte streams and the helpers that serialize byte arrays and texts over them. One
 * Serialize function both writes and reads, depending on the stream it is given, so the tests
 * write into an array and then read the values back in the same order. The stored form is a 32-bit
 * count followed by the data, and several cases give counts larger than the data that follows.
 */
#include "core/Stream.h"

#include "core/Memory.h"
#include "core/String.h"
#include "core/WString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(StreamTest, MemReaderErrorDescribesTheLastTransfer)
{
    const u8 data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemReader reader(data, 10, 0);
    EXPECT_FALSE(reader.IsWriting());
    EXPECT_EQ(reader.GetName(), nullptr);
    u8 out[4];
    // Ten bytes read in fours give 4, 4 and then 2. The short read sets the error but still
    // delivers the bytes that were left.
    const u32 expected[] = {4, 4, 2};
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        std::memset(out, 0xEE, 4);
        reader.Transfer(out, 4);
        EXPECT_EQ(reader.HasError(), i == 2);
        EXPECT_EQ(out[0], 4 * i);
        EXPECT_EQ(out[expected[i] - 1], 4 * i + expected[i] - 1);
        if (expected[i] < 4)
        {
            EXPECT_EQ(out[expected[i]], 0xEE) << "the rest of the destination is left untouched";
        }
    }
    // The error flag is not sticky: a later transfer that succeeds clears it, even one of zero
    // bytes. Code that makes several transfers must check after each one.
    reader.Transfer(out, 0);
    EXPECT_FALSE(reader.HasError());

    MemReader skipper(data, 10, 0);
    // A null destination skips the bytes, so the next one read is 7, and 10 - 8 = 2 remain.
    skipper.Transfer(nullptr, 7);
    skipper.Transfer(out, 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(skipper.GetRemaining(), 2u);
}

TEST(StreamTest, MemReaderFreesOnlyOwnedData)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Network);
    {
        void* block = Memory::Alloc(64, MemoryTag::Network);
        MemReader owner(block, 64, 1);
        // Both readers point at the same block and borrower is destroyed first, so a wrong free
        // there would leave owner with a dead block.
        MemReader borrower(block, 64, 2); // only exactly 1 means owning
    }
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Network).blocks, before.blocks);
}

TEST(StreamTest, ArrayWriterAppendsAndBytesRoundTrip)
{
    Array<u8> bytes;
    NetEndianArrayWriter writer(bytes);
    EXPECT_TRUE(writer.IsWriting());
    writer.WriteU32(0x01020304);

    Array<u8> payload;
    for (u32 i = 0; i < 300; ++i)
        payload.Add(u8(i));
    SerializeBytes(payload, writer);
    Array<u8> empty;
    SerializeBytes(empty, writer);
    EXPECT_FALSE(writer.HasError());
    // The U32 takes 4 bytes, the payload a count of 4 plus 300, and the empty array just its
    // count.
    ASSERT_EQ(bytes.Count(), 4u + 4 + 300 + 4);
    // The network-order writer stores the most significant byte first.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);

    NetEndianMemReader reader(bytes);
    EXPECT_EQ(reader.ReadU32(), 0x01020304u);
    Array<u8> back;
    SerializeBytes(back, reader);
    ASSERT_EQ(back.Count(), 300u);
    EXPECT_EQ(std::memcmp(back.Data(), payload.Data(), 300), 0);
    Array<u8> none;
    // The array starts with one element, to show that reading a zero count replaces old content.
    none.Add(9);
    SerializeBytes(none, reader);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.GetRemaining(), 0u);
    back.Free();
    payload.Free();
    bytes.Free();
}

// A length word from the network or a file decides nothing by itself: it is bounded by the bytes that follow.
TEST(StreamTest, HostileLengthWordsSetTheErrorAndAllocateNothing)
{
    struct LengthCase
    {
        u32 length;
        u32 bytesAfter;
    };
    // The last two cases are just one byte too long, which catches a bound that is off by one. The
    // first two would be huge allocations if the count were believed.
    const LengthCase cases[] = {{0xFFFFFFFFu, 16}, {0x7FFFFFFFu, 0}, {17, 16}, {5, 4}};
    for (const LengthCase& c : cases)
    {
        SCOPED_TRACE(c.length);
        Array<u8> message;
        ArrayWriter writer(message);
        u32 length = c.length;
        writer.Transfer(&length, 4);
        for (u32 i = 0; i < c.bytesAfter; ++i)
        {
            u8 b = u8(i);
            writer.Transfer(&b, 1);
        }
        // message already has its block here, so a difference could come just from the read.
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Container);
        MemReader reader(message);
        Array<u8> value;
        SerializeBytes(value, reader);
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(value.Count(), 0u);
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::Container).blocks, before.blocks);
        message.Free();
    }
}

TEST(StreamTest, ShortLengthWordSetsTheError)
{
    // Two bytes cannot hold the four-byte count, so the read must fail before any count is used.
    const u8 data[2] = {1, 0};
    MemReader reader(data, 2, 0);
    Array<u8> value;
    SerializeBytes(value, reader);
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(value.Count(), 0u);
}
TEST(StreamTest, TextsRoundTripWithTheirCounts)
{
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    String abc("abc");
    String empty;
    String emptyText("");
    WString wide;
    // The UTF-8 text has 4 bytes but 3 characters, each a single two-byte unit, so it takes 6
    // bytes in the stream.
    ASSERT_TRUE(wide.AssignUtf8("h\xc3\xa9!"));
    SerializeString(abc, writer);
    SerializeString(empty, writer);
    SerializeString(emptyText, writer);
    SerializeWString(wide, writer);
    SerializeBytes(abc, writer); // a String as bytes keeps its terminator
    // Texts are stored without their terminator, so "abc" takes 4 + 3 bytes, and the unset and the
    // empty string take 4 each. The last term is "abc" again as raw bytes, 4 + 4 with the
    // terminator.
    ASSERT_EQ(bytes.Count(), (4u + 3) + 4 + 4 + (4 + 6) + (4 + 4));
    u32 word;
    std::memcpy(&word, bytes.Data(), 4);
    EXPECT_EQ(word, 3u);
    // The fifth item starts at 7 + 4 + 4 + 10 = 25.
    std::memcpy(&word, bytes.Data() + 25, 4);
    EXPECT_EQ(word, 4u);

    MemReader reader(bytes);
    String back("previous");
    SerializeString(back, reader);
    // Count() includes the terminator, which the reader adds back: 3 stored characters give a
    // count of 4. An empty text has a count of 0, with no terminator counted.
    EXPECT_EQ(back.Count(), 4u);
    EXPECT_STREQ(back.CStr(), "abc");
    SerializeString(back, reader);
    EXPECT_EQ(back.Count(), 0u);
    SerializeString(back, reader);
    EXPECT_EQ(back.Count(), 0u);
    WString wideBack;
    SerializeWString(wideBack, reader);
    EXPECT_TRUE(wideBack == wide);
    EXPECT_EQ(wideBack.Count(), 4u);
    SerializeBytes(back, reader);
    EXPECT_EQ(back.Count(), 4u);
    EXPECT_STREQ(back.CStr(), "abc");
    EXPECT_FALSE(reader.HasError());

    // Reading leaves a String alone unless it writes; the IfWriting forms write only.
    MemReader again(bytes);
    String untouched("keep");
    SerializeStringIfWriting(again, untouched);
    EXPECT_STREQ(untouched.CStr(), "keep");
    // The position shows that the call did not consume the text's bytes from the reader either.
    EXPECT_EQ(again.GetPosition(), 0u);
    bytes.Free();
}

TEST(StreamTest, HostileTextLengthsLeaveTheTextEmpty)
{
    // 9 is one more than the 8 bytes that follow. 0x80000000 doubled for two-byte units wraps to 0
    // in 32 bits, so a size check made on such a product would let it pass.
    const u32 lengths[] = {0xFFFFFFFFu, 0x80000000u, 9};
    for (u32 length : lengths)
    {
        SCOPED_TRACE(length);
        u8 message[12] = {};
        std::memcpy(message, &length, 4);
        std::memcpy(message + 4, "abcdefgh", 8);
        // Taken before text exists, so the final comparison also shows that the failed read left
        // it holding no block.
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::String);
        MemReader reader(message, 12, 0);
        String text("old");
        SerializeString(text, reader);
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(text.Count(), 0u);
        MemReader wideReader(message, 12, 0);
        WString wide;
        SerializeWString(wide, wideReader); // 9 units need 18 bytes
        EXPECT_TRUE(wideReader.HasError());
        EXPECT_EQ(wide.Count(), 0u);
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, before.blocks);
    }
}
} // namespace
