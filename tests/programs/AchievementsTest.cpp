// The program in process on the demo level with the platform service on: the rules' counters rise ten
// times each (the pterodactyl's reactions and the monster bashes; the demo level has one monster and no
// pterodactyl responder, so the rules are told as the world objects tell them). The service's lines of the
// stand-ins' report show the bash statistic grow by one per bash, "Achv_PterodactylFlaps" set once under its
// id in the data's achievement map (12) and "Achv_MonsterBash", which the map does not name, set once by its
// name past the ninth bash. A second run with the same user and service folders sets neither again, and its
// statistic goes on from where the first run left it.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/QuillRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// The report's "service: " lines from byte `from` on.
std::vector<std::string> ServiceLines(const std::string& path, size_t from)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::istringstream in(text.str().size() > from ? text.str().substr(from) : std::string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("service: ", 0) == 0)
            lines.push_back(line.substr(9));
    return lines;
}

size_t FileSize(const std::string& path)
{
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size_t(size);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(AchievementsTest, CountersReachThePlatformAndEachAchievementIsSetOnceForGood)
{
    const std::string base = (std::filesystem::temp_directory_path() / ("quill-achievements-" + std::to_string(getpid()))).string();
    const std::string folder = base + "/service";
    const std::string home = base + "/home";
    const std::string report = base + "/report.txt";
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(home);
    setenv("QUILL_STANDIN_REPORT", report.c_str(), 1);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        InProcessGame game("", "net.serviceFolder = \"" + folder + "\"\nnet.serviceUserId = 7114\n");
        setenv("XDG_DATA_HOME", home.c_str(), 1); // both runs are the same user's
        ASSERT_TRUE(game.Start()) << game.GetLog();
        const float period = LWApp::GetStepPeriod();
        ASSERT_NE(game.WaitForLocalPlayer(period, 300), nullptr) << game.GetLog();
        QuillRules* rules = QuillRules::GetCurrentQuill();
        ASSERT_NE(rules, nullptr);
        const size_t from = FileSize(report);
        for (int i = 0; i < 10; ++i)
        {
            rules->SetPterodactylFlaps(rules->GetPterodactylFlaps() + 1);
            rules->SetMonsterBashCount(rules->GetMonsterBashCount() + 1, true);
            game.Frame(period);
        }
        for (int frame = 0; frame < 10; ++frame)
            game.Frame(period);
        game.Stop();

        const std::vector<std::string> lines = ServiceLines(report, from);
        const auto count = [&lines](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
        const auto at = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        // Each bash grows the platform's statistic by one, from where the user's last run left it.
        for (int bash = 1; bash <= 10; ++bash)
            EXPECT_EQ(count("SetStat Achv_MonsterBash " + std::to_string(run * 10 + bash)), 1)
                << "bash " << bash << "\n" << Joined(lines);
        if (run == 0)
        {
            EXPECT_EQ(count("SetAchievement 12"), 1) << Joined(lines);
            EXPECT_EQ(count("SetAchievement Achv_MonsterBash"), 1) << Joined(lines);
            // The bash achievement comes with the tenth bash, not before.
            EXPECT_GT(at("SetAchievement Achv_MonsterBash"), at("SetStat Achv_MonsterBash 10")) << Joined(lines);
            EXPECT_EQ(count("SetAchievement Achv_PterodactylFlaps"), 0) << "the mapped name went to the platform\n"
                                                                       << Joined(lines);
        }
        else
        {
            EXPECT_EQ(count("SetAchievement 12"), 0) << Joined(lines);
            EXPECT_EQ(count("SetAchievement Achv_MonsterBash"), 0) << Joined(lines);
        }
    }
    unsetenv("QUILL_STANDIN_REPORT");
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(base, ignored);
}
} // namespace
