// The program in process on the demo level, its device stand-in reporting every draw with the
// vertices it read. The player stands at the start through two loops of its idle, whose float
// tracks drive the head's two blend shapes: while a weight is up the head's colour draws read
// their vertices from the frame's deformation buffer, with the player's own texture, and what they
// read changes from frame to frame as the weights move; while both weights rest at 0 the head
// draws its own subset's vertices, unchanged.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// The words of a "draw ..." line of the report by their keys ("vb", "rt", "ps0", "vh"); a
// texture's writer after '<' is dropped.
std::map<std::string, std::string> DrawWords(const std::string& line)
{
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    std::string word;
    in >> word >> word >> words["label"];
    while (in >> word)
    {
        const size_t equals = word.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string value = word.substr(equals + 1);
        words[word.substr(0, equals)] = value.substr(0, value.find('<'));
    }
    return words;
}

// The idle loops every two seconds; two loops of the world's clock show each phase twice.
constexpr s32 kTicksToWatch = 240;
// The level streams in behind the loading screen first; the world's clock runs meanwhile.
constexpr s32 kTicksToLoad = 6000;

// Whether the report holds a colour draw into the G-buffer: the scene has begun to draw.
bool SceneDrawn(const std::string& report)
{
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("draw ", 0) == 0 && line.find(" rt=Screen/Albedo") != std::string::npos)
            return true;
    return false;
}

TEST(DecalsAndBatchesTest, TheIdleMorphsThePlayersHeadThroughTheDeformationBuffer)
{
    const std::string report =
        std::string(::testing::TempDir()) + "decals_and_batches_" + std::to_string(getpid()) + "_report.txt";
    std::remove(report.c_str());
    setenv("QUILL_STANDIN_REPORT", report.c_str(), 1);
    setenv("QUILL_STANDIN_REPORT_TEXTURES", "1", 1);
    {
        InProcessGame game("");
        ASSERT_TRUE(game.Start());
        const float period = LWApp::GetStepPeriod();
        ASSERT_NE(game.WaitForLocalPlayer(period), nullptr);
        SimWorld* world = SimulationManager::Get()->GetWorld(0);
        ASSERT_NE(world, nullptr);
        const s32 start = world->GetTickCounter();
        s32 drawnFrom = -1;
        while (world->GetTickCounter() - start < kTicksToLoad &&
               (drawnFrom < 0 || world->GetTickCounter() - drawnFrom < kTicksToWatch))
        {
            game.Frame(period, true);
            if (drawnFrom < 0 && world->GetTickCounter() % 30 == 0 && SceneDrawn(report))
                drawnFrom = world->GetTickCounter();
        }
        ASSERT_GE(drawnFrom, 0) << "the scene never drew";
        EXPECT_GE(world->GetTickCounter() - drawnFrom, kTicksToWatch);
    }
    unsetenv("QUILL_STANDIN_REPORT");
    unsetenv("QUILL_STANDIN_REPORT_TEXTURES");

    std::ifstream in(report);
    ASSERT_TRUE(in.good()) << report;
    std::set<std::string> morphedDigests;
    std::set<std::string> restingDigests;
    size_t morphedDraws = 0;
    size_t restingDraws = 0;
    std::string wrongTexture;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("draw ", 0) != 0)
            continue;
        std::map<std::string, std::string> draw = DrawWords(line);
        if (draw["rt"] != "Screen/Albedo")
            continue;
        if (draw["vb"] == "Renderer/Deformation")
        {
            ++morphedDraws;
            morphedDigests.insert(draw["vh"]);
            if (draw["ps0"] != "Textures/Player.Txtr" && wrongTexture.empty())
                wrongTexture = line;
        }
        else if (draw["vb"] == "Meshes/Player/Player_LOD0.Mesh:1")
        {
            ++restingDraws;
            restingDigests.insert(draw["vh"]);
        }
    }
    EXPECT_GT(morphedDraws, 10u);
    EXPECT_GE(morphedDigests.size(), 3u) << "the morphed head moves between frames";
    EXPECT_TRUE(wrongTexture.empty()) << wrongTexture;
    EXPECT_GT(restingDraws, 0u) << "at rest the head draws its own vertices";
    EXPECT_EQ(restingDigests.size(), 1u);
    EXPECT_EQ(morphedDigests.count(*restingDigests.begin()), 0u);
    if (!::testing::Test::HasFailure())
        std::remove(report.c_str());
}
} // namespace
