/*
 * Opens real files in temporary folders and checks what the kinds of File do on disk. A table
 * covers which class File::Open picks for a set of flags; later tests take one class at a time
 * through seeking, reading, writing and closing. The classes differ in when a read reports its
 * count and in how Seek treats a bad target, so an expectation for one does not carry over to
 * another. The last test sends the prompt for a failed read to a recording handler.
 */
#include "resources/File.h"

#include "core/Log.h"
#include "platform/NativeFile.h"
#include "resources/Win32File.h"
#include "resources/Win32SequentialWriteFile.h"
#include "resources/Win32UnalignedAsyncReadFile.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
enum class Class
{
    None,
    Plain,
    Async,
    Unaligned,
    Sequential,
};

// The first cast that succeeds decides, so a class derived from another has to be tried before its
// base, or it would be reported as the base.
Class ClassOf(File* file)
{
    if (!file)
        return Class::None;
    if (dynamic_cast<Win32SequentialWriteFile*>(file))
        return Class::Sequential;
    if (dynamic_cast<Win32UnalignedAsyncReadFile*>(file))
        return Class::Unaligned;
    if (dynamic_cast<Win32AsyncFile*>(file))
        return Class::Async;
    return dynamic_cast<Win32File*>(file) ? Class::Plain : Class::None;
}

// One row of the open table. For example, "truncate existing empties it" starts with five bytes in
// f.bin, expects a plain file and finds 0 bytes after the close.
struct FileOpenCase
{
    const char* label;
    u32 flags;
    bool exists;     // the file holds "hello" before the open
    Class expected;  // None: no file
    int sizeAfter;   // bytes on disk after the file is closed; -1: no file on disk
    // False skips the read check, also in the unaligned row: there Read returns 0 and the count
    // comes from the wait.
    bool canRead;
};

// The flags are sums of bits that the labels name: 0x1100 is create (0x100) plus write (0x1000).
// 0xB100 adds both the sequential bit 0x8000 and the overlapped bit 0x2000 to that, and sequential
// is chosen.
const FileOpenCase kOpenCases[] = {
    {"read existing", 0x400, true, Class::Plain, 5, true},
    {"read missing", 0x400, false, Class::None, -1, false},
    {"share alone means read", 0x800, true, Class::Plain, 5, true},
    {"no access", 0x100, true, Class::None, 5, false},
    {"create write missing", 0x1100, false, Class::Plain, 0, false},
    {"create write keeps content", 0x1100, true, Class::Plain, 5, false},
    {"truncate existing empties it", 0x1200, true, Class::Plain, 0, false},
    {"truncate missing fails", 0x1200, false, Class::None, -1, false},
    {"create and truncate existing", 0x1300, true, Class::Plain, 0, false},
    {"create and truncate missing", 0x1300, false, Class::Plain, 0, false},
    {"read write existing", 0x1400, true, Class::Plain, 5, true},
    {"overlapped read", 0x2400, true, Class::Async, 5, true},
    {"unaligned read", 0x4400, true, Class::Unaligned, 5, false},
    {"unaligned with write refused", 0x5400, true, Class::None, 5, false},
    {"sequential write", 0x9100, false, Class::Sequential, 0, false},
    {"sequential wins over overlapped", 0xB100, false, Class::Sequential, 0, false},
    {"overlapped wins over unaligned", 0x6400, true, Class::Async, 5, true},
    {"bit outside the allowed set", 0x80400, true, Class::None, 5, false},
    {"low bit outside the allowed set", 0x0401, true, Class::None, 5, false},
};

TEST(FileTest, OpenFlagMatrix)
{
    for (const FileOpenCase& c : kOpenCases)
    {
        SCOPED_TRACE(c.label);
        // A new folder for each row, so a file made or emptied by one row cannot affect the next.
        TempFolder folder;
        if (c.exists)
            folder.Put("f.bin", "hello");
        File* file = File::Open((folder / "f.bin").c_str(), File::kAbsolute, c.flags);
        EXPECT_EQ(ClassOf(file), c.expected);
        if (file && c.canRead)
        {
            char buffer[8] = {};
            EXPECT_EQ(file->Read(buffer, 8), 5);
            EXPECT_STREQ(buffer, "hello");
        }
        // The size is checked after the close because it can differ while the file is open, as the
        // sequential writer shows. Deleting null does nothing, so refused opens need no branch.
        delete file;
        EXPECT_EQ(folder.Has("f.bin") ? int(folder.Get("f.bin").size()) : -1, c.sizeAfter);
    }
}

TEST(FileTest, CreatingUnderMissingFoldersMakesThem)
{
    TempFolder folder;
    std::unique_ptr<File> file(File::Open((folder / "a/b/c/new.txt").c_str(), File::kAbsolute, 0x1100));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("xyz", 3), 3);
    file.reset();
    EXPECT_EQ(folder.Get("a/b/c/new.txt"), "xyz");

    // Without the create bit nothing is made.
    EXPECT_EQ(File::Open((folder / "d/e.txt").c_str(), File::kAbsolute, 0x1000), nullptr);
    EXPECT_FALSE(folder.Has("d"));
}

