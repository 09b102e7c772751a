/*
 * Runs the copying of game files to an install folder from the manifest to the finished copies,
 * against two temporary folders. The usual order is SetFolders, Prepare to list the jobs, Begin to
 * decide whether copies are needed, StartCopies to queue them, and then polling GetProgress.
 * Lookup and files opened with kHdInstall show whether a reader gets the source or the copy. Other
 * tests cover a failed copy, a shutdown with jobs still queued, and a copy that pauses for more
 * urgent work.
 */
#include "resources/HdInstall.h"

#include "core/Thread.h"
#include "resources/File.h"
#include "resources/HdInstalledFile.h"
#include "resources/IOR_HdInstall.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
// Bytes that differ at every position of a chunk, so a chunk copied twice or skipped shows.
std::string Pattern(size_t size, char seed)
{
    std::string bytes(size, 0);
    // The term i * 7 repeats every 256 bytes, so alone it would make all 65536-byte chunks equal.
    // i / 251 grows by 261 over the first chunk, so the second one starts with a value 5 higher,
    // modulo 256.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

// Gives each test an m_data folder that serves as the data root and an m_disk folder to install
// into. The HdInstall singleton and the root path outlive a test, so they are reset before and
// after it.
class HdInstallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        File::SetRoot(File::kDataRoot, m_data.Path().c_str());
        HdInstall::Get().Reset();
    }
    void TearDown() override
    {
        // Also runs after tests that did not initialise the resources, and a second time after the
        // one that shuts them down itself, so the call has to cope with both.
        Rs_Shutdown(); // stops the threads before the jobs go
        HdInstall::Get().Reset();
        File::SetRoot(File::kDataRoot, "");
    }

    // Types and settings come before Rs_Init. Start sets the input/output threads going; without
    // it queued copies stay where they are, which a later test uses.
    void StartResources()
    {
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    }

    // Two packs (one transfer cut to size; three chunks) and a sound bank.
    void PutSources()
    {
        m_data.Put("Data/Tessera.InstallManifest", "InstallManifest{Packfiles=[Small,Large];SoundBanks=[Music];}");
        m_data.Put("Win/Packs/Small.~p", Pattern(40000, 'a'));
        m_data.Put("Win/Packs/Large.~p", Pattern(150000, 'b'));
        m_data.Put("Win/Munged/Audio/SoundBanks/Music.fsb", Pattern(1500, 'c'));
    }

    // Polls as the application's frame does; false when it does not finish in time.
    static bool WaitForTheEnd(HdInstall& install)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        u64 copied = 0;
        u64 total = 0;
        // GetProgress turns true when no job is left to wait for, failed copies included, so an
        // end in time says nothing about success.
        while (!install.GetProgress(copied, total))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Thread::Sleep(1);
        }
        return true;
    }

    std::string Source(const char* relative) const { return m_data / relative; }

    TempFolder m_data;
    TempFolder m_disk;
};

TEST_F(HdInstallTest, TheManifestListsTheFilesThatExistAndNoNameLeavesItsFolder)
{
    m_data.Put("Data/Tessera.InstallManifest", "InstallManifest{Packfiles=[Base,Missing,\"../Secret\",\"..\\\\Key\"];"
                                               "SoundBanks=[Music];Ps3Sfo=[Param];}");
    m_data.Put("Win/Packs/Base.~p", std::string(40000, 'p'));
    // Both files outside the pack folder really exist. Were they absent, the two names would be
    // dropped as missing files and the test would not show that the separators keep them out.
    m_data.Put("Win/Secret.~p", "outside the pack folder");
    m_data.Put("Win/Key.~p", "outside the pack folder");
    m_data.Put("Win/Munged/Audio/SoundBanks/Music.fsb", std::string(1500, 's'));

    InstallManifest manifest;
    ASSERT_TRUE(InstallManifest::Read(manifest));
    // Reading keeps all four names as written; it is Prepare that drops the unusable ones.
    ASSERT_EQ(manifest.Packfiles.Count(), 4u);
    EXPECT_STREQ(manifest.Packfiles[1].CStr(), "Missing");
    EXPECT_STREQ(manifest.Ps3Sfo[0].CStr(), "Param");

    HdInstall& install = HdInstall::Get();
    install.Prepare();
    ASSERT_EQ(install.GetJobs().Count(), 2u); // the missing pack and the names with separators are skipped
    // 40000 bytes for the pack and 1500 for the sound bank.
    EXPECT_EQ(install.GetTotalBytes(), 41500u);
    EXPECT_EQ(install.GetJobs()[0]->source.CStr(), Source("Win/Packs/Base.~p"));

    // Without an install folder Begin finishes at once and nothing is copied.
    EXPECT_TRUE(install.Begin());
    EXPECT_EQ(install.GetState(), HdInstall::kNotInstalling);
    EXPECT_FALSE(install.IsInstalling());
    EXPECT_EQ(install.GetCompletion(), 1.0f);
    // Starts at 1 so that the 0 below proves GetProgress has written it.
    u64 copied = 1;
    u64 total = 0;
    EXPECT_TRUE(install.GetProgress(copied, total));
    EXPECT_EQ(copied, 0u);
    EXPECT_TRUE(install.StartCopies());
    char path[File::kMaxPath];
    EXPECT_EQ(install.Lookup(Source("Win/Packs/Base.~p").c_str(), path), HdInstall::kNotPart);
}

