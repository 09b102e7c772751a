/*
 * Reads packed blobs through the File interface, with the resource system running over a small
 * pack. A BlobFile knows its size from the pack entry, takes a reference on the blob's row at the
 * first read, or at once if the blob is loaded already, and gives it back when deleted. The tests
 * watch the row's loaded state to see who holds the blob.
 */
#include "resources/BlobFile.h"

#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kBytes = "0123456789"; // stored in the pack zlib-compressed, so its size comes from the entry

class BlobFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PackWriter writer;
        writer.Add(MakeEntry("Data/Ten.bin", "Blob", kBytes, 2));
        writer.Add(MakeEntry("Data/Big.bin", "Blob", std::string(70000, 'q'), 2));
        // Has a valid name and handle but another type, so Create can refuse it for its type
        // alone.
        writer.Add(MakeEntry("Data/Tex.Txtr", "Texture", "not a blob", 1));
        StartResourcesOverPack(m_root, writer);
        m_rows = Rs_InstanceMgr::Get();
        m_rows->GetIoMgr()->Start();
        m_rows->StartThread();
    }
    // The resource system goes down while the data root is still set; the root is global and is
    // cleared for the next test.
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static u32 Handle(const char* name) { return RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::Blob)); }

    TempFolder m_root;
    Rs_InstanceMgr* m_rows = nullptr;
};

TEST_F(BlobFileTest, KnowsItsSizeBeforeLoadingAndLoadsOnTheFirstRead)
{
    BlobFile* file = BlobFile::Create(Handle("Data/Ten.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_FALSE(file->IsAcquired());
    EXPECT_FALSE(RsHandleWord::IsLoaded(Handle("Data/Ten.bin")));

    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4);
    EXPECT_TRUE(file->IsAcquired());
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // An offset from the end counts backwards: 10 - 4 = 6, so the next read asks for 16 bytes and
    // gets the last 4.
    EXPECT_EQ(file->Seek(4, File::kFromEnd), 6);
    EXPECT_EQ(file->Read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file->Read(buffer, 16), 0);
    EXPECT_EQ(file->Seek(-1, File::kFromStart), -1);
    // Positions run from 0 to 10, the end included. A refused seek moves nothing, so the next one
    // counts from 10 and reaches 7.
    EXPECT_EQ(file->Seek(11, File::kFromStart), -1);
    EXPECT_EQ(file->Seek(-3, File::kFromCurrent), 7);
    // 3 is none of the seek origins; the position stays at 7.
    EXPECT_EQ(file->Seek(0, 3), -1);
    EXPECT_EQ(file->Tell(), 7);
    EXPECT_EQ(file->Write("x", 1), -1);
    delete file; // gives the blob back: nothing else holds it
    EXPECT_FALSE(RsHandleWord::IsLoaded(Handle("Data/Ten.bin")));
}

// A manager's reload, through its slot: the row is unloaded and read again, and holds the blob.
TEST_F(BlobFileTest, TheManagersReloadReadsTheBlobAgain)
{
    RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    const u32 handle = Handle("Data/Ten.bin");
    const u32 row = RsHandleWord::ToRow(handle);
    const void* first = m_rows->AcquireBlocking(row, blob);
    ASSERT_NE(first, nullptr);
    // Drops the only reference, so the row is wanted again only through the AddRefRows below.
    m_rows->Release(row, blob);
    {
        // The rows' lock covers AddRefRows alone and is released before Reload is called.
        ScopedLock hold(m_rows->GetLock());
        (void)m_rows->AddRefRows(&handle, 1, 1); // wanted, not acquired
    }
    ASSERT_TRUE(blob->manager->Reload(blob, row, 0));
    EXPECT_TRUE(RsHandleWord::IsLoaded(handle));
    // TryAcquire takes a reference of its own, which the Release at the end gives back.
    const Blob* again = static_cast<const Blob*>(m_rows->TryAcquire(row));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->data), again->size), kBytes);
    m_rows->Release(row, blob);
}

TEST_F(BlobFileTest, AResidentBlobIsAcquiredAtOnceAndOtherHandlesAreRefused)
{
    const u32 row = RsHandleWord::ToRow(Handle("Data/Big.bin"));
    // Loads the blob before the file exists, which makes Create take its reference at once instead
    // of at the first read.
    ASSERT_NE(m_rows->AcquireBlocking(row, &Rs_BuiltinType(RsBuiltinType::Blob)), nullptr);
    BlobFile* file = BlobFile::Create(Handle("Data/Big.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsAcquired());
    EXPECT_EQ(file->GetSize(), 70000);
    m_rows->Release(row, &Rs_BuiltinType(RsBuiltinType::Blob));
    EXPECT_TRUE(RsHandleWord::IsLoaded(Handle("Data/Big.bin"))); // the file holds it still
    delete file;

    EXPECT_EQ(BlobFile::Create(RsHandleWord::kNull), nullptr);
    EXPECT_EQ(BlobFile::Create(RsHandleWord::FromName("Data/Tex.Txtr", &Rs_BuiltinType(RsBuiltinType::Texture))),
              nullptr);
}
} // namespace
