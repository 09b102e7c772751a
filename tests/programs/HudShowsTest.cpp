// The HUD and a tutorial card in play: the program on the demo data with the DemoHud session.
// While the game runs the overlay draws the HUD's movies; the session shows the card "Walk", whose
// movie gets its title and its three lines (the last names no line code), the world stands still and
// the HUD is off until the card is hidden; a subtitle shown for two seconds is cleared again, and the
// program quits cleanly.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The index of the first report line equal to `line` at or after `from`, or the line count.
size_t FindLine(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return lines.size();
}

TEST(HudShowsTest, TheHudDrawsACardPausesTheGameAndASubtitleClearsAfterItsTime)
{
    const std::string base = std::string(::testing::TempDir()) + "hud_shows_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    const std::string folder = base + "_service";
    std::remove(report.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoHud.lua\"\nnet.servicePresence = true\n"
                                   "net.serviceFolder = \"" + folder + "\"\n"}),
              0);
    const bool quitCleanly = child.WaitForExit(140);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    for (const char* said : {"demo hud: card shown, HUD disabled true", "demo hud: game paused under the card",
                             "demo hud: pause screen up false", "demo hud: card hidden, HUD disabled false",
                             "demo hud: game runs", "demo hud: done"})
        EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;

    std::vector<std::string> lines;
    {
        std::istringstream in(ReadWholeFile(report));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    unsigned overlayFrames = 0;
    for (const std::string& line : lines)
        if (line.rfind("frame ", 0) == 0 && DrawsOf(line, "FlashUIComposite") > 0 &&
            DrawsOf(line, "GFxVSStripPSSolidColor") > 0)
            ++overlayFrames;
    EXPECT_GT(overlayFrames, 30u);

    const size_t title = FindLine(lines, "flash TC_Walk cardname=Walking");
    EXPECT_LT(title, lines.size());
    EXPECT_LT(FindLine(lines, "flash TC_Walk info[0]=Move with the left stick or the arrow keys."), lines.size());
    EXPECT_LT(FindLine(lines, "flash TC_Walk info[1]=Walk up to people to talk to them."), lines.size());
    EXPECT_LT(FindLine(lines, "flash TC_Walk info[2]=<unknown linecode>"), lines.size());

    // The location title shows as it was given; the presence names its line's text.
    EXPECT_LT(FindLine(lines, "flash HUD locationTitle=*LOC_Town01"), lines.size());
    bool presence = false;
    for (const std::string& line : lines)
        presence = presence || line.find("SetRichPresence Presence_Location \"Lantern Town\"") != std::string::npos;
    EXPECT_TRUE(presence);

    // The subtitle is the line's code while it lasts; two seconds later it is the empty text again.
    const size_t shown = FindLine(lines, "flash HUD Subtitle=DEMO_TALK_HELLO", title);
    ASSERT_LT(shown, lines.size());
    const size_t cleared = FindLine(lines, "flash HUD Subtitle=", shown);
    ASSERT_LT(cleared, lines.size());
    const ScreenStretch subtitle = StretchOnScreen(lines, shown, cleared);
    EXPECT_TRUE(subtitle.CanHaveLasted(2000))
        << "the subtitle shows for " << subtitle.shownMs << " ms, frames " << subtitle.longestFrameMs << " ms apart";

    std::filesystem::remove_all(user, ignored);
    std::filesystem::remove_all(folder, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