TEST_F(HdInstallTest, WithoutAManifestNothingIsInstalledAndLookupsWaitForTheEnd)
{
    HdInstall& install = HdInstall::Get();
    char path[File::kMaxPath];
    // Before Begin it is not known whether a copy will be used, so the answer is "not finished";
    // the same question gives kNotPart once the installation has ended.
    EXPECT_EQ(install.Lookup("Win/Packs/Base.~p", path), HdInstall::kNotFinished);
    install.Prepare();
    EXPECT_EQ(install.GetJobs().Count(), 0u);
    EXPECT_TRUE(install.Begin());
    EXPECT_TRUE(install.IsFinished());
    EXPECT_EQ(install.GetCompletion(), 1.0f);
    EXPECT_EQ(install.Lookup("Win/Packs/Base.~p", path), HdInstall::kNotPart);

    // A manifest that names another class does not read.
    m_data.Put("Data/Tessera.InstallManifest", "RsMungeParams{Compression=false;}");
    InstallManifest manifest;
    EXPECT_FALSE(InstallManifest::Read(manifest));
    EXPECT_EQ(manifest.Packfiles.Count(), 0u);
}

TEST_F(HdInstallTest, CopiesInstallOnTheInputThreadAndTheNextStartFindsThemDone)
{
    PutSources();
    StartResources();
    const std::string disk = m_disk / "Hd";
    HdInstall& install = HdInstall::Get();
    install.SetFolders(disk.c_str(), nullptr);
    install.Prepare();
    ASSERT_EQ(install.GetJobs().Count(), 3u);
    const u64 total = 40000 + 150000 + 1500;
    ASSERT_TRUE(install.Begin());
    ASSERT_EQ(install.GetState(), HdInstall::kInstalling);
    EXPECT_TRUE(install.IsInstalling());
    // With nothing copied the fraction is 1 / 191501, small but above zero; it reaches 1 at the
    // end.
    EXPECT_FLOAT_EQ(install.GetCompletion(), float(1.0 / double(total + 1)));

    // Opened before the end, a file reads from its source and moves to the copy at its position.
    std::unique_ptr<File> early(File::Open("Win/Packs/Large.~p", File::kDataRoot, File::kRead | File::kHdInstall));
    ASSERT_NE(early, nullptr);
    // Kind 1 here and kind 0 for the file opened after the end: this one still has to be able to
    // change from source to copy.
    ASSERT_EQ(early->GetKind(), 1u);
    std::string head(1000, 0);
    ASSERT_EQ(early->Read(head.data(), 1000), 1000);
    EXPECT_EQ(head, Pattern(150000, 'b').substr(0, 1000));

    // Queued only after the first read, so those 1000 bytes must have come from the source.
    ASSERT_TRUE(install.StartCopies());
    ASSERT_TRUE(WaitForTheEnd(install));
    u64 copied = 0;
    u64 listed = 0;
    EXPECT_TRUE(install.GetProgress(copied, listed));
    EXPECT_EQ(copied, total);
    EXPECT_EQ(listed, total);
    EXPECT_EQ(install.GetCompletion(), 1.0f);
    EXPECT_FALSE(install.IsInstalling());

    // Each copy has its source's bytes and size (the last transfer was rounded up, then cut).
    EXPECT_EQ(m_disk.Get("Hd/Small.~p"), Pattern(40000, 'a'));
    EXPECT_EQ(m_disk.Get("Hd/Large.~p"), Pattern(150000, 'b'));
    EXPECT_EQ(m_disk.Get("Hd/Music.fsb"), Pattern(1500, 'c'));

    char copy[File::kMaxPath];
    // Lookup ignores case and the direction of slashes. The copy's name comes from the path that
    // was asked for, which is why the result has the capitals of LARGE.
    ASSERT_EQ(install.Lookup(Source("win\\packs\\LARGE.~p").c_str(), copy), HdInstall::kInstalled);
    EXPECT_EQ(std::string(copy), disk + "/LARGE.~p");

    // The copy is marked so that reading from it shows: the early file goes on there.
    m_disk.Put("Hd/Large.~p", Pattern(150000, 'z'));
    std::string next(1000, 0);
    // The position carries over: bytes 1000 to 1999 now come from the copy, although the first
    // 1000 were read from the source.
    ASSERT_EQ(early->Read(next.data(), 1000), 1000);
    EXPECT_EQ(next, Pattern(150000, 'z').substr(1000, 1000));
    EXPECT_EQ(std::string(early->GetName()), disk + "/Large.~p");
    early.reset();

    // Opened now, a file of the installation is its copy; another file is itself.
    std::unique_ptr<File> late(File::Open("Win/Packs/Small.~p", File::kDataRoot, File::kRead | File::kHdInstall));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetKind(), 0u);
    EXPECT_EQ(std::string(late->GetName()), disk + "/Small.~p");
    std::unique_ptr<File> other(
        File::Open("Data/Tessera.InstallManifest", File::kDataRoot, File::kRead | File::kHdInstall));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(std::string(other->GetName()), Source("Data/Tessera.InstallManifest"));

    // The next start finds every copy in place and copies nothing.
    install.Reset();
    // The folders are set again after Reset, followed by the same calls as on the first start.
    install.SetFolders(disk.c_str(), nullptr);
    install.Prepare();
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(install.GetState(), HdInstall::kAlreadyInstalled);
    EXPECT_TRUE(install.IsFinished());
    EXPECT_EQ(install.GetCompletion(), 1.0f);
    EXPECT_TRUE(install.StartCopies());
    // The marked bytes differ from the source and yet the copy counted as installed, so the test
    // for a finished copy does not compare contents.
    EXPECT_EQ(m_disk.Get("Hd/Large.~p"), Pattern(150000, 'z'));
    EXPECT_EQ(install.Lookup(Source("Win/Packs/Small.~p").c_str(), copy), HdInstall::kInstalled);
}

