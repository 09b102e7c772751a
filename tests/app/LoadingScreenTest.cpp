#include "app/LoadingScreen.h"
#include "app/SavingIndicator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what the screen draws: "t<texture>@<brightness>" or "movie".
class RecordingDrawer final : public LoadingScreenDrawer
{
public:
    s32 FindTexture(const char* name) override
    {
        names.push_back(name);
        return s32(names.size()) - 1;
    }
    void ReleaseTexture(s32 texture) override { released.push_back(texture); }
    void DrawTexture(s32 texture, float brightness) override
    {
        draws.push_back("t" + std::to_string(texture) + "@" + std::to_string(int(brightness * 100.0f + 0.5f)));
    }
    void DrawMovie(s32) override { draws.push_back("movie"); }
    void SetMovieVisible(bool visible) override { movieVisible = visible; }
    void SetShowing(bool shows) override
    {
        showing.push_back(shows);
        showingBeforeDraw.push_back(draws.size());
    }
    void OpenMovie() override { ++moviesOpened; }
    void CloseMovie() override { ++moviesClosed; }

    int moviesOpened = 0;
    int moviesClosed = 0;
    std::vector<std::string> names;
    std::vector<s32> released;
    std::vector<std::string> draws;
    bool movieVisible = false;
    std::vector<bool> showing;             // by step
    std::vector<size_t> showingBeforeDraw; // draws made before each step's showing was told
};

class LoadingScreenTest : public testing::Test
{
protected:
    void SetUp() override { m_screen.Start(&m_drawer, false); }

    // Steps until the screen changes, at most `limit` steps of dt; answers the steps taken.
    int StepsUntilScreenChanges(float dt, int limit)
    {
        const s32 start = m_screen.GetScreen();
        for (int i = 1; i <= limit; ++i)
        {
            m_screen.Step(dt);
            if (m_screen.GetScreen() != start)
                return i;
        }
        return -1;
    }

    RecordingDrawer m_drawer;
    LoadingScreen m_screen;
};

TEST_F(LoadingScreenTest, NothingAskedDrawsNothing)
{
    for (int i = 0; i < 10; ++i)
        m_screen.Step(0.5f);
    EXPECT_TRUE(m_drawer.draws.empty());
    EXPECT_FALSE(m_screen.IsShowing());
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kNothing);
    EXPECT_FALSE(m_screen.IsShownToSession());
    // The movie lives from the start to the stop, once.
    EXPECT_EQ(m_drawer.moviesOpened, 1);
    m_screen.Stop();
    m_screen.Stop();
    EXPECT_EQ(m_drawer.moviesClosed, 1);
}

