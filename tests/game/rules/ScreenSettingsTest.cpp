/*
 * Writes short texts as screen.dat in the fixture's user folder, reads them through ScreenSettings
 * and compares the five resulting fields. One test covers the first start, when there is no file
 * yet. The other runs a table of Lua chunks, some of which do not compile, raise an error or call
 * library functions, and checks which values remain and that no other file appears.
 */
#include "game/rules/ScreenSettings.h"
#include "tests/game/profile/UserFolderFixture.h"

#include <cstring>

namespace
{
class ScreenSettingsTest : public UserFolderTest
{
protected:
    std::string ReadText(const std::string& name) const
    {
        const std::vector<unsigned char> bytes = ReadBytes(name);
        return std::string(bytes.begin(), bytes.end());
    }
    void WriteText(const std::string& name, const std::string& text) const
    {
        WriteBytes(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
};

TEST_F(ScreenSettingsTest, FirstStartWritesTheDefaults)
{
    ScreenSettings settings;
    EXPECT_FALSE(settings.Read());
    settings.Write();
    EXPECT_EQ(ReadText("screen.dat"), "fullscreen = true\nwidth = 0\nheight = 0\nrefreshrate = 0\nvsync = true\n");
    ScreenSettings back;
    // Both fields start away from the file's values, so the read has to overwrite them: fullscreen
    // goes from false to true, width from 7 to 0.
    back.fullscreen = false;
    back.width = 7;
    ASSERT_TRUE(back.Read());
    EXPECT_TRUE(back.fullscreen);
    EXPECT_EQ(back.width, 0);
}

// One file text and the fields expected after it. A key the chunk never sets, or sets to nil,
// keeps its value, but a value of the wrong type gives 0: 'tall' turns height 720 into 0.
struct ScreenCase
{
    const char* label;
    const char* text;
    bool fullscreen;
    s32 width;
    s32 height;
    s32 refreshRate;
    bool vsync;
};

// Every case starts from the defaults with height 720 set beforehand, to show what is kept.
const ScreenCase kScreenCases[] = {
    {"windowed alone", "fullscreen = false\n", false, 0, 720, 0, true},
    {"fraction truncated", "width = 1280.9\n", true, 1280, 720, 0, true},
    {"negative fraction", "width = -3.7\n", true, -3, 720, 0, true},
    {"numeric string", "refreshrate = '60'\n", true, 0, 720, 60, true},
    {"other values", "width = {}\nheight = 'tall'\nvsync = 0\n", true, 0, 0, 0, true},
    {"false truth", "vsync = false\nfullscreen = nil\n", true, 0, 720, 0, false},
    {"huge", "width = 1e30\n", true, 2147483647, 720, 0, true},
    {"not Lua", "fullscreen = = false\nwidth = 5\n", true, 0, 720, 0, true},
    {"error after a value", "width = 800\nerror('stop')\nheight = 600\n", true, 800, 720, 0, true},
    {"os.execute", "width = 1\nos.execute('touch pwned')\nheight = 2\n", true, 1, 720, 0, true},
    {"io.open", "io.open('pwned', 'w')\n", true, 0, 720, 0, true},
    {"loadfile", "dofile('screen.dat')\nloadstring('x = 1')()\n", true, 0, 720, 0, true},
    {"runaway", "width = 3\nwhile true do end\n", true, 3, 720, 0, true},
    {"memory", "s = 'x'\nfor i = 1, 26 do s = s .. s end\nwidth = 7\n", true, 0, 720, 0, true},
    {"precompiled", "\x1bLua\x51 width = 9", true, 0, 720, 0, true},
};

TEST_F(ScreenSettingsTest, FileValuesAndRefusedChunks)
{
    const std::string folder = m_folder;
    for (const ScreenCase& c : kScreenCases)
    {
        SCOPED_TRACE(c.label);
        WriteText("screen.dat", c.text);
        ScreenSettings settings;
        settings.height = 720;
        // True means that the file was there, not that its chunk ran: the row that does not
        // compile expects true as well.
        ASSERT_TRUE(settings.Read());
        EXPECT_EQ(settings.fullscreen, c.fullscreen);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.refreshRate, c.refreshRate);
        EXPECT_EQ(settings.vsync, c.vsync);
    }
    // The relative name could end up in the working directory or in the user folder, so both are
    // checked.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
}

} // namespace
