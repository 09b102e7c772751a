/*
 * Reads the built demo data back by two routes: entries taken from the mounted packs, and a loose
 * munged file loaded with packs switched off. The fixture turns a name and a type into the entry's
 * stored text; the separate test walks through the steps of a load by hand, from handle to file,
 * reader, header and decompressor. Both routes use the process-wide data root and resource system,
 * so one must be shut down before the next begins.
 */
#include "resources/File.h"
#include "resources/RsAssetFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_Decompressor.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/DemoDataScope.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The data folder the build generates from data/packs with mkpack.
class DemoDataTest : public ::testing::Test
{
protected:
    DemoDataScope m_data;

    // A name without a file, or an entry that can't be read back, gives "(missing)"; callers
    // search for a marker in the text, so their check then fails.
    std::string Read(const char* name, RsBuiltinType type)
    {
        const u32 handle = RsHandleWord::FromName(name, &Rs_BuiltinType(type));
        RsFile* file = RsHandleWord::GetFile(handle);
        std::string tail;
        std::string data;
        RsEntryInfo info;
        // Rows count across files, so the file's first row is taken off to get the index within
        // it: row 105 in a file starting at row 100 is entry 5.
        if (!file || !ReadEntryBack(*file, RsHandleWord::ToRow(handle) - file->GetFirstRow(), tail, data, info))
            return "(missing)";
        return data;
    }
};

TEST_F(DemoDataTest, TheGeneratedFolderMountsAndSwitchesLanguage)
{
    // Asserted, because the loop below indexes seven packs. The language pack comes last, after
    // the others in alphabetical order.
    ASSERT_EQ(Rs_GetMountedPackCount(), 7u);
    const char* order[] = {"Anim.~p", "Audio.~p", "Common.~p", "Levels.~p", "Meshes.~p", "World.~p", "Loc_enUS.~p"};
    for (u32 i = 0; i < 7; ++i)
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
        // The handle is made afresh after each switch, so the test doesn't rely on an old one
        // outliving the language change.
        const std::string text = Read("Strings/Main", RsBuiltinType::StringTable);
        EXPECT_NE(text.find(std::string("# Strings of language ") + step.code), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\0'); // text resources carry their terminating zero
    }
}

TEST(DemoMungedDataTest, MungedFilesOfTheDataFolderLoadWithoutPacks)
{
    // DemoDataScope turns packfiles on, so its steps are repeated here with default settings,
    // again assigned before Rs_Init.
    File::SetRoot(File::kDataRoot, QUILL_DATA_DIR);
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{}; // packs off, munged data on
    Rs_Init();
    const RsTypeDescriptor* levels = &Rs_BuiltinType(RsBuiltinType::LevelList);
    const u32 handle = RsHandleWord::FromName("Levels/Extra", levels);
    // The cast gives null for a file of another kind too, so the assertion also proves which route
    // served the entry.
    auto* file = dynamic_cast<RsAssetFile*>(RsHandleWord::GetFile(handle));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsUpToDate(0, nullptr));

    // The stored text, read as a load reads it: the header, then the data it describes.
    File* reader = file->LockReader(false, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    std::string bytes(size_t(reader->GetSize()), '\0');
    ASSERT_EQ(reader->Read(bytes.data(), u32(bytes.size())), s32(bytes.size()));
    file->UnlockReader(reader, 0);
    const RsEntryLocation location = file->GetEntryLocation(0);
    RsEntryInfo info;
    // The size passed is what follows the header, such as 84 for a 100-byte file with a 16-byte
    // header.
    ASSERT_TRUE(file->ReadEntry(reinterpret_cast<const u8*>(bytes.data()), levels, 0, info,
                                u32(bytes.size() - location.headerSize), location.headerSize, 0, nullptr));
    std::string text(info.loadedSize, '\0');
    Rs_Decompressor decompressor;
    decompressor.Begin(info.compression, info.storedSize, info.loadedSize);
    decompressor.AddOutput(text.data(), info.loadedSize);
    ASSERT_EQ(decompressor.Feed(reinterpret_cast<const u8*>(bytes.data()) + location.headerSize, info.storedSize), 0);
    ASSERT_EQ(decompressor.Finish(), 0);
    EXPECT_NE(text.find("LevelList"), std::string::npos);
    EXPECT_EQ(info.header[1], info.loadedSize); // the text length with its zero

    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}
} // namespace
