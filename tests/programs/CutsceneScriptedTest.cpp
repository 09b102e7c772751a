// The scripted cutscenes of the demo: the DemoCutscenes session skips the opening cutscene, plays
// "Cutscenes/Scripted" with the player bound, which prints its Lua line, kills the lantern
// "LanternA" and chains to "Cutscenes/Chained", whose Lua line follows; both are then viewed and
// the lantern is gone. A preview paused at 1 s passes over its Lua line without running it; a
// preview run from text is announced to the game manager's script once, by the cutscene's name.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(CutsceneScriptedTest, ScriptedCutscenesRunTheirLuaKillTheLanternChainAndAPreviewSkipsItsLua)
{
    const std::string base = std::string(::testing::TempDir()) + "cutscene_scripted_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoCutscenes.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    const char* const steps[] = {
        "Lua: demo cutscenes: intro skipped",
        "Lua: demo cutscenes: lantern exists true, hero bound true",
        "Lua: scripted cutscene: the lantern goes out",
        "Lua: chained cutscene: false",
        "Lua: demo cutscenes: viewed true true",
        "Lua: demo cutscenes: lantern exists false",
        "Lua: demo cutscenes: preview paused true",
        "Lua: demo cutscenes: previews told [DemoPlayedPreview]",
        "Lua: demo cutscenes: done",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    EXPECT_EQ(output.find("scripted cutscene: the lantern goes out", output.find("the lantern goes out") + 1),
              std::string::npos)
        << "the Lua line ran once\n"
        << output;
    EXPECT_EQ(output.find("fast-forwarded line"), std::string::npos) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