TEST_F(HdInstallTest, AFailedCopyIsDeletedAndNothingIsReadFromTheInstallation)
{
    struct FailureCase
    {
        const char* name;
        bool shrinkSource; // the source loses bytes after it was listed
        bool diskIsAFile;  // the install folder cannot be made
    };
    const FailureCase cases[] = {{"short source", true, false}, {"no install folder", false, true}};
    StartResources();
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder disk;
        // Also puts the full Large.~p back after the case that cut it.
        PutSources();
        const std::string folder = c.diskIsAFile ? disk / "Taken/Hd" : disk / "Hd";
        if (c.diskIsAFile)
            disk.Put("Taken", "a file where the folder would go");
        HdInstall& install = HdInstall::Get();
        install.Reset();
        install.SetFolders(folder.c_str(), nullptr);
        install.Prepare();
        ASSERT_TRUE(install.Begin());
        ASSERT_EQ(install.GetState(), HdInstall::kInstalling);
        // The cut has to come after Prepare, which has listed 150000 bytes by then. With 70000
        // left the copy runs out of source partway; cut earlier, the smaller size would be listed
        // and the copy would succeed.
        if (c.shrinkSource)
            m_data.Put("Win/Packs/Large.~p", Pattern(70000, 'b'));
        ASSERT_TRUE(install.StartCopies());
        ASSERT_TRUE(WaitForTheEnd(install));
        EXPECT_EQ(install.GetCompletion(), 1.0f);

        EXPECT_FALSE(disk.Has(c.diskIsAFile ? "Taken/Hd/Large.~p" : "Hd/Large.~p"));
        EXPECT_EQ(disk.Has("Hd/Small.~p"), c.shrinkSource); // the other copies were made
        char copy[File::kMaxPath];
        // One failed copy rules out the whole installation: in the first case Small.~p was copied
        // completely and still is not used.
        EXPECT_EQ(install.Lookup(Source("Win/Packs/Small.~p").c_str(), copy), HdInstall::kNotPart);
        std::unique_ptr<File> file(File::Open("Win/Packs/Small.~p", File::kDataRoot, File::kRead | File::kHdInstall));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file->GetName()), Source("Win/Packs/Small.~p"));
    }
}

