/*
 * Checks how words, floats, matrices, strings and padding are laid out in a file, and how they are
 * read back, in both byte orders. Tests either write to a growable memory file and inspect its raw
 * bytes, or wrap a hand-made byte array in a view to feed the reader malformed input. Writer and
 * reader work on the file's one position, so a test seeks back to the start before it reads what
 * it wrote.
 */
#include "resources/EndianFile.h"

#include "core/Memory.h"
#include "core/String.h"
#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Copies the file from its first byte whatever the current position, so it can be called straight
// after writing.
std::vector<u8> Contents(MemFile& file) { return std::vector<u8>(file.GetData(), file.GetData() + file.GetSize()); }

TEST(EndianFileTest, WordsInBothByteOrders)
{
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("w"));
        EndianFile out(file.get(), swap);
        EXPECT_EQ(out.WriteU32(0x11223344), 1);
        EXPECT_EQ(out.WriteFloat(1.0f), 1);
        const float matrix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // A matrix answers its size in bytes, 12 floats of 4, while the single words around it
        // answer 1.
        EXPECT_EQ(out.WriteMatrix34(matrix), 48);
        EXPECT_EQ(out.WriteU32Checked(7), 1);
        const std::vector<u8> bytes = Contents(*file);
        ASSERT_EQ(bytes.size(), 4u + 4 + 48 + 4);
        // The file's byte order is little-endian unless swapped (this machine is little-endian).
        EXPECT_EQ(bytes[0], swap ? 0x11 : 0x44);
        EXPECT_EQ(bytes[3], swap ? 0x44 : 0x11);
        // The float starts at offset 4. Its high byte 0x3F comes first when swapped, otherwise
        // last, at 4 + 3 = 7.
        EXPECT_EQ(bytes[swap ? 4 : 7], 0x3F); // 1.0f is 0x3F800000

        file->Seek(0, File::kFromStart);
        EndianFile in(file.get(), swap);
        u32 value = 0;
        EXPECT_EQ(in.ReadU32(value), 1);
        EXPECT_EQ(value, 0x11223344u);
        EXPECT_EQ(in.ExpectU32(0x3F800000), 1);
        file->Seek(4 + 4 + 48, File::kFromStart);
        // The word is consumed even though it differs: the next call asks for 7, the value stored
        // here, and still fails.
        EXPECT_EQ(in.ExpectU32(8), 0) << "a different value";
        EXPECT_EQ(in.ExpectU32(7), 0) << "at the end";
        EXPECT_EQ(in.ReadU32(value), 0);
    }
}

TEST(EndianFileTest, StringsRoundTrip)
{
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("s"));
    EndianFile out(file.get(), true);
    EXPECT_EQ(out.WriteString("abc"), 4);
    EXPECT_EQ(out.WriteString(nullptr), 0);
    EXPECT_EQ(out.WriteString("longer text"), 12);
    EXPECT_EQ(out.WriteString("0123456789"), 11);
    // Each string has a 4-byte length word in front, and a null string is that word alone: 8 + 4 +
    // 16 + 15 = 43 bytes.
    EXPECT_EQ(file->GetSize(), 4 + 4 + 4 + 4 + 12 + 4 + 11);
    EXPECT_EQ(file->GetData()[3], 4) << "the length counts the zero, byte-swapped";

    file->Seek(0, File::kFromStart);
    EndianFile in(file.get(), true);
    String text;
    EXPECT_EQ(in.ReadString(text), 4);
    EXPECT_EQ(text.Count(), 4u);
    EXPECT_STREQ(text.CStr(), "abc");
    EXPECT_EQ(in.ReadString(text), 0);
    EXPECT_EQ(text.Count(), 0u);
    char* block = nullptr;
    EXPECT_EQ(in.ReadAllocString(block), 12);
    EXPECT_STREQ(block, "longer text");
    // The block belongs to the caller, who must free it through Memory.
    Memory::Free(block);

    char buffer[4];
    // Three characters and a zero fit into the four bytes, yet the position moves past all 11
    // stored ones.
    EXPECT_EQ(in.ReadStringBuf(buffer, 4), 11) << "answers the stored length";
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(file->Tell(), file->GetSize()) << "the rest was skipped";
    text.Free();
}

TEST(EndianFileTest, LengthsAreBoundedByTheFile)
{
    // A length word of 0xFFFFFFFF or more than the file holds: nothing is allocated, the value stays empty.
    const u8 huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0};
    // Claims 9 bytes where 4 follow the length word.
    const u8 past[] = {9, 0, 0, 0, 'a', 'b', 'c', 0};
    for (const u8* data : {huge, past})
    {
        const u32 size = data == huge ? sizeof(huge) : sizeof(past);
        std::unique_ptr<MemFile> file(MemFile::CreateView(data, size, "bad"));
        EndianFile in(file.get(), false);
        // Noted before "old" is made, so the equal count below also requires the failed read to
        // have released any block that text held.
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::String);

        String text("old");
        EXPECT_EQ(in.ReadString(text), -1);
        EXPECT_EQ(text.Count(), 0u);
        file->Seek(0, File::kFromStart);
        // Starts as something other than null, so the check can tell a pointer that was reset from
        // one left untouched.
        char* block = reinterpret_cast<char*>(1);
        EXPECT_EQ(in.ReadAllocString(block), -1);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, before.blocks + 0);
        text.Free();
    }

    // A stored text without its zero still reads back terminated.
    const u8 open[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    std::unique_ptr<MemFile> file(MemFile::CreateView(open, sizeof(open), "open"));
    EndianFile in(file.get(), false);
    char* block = nullptr;
    // The last stored byte gives way to the terminator, so 'z' is lost and the block needs no more
    // than the stored length.
    EXPECT_EQ(in.ReadAllocString(block), 3);
    EXPECT_STREQ(block, "xy");
    Memory::Free(block);
}

TEST(EndianFileTest, StringBufferOfSizeZeroOnlySkips)
{
    const u8 data[] = {6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0xAB, 0xCD, 0xEF, 0x01};
    std::unique_ptr<MemFile> file(MemFile::CreateView(data, sizeof(data), "skip"));
    EndianFile in(file.get(), false);
    // The buffer passed begins at the second byte, so a terminator put at index size - 1, here -1,
    // would land in guard[0].
    char guard[2] = {'G', 'G'};
    EXPECT_EQ(in.ReadStringBuf(guard + 1, 0), 6);
    EXPECT_EQ(guard[0], 'G') << "nothing written before the buffer";
    EXPECT_EQ(guard[1], 'G');
    u32 value = 0;
    EXPECT_EQ(in.ReadU32(value), 1);
    EXPECT_EQ(value, 0x01EFCDABu);
}

TEST(EndianFileTest, PaddingReachesTheAlignment)
{
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("pad"));
    EndianFile out(file.get(), false);
    file->Write("abc", 3);
    // Padding counts from the file's own position, 3 after the direct write, and so adds 13 zeros.
    out.WritePadding(16);
    EXPECT_EQ(file->Tell(), 16);
    out.WritePadding(16);
    EXPECT_EQ(file->Tell(), 16) << "already aligned";
    for (u32 i = 3; i < 16; ++i)
        EXPECT_EQ(file->GetData()[i], 0);
}
} // namespace
