// A cutscene's Flash movie over the Flash kit's stand-in: opened at the command's start with its
// background and first frame, kept until the playing copy goes, and never opened when skipped.

#include "core/Thread.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/commands/CcMediaCommands.h"
#include "platform/flash/GFxPlayer.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class FlashMovieCommandTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        Cutscene_RegisterTypes();
        Thread::InitMainThread();
        FlashDevice::Register(&m_device);
        AddMovie("Card", "stage 1280 720\nframes 4\nlabel Intro 0\nlabel Outro 2\n");
        FlashManager::Create(nullptr)->Init();
    }
    void TearDown() override
    {
        FlashManager::Destroy();
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
        FlashDevice::Register(nullptr);
        UiFixture::TearDown();
    }
    std::unique_ptr<CcPlayFlashMovie> Movie(bool transparent, const char* frame = "")
    {
        auto command = std::make_unique<CcPlayFlashMovie>();
        command->FlashMovie = RsRef<DUIMovie>(MovieHandle("Card"));
        command->Transparent = transparent;
        command->InitialFrame = Name::Intern(frame);
        return command;
    }

    FakeFlashDevice m_device;
};

TEST_F(FlashMovieCommandTest, AMovieShowsOverTheCutsceneUntilItsCopyGoes)
{
    struct Case
    {
        bool transparent;
        float backgroundAlpha;
    };
    for (const Case& c : {Case{true, 0.0f}, Case{false, 1.0f}})
    {
        SCOPED_TRACE(c.transparent);
        auto command = Movie(c.transparent, "Outro");
        command->Start();
        DUIMovieInstance* movie = command->GetMovie();
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->transparent, c.transparent ? 1 : 0);
        EXPECT_EQ(movie->requestedVisible, 1);
        if (!c.transparent) // a new movie is transparent: only a change is written
        {
            EXPECT_EQ(movie->view->view->GetBackgroundAlpha(), c.backgroundAlpha);
        }
        EXPECT_EQ(movie->view->view->GetCurrentFrame(), 2);
        EXPECT_EQ(GFxKit::GetLiveViews(), 1);
        command.reset();
        FlashManager::Get()->ProcessReleases();
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
    }

    // Skipped, or with no movie named, nothing opens.
    auto skipped = Movie(false);
    skipped->SetSkipped(true);
    skipped->Start();
    auto unnamed = std::make_unique<CcPlayFlashMovie>();
    unnamed->Start();
    EXPECT_EQ(skipped->GetMovie(), nullptr);
    EXPECT_EQ(unnamed->GetMovie(), nullptr);
    EXPECT_EQ(GFxKit::GetLiveViews(), 0);
}
} // namespace
