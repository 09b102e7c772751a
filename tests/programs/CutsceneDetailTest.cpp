// The demo's detail cutscene in the program: the DemoDetailCutscene session skips the opening
// cutscene, plays "Cutscenes/Detail" and runs on for two seconds after it. The cutscene places a
// lantern twenty units ahead of the player, at a distance where the lantern's mesh set draws its
// second level, switches high-detail objects on and the object shadows to drop shadows, and keeps
// the lantern after its end. The device's draw report shows, by the world ticks its frames were
// built at: while the cutscene plays, the new lantern's level-0 meshes (body and cage) and no
// draw into the shadow atlas, the player's drop shadow still drawn; after it, the same lantern at
// its second level and the shadow atlas drawn again, as before the cutscene.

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
// What one frame of the report drew: the lanterns' meshes by level in the colour pass, the draws
// into the shadow atlas and the drop-shadow blobs.
struct FrameDraws
{
    long tick = -1;
    unsigned levelZero = 0; // subset draws of Lantern_LOD0 (two for a lantern: body and cage)
    unsigned levelOne = 0;  // subset draws of Lantern_LOD1 (one for a lantern)
    unsigned shadowMap = 0;
    unsigned dropShadows = 0;

    std::string Describe() const
    {
        return "tick " + std::to_string(tick) + ": level 0 x" + std::to_string(levelZero) + ", level 1 x" +
               std::to_string(levelOne) + ", shadow atlas x" + std::to_string(shadowMap) + ", drop shadows x" +
               std::to_string(dropShadows) + "\n";
    }
};

std::vector<FrameDraws> ReadFrames(const std::string& report)
{
    std::vector<FrameDraws> frames;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame ", 0) == 0)
            frames.push_back(FrameDraws{FrameTick(line)});
        else if (line.rfind("draw ", 0) == 0 && !frames.empty())
        {
            FrameDraws& frame = frames.back();
            const bool colour = line.find(" rt=Screen/Albedo") != std::string::npos;
            frame.levelZero += colour && line.find(" vb=Meshes/Lantern/Lantern_LOD0.Mesh:") != std::string::npos;
            frame.levelOne += colour && line.find(" vb=Meshes/Lantern/Lantern_LOD1.Mesh:") != std::string::npos;
            frame.shadowMap += line.find(" rt=Shadows/Atlas") != std::string::npos;
            frame.dropShadows += line.find(" [RenderDropShadow/") != std::string::npos;
        }
    return frames;
}

// The world tick after `key` in the log, -1 for none.
long TickAfter(const std::string& output, const std::string& key)
{
    const size_t at = output.find(key);
    return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + key.size(), nullptr, 10);
}

TEST(CutsceneDetailTest, HighDetailAndDropShadowsHoldWhileTheCutscenePlays)
{
    const std::string base = std::string(::testing::TempDir()) + "cutscene_detail_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    // Every tick is drawn: a loaded machine under ThreadSanitizer drew a frame only every 15 to 25
    // ticks, and the level's lanterns (their albedo draws) and their shadows were not drawn yet
    // when the cutscene was asked for.
    ProgramChild child;
    ASSERT_GT(
        child.Start(log,
                    {{"XDG_DATA_HOME", user}, {"QUILL_STANDIN_REPORT", report}, {"QUILL_STANDIN_REPORT_TEXTURES", "1"}},
                    {"-cfg", "demoSession = \"Data/Config/DemoDetailCutscene.lua\" test.drawEveryTick = true"}),
        0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;
    ASSERT_NE(output.find("demo detail: done"), std::string::npos) << output;
    const long requested = TickAfter(output, "demo detail: requested at tick ");
    const long playing = TickAfter(output, "demo detail: playing at tick ");
    const long ended = TickAfter(output, "demo detail: ended at tick ");
    ASSERT_GT(requested, 0) << output;
    ASSERT_GE(playing, requested) << output;
    ASSERT_GT(ended, playing) << output;

    // A quarter of a second of the world's clock either side of each change, for the tick the
    // cutscene starts on after the session's request and for the lantern's level to settle.
    const long settle = 15;
    std::vector<FrameDraws> before, during, after;
    std::string seen;
    long lastTick = -1;
    for (const FrameDraws& frame : ReadFrames(ReadWholeFile(report)))
    {
        if (frame.tick < 0)
            continue;
        if (!seen.empty() && frame.tick < lastTick)
            break; // the level has ended: the frames of the shut-down count from 0 again
        lastTick = frame.tick;
        seen += frame.Describe();
        if (frame.tick < requested)
            before.push_back(frame);
        else if (frame.tick >= playing + settle && frame.tick <= ended - settle)
            during.push_back(frame);
        else if (frame.tick >= ended + settle)
            after.push_back(frame);
    }
    // The last frames before the request: a loaded machine draws few frames in a second of ticks.
    if (before.size() > 3)
        before.erase(before.begin(), before.end() - 3);
    ASSERT_FALSE(before.empty()) << seen;
    ASSERT_FALSE(during.empty()) << seen;
    ASSERT_FALSE(after.empty()) << seen;
    EXPECT_GE(ended - playing, 150) << "the cutscene's three seconds\n" << output;

    // The placed lanterns stand where they are throughout: the last frame before the cutscene
    // gives what they draw. Each check names the first frame of its stretch that fails it.
    const FrameDraws placed = before.back();
    const auto firstWrong = [](const std::vector<FrameDraws>& frames, auto wrong)
    {
        for (const FrameDraws& frame : frames)
            if (wrong(frame))
                return frame.Describe();
        return std::string();
    };
    EXPECT_EQ(firstWrong(before, [](const FrameDraws& f) { return f.shadowMap == 0; }), "")
        << "the shadow atlas before the cutscene\n"
        << seen;
    EXPECT_EQ(firstWrong(during, [&](const FrameDraws& f)
                         { return f.levelZero != placed.levelZero + 2 || f.levelOne != placed.levelOne; }),
              "")
        << "the new lantern at level 0 while the cutscene plays\n"
        << seen;
    EXPECT_EQ(firstWrong(during, [](const FrameDraws& f) { return f.shadowMap != 0 || f.dropShadows == 0; }), "")
        << "drop shadows in place of the shadow maps while the cutscene plays\n"
        << seen;
    EXPECT_EQ(firstWrong(after, [&](const FrameDraws& f)
                         { return f.levelZero != placed.levelZero || f.levelOne != placed.levelOne + 1; }),
              "")
        << "the kept lantern at its distance's level after the cutscene\n"
        << seen;
    EXPECT_EQ(firstWrong(after, [](const FrameDraws& f) { return f.shadowMap == 0; }), "")
        << "the shadow atlas after the cutscene\n"
        << seen;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
