#include "resources/HdInstall.h"

#include "resources/File.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
        HdInstall::Get().Reset();
        File::SetRoot(File::kDataRoot, "");
    }
    TempFolder m_data;
};

TEST_F(HdInstallTest, TheManifestReadsAndListsTheFilesThatExist)
{
    m_data.Put("Data/Tessera.InstallManifest",
               "InstallManifest{Packfiles=[Base,Missing];SoundBanks=[Music];Ps3Sfo=[Param];}");
    m_data.Put("Win/Packs/Base.~p", std::string(40000, 'p'));
    m_data.Put("Win/Munged/Audio/SoundBanks/Music.fsb", std::string(1500, 's'));

    InstallManifest manifest;
    ASSERT_TRUE(InstallManifest::Read(manifest));
    ASSERT_EQ(manifest.Packfiles.Count(), 2u);
    EXPECT_STREQ(manifest.Packfiles[1].CStr(), "Missing");
    ASSERT_EQ(manifest.SoundBanks.Count(), 1u);
    EXPECT_STREQ(manifest.Ps3Sfo[0].CStr(), "Param");

    HdInstall& install = HdInstall::Get();
    install.Prepare();
    ASSERT_EQ(install.GetJobs().Count(), 2u); // the missing pack is skipped
    EXPECT_EQ(install.GetTotalBytes(), 41500u);

    // Without an install folder Begin finishes at once and nothing is copied.
    EXPECT_TRUE(install.Begin());
    EXPECT_EQ(install.GetState(), HdInstall::kNotInstalling);
    EXPECT_FALSE(install.IsInstalling());
    EXPECT_EQ(install.GetCompletion(), 1.0f);
    u64 copied = 1;
    u64 total = 0;
    EXPECT_TRUE(install.GetProgress(copied, total));
    EXPECT_EQ(copied, 0u);
    EXPECT_TRUE(install.StartCopies());
    char path[File::kMaxPath];
    EXPECT_EQ(install.Lookup("Win/Packs/Base.~p", path), HdInstall::kNotPart);
}

TEST_F(HdInstallTest, WithoutAManifestNothingIsInstalledAndLookupsWaitForTheEnd)
{
    HdInstall& install = HdInstall::Get();
    char path[File::kMaxPath];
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
} // namespace
