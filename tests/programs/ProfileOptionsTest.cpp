// The player's options across runs of the program: a first run in a fresh user folder loads the profile on
// "Profile Init", sets the music volume to 0.5 and saves the options, printing the languages and a system text;
// a second run over the same folder finds the volume in "prefs.sav" and applies it to the sound kit's "music"
// category at start; a demo-mode run reads and writes no file of the folder.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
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

// Every file under the folder with its size and last write time.
std::vector<std::tuple<std::string, uintmax_t, std::filesystem::file_time_type>> Files(const std::string& folder)
{
    std::vector<std::tuple<std::string, uintmax_t, std::filesystem::file_time_type>> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().string(), entry.file_size(), entry.last_write_time());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ProfileOptionsTest, OptionsSavedInOneRunAreAppliedInTheNextAndDemoModeTouchesNoFile)
{
    std::error_code ignored;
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

    // Demo mode keeps the defaults and writes nothing: the options are set, no line says they were saved, and no
    // file of the user folder (the saves, the display settings) is written, made or removed.
    const auto before = Files(user);
    ASSERT_FALSE(before.empty());
    const ProgramRun demo = RunSession(base + "_demo", user, {"-cfg", "demoMode = true"});
    ASSERT_TRUE(demo.quitCleanly) << demo.log;
    EXPECT_EQ(demo.log.find("Profile Init"), std::string::npos) << demo.log;
    EXPECT_EQ(demo.log.find("saved"), std::string::npos) << demo.log;
    EXPECT_NE(demo.log.find("Lua: options: music volume 0.5 set for this run only"), std::string::npos) << demo.log;
    EXPECT_EQ(Files(user), before) << "no file of the user folder written";
    // In a fresh user folder too: demo mode makes no file at all.
    const std::string fresh = base + "_fresh_home";
    const ProgramRun freshDemo = RunSession(base + "_fresh", fresh, {"-cfg", "demoMode = true"});
    ASSERT_TRUE(freshDemo.quitCleanly) << freshDemo.log;
    EXPECT_TRUE(Files(fresh).empty()) << freshDemo.log;
    std::filesystem::remove_all(fresh, ignored);

    std::filesystem::remove_all(user, ignored);
}
} // namespace
