// The HUD and a tutorial card in play: the program on the demo data with the DemoHud session and its
// scripted input. While the game runs the overlay draws the HUD's movies; the session shows the card
// "Walk", whose movie gets its title and its three lines (the last names no line code), the world
// stands still, the HUD is off and the player's pause press is ignored until the card is hidden; a
// subtitle shown for two seconds is cleared again; the player's next pause press opens the pause
// state, which stops the world, empties the subtitle and takes the HUD movie off the overlay; the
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
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_STANDIN_REPORT", report},
                           {"QUILL_STANDIN_REPORT_VIEWPORTS", "1"},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoHud.input"}},
                          {"-cfg", "demoSession = \"Data/Config/DemoHud.lua\"\nnet.servicePresence = true\n"
                                   "net.serviceFolder = \"" + folder + "\"\n"}),
              0);
    const bool quitCleanly = child.WaitForExit(140);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    for (const char* said : {"demo hud: card shown, HUD disabled true", "demo hud: game paused under the card",
                             "demo hud: pause screen up false", "demo hud: card hidden, HUD disabled false",
                             "demo hud: game runs", "demo hud: pause screen up true",
                             "demo hud: game paused under the pause screen", "demo hud: done"})
        EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;

    std::vector<std::string> lines;
    {
        std::istringstream in(ReadWholeFile(report));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // The HUD's draws are the Flash draws into the overlay, at the size its composition is drawn
    // at: the screen beside the path plays its movie into a slot of its own.
    const auto hudDraws = [](const std::string& line, const char* label)
    {
        const std::string overlay = ViewportOf(line, "FlashUIComposite");
        return overlay.empty() ? 0u : DrawsAt(line, label, overlay);
    };
    TickSpan overlay;
    for (const std::string& line : lines)
        if (line.rfind("frame ", 0) == 0 && hudDraws(line, "GFxVSStripPSSolidColor") > 0)
            overlay.Add(line);
    EXPECT_GT(overlay.Ticks(), 120) << "the HUD shows for two seconds of play at least";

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

    // The pause press empties the long subtitle long before its minute is up, and the HUD movie's
    // draws leave the overlay of the frames that follow, all of one tick: the world stands still.
    const size_t longLine = FindLine(lines, "flash HUD Subtitle=DEMO_TALK_REPLY", cleared);
    ASSERT_LT(longLine, lines.size());
    const size_t paused = FindLine(lines, "flash HUD Subtitle=", longLine);
    ASSERT_LT(paused, lines.size());
    const ScreenStretch beforePause = StretchOnScreen(lines, longLine, paused);
    EXPECT_GE(beforePause.shownMs, 0);
    EXPECT_LT(beforePause.shownMs, 30000);
    const auto flashDraws = [&hudDraws](const std::string& line)
    {
        return hudDraws(line, "GFxVSStripPSSolidColor") + hudDraws(line, "GFxVSGlyphPSTextTextureColor") +
               hudDraws(line, "GFxVSStripXY16iC32PSCxformGauraudNoAddAlpha");
    };
    std::string playing;
    for (size_t i = longLine; i < paused; ++i)
        if (lines[i].rfind("frame ", 0) == 0)
            playing = lines[i];
    ASSERT_FALSE(playing.empty());
    EXPECT_GT(hudDraws(playing, "GFxVSGlyphPSTextTextureColor"), 0u) << "the subtitle's text: " << playing;
    // Frames presented soon after the change may have been built before it: those of the first
    // quarter second are passed over, of the first three quarters in a build three times slower
    // (under ThreadSanitizer), whose frames in flight take that long to present.
    long pausedTick = -1;
    long long firstMs = -1;
    long long pausedFromMs = -1;
    long long pausedToMs = -1;
    for (size_t i = paused; i < lines.size(); ++i)
    {
        const long long ms = PresentedMs(lines[i]);
        if (ms < 0 || FrameTick(lines[i]) <= 0)
            continue;
        if (firstMs < 0)
            firstMs = ms;
        if (ms - firstMs < 250 * kProgramTimeScale)
            continue;
        if (pausedTick < 0)
        {
            pausedTick = FrameTick(lines[i]);
            pausedFromMs = ms;
        }
        EXPECT_EQ(FrameTick(lines[i]), pausedTick) << lines[i];
        EXPECT_LT(flashDraws(lines[i]), flashDraws(playing)) << lines[i] << "\nbefore the pause: " << playing;
        pausedToMs = ms;
    }
    // The session holds the pause three seconds: frames presented more than a second apart, all at
    // the paused tick, show that the world stands still, however few a slow build presents.
    EXPECT_GT(pausedToMs - pausedFromMs, 1000) << "frames at the paused tick " << pausedTick;

    std::filesystem::remove_all(user, ignored);
    std::filesystem::remove_all(folder, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
