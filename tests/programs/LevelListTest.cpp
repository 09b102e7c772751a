// The level list the program fills the map registry from: one "<id> <path>" a line.

#include "net/game/MapRegistry.h"
#include "programs/ProgramGame.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct LevelListCase
{
    const char* text;
    bool read;
    u32 maps; // the levels kept, the first one's id and path below when any
    u32 firstId;
    const char* firstPath;
};

TEST(LevelListTest, LinesBecomeMapsAndABadLineStopsTheRead)
{
    const LevelListCase cases[] = {
        {"1 Worlds/Demo/Demo.LevelData\n", true, 1, 1, "Worlds/Demo/Demo.LevelData"},
        {"# levels\n\n  \t\n7\tWorlds\\Scenes\\A\\A.dae  \r\n8 B.LevelData", true, 2, 7, "Worlds\\Scenes\\A\\A.dae"},
        {"", true, 0, 0, nullptr},
        {"1\n", false, 0, 0, nullptr},                         // no path
        {"x Worlds/A.LevelData\n", false, 0, 0, nullptr},      // no id
        {"1Worlds/A.LevelData\n", false, 0, 0, nullptr},       // id and path run together
        {"1 Worlds/A B.LevelData\n", false, 0, 0, nullptr},    // white space inside the path
        {"4294967296 A.LevelData\n", false, 0, 0, nullptr},    // id beyond 32 bits
        {"2 A.LevelData\n-\n3 B.LevelData\n", false, 1, 2, "A.LevelData"},
    };
    for (const LevelListCase& c : cases)
    {
        MapRegistry::Create();
        EXPECT_EQ(ProgramGame::AddLevels(c.text), c.read) << c.text;
        const Array<LevelInfo>& maps = MapRegistry::Get()->GetVisibleMaps();
        EXPECT_EQ(maps.Count(), c.maps) << c.text;
        if (c.maps > 0 && maps.Count() > 0)
        {
            EXPECT_EQ(maps[0].LevelID, c.firstId) << c.text;
            EXPECT_EQ(std::string(maps[0].ResourcePath.CStr()), c.firstPath) << c.text;
        }
        MapRegistry::Destroy();
    }
    EXPECT_FALSE(ProgramGame::AddLevels("1 A.LevelData")); // no registry
}
} // namespace
