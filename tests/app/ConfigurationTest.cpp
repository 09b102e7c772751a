#include "app/Configuration.h"
#include "app/GameApp.h"
#include "app/LWApp.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "resources/File.h"
#include "resources/Rs_DescriptorRegistry.h"

#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class ConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Rs_DescriptorRegistry::FindByName("Texture"))
            GameApp::RegisterEngineTypes();
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
    }
    void TearDown() override { File::SetRoot(File::kDataRoot, ""); }

    AppSettings Load(const std::string& defaults, const std::string* user = nullptr,
                     std::initializer_list<const char*> chunks = {})
    {
        m_root.Put("Data/Config/Default.cfg", defaults);
        if (user)
            m_root.Put("Data/Config/User.cfg", *user);
        Array<String> list;
        for (const char* chunk : chunks)
            list.Add(String(chunk));
        AppSettings settings;
        Configuration::Load(settings, list, 1920, 1080);
        return settings;
    }

    TempFolder m_root;
};

TEST_F(ConfigurationTest, AbsentKeysKeepTheirDefaults)
{
    const AppSettings s = Load("");
    EXPECT_TRUE(s.UseMungedData);
    EXPECT_FALSE(s.UsePackfiles);
    EXPECT_TRUE(s.MouseSupportEnabled);
    EXPECT_EQ(s.defaultWindowWidth, 1280);
    EXPECT_FLOAT_EQ(s.requiredResourceMem, -1.0f);
    EXPECT_EQ(s.requiredResourceMemoryBytes, 4194304u);
    EXPECT_EQ(s.languageIndex, AppSettings::kNoLanguage);
    EXPECT_FLOAT_EQ(s.net.MaxPing, 700.0f);
    EXPECT_EQ(s.net.loadTimeout, 30);
    EXPECT_TRUE(s.test.enablePopups);
    EXPECT_FALSE(s.test.allowTestSegFault);
    EXPECT_EQ(s.test.netPlayerCount, 2);
    EXPECT_EQ(s.test.netMode, 0); // -1 lies outside the range
    EXPECT_EQ(s.record.mode, 0);
    EXPECT_EQ(s.audio.enabled, 1);
    EXPECT_EQ(s.audio.soundMemoryMB, 48);
}

TEST_F(ConfigurationTest, TheConfigurationStateTakesItsMemoryFromTheEngineAllocator)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Lua);
    Memory::OutOfMemoryCallback previous = Memory::GetOutOfMemoryCallback();
    Memory::SetOutOfMemoryCallback(nullptr);
    Memory::SetFailHook([](size_t, MemoryTag tag) { return tag == MemoryTag::Lua; });
    const AppSettings refused = Load("UsePackfiles = true");
    Memory::SetFailHook(nullptr);
    Memory::SetOutOfMemoryCallback(previous);
    EXPECT_FALSE(refused.UsePackfiles); // the state could not be made: the defaults stay

    EXPECT_TRUE(Load("UsePackfiles = true").UsePackfiles);
    // Every block is charged to "Lua" and given back when the state closes.
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Lua).blocks, before.blocks);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Lua).bytes, before.bytes);
}

TEST_F(ConfigurationTest, KeysAreCoercedAndRangesFallBack)
{
    const AppSettings s = Load(R"(
        UsePackfiles = 0                 -- every value but nil and false is true
        UseMungedData = false
        DefaultLevel = 3.9
        DefaultMission = {}
        DebugText = "7"
        masterVolume = "0.5"
        shaderLODScale = "loud"
        defaultWindowWidth = 0           -- keeps the current width
        defaultWindowHeight = 900
        disableSoundSystem = true
        soundMemoryMB = 64
        levelOverride = "Town"
        missionOverride = 12
        requiredResourceMem = 1.5
        demoMode = true
        net = { MaxPing = 250, gameName = "Demo", MaxNetworkStrikes = "5" }
        record = { mode = 5, directory = "rec" }
        test = { netPlayerCount = 0, enemyFaction = 9, extraAIAvatarsPerTeam = 5, netMode = TNM_Client,
                 allowTestSegFault = 1 }
        playerSetup = { bInvertCameraVertical = 1 }
        gameSetup = { GameType = PLATFORM .. RENDERER .. HARDWARE .. tostring(DEBUG) .. NATIVE_SCREEN_WIDTH }
    )");
    EXPECT_TRUE(s.UsePackfiles);
    EXPECT_FALSE(s.UseMungedData);
    EXPECT_EQ(s.DefaultLevel, 3);
    EXPECT_EQ(s.DefaultMission, 0);
    EXPECT_EQ(s.DebugText, 7);
    EXPECT_FLOAT_EQ(s.masterVolume, 0.5f);
    EXPECT_FLOAT_EQ(s.shaderLODScale, 0.0f);
    EXPECT_EQ(s.defaultWindowWidth, 1280);
    EXPECT_EQ(s.defaultWindowHeight, 900);
    EXPECT_EQ(s.audio.enabled, 0);
    EXPECT_EQ(s.audio.soundMemoryMB, 64);
    EXPECT_STREQ(s.levelPath.CStr(), "Worlds/Town/Town.LevelData");
    EXPECT_STREQ(s.missionOverride.CStr(), "12");
    EXPECT_EQ(s.requiredResourceMemoryBytes, 1572864u);
    EXPECT_TRUE(s.primeClumps); // forced by demoMode
    EXPECT_FLOAT_EQ(s.net.MaxPing, 250.0f);
    EXPECT_EQ(s.net.MaxNetworkStrikes, 5);
    EXPECT_STREQ(s.net.gameName.CStr(), "Demo");
    EXPECT_EQ(s.record.mode, 0);
    EXPECT_STREQ(s.record.directory.CStr(), "rec/");
    EXPECT_EQ(s.test.netPlayerCount, 2);
    EXPECT_EQ(s.test.enemyFaction, 4);
    EXPECT_EQ(s.test.extraAIAvatarsPerTeam, 2);
    EXPECT_EQ(s.test.netMode, 4);
    EXPECT_TRUE(s.test.allowTestSegFault);
    EXPECT_TRUE(s.bInvertCameraVertical);
    EXPECT_STREQ(s.gameType.CStr(), "WinDX9WINfalse1920");

    // The Direct3D 11 build names its renderer before the configuration runs.
    LWApp::SetRendererName("DX11");
    const AppSettings dx11 = Load("gameSetup = { GameType = RENDERER }");
    LWApp::SetRendererName("DX9");
    EXPECT_STREQ(dx11.gameType.CStr(), "DX11");
}

