// The player switches the shadows and the ambient occlusion off in the options: the DemoShadowsOff
// session plays two seconds with both on, applies both off and plays two more. The near sea, lit
// as the scene's surfaces are, samples the screen's shadow term while either is on; once both are
// off it samples the renderer's white texture (fully lit), never black, which would draw the lit
// world as if all of it lay in shadow. The session quits by itself.

#include "ProgramChild.h"
#include "ReportDraws.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(ShadowsOffTest, TheSeaIsLitWithoutTheShadowTermOnceShadowsAndOcclusionAreOff)
{
    const std::string base = std::string(::testing::TempDir()) + "shadows_off_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid = child.Start(log,
                                  {{"XDG_DATA_HOME", base + "_home"},
                                   {"QUILL_STANDIN_REPORT", report},
                                   {"QUILL_STANDIN_REPORT_TEXTURES", "1"}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoShadowsOff.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    const std::string kit = ReadWholeFile(report);
    std::remove(log.c_str());
    std::remove(report.c_str());
    ASSERT_TRUE(quitCleanly) << output;
    ASSERT_NE(output.find("Lua: demo shadows off: applied"), std::string::npos) << output;

    size_t shadowed = 0;
    size_t lit = 0;
    size_t shadowedAfterLit = 0;
    std::istringstream lines(kit);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("draw ", 0) != 0 || line.find(" [RenderOcean/P0] ") == std::string::npos)
            continue;
        const std::string overlay = DrawWords(line)["ps0"];
        if (overlay == "Screen/ShadowOverlay")
        {
            ++shadowed;
            shadowedAfterLit += lit != 0 ? 1 : 0;
        }
        else
        {
            EXPECT_EQ(overlay, "Renderer/Solid/White") << line;
            ++lit;
        }
    }
    EXPECT_GT(shadowed, 0u) << "the sea never samples the shadow term while shadows are on\n" << kit.substr(0, 4000);
    EXPECT_GT(lit, 0u) << "the sea never draws fully lit once shadows and occlusion are off\n" << kit.substr(0, 4000);
    EXPECT_EQ(shadowedAfterLit, 0u) << "the shadow term came back after both were switched off";
}
} // namespace