TEST_F(LoadingScreenTest, MovieShowsAtLeastOneFadeAndThenGoesAtOnce)
{
    m_screen.SetActive(true);
    m_screen.Step(0.02f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
    EXPECT_TRUE(m_screen.IsShowing());
    EXPECT_TRUE(m_screen.IsShownToSession());
    EXPECT_TRUE(m_drawer.movieVisible);
    m_screen.SetActive(false); // cleared within the first second
    for (int i = 0; i < 3; ++i)
        m_screen.Step(0.25f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
    // The second ends in the next step; the one after finds active clear, the next ends the movie.
    m_screen.Step(0.25f);
    m_screen.Step(0.25f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
    m_screen.Step(0.02f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kNothing);
    EXPECT_FALSE(m_screen.IsShowing());
    EXPECT_FALSE(m_drawer.movieVisible);
    EXPECT_FALSE(m_screen.IsShownToSession());
    // Every step tells the drawer whether the screen shows, before that step draws: from the
    // step that brings the movie up to the one that ends it, which draws nothing.
    EXPECT_EQ(m_drawer.showing, (std::vector<bool>{true, true, true, true, true, true, false}));
    ASSERT_EQ(m_drawer.showingBeforeDraw.size(), 7u);
    for (size_t step = 0; step < 6; ++step)
        EXPECT_EQ(m_drawer.showingBeforeDraw[step], step) << step;
    EXPECT_EQ(m_drawer.draws.size(), 6u);
}

TEST_F(LoadingScreenTest, OpeningSequenceFadesHoldsAndFadesEachPicture)
{
    m_screen.PlayOpeningLogo();
    m_screen.Step(0.5f); // halfway into the rating picture
    EXPECT_EQ(m_drawer.draws.back(), "t0@50");
    // fade in (0.5 left) + hold 4 + fade out 1, in steps of 0.5
    EXPECT_EQ(StepsUntilScreenChanges(0.5f, 100), 11);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kLegal);
    EXPECT_EQ(StepsUntilScreenChanges(0.5f, 100), 12);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
    EXPECT_EQ(m_drawer.released, (std::vector<s32>{1, 0})); // legal and rating pictures unloaded
    m_screen.SetPaused(true);                               // time stands still: the movie stays
    m_screen.SetActive(false);
    for (int i = 0; i < 10; ++i)
        m_screen.Step(0.5f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
    m_screen.SetPaused(false);
    EXPECT_GT(StepsUntilScreenChanges(0.5f, 10), 0);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kNothing);
}

TEST_F(LoadingScreenTest, PressStartStaysUntilReleasedThenLeadsToTheMovie)
{
    m_screen.ShowPressStart(true);
    EXPECT_TRUE(m_screen.IsPressStartHeld());
    for (int i = 0; i < 50; ++i)
        m_screen.Step(0.5f);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kPressStart);
    EXPECT_EQ(m_drawer.draws.back(), "t2@100");
    m_screen.ShowPressStart(false);
    m_screen.Step(0.25f);
    EXPECT_EQ(m_drawer.draws.back(), "t2@75");
    EXPECT_EQ(StepsUntilScreenChanges(0.25f, 10), 3);
    EXPECT_EQ(m_screen.GetScreen(), LoadingScreen::kMovie);
}

TEST_F(LoadingScreenTest, BackgroundByNameAndClearedByName)
{
    m_screen.SetBackground("UI/Textures/LoadingTextures/HR2_Bayou");
    const s32 bayou = m_screen.GetBackground();
    EXPECT_EQ(m_drawer.names.back(), "UI/Textures/LoadingTextures/HR2_Bayou");
    m_screen.SetBackground("");
    EXPECT_EQ(m_screen.GetBackground(), LoadingScreenDrawer::kNoTexture);
    m_screen.SetBackground("UI/Textures/LoadingTextures/HR2_Bayou");
    m_screen.ClearBackground();
    EXPECT_EQ(m_screen.GetBackground(), LoadingScreenDrawer::kNoTexture);
    EXPECT_EQ(m_drawer.released.back(), bayou + 1);
}

// Counts what the indicator asks of its movie.
class CountingMovie final : public SavingIndicatorMovie
{
public:
    bool IsLoaded() const override { return true; }
    void Open() override { ++opens; }
    void SetVisible(bool v) override { visible = v; }
    void Restart() override { ++restarts; }
    void SetFinishedSaving(bool finished) override { finishedCalls.push_back(finished); }
    void Release() override { ++releases; }

    int opens = 0;
    int restarts = 0;
    int releases = 0;
    bool visible = true;
    std::vector<bool> finishedCalls;
};

TEST(SavingIndicatorTest, ShowsOnceWhileSavingIsAllowedAndHidesOnce)
{
    CountingMovie movie;
    SavingIndicator& indicator = SavingIndicator::Get();
    indicator.Create(&movie);
    indicator.LoadMovie();
    indicator.LoadMovie();
    EXPECT_EQ(movie.opens, 1);
    EXPECT_FALSE(movie.visible);

    indicator.Hide();      // hidden already: nothing
    indicator.Show(false); // the rules do not allow saving
    EXPECT_TRUE(movie.finishedCalls.empty());
    indicator.Show(true);
    indicator.Show(true);
    EXPECT_EQ(movie.restarts, 1);
    EXPECT_TRUE(movie.visible);
    indicator.Hide();
    indicator.Hide();
    EXPECT_EQ(movie.finishedCalls, (std::vector<bool>{false, true}));
    indicator.Destroy();
    EXPECT_EQ(movie.releases, 1);
}
} // namespace
