// The demo sessions save and continue: one run writes the autosave and quits by itself; a second
// run continues from it on the saved level; a corrupt autosave (another version, cut short) shows
// the storage dialog and starts a new game instead, and that run quits cleanly too.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
const char* const kSaveSession = "demoSession = \"Data/Config/DemoSaveAndQuit.lua\"";
const char* const kContinueSession = "demoSession = \"Data/Config/DemoContinue.lua\"";

std::string FindAutoSave(const std::string& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename() == "auto.sav")
            return entry.path().string();
    return std::string();
}

// Runs the program with the demo session until it quits by itself; answers its log.
std::string RunSession(const std::string& base, const std::string& user, const char* session, bool& quitCleanly)
{
    const std::string log = base + ".txt";
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}}, {"-cfg", session});
    EXPECT_GT(pid, 0);
    quitCleanly = pid > 0 && child.WaitForExit(60);
    const std::string output = ReadWholeFile(log);
    std::remove(log.c_str());
    return output;
}

TEST(ContinueTest, SavedGameContinuesAndACorruptSaveStartsANewGame)
{
    const std::string base = std::string(::testing::TempDir()) + "continue_" + std::to_string(getpid());
    const std::string user = base + "_home";
    bool quitCleanly = false;

    const std::string saving = RunSession(base + "_save", user, kSaveSession, quitCleanly);
    ASSERT_TRUE(quitCleanly) << saving;
    EXPECT_NE(saving.find("exit requested"), std::string::npos) << saving;
    const std::string save = FindAutoSave(user);
    ASSERT_FALSE(save.empty()) << saving;
    const std::string stored = ReadWholeFile(save);
    EXPECT_NE(stored.find("\"Quill\" \"Worlds/Demo/Demo.LevelData\" 5\n"), std::string::npos) << stored;

    const std::string continued = RunSession(base + "_continue", user, kContinueSession, quitCleanly);
    EXPECT_TRUE(quitCleanly) << continued;
    // The front end shows the slot from the save: the hero, candy and level of a new game, and
    // the whole seconds it was played before it was saved (about two).
    std::smatch slot;
    ASSERT_TRUE(std::regex_search(continued, slot, std::regex("demo slot 0: mirrow,0,1,[^,]*,([0-9]+),"))) << continued;
    const int seconds = std::stoi(slot[1].str());
    EXPECT_GE(seconds, 1) << continued;
    EXPECT_LT(seconds, 60) << continued;
    const size_t restarted = continued.find("local game on \"Worlds/Demo/Demo.LevelData\", continuing");
    ASSERT_NE(restarted, std::string::npos) << continued;
    EXPECT_NE(continued.find("!201 Level loaded.", restarted), std::string::npos) << continued;
    EXPECT_NE(continued.find("player 0 spawned", restarted), std::string::npos) << continued;
    // The continued game keeps the player and the cameras its level start made: one player entity, one set of
    // cameras, each made once.
    const std::string after = continued.substr(restarted);
    EXPECT_EQ(Occurrences(after, "player 0 spawned"), 1u) << after;
    EXPECT_EQ(Occurrences(after, ": cameras made ("), 1u) << after;
    std::set<std::string> players;
    const std::regex name("QuillPlayer_[0-9A-F]+");
    for (std::sregex_iterator it(after.begin(), after.end(), name), end; it != end; ++it)
        players.insert(it->str());
    EXPECT_EQ(players.size(), 1u) << after;
    EXPECT_EQ(continued.find("could not be read"), std::string::npos) << continued;

    struct Corruption
    {
        const char* name;
        std::string text;
    };
    std::string oldVersion = stored;
    oldVersion.replace(oldVersion.find("\" 5\n"), 4, "\" 4\n");
    const Corruption corruptions[] = {
        {"another version", oldVersion},
        {"cut short", stored.substr(0, stored.size() / 2)},
    };
    for (const Corruption& c : corruptions)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(save, std::ios::binary | std::ios::trunc) << c.text;
        const std::string output = RunSession(base + "_corrupt", user, kContinueSession, quitCleanly);
        EXPECT_TRUE(quitCleanly) << output;
        const size_t refused = output.find("continue: the save could not be read; a new game starts");
        ASSERT_NE(refused, std::string::npos) << output;
        EXPECT_NE(output.find("local game: map 1", refused), std::string::npos) << output;
        EXPECT_NE(output.find("player 0 spawned", refused), std::string::npos) << output;
    }

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}
} // namespace