// Every configuration line logged while it lives.
class ConfigLogLines
{
public:
    ConfigLogLines() { Log::Get().AddSink(&Collect, this); }
    ~ConfigLogLines() { Log::Get().RemoveSink(this, &Collect); }
    std::vector<std::string> lines;

private:
    static void Collect(void* context, u32, s32, const char* line)
    {
        if (std::strstr(line, "Config: ") != nullptr)
            static_cast<ConfigLogLines*>(context)->lines.push_back(std::strstr(line, "Config: "));
    }
};

// An out-of-range value the configuration gives keeps its fallback and is logged once with it; a default that lies
// outside the range (netMode's -1) is no mistake of the configuration and logs nothing, nor does a language that
// maps to another (jaJP to enUS).
TEST_F(ConfigurationTest, OutOfRangeValuesAreLoggedWithTheirFallback)
{
    {
        ConfigLogLines log;
        const AppSettings s = Load(R"(
            record = { mode = 5 }
            test = { netMode = 9, enemyFaction = -1, extraAIAvatarsPerTeam = 3, netPlayerCount = 9 }
            language = "xxYY"
        )");
        EXPECT_EQ(s.test.netMode, 0);
        EXPECT_EQ(s.test.extraAIAvatarsPerTeam, 2);
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{
                      "Config: record.mode = 5 is out of range (0 to 2); 0 is used instead",
                      "Config: test.netMode = 9 is out of range (0 to 4); 0 is used instead",
                      "Config: test.enemyFaction = -1 is out of range (0 to 5); 4 is used instead",
                      "Config: test.extraAIAvatarsPerTeam = 3 is out of range (at most 2); 2 is used instead",
                      "Config: test.netPlayerCount = 9 is out of range (1 to 8); 2 is used instead",
                      "Config: language = \"xxYY\" names no language; enUS is used instead",
                  }));
    }
    ConfigLogLines log;
    const AppSettings s = Load("test = { netMode = TNM_Server, extraAIAvatarsPerTeam = -1 } language = \"jaJP\"");
    EXPECT_EQ(s.test.netMode, 2);
    EXPECT_EQ(s.test.extraAIAvatarsPerTeam, -1);
    EXPECT_EQ(s.record.mode, 0);
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
}

// A value of the wrong type reads as the reading rules say (a string that is no number as 0, any value but nil
// and false as true, a table as empty text), and never silently: a line names the key, its value, the type it
// needed and what it reads as. A number given as text is a number, a number given for text is its text, and a
// boolean key given a boolean logs nothing.
TEST_F(ConfigurationTest, ValuesOfTheWrongTypeAreLoggedWithWhatTheyReadAs)
{
    ConfigLogLines log;
    const AppSettings s = Load(R"(
        net = { serviceUserId = "player two", productTag = "4660", serviceFolder = 17 }
        test = { enablePopups = "false", allowTestSegFault = true }
        record = { directory = { } }
    )");
    EXPECT_EQ(s.net.serviceUserId, 0);
    EXPECT_EQ(s.net.productTag, 4660);
    EXPECT_STREQ(s.net.serviceFolder.CStr(), "17");
    EXPECT_TRUE(s.test.enablePopups);
    EXPECT_TRUE(s.test.allowTestSegFault);
    EXPECT_TRUE(s.record.directory.IsEmpty());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "Config: net.serviceUserId = \"player two\" is a string, not a number; it reads as 0",
                  "Config: record.directory = table is a table, not a string; it reads as empty text",
                  "Config: test.enablePopups = \"false\" is a string, not a boolean; it reads as true",
              }));
}

