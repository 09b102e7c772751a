/*
 * Checks files that live in memory: a read-only view of given bytes, a writable file that grows,
 * and a window onto part of another file. They disagree on seeking from the end, where MemFile
 * subtracts the offset and SubsetFile adds it, so code that seeks with kFromEnd has to know which
 * one it holds.
 */
#include "resources/MemFile.h"

#include "core/Memory.h"
#include "resources/SubsetFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
const char kTen[] = "0123456789";

TEST(MemFileTest, ViewSeeksStayInsideTheData)
{
    std::unique_ptr<MemFile> file(MemFile::CreateView(kTen, 10, "view"));
    EXPECT_STREQ(file->GetName(), "view");
    EXPECT_EQ(file->Seek(10, File::kFromStart), 10);
    char c = 0;
    EXPECT_EQ(file->Read(&c, 1), 0);
    EXPECT_EQ(file->Seek(11, File::kFromStart), -1);
    EXPECT_EQ(file->Tell(), 10) << "a refused seek keeps the position";
    EXPECT_EQ(file->Seek(4, File::kFromEnd), 6) << "origin 2 counts back from the end";
    EXPECT_EQ(file->Seek(-100, File::kFromCurrent), 0) << "a negative target becomes 0";
    EXPECT_EQ(file->Seek(0, 3), -1);
    EXPECT_EQ(file->Write("x", 1), 0) << "a view is read-only";
    // Ten bytes are read into 16 zeroed ones, which leaves a terminator for the string comparison.
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 16), 10);
    EXPECT_STREQ(buffer, kTen);
}

TEST(MemFileTest, WritableFileGrowsAndZeroFillsGaps)
{
    // Counted before the inner scope, so the check after it sees whether destroying the file gave
    // back all its blocks.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::File);
    {
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("grow"));
        EXPECT_EQ(file->GetSize(), 0);
        EXPECT_EQ(file->Write(kTen, 10), 10);
        EXPECT_EQ(file->Seek(40000, File::kFromStart), 40000) << "past the 32 KB buffer";
        EXPECT_EQ(file->GetSize(), 40000);
        EXPECT_EQ(file->Write("end", 3), 3);
        EXPECT_EQ(file->GetSize(), 40003);
        const u8* data = file->GetData();
        EXPECT_EQ(std::memcmp(data, kTen, 10), 0);
        for (u32 i = 10; i < 40000; ++i)
            ASSERT_EQ(data[i], 0) << i;
        EXPECT_EQ(std::memcmp(data + 40000, "end", 3), 0);
        // 40003 - 4 = 39999.
        EXPECT_EQ(file->Seek(4, File::kFromEnd), 39999);
        file->Reserve(100000);
        EXPECT_EQ(file->GetSize(), 40003) << "reserving does not change the size";
    }
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::File).blocks, before.blocks) << "buffer, name and object freed";
}

TEST(MemFileTest, SubsetFileIsAWindow)
{
    File* inner = MemFile::CreateView(kTen, 10, "inner");
    // Offset 3 and length 4 expose the characters 3 to 6, and positions count from the window's
    // start.
    std::unique_ptr<SubsetFile> window(new SubsetFile(inner, 3, 4));
    EXPECT_STREQ(window->GetName(), "inner");
    EXPECT_EQ(window->GetSize(), 4);
    EXPECT_EQ(window->Tell(), 0);
    char buffer[8] = {};
    EXPECT_EQ(window->Read(buffer, 8), 4) << "only the rest of the window";
    EXPECT_STREQ(buffer, "3456");
    EXPECT_EQ(window->Read(buffer, 8), 0);
    EXPECT_EQ(window->Seek(1, File::kFromStart), 1);
    EXPECT_EQ(window->Read(buffer, 2), 2);
    // Two bytes are compared because the rest of the buffer still holds the earlier read.
    EXPECT_EQ(std::memcmp(buffer, "45", 2), 0);
    // Here the offset is added to the size: 4 - 1 = 3.
    EXPECT_EQ(window->Seek(-1, File::kFromEnd), 3);
    EXPECT_EQ(window->Seek(-1, File::kFromCurrent), 2);
    EXPECT_EQ(window->Write("x", 1), -1);
    EXPECT_EQ(window->GetScheduleKey(), -1);
}
} // namespace