TEST(FileTest, PlainFileSeeksAndReserves)
{
    TempFolder folder;
    folder.Put("f.bin", "0123456789");
    std::unique_ptr<File> file(File::Open((folder / "f.bin").c_str(), File::kAbsolute, 0x1400));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_EQ(file->Seek(-4, File::kFromEnd), 6);
    char c = 0;
    EXPECT_EQ(file->Read(&c, 1), 1);
    EXPECT_EQ(c, '6');
    // 7 - 100 is negative: the plain file refuses the seek and stays at 7, while the overlapped
    // file in the next test goes to 0.
    EXPECT_EQ(file->Seek(-100, File::kFromCurrent), -1);
    EXPECT_EQ(file->Tell(), 7);
    EXPECT_EQ(file->Seek(20, File::kFromStart), 20);
    EXPECT_EQ(file->Read(&c, 1), 0); // past the end

    // A position whose low 32 bits are all ones is valid (the file is sparse).
    file->Reserve(s64(1) << 32);
    EXPECT_EQ(file->Tell(), 20); // Reserve keeps the position
    EXPECT_EQ(file->GetSize(), s64(1) << 32);
    EXPECT_EQ(file->Seek(0xFFFFFFFFll, File::kFromStart), 0xFFFFFFFFll);
    EXPECT_NE(file->GetModifiedTime(), 0u);
}

TEST(FileTest, OverlappedSeekClampsAtZero)
{
    TempFolder folder;
    folder.Put("f.bin", "0123456789");
    std::unique_ptr<File> file(File::Open((folder / "f.bin").c_str(), File::kAbsolute, 0x2400));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Seek(3, File::kFromStart), 3);
    EXPECT_EQ(file->Seek(-10, File::kFromCurrent), 0);
    EXPECT_EQ(file->Seek(-2, File::kFromEnd), 8); // the overlapped classes add the offset to the size
    EXPECT_EQ(file->Seek(5, 7), 0);               // an unknown origin gives 0
    char buffer[4] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4);
    EXPECT_TRUE(file->IsComplete());
    // This class returns the count from Read and 0 from the wait; the unaligned class does it the
    // other way round, as ReadAt expects.
    EXPECT_EQ(file->WaitForCompletion(), 0);
    EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);
}

// The factor 131 is odd, so the bytes run through all 256 values before they repeat, and a
// 2048-byte sector holds whole runs. Without i / 2048 every sector would be equal and a read from
// the wrong one would go unseen; with it byte 0 is 0 and byte 2048 is 1.
std::string Pattern(u32 size)
{
    std::string bytes(size, 0);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 2048) & 0xFF);
    return bytes;
}

// Starts a read at position, waits, and answers the transfers it cost; the bytes must match the file.
u64 ReadAt(File* file, const std::string& content, u32 position, u32 length)
{
    // One guard byte on either side of the destination shows a write outside it, and starting at
    // offset 1 also gives the read an unaligned address.
    std::vector<char> buffer(length + 2, '\x7f');
    file->Seek(position, File::kFromStart);
    const u64 before = NativeFile::GetReadCount();
    EXPECT_EQ(file->Read(buffer.data() + 1, length), 0);
    EXPECT_TRUE(file->IsComplete());
    EXPECT_EQ(file->WaitForCompletion(), s32(length));
    EXPECT_EQ(file->Tell(), s64(position) + length);
    EXPECT_EQ(std::memcmp(buffer.data() + 1, content.data() + position, length), 0);
    EXPECT_EQ(buffer[0], '\x7f'); // nothing written around the destination
    EXPECT_EQ(buffer[length + 1], '\x7f');
    return NativeFile::GetReadCount() - before;
}

// The order of the calls matters: the expected transfer counts rely on the sectors that earlier
// calls left in the file object.
TEST(FileTest, UnalignedReaderSplitsAndKeepsItsSectors)
{
    TempFolder folder;
    const std::string content = Pattern(5 * 2048 + 100);
    folder.Put("f.bin", content);
    std::unique_ptr<File> file(File::Open((folder / "f.bin").c_str(), File::kAbsolute, 0x4400));
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(ReadAt(file.get(), content, 2046, 10), 2u) << "head sector 0 and tail sector 2048";
    EXPECT_EQ(ReadAt(file.get(), content, 2056, 10), 0u) << "served from the kept tail sector";
    EXPECT_EQ(ReadAt(file.get(), content, 4096, 4096), 1u) << "whole sectors go straight to the caller";
    // Bytes 100 to 2047 come from the kept sector 0, 2048 to 4095 take one transfer, and 4096 to
    // 5099 need another for the tail sector.
    EXPECT_EQ(ReadAt(file.get(), content, 100, 5000), 2u) << "head from the kept sector 0, middle and tail";
    EXPECT_EQ(ReadAt(file.get(), content, 200, 10), 0u) << "inside the kept head sector";
    // The last sector holds 100 bytes, from 10240 up to the file's end at 10340; this read covers
    // its second half.
    EXPECT_EQ(ReadAt(file.get(), content, 5 * 2048 + 50, 50), 1u) << "the short last sector, up to the end";
    EXPECT_EQ(ReadAt(file.get(), content, 5 * 2048 + 10, 90), 0u) << "the short sector was kept";
    EXPECT_EQ(ReadAt(file.get(), content, 0, 2048), 1u) << "an aligned whole sector is a middle part";
}

