// The Flash layer draws what its movies display: the program on the demo data with the DemoPlays
// session and its scripted input reports, frame by frame, the generic renderer's draws. While the
// level loads, the loading screen's thread draws the loading movie's two shapes; while the game
// runs, the overlay pass draws the movies of the update list (the saving indicator's shaded mark,
// a gouraud fill, among them) before the Flash layer's composition; and the device has nothing of
// the Flash layer left alive at exit.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(FlashDrawsTest, MoviesDrawWhileTheLevelLoadsAndInTheOverlayAndLeaveNothingBehind)
{
    const std::string base = std::string(::testing::TempDir()) + "flash_draws_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
                           {"QUILL_STANDIN_REPORT", report},
                           {"QUILL_STANDIN_REPORT_VIEWPORTS", "1"}},
                          {"-cfg", "demoSession = \"Data/Config/DemoPlays.lua\""}),
              0);
    const bool quitCleanly = child.WaitForExit(150);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    EXPECT_NE(output.find("Game: saving indicator shown"), std::string::npos) << output;

    const std::string text = ReadWholeFile(report);
    unsigned loadingFrames = 0, savingFrames = 0;
    TickSpan overlayShown; // the play over which the overlay shows the HUD's movies
    std::string exitLine;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("exit ", 0) == 0)
            exitLine = line;
        if (line.rfind("frame ", 0) != 0)
            continue;
        // The movies' draws into the overlay, at the size its composition is drawn at (the screen
        // beside the path plays into a slot of its own), or into the loading screen's picture.
        const std::string overlay = ViewportOf(line, "FlashUIComposite");
        const std::string picture = overlay.empty() ? ViewportOf(line, "ImageCopy") : overlay;
        const unsigned flash = DrawsAt(line, "GFxVSStripPSSolidColor", picture);
        const unsigned saving = DrawsAt(line, "GFxVSStripXY16iC32PSCxformGauraudNoAddAlpha", picture);
        if (!overlay.empty())
        {
            // The overlay: the Flash draws come before the composition of their target.
            if (flash > 0)
                overlayShown.Add(line);
            savingFrames += saving > 0 ? 1 : 0;
            if (flash > 0 || saving > 0)
            {
                EXPECT_LT(line.find("[GFx"), line.find("[FlashUIComposite/")) << line;
            }
        }
        else if (!picture.empty() && flash > 0)
        {
            // The loading screen's frame: its picture, then the loading movie's band and spinner.
            ++loadingFrames;
            EXPECT_EQ(flash, 2u) << line;
        }
    }
    EXPECT_GT(loadingFrames, 0u) << text;
    EXPECT_GT(overlayShown.Ticks(), 120) << text;
    EXPECT_GT(savingFrames, 0u) << text;
    EXPECT_EQ(exitLine, "exit live objects: none") << text;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
