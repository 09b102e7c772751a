// The cutscene's letterbox bars on Direct3D 11: Quill_DX11 in a 1280 x 1024 window (narrower than
// 1.76:1) plays the demo's camera flyby, the DemoCameraCutscene session, and Quill plays it beside
// it. While the flyby plays, each build's frames end with the two bars, black over the top and the
// bottom 152 rows (each a 0.1484375 of the height): in the device stand-in's per-draw report each
// bar is the screen quad, four indices drawn as a strip, its rectangle the one the shader places
// the quad on (g_vDestPixelRect, the vertex shader's first register), never the triangle that
// covers the whole target. Both builds draw the same bars, in as many frames of the flyby's
// world time. Between the bars the flyby keeps its 16:9 framing: the cutscene camera widens its
// view to the 16:9 width, so the widest view that the meshes are drawn with in Quill's letterboxed
// frames is the path's last 50 degrees widened from 16:9 to 1.25:1 (67.1 degrees).

#include "ProgramChild.h"
#include "ReportDraws.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Bar
{
    std::string rect;      // "x,y,width,height" in pixels
    std::string primitive; // "istrip4": four indices as a strip
};

struct ProgramRun
{
    std::string log, report, user;
    ProgramChild child;
};

struct Letterboxed
{
    long tick; // the world tick the frame was built after
    std::vector<Bar> bars;
};

// The letterboxed frames of a report and their bars: the sprite copies over a rectangle of the
// target (a copy over the whole of it would be the timed overlay picture).
// The smallest vertical projection scale (1 / tan of half the vertical field of view) that the
// level's meshes are drawn with in the frames with bars: the length of the second column of the
// camera-world-to-projection matrix, rows vc0 to vc2. 0 when no such draw was reported.
float WidestMeshView(const std::string& report)
{
    float smallest = 0.0f;
    std::vector<float> frame; // the scales of the current frame's meshes
    bool bars = false;
    const auto close = [&]()
    {
        if (bars)
            for (float scale : frame)
                smallest = smallest == 0.0f ? scale : std::min(smallest, scale);
        frame.clear();
        bars = false;
    };
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) == 0)
        {
            close();
            continue;
        }
        if (line.rfind("draw ", 0) != 0)
            continue;
        const std::map<std::string, std::string> words = DrawWords(line);
        const auto label = words.find("label");
        if (label == words.end())
            continue;
        if (label->second == "[ImageSpriteCopy/P0]" && words.count("vc0") && words.at("vc0") != "0,0,1280,1024")
            bars = true;
        if (label->second != "[RenderMesh/P0]" || !words.count("rt") || words.at("rt") != "Screen/Albedo" ||
            !words.count("vc2"))
            continue;
        float column = 0.0f;
        for (int row = 0; row < 3; ++row)
        {
            const std::vector<float> values = Floats(words.at("vc" + std::to_string(row)));
            column += values[1] * values[1];
        }
        frame.push_back(std::sqrt(column));
    }
    close();
    return smallest;
}

std::vector<Letterboxed> LetterboxedFrames(const std::string& report)
{
    std::vector<Letterboxed> frames;
    long tick = -1;
    bool listed = false; // the current frame has an entry
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) == 0)
        {
            tick = FrameTick(line);
            listed = false;
            continue;
        }
        if (line.rfind("draw ", 0) != 0 || line.find("[ImageSpriteCopy/P0]") == std::string::npos)
            continue;
        const auto field = [&line](const std::string& key)
        {
            const size_t at = line.find(" " + key + "=");
            if (at == std::string::npos)
                return std::string();
            const size_t start = at + key.size() + 2;
            return line.substr(start, line.find(' ', start) - start);
        };
        const Bar bar{field("vc0"), field("prim")};
        if (bar.rect == "0,0,1280,1024")
            continue;
        if (!listed)
            frames.push_back({tick, {}});
        listed = true;
        frames.back().bars.push_back(bar);
    }
    return frames;
}

TEST(Dx11LetterboxTest, TheBarsAreTheScreenQuadOverTheirRectanglesInBothBuilds)
{
    const std::string base = std::string(::testing::TempDir()) + "dx11_letterbox_" + std::to_string(getpid());
    ProgramRun runs[2];
    const char* programs[2] = {QUILL_EXE, QUILL_DX11_EXE};
    for (int i = 0; i < 2; ++i)
    {
        ProgramRun& run = runs[i];
        const std::string name = base + (i == 0 ? "_dx9" : "_dx11");
        run.log = name + ".txt";
        run.report = name + "_report.txt";
        run.user = name + "_home";
        std::remove(run.report.c_str());
        ASSERT_GT(run.child.Start(run.log,
                                  {{"XDG_DATA_HOME", run.user},
                                   {"QUILL_STANDIN_REPORT", run.report},
                                   {"QUILL_STANDIN_REPORT_TEXTURES", "1"},
                                   {"QUILL_STANDIN_REPORT_CONSTANTS", "vc0,vc1,vc2,vc3"}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoCameraCutscene.lua\"\n"
                                           "defaultWindowWidth = 1280\ndefaultWindowHeight = 1024"},
                                  programs[i]),
                  0);
    }
    std::vector<Letterboxed> frames[2];
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(programs[i]);
        const bool quitCleanly = runs[i].child.WaitForExit(150);
        const std::string output = ReadWholeFile(runs[i].log);
        ASSERT_TRUE(quitCleanly) << output;
        ASSERT_NE(output.find("demo camera: flyby ended"), std::string::npos) << output;
        frames[i] = LetterboxedFrames(ReadWholeFile(runs[i].report));
    }

    // Each bar is a quad of four indices over its rectangle, the top one and then the bottom one,
    // in every letterboxed frame of both builds; the bars span most of the flyby's six seconds on
    // the world's clock, as long in one build as in the other within half a second.
    const Bar bars[2] = {{"0,0,1280,152", "istrip4"}, {"0,872,1280,152", "istrip4"}};
    long spans[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(programs[i]);
        const std::string report = ReadWholeFile(runs[i].report);
        ASSERT_FALSE(frames[i].empty()) << report;
        long first = -1, last = -1;
        for (const Letterboxed& frame : frames[i])
        {
            SCOPED_TRACE("tick " + std::to_string(frame.tick));
            ASSERT_EQ(frame.bars.size(), 2u) << report;
            for (size_t b = 0; b < 2; ++b)
            {
                EXPECT_EQ(frame.bars[b].rect, bars[b].rect);
                EXPECT_EQ(frame.bars[b].primitive, bars[b].primitive);
            }
            if (frame.tick >= 0)
            {
                first = first < 0 ? frame.tick : std::min(first, frame.tick);
                last = std::max(last, frame.tick);
            }
        }
        spans[i] = last - first;
        EXPECT_GE(spans[i], 4 * 60) << report;
    }
    EXPECT_LE(std::labs(spans[0] - spans[1]), 30);

    // The widest view between Quill's bars: 50 degrees kept at 16:9 across the 1280 x 1024 screen,
    // tan(25 degrees) x 1.7777778 / 1.25 (kept vertical, the scale would be 2.145).
    const float widened = 1.0f / (std::tan(25.0f * 0.017453292f) * 1.7777778f / 1.25f);
    EXPECT_NEAR(WidestMeshView(ReadWholeFile(runs[0].report)), widened, 2e-3f) << ReadWholeFile(runs[0].report);

    if (!HasFailure())
        for (const ProgramRun& run : runs)
        {
            std::error_code ignored;
            std::filesystem::remove_all(run.user, ignored);
            std::remove(run.log.c_str());
            std::remove(run.report.c_str());
        }
}
} // namespace