TEST_F(ConfigurationTest, LanguagesLevelsAndVolumes)
{
    const struct
    {
        const char* language;
        s32 index;
    } kLanguages[] = {{"enUS", 0}, {"deDE", 3}, {"esES", 4}, {"jaJP", 0}, {"xxYY", AppSettings::kNoLanguage}};
    for (const auto& c : kLanguages)
    {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(Load(std::string("language = '") + c.language + "'").languageIndex, c.index);
    }

    EXPECT_STREQ(Load("levelOverride = 'Worlds/Other/Map.LevelData'").levelPath.CStr(), "Worlds/Other/Map.LevelData");

    const AppSettings s =
        Load("soundCategoryVolumes = { {'music', -6}, {'FX', -200}, {'music', 3}, {'Ambience', -6}, {'UI', 0} }");
    ASSERT_EQ(s.soundCategoryVolumes.Count(), 4u); // the repeated name replaced its value
    const char* const kOrder[] = {"Ambience", "FX", "UI", "music"};
    const float kVolumes[] = {0.501187f, 0.0f, 1.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(s.soundCategoryVolumes[i].name.Text(), kOrder[i]);
        EXPECT_NEAR(s.soundCategoryVolumes[i].value, kVolumes[i], 1e-5f);
    }
}

TEST_F(ConfigurationTest, ResourceCategoryPatternsAndLists)
{
    const AppSettings s = Load(R"(
        resourceCategories = { { "Town", 2.5, { "Worlds\\Town:Texture", "*", "UI/", "Meshes*", "Sound:Nope" } } }
        soundProjects = { "Main", "Voice" }
        gpuBudgets = { { "Textures", 64 }, { "Zero", 0 }, { "", 3 } }
        IncludeInIntermediateData = { "Data/A", "Data/B" }
    )");
    ASSERT_EQ(s.resourceCategories.Count(), 1u);
    const ResourceCategory& category = s.resourceCategories[0];
    EXPECT_STREQ(category.name.CStr(), "Town");
    EXPECT_EQ(category.bytes, 2621440u);
    ASSERT_EQ(category.patterns.Count(), 5u);
    const char* const kTexts[] = {"worlds/town/*", "", "ui/*", "meshes*", "sound/*"};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_STREQ(category.patterns[i].text.CStr(), kTexts[i]) << i;
    EXPECT_EQ(category.patterns[0].resourceType, Rs_DescriptorRegistry::FindByName("Texture"));
    EXPECT_EQ(category.patterns[1].resourceType, nullptr);
    EXPECT_EQ(category.patterns[4].resourceType, nullptr); // an unknown type name

    ASSERT_EQ(s.soundProjects.Count(), 2u);
    EXPECT_STREQ(s.soundProjects[1].CStr(), "Voice");
    ASSERT_EQ(s.gpuBudgets.Count(), 1u);
    EXPECT_STREQ(s.gpuBudgets[0].name.Text(), "Textures");
    EXPECT_TRUE(s.replaceIncludeInIntermediateData);
    ASSERT_EQ(s.includeInIntermediateData.Count(), 2u);
}

TEST_F(ConfigurationTest, AFailingFileIsSkippedWhileTheOthersStillApply)
{
    const std::string user = "UseHdCache = true\nthis is not lua\n";
    const AppSettings s = Load("UsePackfiles = true\nDefaultLevel = 1\n", &user,
                               {"DefaultLevel = 2", "error('boom')", "DefaultMission = 5"});
    EXPECT_TRUE(s.UsePackfiles);    // the file before
    EXPECT_FALSE(s.UseHdCache);     // the broken file did not run at all
    EXPECT_EQ(s.DefaultLevel, 2);   // a chunk after
    EXPECT_EQ(s.DefaultMission, 5); // and the one after a chunk that raised an error

    const std::string runtimeError = "UseHdCache = true\nerror('late')\n";
    EXPECT_TRUE(Load("", &runtimeError).UseHdCache); // what ran before the error stays
}

// Metamethods that raise on the globals or on a table the reader walks: the keys they guard keep
// their defaults and the rest is read; nothing escapes the reader.
TEST_F(ConfigurationTest, ReadsThatRaiseKeepTheDefaults)
{
    const AppSettings s = Load(R"(
        UsePackfiles = true
        net = setmetatable({ MaxPing = 250 }, { __index = function(_, key) error("no net key " .. key) end })
        setmetatable(_G, { __index = function(_, key) error("undeclared global " .. key, 2) end })
    )");
    EXPECT_TRUE(s.UsePackfiles);
    EXPECT_TRUE(s.UseMungedData);           // guarded: the default
    EXPECT_FLOAT_EQ(s.net.MaxPing, 250.0f); // a key the table holds
    EXPECT_EQ(s.net.loadTimeout, 30);       // guarded by the table's own metamethod
    EXPECT_EQ(s.defaultWindowWidth, 1280);
}

TEST_F(ConfigurationTest, AMissingDefaultFileLeavesTheDefaults)
{
    AppSettings settings;
    Configuration::Load(settings, Array<String>(), 800, 600);
    EXPECT_TRUE(settings.UseMungedData);
    EXPECT_FALSE(settings.UsePackfiles);
}
} // namespace
