#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandle.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The data folder the build generates from data/packs with mkpack.
class DemoDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        File::SetRoot(File::kDataRoot, QUILL_DATA_DIR);
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
    }
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    std::string Read(const char* name, RsBuiltinType type)
    {
        const u32 handle = RsHandle::FromName(name, &Rs_BuiltinType(type));
        RsFile* file = RsHandle::GetFile(handle);
        std::string tail;
        std::string data;
        RsEntryInfo info;
        if (!file || !ReadEntryBack(*file, RsHandle::ToRow(handle) - file->GetFirstRow(), tail, data, info))
            return "(missing)";
        return data;
    }
};

TEST_F(DemoDataTest, TheGeneratedFolderMountsAndSwitchesLanguage)
{
    ASSERT_EQ(Rs_GetMountedPackCount(), 4u);
    const char* order[] = {"Audio.~p", "Common.~p", "World.~p", "Loc_enUS.~p"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(static_cast<RsPackFile*>(Rs_GetMountedPack(i))->GetFileName(), order[i]);

    EXPECT_NE(Read("data\\README.txt", RsBuiltinType::Blob).find("Quill demo data folder."), std::string::npos);
    EXPECT_NE(Read("Levels/Demo", RsBuiltinType::LevelList).find("LevelList"), std::string::npos);
    EXPECT_NE(Read("audio/voice", RsBuiltinType::VoiceSettings).find("VoiceSettings"), std::string::npos);

    const struct
    {
        u32 language;
        const char* code;
    } steps[] = {{0, "enUS"}, {1, "frFR"}, {3, "deDE"}, {4, "enUS"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.code);
        Localization::SetLanguage(step.language);
        const std::string text = Read("Strings/Main", RsBuiltinType::StringTable);
        EXPECT_NE(text.find(std::string("# Strings of language ") + step.code), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\0'); // text resources carry their terminating zero
    }
}
} // namespace