TEST_F(HdInstallTest, CopiesStillQueuedWhenTheThreadsStopCompleteWithoutAResult)
{
    PutSources();
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init(); // the input/output threads never start
    HdInstall& install = HdInstall::Get();
    install.SetFolders((m_disk / "Hd").c_str(), nullptr);
    install.Prepare();
    ASSERT_TRUE(install.Begin());
    ASSERT_TRUE(install.StartCopies());
    EXPECT_EQ(Rs_InstanceMgr::Get()->GetIoMgr()->GetQueuedCount(0), 3u);
    EXPECT_TRUE(install.IsInstalling());

    // Shutdown completes the three queued jobs without a result. Were they left open, IsInstalling
    // would stay true, as no thread is there to serve them.
    Rs_Shutdown();
    EXPECT_FALSE(install.IsInstalling());
    EXPECT_FALSE(m_disk.Has("Hd/Small.~p"));
    char copy[File::kMaxPath];
    EXPECT_EQ(install.Lookup(Source("Win/Packs/Small.~p").c_str(), copy), HdInstall::kNotPart);
}

// Stands in for the queue: answers "more urgent" after the given number of chunks.
struct UrgentAfter
{
    u32 chunksLeft;
    u32 asked = 0;
    // Static because Serve takes a plain function and a user pointer, which carries the counter
    // back in.
    static bool Test(void* user, u32 priority)
    {
        auto* self = static_cast<UrgentAfter*>(user);
        EXPECT_EQ(priority, IOR_HdInstall::kQueuePriority);
        ++self->asked;
        if (self->chunksLeft == 0)
            return true;
        --self->chunksLeft;
        return false;
    }
};

TEST_F(HdInstallTest, ACopyThatGivesWayResumesWithTheNextChunk)
{
    m_data.Put("Win/Packs/Large.~p", Pattern(150000, 'b'));
    // A local object and direct calls to Serve replace the singleton and the threads, so the point
    // of interruption is exact.
    HdInstall install;
    install.SetFolders((m_disk / "Hd").c_str(), nullptr);
    install.AddJob("Win/Packs/Large.~p");
    ASSERT_EQ(install.GetJobs().Count(), 1u);
    IOR_HdInstall* job = install.GetJobs()[0];
    // Set by hand because Begin is not called here.
    job->destination.Assign((m_disk / "Hd/Large.~p").c_str());

    // Serve gets two buffers of one chunk each. The 150000 bytes then split into chunks of 65536,
    // 65536 and 18928.
    std::unique_ptr<u8[]> memory(new u8[2 * 65536]);
    u8* const buffers[2] = {memory.get(), memory.get() + 65536};
    UrgentAfter urgent{0};
    EXPECT_FALSE(job->Serve(buffers, 65536, &UrgentAfter::Test, &urgent)); // gives way after the first chunk
    // The state stays at copying, which lets the next Serve go on at byte 65536 instead of
    // starting over.
    EXPECT_EQ(job->copyState, IOR_HdInstall::kCopying);
    u64 copied = 0;
    u64 total = 0;
    EXPECT_FALSE(install.GetProgress(copied, total));
    EXPECT_EQ(copied, 65536u);

    // More than the chunks that remain, so the second call runs to the end.
    urgent.chunksLeft = 100;
    EXPECT_TRUE(job->Serve(buffers, 65536, &UrgentAfter::Test, &urgent));
    // One question came after chunk 1 in the first call and one after chunk 2 in the second; chunk
    // 3 ends the job without asking.
    EXPECT_EQ(urgent.asked, 2u); // not after the last chunk
    EXPECT_TRUE(job->result);
    EXPECT_EQ(m_disk.Get("Hd/Large.~p"), Pattern(150000, 'b'));
    EXPECT_TRUE(install.GetProgress(copied, total)); // the one job completed
    EXPECT_EQ(copied, 150000u);
}
} // namespace
