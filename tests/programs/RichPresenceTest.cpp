// Rich presence reaches the platform while the demo level plays: Quill runs the DemoPlays session and input (its
// battle slowed so that it outlasts the six seconds between presence updates) with the platform service's
// presence on. The service's lines in the stand-ins' report, timed as they arrive, show the location and the
// exploring text at the start of play, the battling text soon after the battle starts, the sentence with both
// placeholders replaced, and updates never closer than six seconds.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct TimedLine
{
    std::string text;
    double seconds; // since the program started
};

// The "service: " lines of the report past the `seen` already taken, stamped with `now`.
void TakeServiceLines(const std::string& report, size_t& seen, double now, std::vector<TimedLine>& lines)
{
    std::istringstream in(report);
    size_t index = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("service: ", 0) == 0 && index++ >= seen)
        {
            lines.push_back(TimedLine{line.substr(9), now});
            ++seen;
        }
}

// When the first line holding `text` arrived; a negative time when none did.
double FirstArrival(const std::vector<TimedLine>& lines, const std::string& text)
{
    for (const TimedLine& line : lines)
        if (line.text.find(text) != std::string::npos)
            return line.seconds;
    return -1.0;
}

TEST(RichPresenceTest, TheDemoReportsWhereThePartyIsAndWhatItDoes)
{
    const std::string base = std::string(::testing::TempDir()) + "rich_presence_" + std::to_string(getpid());
    const std::string log = base + "_log.txt";
    const std::string report = base + "_report.txt";
    const std::string folder = base + "_rendezvous";
    const std::string home = base + "_home";
    std::error_code ignored;
    for (const std::string& path : {folder, home})
    {
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    std::remove(report.c_str());

    ProgramChild child;
    const Clock::time_point start = Clock::now();
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", home},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoPresence.lua\"\nnet.servicePresence = true\n"
                                   "net.serviceFolder = \"" +
                                       folder + "\"\n"}),
              0);
    std::vector<TimedLine> service;
    size_t seen = 0;
    double playStarts = -1.0;
    double battleStarts = -1.0;
    int status = 0;
    bool exited = false;
    while (!exited && Clock::now() - start < std::chrono::seconds(130))
    {
        exited = waitpid(child.pid, &status, WNOHANG) == child.pid;
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        TakeServiceLines(ReadWholeFile(report), seen, now, service);
        const std::string output = ReadWholeFile(log);
        if (playStarts < 0.0 && output.find("!201 Level loaded.") != std::string::npos)
            playStarts = now;
        if (battleStarts < 0.0 && output.find("Game: battle starts") != std::string::npos)
            battleStarts = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(exited) << output;
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    ASSERT_GE(playStarts, 0.0) << output;
    ASSERT_GE(battleStarts, 0.0) << output;

    std::string lines;
    for (const TimedLine& line : service)
        lines += std::to_string(line.seconds) + " " + line.text + "\n";
    // The lines' stamps are those of the poll that saw them, up to a poll and a file read late; a loaded machine
    // may add a slow frame or two.
    constexpr double kSlack = 0.3;
    constexpr double kSlowFrames = 0.5;
    // Each update ends with the composed text; two updates are six seconds of frame time apart at least (more
    // of the wall clock when frames are cut short on a loaded machine).
    std::vector<double> updates;
    for (const TimedLine& line : service)
        if (line.text.rfind("SetRichPresenceText ", 0) == 0)
            updates.push_back(line.seconds);
    ASSERT_GE(updates.size(), 2u) << lines;
    double longestGap = 0.0;
    for (size_t i = 1; i < updates.size(); ++i)
    {
        EXPECT_GE(updates[i] - updates[i - 1], 6.0 - kSlack) << lines;
        longestGap = std::max(longestGap, updates[i] - updates[i - 1]);
    }

    // The first update, right as play starts, names the place and the exploring.
    const double location = FirstArrival(service, "SetRichPresence Presence_Location \"the Hollow\"");
    const double exploring = FirstArrival(service, "SetRichPresence Presence_Action \"Exploring\"");
    ASSERT_GE(location, 0.0) << lines;
    ASSERT_GE(exploring, 0.0) << lines;
    EXPECT_LE(location - playStarts, 1.0 + kSlack + kSlowFrames) << lines;
    EXPECT_LE(exploring - playStarts, 1.0 + kSlack + kSlowFrames) << lines;
    EXPECT_GE(FirstArrival(service, "SetRichPresenceContext 0 3"), 0.0) << lines;
    EXPECT_EQ(FirstArrival(service, "SetRichPresenceText \"Exploring in the Hollow\""), updates[0]) << lines;

    // The battle is seen at the first update after it starts: within one update interval.
    const double battling = FirstArrival(service, "SetRichPresence Presence_Action \"Battling monsters\"");
    ASSERT_GE(battling, 0.0) << lines;
    EXPECT_LE(battling - battleStarts, std::max(6.0, longestGap) + kSlack) << lines;
    EXPECT_GE(FirstArrival(service, "SetRichPresenceText \"Battling monsters in the Hollow\""), 0.0) << lines;

    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove_all(home, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
