// The talk by the start: the scripted input skips the intro, steps toward the talker and presses
// interact; the talker's greeting is said by the player, whose voice plays each line from the demo's
// voice bank. Once the talk has ended the demo session plays "Cutscenes/TalkMusic", which starts
// the music, has the player say a line at cutscene priority and stops the music at its end. The
// sound kit's report shows the bank opened, the two lines' programmer sounds started in order with
// the set's pause between them, then the music started and stopped and the cutscene's line.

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
// The report's lines, in order.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The indices of the lines that begin with `prefix` (the kit's calls) or contain `part`.
std::vector<size_t> Find(const std::vector<std::string>& lines, const std::string& prefix, const char* part = "")
{
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0 && lines[i].find(part) != std::string::npos)
            at.push_back(i);
    return at;
}

TEST(DialogueTalkTest, TheGreetingIsSpokenFromTheVoiceBankAndTheCutscenePlaysMusicAndALine)
{
    const std::string base = std::string(::testing::TempDir()) + "dialogue_talk_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoTalk.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoTalk.lua\""}),
              0);
    const bool viewed = child.WaitForLog(log, "demo talk: cutscene viewed", 90);
    const std::string kit = ReadWholeFile(report);
    ASSERT_TRUE(child.InterruptAndWait()) << ReadWholeFile(log);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(viewed) << output;
    EXPECT_NE(output.find("demo talk: talking"), std::string::npos) << output;
    EXPECT_EQ(output.find("demo talk: timed out"), std::string::npos) << output;

    const std::vector<std::string> lines = Lines(kit);
    const std::vector<size_t> bank = Find(lines, "sound: System::createSound", "Demo/Demo.fsb");
    const std::vector<size_t> starts = Find(lines, "sound: Event::start Voice/Talk");
    const std::vector<size_t> sounds = Find(lines, "sound: callback sound-create Voice/Talk");
    const std::vector<size_t> ends = Find(lines, "sound: callback finished Voice/Talk");
    const std::vector<size_t> music = Find(lines, "sound: Event::start Music/Theme");
    const std::vector<size_t> musicStops = Find(lines, "sound: Event::stop Music/Theme");
    ASSERT_FALSE(bank.empty()) << kit;
    ASSERT_EQ(starts.size(), 3u) << "two lines of the talk and the cutscene's\n" << kit;
    ASSERT_GE(sounds.size(), 3u) << kit;
    ASSERT_GE(ends.size(), 1u) << kit;
    ASSERT_FALSE(music.empty()) << kit;
    ASSERT_FALSE(musicStops.empty()) << kit;

    // Each line's bank is opened before its event starts, whose programmer sound the kit then asks for.
    EXPECT_LT(bank.front(), starts[0]);
    EXPECT_LT(starts[0], sounds[0]);
    EXPECT_LT(sounds[0], starts[1]);
    EXPECT_LT(starts[1], sounds[1]);
    // The first line is over before the second starts, and the set's second of pause follows the
    // first line's reading time (not its sound, which may end later), so the screen sees the second
    // line start at least a second after the first.
    EXPECT_LT(ends[0], starts[1]);
    const ScreenStretch apart = StretchOnScreen(lines, starts[0], starts[1]);
    EXPECT_TRUE(apart.CanHaveLasted(1000))
        << "lines " << apart.shownMs << " ms apart, frames " << apart.longestFrameMs << " ms apart\n"
        << kit;
    // The cutscene after the talk: the music, then its line, and the music stopped at its end.
    EXPECT_LT(starts[1], music.front());
    EXPECT_LT(music.front(), starts[2]);
    EXPECT_LT(music.front(), musicStops.back());
    EXPECT_LT(starts[2], sounds[2]);

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
