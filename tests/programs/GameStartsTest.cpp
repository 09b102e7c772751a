// The program on the demo data starts a local game by itself: the configured default level
// loads, the player spawns at the level's PlayerStart, and an interrupt then stops it cleanly.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(GameStartsTest, TheDefaultLevelLoadsAndThePlayerSpawnsAtItsStart)
{
    // Named after this process: runs in other build folders share the temporary folder.
    const std::string log = std::string(::testing::TempDir()) + "game_starts_" + std::to_string(getpid()) + ".txt";
    const std::string user = std::string(::testing::TempDir()) + "game_starts_" + std::to_string(getpid()) + "_home";
    const char* spawned = "player 0 spawned for team ";
    ProgramChild child;
    // Saves and settings go to a folder of this run rather than the user's own.
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(child.WaitForLog(log, spawned, 100)) << "the program stopped by itself\n" << ReadWholeFile(log);
    ASSERT_NE(ReadWholeFile(log).find(spawned), std::string::npos) << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    // The level loads before the player spawns, on team 0's first slot at the demo's PlayerStart.
    const size_t loaded = output.find("!201 Level loaded.");
    const size_t spawn = output.find(spawned);
    ASSERT_NE(loaded, std::string::npos) << output;
    EXPECT_LT(loaded, spawn);
    const std::string spawnLine = output.substr(spawn, output.find('\n', spawn) - spawn);
    const std::string place = "(slot 0) at (2.00, 0.00, 3.00)";
    ASSERT_GE(spawnLine.size(), place.size()) << output;
    EXPECT_EQ(spawnLine.substr(spawnLine.size() - place.size()), place) << output;
    EXPECT_EQ(output.find("player 1 spawned"), std::string::npos) << "the computer slot spawns no player";
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
