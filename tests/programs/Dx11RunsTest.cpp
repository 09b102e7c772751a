// Quill_DX11 on the demo data runs frames headless and stops cleanly on an interrupt: every
// frame's line in the device stand-in's report shows the renderer's screen passes and a present, the
// render thread starts and stops in order, and nothing of the device is left at exit.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace
{
TEST(Dx11RunsTest, TheRenderersFramesAreClearedAndPresentedAndTheProgramStopsCleanly)
{
    FramesRun run;
    run.Run("dx11_runs", 120);
    if (HasFatalFailure())
        return;

    // The renderer's passes run on this device, marked with the main world's tick each frame was
    // built after (never an earlier one than the frame before): the screen passes draw into the
    // post-processing targets, and every frame ends on the back buffer before its present: the
    // scene's frames with the FXAA filter after the tone-mapping composite, the loading screen's
    // (drawn by its own thread, unmarked, and clearing nothing) with its copy.
    const std::regex framePattern(
        R"(frame \d+(?:#tick=(\d+)(?:,t=0\.\d+)?)? at \d+ ms passes \d+ draws \d+(( \[[^\]]+\]x\d+ t\d+(?: d\d+)?)*)( clears [1-9]\d*)? present ok)");
    unsigned long lastTick = 0;
    const std::string& text = run.text;
    std::istringstream lines(text);
    size_t frames = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) == 0)
        {
            ++frames;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, framePattern)) << line;
            const std::string passes = match[2].str();
            EXPECT_TRUE(passes.find(" [ImageFXAAFilter/P0]x1 t1") != std::string::npos ||
                        passes.find(" [ImageCopy/P0]x1 t1") != std::string::npos)
                << line;
            if (!match[1].matched)
                continue;
            EXPECT_TRUE(match[4].matched) << line;
            const unsigned long tick = std::stoul(match[1].str());
            EXPECT_GE(tick, lastTick) << line;
            lastTick = tick;
        }
        else
            EXPECT_TRUE(line.rfind("sound: ", 0) == 0 || line.rfind("flash ", 0) == 0 || line.rfind("exit ", 0) == 0)
                << "torn line: " << line;
    }
    EXPECT_GE(frames, 120u);
    EXPECT_NE(text.find("\nexit live objects: none\n"), std::string::npos)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);

    // The demo data's twelve shader packs of this device all load.
    EXPECT_EQ(run.output.find("Shader pack"), std::string::npos) << run.output;
    ExpectRenderThreadStartsAndStopsInOrder(run.output);
}
} // namespace
