// The demo plays through by itself: the program on the demo data with the DemoPlays session and
// its scripted input starts a local game on the demo level, the Escape press skips the opening
// cutscene, W walks the player over the ground into the goblin, the battle is won and its rewards
// land, the session writes the autosave and asks to quit, and the program shuts down in order and
// exits with 0. The device stand-in's report shows the frames drawn meanwhile, the terrain among them.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// Each text found in `output` after the one before it.
void ExpectInOrder(const std::string& output, std::initializer_list<const char*> steps)
{
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
}

// The report's frame lines that hold every one of `labels` (a draw label's "[name/" start).
size_t CountFramesDrawing(const std::string& report, std::initializer_list<const char*> labels)
{
    size_t count = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0)
            continue;
        bool all = true;
        for (const char* label : labels)
            all = all && line.find(label) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

std::string FindFile(const std::string& folder, const char* name)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename() == name)
            return entry.path().string();
    return std::string();
}

TEST(DemoPlaysTest, TheDemoLevelPlaysThroughAndTheProgramQuitsByItself)
{
    const std::string base = std::string(::testing::TempDir()) + "demo_plays_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid = child.Start(log,
                                  {{"XDG_DATA_HOME", user},
                                   {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
                                   {"QUILL_STANDIN_REPORT", report}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoPlays.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(150);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    ExpectInOrder(output, {
                              // start-up
                              "Start-up: configuration read",
                              "Start-up: saving indicator and front end created",
                              "Start-up: line table created",
                              "Start-up: \"Loading Screen Thread\" started",
                              "Start-up: debug service: absent",
                              "Start-up: clump list \"Data/Main.Clumps\" read",
                              "Start-up: session manager created",
                              "Start-up: renderer scales 1 1 1 1",
                              "local game: map 1",
                              "Start-up: default controller icons",
                              "Start-up: game application ready",
                              "!201 Level loaded.",
                              "player 0 spawned",
                              // the opening cutscene, skipped
                              "cutscene started",
                              "cutscene skip pressed",
                              "cutscene ended:",
                              // the walk into the goblin and the battle
                              "monster Goblin01 pounces",
                              "battle starts (reward alias \"DemoGoblin\", free hit 0)",
                              "battle arena \"Worlds/Arena/Arena.LevelData\" loaded into world 3",
                              "experience +40 = 40",
                              "candy 0 -> 7",
                              "battle ends: won, 40 experience, 7 candy",
                              "monster Goblin01 defeated and removed",
                              "world 0 simulates again",
                              // the session's save and exit
                              "Lua: demo session: battle over",
                              "Lua: demo session: saved",
                              "saving indicator shown",
                              "saving indicator hidden",
                              "exit requested: the application quits",
                              // shut-down in order
                              "Shutdown: session manager destroyed",
                              "Shutdown: line table destroyed",
                              "Shutdown: saving indicator and front end freed",
                              "Shutdown: \"Loading Screen Thread\" stopped",
                          });
    // The loading screen's thread drew the loading movie while the level loaded.
    EXPECT_NE(output.find("Loading screen: first movie drawn"), std::string::npos) << output;
    EXPECT_EQ(output.find("demo session: no battle"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;

    // The autosave holds the header of the demo level and the battle's candy.
    const std::string save = FindFile(user, "auto.sav");
    ASSERT_FALSE(save.empty()) << output;
    const std::string stored = ReadWholeFile(save);
    EXPECT_NE(stored.find("\"Quill\" \"Worlds/Demo/Demo.LevelData\" 5\n"), std::string::npos) << stored;

    // A second run continues from that save: the player is made again where the save left it,
    // past the goblin, and the run quits by itself.
    const size_t positionAt = stored.find("PlayerPosition=<");
    ASSERT_NE(positionAt, std::string::npos) << stored;
    float saved[3] = {};
    ASSERT_EQ(std::sscanf(stored.c_str() + positionAt, "PlayerPosition=<%f,%f,%f>", &saved[0], &saved[1], &saved[2]), 3)
        << stored;
    EXPECT_GT(saved[2], 7.0f) << "the player did not walk past the goblin";
    EXPECT_NEAR(saved[1], 0.0f, 0.05f) << "the player is not on the ground";
    char spawnedThere[96];
    std::snprintf(spawnedThere, sizeof(spawnedThere), "player 0 spawned for team 1 (slot 0) at (%.2f, %.2f, %.2f)",
                  double(saved[0]), double(saved[1]), double(saved[2]));
    const std::string continueLog = base + "_continue.txt";
    ProgramChild second;
    ASSERT_GT(second.Start(continueLog, {{"XDG_DATA_HOME", user}},
                           {"-cfg", "demoSession = \"Data/Config/DemoContinue.lua\""}),
              0);
    const bool continuedCleanly = second.WaitForExit(60);
    const std::string continued = ReadWholeFile(continueLog);
    EXPECT_TRUE(continuedCleanly) << continued;
    ExpectInOrder(continued, {"local game on \"Worlds/Demo/Demo.LevelData\", continuing", spawnedThere,
                              "exit requested: the application quits"});
    std::remove(continueLog.c_str());

    // The frames drawn while the demo played. How many the render thread presents depends on the
    // machine's speed (the main loop skips a render while the render thread is busy, and the
    // simulation's ticks do not wait for it); the play they cover does not: more than ten seconds
    // of it. What the frames draw is checked next.
    const std::string text = ReadWholeFile(report);
    TickSpan played;
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            played.Add(line);
    }
    EXPECT_GT(played.Ticks(), 600);
    // While the player walks the dusty path, the frames draw the terrain's patches (colour and
    // depth), the placed meshes and the posed player, the dust's particles and the Flash layer's
    // composition, all together. The walk is a few seconds of simulation, of which a loaded
    // machine presents only a handful of frames.
    EXPECT_GT(CountFramesDrawing(text, {"[RenderQuadTerrainDynamic/", "[RenderQuadTerrainDynamicDepth/", "[RenderMesh/",
                                        "[RenderParticleAdvanced/", "[FlashUIComposite/"}),
              0u)
        << text;
    ExpectRenderThreadStartsAndStopsInOrder(output);

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace

namespace
{
// Quitting to the menu from a running local game goes through its lock-step gateway: the match
// ends, the game with it, and the program still quits cleanly afterwards.
TEST(DemoPlaysTest, QuitToMenuEndsTheMatchThroughTheGateway)
{
    const std::string base = std::string(::testing::TempDir()) + "demo_quit_to_menu_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", user}},
                          {"-cfg", "demoSession = \"Data/Config/DemoQuitToMenu.lua\""}),
              0);
    const bool quitCleanly = child.WaitForExit(60);
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(quitCleanly) << output;
    ExpectInOrder(output, {"player 0 spawned", "quit to the menu through the gateway (save 1)", "game ended",
                           "exit requested: the application quits", "Shutdown: session manager destroyed"});
    // The save it asked for is on disk although no game runs after it.
    const std::string saved = ReadWholeFile(user + "/Lanternworks/Hallowrun2/auto.sav");
    EXPECT_EQ(saved.compare(0, 4, "GSWL"), 0) << output;
    EXPECT_NE(saved.find("Worlds/Demo/Demo.LevelData"), std::string::npos) << output;
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
