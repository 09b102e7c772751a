// The title's front end in the whole program: the DemoFrontEnd session quits to the menu, opens the
// options at their help page, binds Use to the E key and saves the options, rolls the credits (their
// music, then the title's again) and starts a new game from the title, whose level loads and plays.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(FrontEndTest, OptionsRemapAndCreditsThenANewGameFromTheTitle)
{
    const std::string base = std::string(::testing::TempDir()) + "front_end_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    const std::string prefs = user + "/Lanternworks/Hallowrun2/prefs.sav";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoFrontEnd.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoFrontEnd.lua\""}),
              0);
    const bool quit = child.WaitForExit(120);
    const std::string output = ReadWholeFile(log);
    const std::string kit = ReadWholeFile(report);
    ASSERT_TRUE(quit) << output;

    const size_t help = output.find("Flash: movie \"Pause.gfx\" at label \"help\"");
    const size_t remapped = output.find("front end: kBI_Use remapped to kINPUT_KeyE and the options saved");
    const size_t newGame = output.find("gQuill: new game");
    const size_t level = output.find("Game: local game on \"Worlds/Demo/Demo.LevelData\"", newGame);
    EXPECT_NE(output.find("front end: remapping kDEVICE_Keyboard"), std::string::npos) << output;
    ASSERT_NE(help, std::string::npos) << output;
    ASSERT_NE(remapped, std::string::npos) << output;
    ASSERT_NE(newGame, std::string::npos) << output;
    ASSERT_NE(level, std::string::npos) << output;
    EXPECT_LT(help, remapped);
    EXPECT_LT(remapped, newGame);

    const size_t credits = kit.find("sound: Event::start Music/Credits");
    ASSERT_NE(credits, std::string::npos) << kit;
    EXPECT_NE(kit.find("sound: Event::start Music/Theme", credits), std::string::npos) << kit;

    ASSERT_TRUE(std::filesystem::exists(prefs)) << output;
    const std::string stored = ReadWholeFile(prefs);
    EXPECT_NE(stored.find("kINPUT_KeyE"), std::string::npos) << stored;

    std::remove(log.c_str());
    std::remove(report.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}
} // namespace
