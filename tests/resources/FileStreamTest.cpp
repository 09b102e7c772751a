/*
 * Streams data through a memory file with FileWriter and FileReader and checks the results and the
 * error state. Apart from the count that SerializeBytes puts before an array, nothing in the
 * stream marks where a value starts, so the reading side has to repeat the writer's calls in the
 * same order with the same sizes. The second test gives the reader a false count and a skip that
 * is too long.
 */
#include "resources/FileStream.h"

#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(FileStreamTest, WriterAndReaderRoundTripThroughAFile)
{
    MemFile* file = MemFile::CreateGrowable("stream.bin");
    {
        // false leaves the file alive when the writer goes, because the reader below still needs
        // it.
        FileWriter writer(file, false);
        EXPECT_TRUE(writer.IsWriting());
        EXPECT_STREQ(writer.GetName(), "stream.bin");
        Array<u8> bytes;
        for (u32 i = 0; i < 50; ++i)
            bytes.Add(u8(i * 3));
        SerializeBytes(bytes, writer);
        writer.Transfer(nullptr, 6); // a gap, skipped by seeking (the memory file fills it with zeros)
        u32 tail = 0xABCD;
        writer.Transfer(&tail, 4);
        EXPECT_FALSE(writer.HasError());
        bytes.Free();
    }
    EXPECT_EQ(file->GetSize(), 4 + 50 + 6 + 4);

    file->Seek(0, File::kFromStart);
    FileReader reader(file, true); // the reader deletes the file
    EXPECT_FALSE(reader.IsWriting());
    Array<u8> back;
    SerializeBytes(back, reader);
    ASSERT_EQ(back.Count(), 50u);
    // The last byte written was 49 * 3 = 147, which still fits in a u8.
    EXPECT_EQ(back[49], 147);
    reader.Transfer(nullptr, 6);
    u32 tail = 0;
    reader.Transfer(&tail, 4);
    EXPECT_EQ(tail, 0xABCDu);
    EXPECT_FALSE(reader.HasError());

    reader.Transfer(&tail, 4);
    EXPECT_TRUE(reader.HasError()) << "nothing left";
    u32 dummy = 0;
    reader.Transfer(&dummy, 0);
    EXPECT_TRUE(reader.HasError()) << "a file stream never clears its error";
    back.Free();
}

TEST(FileStreamTest, ReaderBoundsLengthsAndRefusedSkips)
{
    const u8 data[8] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}; // claims 2 GB, holds 4 bytes
    {
        FileReader reader(MemFile::CreateView(data, 8, "hostile"), true);
        Array<u8> value;
        SerializeBytes(value, reader);
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(value.Count(), 0u);
    }
    {
        FileReader reader(MemFile::CreateView(data, 8, "short"), true);
        reader.Transfer(nullptr, 9); // a view cannot seek past its end
        EXPECT_TRUE(reader.HasError());
    }
}
} // namespace
