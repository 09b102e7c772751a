// The player's options across runs of the program: a first run in a fresh user folder loads the profile on
// "Profile Init", sets the music volume to 0.5 and saves the options, printing the languages and a system text;
// a second run over the same folder finds the volume in "prefs.sav" and applies it to the sound kit's "music"
// category at start; a demo-mode run reads and writes no file of the folder.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
const char* const kSession = "demoSession = \"Data/Config/DemoProfileOptions.lua\"";

struct ProgramRun
{
    std::string log;
    std::string kit;
    bool quitCleanly = false;
};

ProgramRun RunSession(const std::string& base, const std::string& user, std::vector<std::string> arguments)
{
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    std::remove(report.c_str());
    arguments.insert(arguments.begin(), {"-cfg", kSession});
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_STANDIN_REPORT", report}}, arguments);
    EXPECT_GT(pid, 0);
    ProgramRun run;
    run.quitCleanly = pid > 0 && child.WaitForExit(60);
    run.log = ReadWholeFile(log);
    run.kit = ReadWholeFile(report);
    std::remove(log.c_str());
    std::remove(report.c_str());
    return run;
}

// Every save file under the folder with its last write time.
std::vector<std::pair<std::string, std::filesystem::file_time_type>> SaveFiles(const std::string& folder)
{
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().extension() == ".sav")
            files.emplace_back(entry.path().string(), entry.last_write_time());
    return files;
}

TEST(ProfileOptionsTest, OptionsSavedInOneRunAreAppliedInTheNextAndDemoModeTouchesNoFile)
{
    const std::string base = std::string(::testing::TempDir()) + "profile_options_" + std::to_string(getpid());
    const std::string user = base + "_home";
    const std::string prefs = user + "/Lanternworks/Hallowrun2/prefs.sav";

    const ProgramRun first = RunSession(base + "_first", user, {});
    ASSERT_TRUE(first.quitCleanly) << first.log;
    EXPECT_NE(first.log.find("Profile: \"Profile Init\" started"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("Profile: \"Profile Init\" joined"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("Lua: languages: kLANG_enUS kLANG_frFR kLANG_deDE\n"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("Lua: system text: OK\n"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("Lua: options: music volume 0.5 saved"), std::string::npos) << first.log;
    ASSERT_TRUE(std::filesystem::exists(prefs)) << first.log;
    const std::string stored = ReadWholeFile(prefs);
    EXPECT_EQ(stored.rfind("FPWL", 0), 0u);
    EXPECT_NE(stored.find("MusicVolume=0.5;"), std::string::npos) << stored;

    const ProgramRun second = RunSession(base + "_second", user, {"-cfg", "language = \"frFR\""});
    ASSERT_TRUE(second.quitCleanly) << second.log;
    EXPECT_NE(second.log.find("Profile: \"Profile Init\" joined"), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("Lua: options: music volume 0.5 kept"), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("Lua: system text: Valider\n"), std::string::npos) << second.log;
    // The project authors "music" at 0.5: the kit hears 0.5 of it.
    EXPECT_NE(second.kit.find("sound: EventCategory::setVolume music 0.250000\n"), std::string::npos) << second.kit;

    const auto before = SaveFiles(user);
    const ProgramRun demo = RunSession(base + "_demo", user, {"-cfg", "demoMode = true"});
    ASSERT_TRUE(demo.quitCleanly) << demo.log;
    EXPECT_EQ(demo.log.find("Profile Init"), std::string::npos) << demo.log;
    EXPECT_NE(demo.log.find("Lua: options: music volume 0.5 saved"), std::string::npos)
        << "demo mode keeps the defaults\n"
        << demo.log;
    EXPECT_EQ(SaveFiles(user), before) << "no save file written";

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}
} // namespace