TEST(FileTest, UnalignedReadPastTheEndFails)
{
    TempFolder folder;
    folder.Put("f.bin", Pattern(3000));
    std::unique_ptr<File> file(File::Open((folder / "f.bin").c_str(), File::kAbsolute, 0x4400));
    ASSERT_NE(file, nullptr);
    file->SetQuiet(true);
    char buffer[64];
    file->Seek(2990, File::kFromStart);
    // Starting the read succeeds; the missing bytes show up in the wait.
    EXPECT_EQ(file->Read(buffer, 20), 0);
    EXPECT_EQ(file->WaitForCompletion(), -1) << "only 10 of the 20 bytes exist";
    EXPECT_EQ(file->Write(buffer, 1), -1);
}

TEST(FileTest, SequentialWriterGivesTheExactSizeAndZeroPadding)
{
    TempFolder folder;
    const u32 sector = NativeFile::GetSectorSize();
    const std::string content = Pattern(3 * sector + 5);
    const std::string path = folder / "out.bin";
    {
        std::unique_ptr<File> file(File::Open(path.c_str(), File::kAbsolute, 0x9100));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetSectorSize(), sector);
        u32 at = 0;
        // The pieces move the position to 7, sector + 4, sector + 5 and 3 * sector + 4, so writes
        // stay inside a sector, cross its end and span several; the empty piece changes nothing.
        // One byte of content is left for after the flush.
        for (u32 piece : {7u, sector - 3, 1u, 2 * sector - 1, 0u})
        {
            EXPECT_EQ(file->Write(content.data() + at, piece), s32(piece));
            at += piece;
            EXPECT_EQ(file->Tell(), s64(at));
        }
        EXPECT_EQ(at, 3 * sector + 4);

        // Flush writes the partial sector padded with zeros; the file is 64 KB long while open.
        EXPECT_NE(file->Flush(), 0);
        const std::string open = folder.Get("out.bin");
        ASSERT_EQ(open.size(), 64u * 1024);
        EXPECT_EQ(open.compare(0, at, content, 0, at), 0);
        EXPECT_EQ(open.find_first_not_of('\0', at), std::string::npos);

        // Later writes complete the partial sector.
        EXPECT_EQ(file->Write(content.data() + at, 1), 1);
        EXPECT_EQ(file->Tell(), s64(3 * sector + 5));
        EXPECT_EQ(file->GetSize(), 0);
    }
    // The end of the scope closed the file, which brings it from 64 KB down to the bytes written.
    const std::string closed = folder.Get("out.bin");
    EXPECT_EQ(closed.size(), content.size());
    EXPECT_TRUE(closed == content);
}
// The alert handler is a plain function, so what it sees goes into statics. The modal flag has to
// be read inside the call, since it is false again once the prompt is over.
struct AlertRecord
{
    static inline int s_calls = 0;
    static inline bool s_showing = false;
    static inline std::string s_text;
    static int Handler(int flag, const char* text, const char* caption, int buttons)
    {
        ++s_calls;
        s_showing = File::IsModalErrorShown();
        s_text = std::to_string(flag) + " " + text + " / " + caption + " " + std::to_string(buttons);
        return 0;
    }
};

TEST(FileTest, FailedReadsPromptUnlessQuiet)
{
    TempFolder folder;
    folder.Put("f.bin", "0123456789");
    Log::Get().SetAlertHandler(AlertRecord::Handler);
    // The prompting pass goes first. The quiet pass does not reach the handler, so s_showing and
    // s_text keep the first pass's values for the checks after the loop.
    for (bool quiet : {false, true})
    {
        SCOPED_TRACE(quiet);
        AlertRecord::s_calls = 0;
        // Opened for writing only: the system refuses the read.
        std::unique_ptr<File> file(File::Open((folder / "f.bin").c_str(), File::kAbsolute, File::kWrite));
        ASSERT_NE(file, nullptr);
        file->SetQuiet(quiet);
        char buffer[4];
        EXPECT_EQ(file->Read(buffer, 4), -1);
        EXPECT_EQ(AlertRecord::s_calls, quiet ? 0 : 1);
        EXPECT_EQ(file->Write("ab", 2), 2) << "writes still work";
    }
    EXPECT_TRUE(AlertRecord::s_showing);
    EXPECT_EQ(AlertRecord::s_text, "1 Disk cannot be read. / Error 0");
    EXPECT_FALSE(File::IsModalErrorShown());
    Log::Init();
}
} // namespace
