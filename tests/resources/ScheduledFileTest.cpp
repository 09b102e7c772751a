/*
 * Reads a 36-byte file through the scheduled path, first with the io manager's threads running and
 * then without them. The fixture puts the file in a temporary folder and starts the resource
 * system over a one-entry pack, because the io manager that counts the requests comes from that
 * system. The first test runs the same steps for blocking and asynchronous reads, which differ
 * only in which call hands back the byte count.
 */
#include "resources/ScheduledFile.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each offset shows as its own character: 10 is 'a', 32 is 'w', and the size is 36.
const std::string kScheduledBytes = "0123456789abcdefghijklmnopqrstuvwxyz";

class ScheduledFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root.Put("Scheduled.bin", kScheduledBytes);
        PackWriter writer;
        writer.Add(MakeEntry("Data/One.bin", "Blob", "one", 1));
        StartResourcesOverPack(m_root, writer);
    }
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    File* OpenScheduled(u32 flags)
    {
        return File::Open((m_root / "Scheduled.bin").c_str(), File::kAbsolute, File::kRead | File::kScheduled | flags);
    }

    TempFolder m_root;
};

TEST_F(ScheduledFileTest, ReadsGoThroughTheHardDiskThreadAndNonBlockingOnesArriveWithTheWait)
{
    Rs_IoMgr* io = Rs_InstanceMgr::Get()->GetIoMgr();
    io->Start();
    for (const u32 flags : {0u, u32(File::kAsync)})
    {
        SCOPED_TRACE(flags);
        // The counter carries on from one pass to the next, so the check at the end compares a
        // difference.
        const u64 requestsBefore = io->GetExternalRequests(1);
        File* file = OpenScheduled(flags);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetSize(), s64(kScheduledBytes.size()));
        EXPECT_EQ(file->GetScheduleKey(), -1);
        char buffer[64] = {};
        const bool waits = flags == 0;
        // An asynchronous read returns 0 here and its count comes from WaitForCompletion, so the
        // buffer is looked at only after the wait.
        EXPECT_EQ(file->Read(buffer, 4), waits ? 4 : 0);
        EXPECT_EQ(file->WaitForCompletion(), waits ? 0 : 4); // a blocking read was collected already
        EXPECT_EQ(std::string(buffer, 4), "0123");
        EXPECT_EQ(file->Tell(), 4);
        // Origin 2 adds the offset to the size; the read past the end moves nothing.
        EXPECT_EQ(file->Seek(-6, File::kFromEnd), 30);
        EXPECT_EQ(file->Seek(2, File::kFromCurrent), 32);
        // An unknown origin returns 0 but leaves the position at 32, as the next read shows by
        // starting at 'w'.
        EXPECT_EQ(file->Seek(5, 7), 0);
        const s32 count = file->Read(buffer, 10);
        EXPECT_EQ(waits ? count : file->WaitForCompletion(), 4);
        EXPECT_EQ(std::string(buffer, 4), "wxyz");
        EXPECT_EQ(file->Tell(), 42); // the position moves by what was asked
        EXPECT_TRUE(file->IsComplete());
        EXPECT_EQ(file->Write("x", 1), -1);
        // The two reads account for both requests; the seeks and the refused write add none.
        EXPECT_EQ(io->GetExternalRequests(1) - requestsBefore, 2u);
        delete file;
    }
    io->Stop();
}

TEST_F(ScheduledFileTest, WithoutRunningThreadsTheReaderReadsItselfAndBadOpensGiveNoFile)
{
    File* file = OpenScheduled(0);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(file->Seek(10, File::kFromStart), 10);
    EXPECT_EQ(file->Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // Start was not called, so the bytes arrived without a request being counted.
    EXPECT_EQ(Rs_InstanceMgr::Get()->GetIoMgr()->GetExternalRequests(1), 0u);
    delete file;

    EXPECT_EQ(File::Open((m_root / "Missing.bin").c_str(), File::kAbsolute, File::kRead | File::kScheduled), nullptr);
}
} // namespace
