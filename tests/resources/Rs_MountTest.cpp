/*
 * Checks how named resources in packs, loose files and munged files are mounted, turned into
 * handles by name and type, and read back. The fixture writes small packs into a temporary folder
 * set as the data root. A test adjusts the global settings and calls Rs_Init, which mounts what
 * the settings and language permit. Lookup then turns a name into a handle, and ReadRow follows
 * that handle to its file and returns the entry's text, so each pack's distinct text shows which
 * one won. Settings, language and patch folder are shared state that must be in place before the
 * Rs_Init meant to see them.
 */
#include "resources/Rs_Mount.h"

#include "core/Log.h"
#include "core/String.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/RsAssetFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsIndieFile.h"
#include "resources/RsMungedFormat.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/PackFixture.h"
#include "tools/MungedWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Collects log lines while it is in scope, so a test can check that a refused pack was reported by
// name. It must be created before the call whose messages matter.
struct MountCapturedLog
{
    std::vector<std::string> lines;
    // Registers its own address as the sink's context, so the object has to stay where it was
    // built until the destructor removes the sink. Otherwise the log would call into a dead
    // object.
    MountCapturedLog()
    {
        Log::Init();
        Log::Get().AddSink(&Sink, this);
    }
    ~MountCapturedLog() { Log::Get().RemoveSink(this, &Sink); }
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<MountCapturedLog*>(context)->lines.push_back(line);
    }
    // A case-sensitive substring search over the captured lines. It is false when nothing has been
    // logged.
    bool Mentions(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

RsTypeDescriptor* Texture()
{
    return &Rs_BuiltinType(RsBuiltinType::Texture);
}
RsTypeDescriptor* MountBlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}
RsTypeDescriptor* Strings()
{
    return &Rs_BuiltinType(RsBuiltinType::StringTable);
}

// The temporary folder is a member, so it is destroyed only after TearDown has shut the resource
// system down and cleared the data root.
class Rs_MountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        // The settings are global, so they are reset here to stop one test's changes from reaching
        // the next. Tests that need other values set them afterwards, before Rs_Init.
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_GetSettings().discardAssetNames = false;
    }
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    // Three packs, named so that byte order and case-blind order differ, and three languages.
    void PutDataFolder()
    {
        // Byte order would give A, C, Loc_enUS, b, because capitals sort before small letters.
        // Case-blind order gives A, b, C, Loc_enUS. Entry order matters too: tests address rows as
        // a pack's first row plus the entry's position, so Rock is +0, Shared +2 and Odd/Thing +3
        // in A.
        PackWriter a;
        a.Add(MakeEntry("Textures/Rock.Txtr", "Texture", "rock of A"));
        a.Add(MakeEntry("Data/Main.Clumps", "Blob", "clumps of A"));
        a.Add(MakeEntry("Shared.Txtr", "Texture", "shared of A"));
        a.Add(MakeEntry("Odd/Thing.xyz", "NoSuchType", "of no type"));
        PutPack(m_root, "Win/Packs/A.~p", a);
        PackWriter b;
        b.Add(MakeEntry("shared.txtr", "Texture", "shared of b"));
        b.Add(MakeEntry("Textures/OnlyB.Txtr", "Texture", "only in b"));
        PutPack(m_root, "Win/Packs/b.~p", b);
        PackWriter c;
        c.Add(MakeEntry("SHARED.Txtr", "Texture", "shared of C"));
        // Same name as the entry in A but another type, so it must not count as a duplicate.
        c.Add(MakeEntry("Shared.Txtr", "Blob", "a blob named like a texture"));
        PutPack(m_root, "Win/Packs/C.~p", c);
        // The three packs hold the same two names in the same order and differ only in text, so
        // the text read shows which language is mounted.
        for (const char* code : {"enUS", "frFR", "deDE"})
        {
            PackWriter loc;
            loc.Add(MakeEntry("Strings/Main.STbl", "StringTable", std::string("text of ") + code));
            loc.Add(MakeEntry("Strings/Menu.STbl", "StringTable", std::string("menu of ") + code));
            PutPack(m_root, std::string("Win/Packs/Loc_") + code + ".~p", loc);
        }
    }

    u32 Lookup(const char* name, const RsTypeDescriptor* type) { return RsHandleWord::FromName(name, type); }

    // Reads the text behind a handle. A handle's row counts across all mounted files, so the
    // file's first row is subtracted to get the entry's index inside it: Textures/OnlyB is b's
    // first row + 1 and becomes entry 1. The bracketed results match no entry text, so a failed
    // comparison shows which step went wrong.
    std::string ReadRow(u32 handle)
    {
        RsFile* file = RsHandleWord::GetFile(handle);
        if (!file)
            return "(no file)";
        std::string tail;
        std::string data;
        RsEntryInfo info;
        if (!ReadEntryBack(*file, RsHandleWord::ToRow(handle) - file->GetFirstRow(), tail, data, info))
            return "(unreadable)";
        return data;
    }

    TempFolder m_root;
};

TEST_F(Rs_MountTest, PacksMountInNameOrderAndTheFirstKeepsAName)
{
    PutDataFolder();
    Rs_Init();
    ASSERT_EQ(Rs_GetMountedPackCount(), 4u);
    const char* order[] = {"A.~p", "b.~p", "C.~p", "Loc_enUS.~p"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(static_cast<RsPackFile*>(Rs_GetMountedPack(i))->GetFileName(), order[i]);

    const u32 shared = Lookup("Shared.Txtr", Texture());
    EXPECT_EQ(ReadRow(shared), "shared of A");
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsFile* b = Rs_GetMountedPack(1);
    const RsFile* c = Rs_GetMountedPack(2);
    // Shared.Txtr of A came first, so the same name in b and C, differing only in case, loses. The
    // losing rows are disabled but stay in the table, which keeps first row + entry index valid
    // for the entries after them.
    EXPECT_TRUE(rows->GetRow(b->GetFirstRow())->Has(Rs_Row::kDisabled));
    EXPECT_TRUE(rows->GetRow(c->GetFirstRow())->Has(Rs_Row::kDisabled));
    // The same name of another type is another resource.
    EXPECT_EQ(ReadRow(Lookup("Shared.Txtr", MountBlobType())), "a blob named like a texture");
    EXPECT_FALSE(rows->GetRow(c->GetFirstRow() + 1)->Has(Rs_Row::kDisabled));
    EXPECT_EQ(ReadRow(Lookup("Textures/OnlyB", Texture())), "only in b");

    // Rows of types the program does not know are disabled.
    const Rs_Row* odd = rows->GetRow(Rs_GetMountedPack(0)->GetFirstRow() + 3);
    EXPECT_TRUE(odd->Has(Rs_Row::kDisabled));
    EXPECT_EQ(odd->GetTypeIndex(), RsTypeDescriptor::kNoTypeIndex);
}

TEST_F(Rs_MountTest, NamesResolveWhateverTheirCaseSeparatorsAndExtension)
{
    PutDataFolder();
    Rs_Init();
    const u32 rock = Lookup("Textures/Rock.Txtr", Texture());
    ASSERT_TRUE(RsHandleWord::IsValid(rock));
    struct Case
    {
        const char* name;
        const RsTypeDescriptor* type;
        bool found;
    };
    // The first two spellings differ from the packed name in case, separator or extension and must
    // give the very same handle. The last three must give kNull, not just some other handle.
    const Case cases[] = {
        {"textures\\ROCK.tga", Texture(), true}, // the extension is not part of a texture's name
        {"TEXTURES/rock", Texture(), true},
        {"Textures//Rock.Txtr", Texture(), false}, // a doubled separator is another name
        {"Textures/Rock.Txtr", MountBlobType(), false},
        {"", Texture(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const u32 handle = Lookup(c.name, c.type);
        EXPECT_EQ(handle, c.found ? rock : RsHandleWord::kNull);
    }

    // Blobs keep their extension.
    const u32 clumps = Lookup("DATA\\main.CLUMPS", MountBlobType());
    EXPECT_EQ(ReadRow(clumps), "clumps of A");
    EXPECT_EQ(Lookup("Data/Main", MountBlobType()), RsHandleWord::kNull);
    EXPECT_EQ(Lookup("Data/Main.Other", MountBlobType()), RsHandleWord::kNull);
}

TEST_F(Rs_MountTest, AnUnknownBlobNameFallsBackToALooseFile)
{
    PutDataFolder();
    m_root.Put("Loose/Extra.bin", "loose bytes");
    Rs_Init();
    const u32 handle = Lookup("loose\\EXTRA.bin", MountBlobType());
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    // The cast shows that the handle leads to a loose file and not to a pack.
    EXPECT_NE(dynamic_cast<RsIndieFile*>(RsHandleWord::GetFile(handle)), nullptr);
    EXPECT_EQ(Lookup("Loose/Extra.bin", MountBlobType()), handle); // mounted once, then found in the index
    // The row's name is the normalised spelling, lower case with forward slashes, not the one
    // passed to the lookup.
    EXPECT_STREQ(Rs_InstanceMgr::Get()->GetResourceName(RsHandleWord::ToRow(handle)), "loose/extra.bin");
    EXPECT_EQ(Lookup("Loose/Missing.bin", MountBlobType()), RsHandleWord::kNull);
    // A loose file that disappears after mounting fails its reads with a reason.
    std::filesystem::remove(m_root / "Loose/Extra.bin");
    String reason;
    // The handle outlives the file on disk. The reason tells the two failures apart: "Error
    // opening" for a file that was there at mounting, "Missing" for one that was not there at all.
    EXPECT_EQ(RsHandleWord::GetFile(handle)->LockReader(false, 0, &reason), nullptr);
    EXPECT_STREQ(reason.CStr(), "Error opening");
    {
        // The file object is built directly here, not through a lookup, so the test takes the
        // index lock itself. Being declared after the lock, the object is destroyed before the
        // lock is released.
        ScopedLock lock(Rs_NameIndex::GetLock());
        RsIndieFile missing("Loose/Never.bin", MountBlobType());
        EXPECT_FALSE(missing.IsValid());
        EXPECT_EQ(missing.LockReader(false, 0, &reason), nullptr);
        EXPECT_STREQ(reason.CStr(), "Missing");
    }

    // Types without the flag never look for loose files.
    m_root.Put("Loose/Pic.Txtr", "x");
    // The loose file does exist, so the null result comes from the type.
    EXPECT_EQ(Lookup("Loose/Pic.Txtr", Texture()), RsHandleWord::kNull);
}

TEST_F(Rs_MountTest, DiscardedNamesReportTheNameLookedUpElseThePackFileName)
{
    PutDataFolder();
    Rs_GetSettings().discardAssetNames = true;
    Rs_Init();
    const u32 rock = Lookup("Textures/Rock", Texture());
    ASSERT_TRUE(RsHandleWord::IsValid(rock)); // the index was built before the names went
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // With the stored names gone, the row reports the caller's spelling, here without the
    // extension that the pack entry had.
    EXPECT_STREQ(rows->GetResourceName(RsHandleWord::ToRow(rock)), "Textures/Rock");
    EXPECT_STREQ(rows->GetResourceName(RsHandleWord::ToRow(rock) + 2), "A.~p"); // Shared.Txtr, never looked up
    // The first name found by stays.
    EXPECT_EQ(Lookup("TEXTURES\\rock.Txtr", Texture()), rock);
    EXPECT_STREQ(rows->GetResourceName(RsHandleWord::ToRow(rock)), "Textures/Rock");
}

TEST_F(Rs_MountTest, ChangingTheLanguageKeepsHandlesAndReadsTheNewPack)
{
    PutDataFolder();
    Rs_Init();
    const u32 main = Lookup("Strings/Main", Strings());
    // Menu is looked up only this once. Reading it after each switch shows that handles not asked
    // for again also follow the new pack.
    const u32 menu = Lookup("Strings/Menu", Strings());
    EXPECT_EQ(ReadRow(main), "text of enUS");

    struct Step
    {
        u32 language;
        const char* expected;
    };
    // Index 1 selects frFR and 3 deDE. Index 2 and the out-of-range 99 both end up reading the
    // enUS pack. The last step returns to a language used before.
    const Step steps[] = {
        {1, "text of frFR"}, {3, "text of deDE"}, {2, "text of enUS"}, {99, "text of enUS"}, {1, "text of frFR"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.language);
        Localization::SetLanguage(step.language);
        // The count stays at four because the new language's pack takes the place of the old one
        // instead of being added.
        EXPECT_EQ(Rs_GetMountedPackCount(), 4u);
        EXPECT_EQ(Lookup("Strings/Main", Strings()), main);
        EXPECT_EQ(ReadRow(main), step.expected);
        EXPECT_EQ(ReadRow(menu).substr(0, 8), "menu of ");
    }
}

TEST_F(Rs_MountTest, LocalisedPacksAreMountedOnlyForTheirLanguage)
{
    PutDataFolder();
    Rs_Init();
    // The file exists, but the mounted language is enUS, so even an explicit request is refused.
    EXPECT_EQ(Rs_MountPackPath("Win/Packs/Loc_frFR.~p", false, 0), nullptr);
    EXPECT_EQ(Rs_MountPackPath("win\\packs\\a.~p", false, 0), nullptr); // mounted already
    EXPECT_TRUE(Rs_IsLocalisedPackPath("Win\\Packs\\LOC_deDE.~p"));
    // Starting with "Loc" is not enough to make a pack localised.
    EXPECT_FALSE(Rs_IsLocalisedPackPath("Win/Packs/Local.~p"));
    EXPECT_STREQ(Rs_LanguageCode(5), "jaJP");
    // Index 5 still has its own code, while 6 is past the end and falls back to enUS.
    EXPECT_STREQ(Rs_LanguageCode(6), "enUS");
}

TEST_F(Rs_MountTest, WithoutPackfilesNothingIsMounted)
{
    PutDataFolder();
    Rs_GetSettings().usePackfiles = false;
    Rs_Init();
    EXPECT_EQ(Rs_GetMountedPackCount(), 0u);
    EXPECT_EQ(Lookup("Textures/Rock", Texture()), RsHandleWord::kNull);
}

TEST_F(Rs_MountTest, TheNinetySeventhPackIsRefused)
{
    for (int i = 0; i < 97; ++i)
    {
        char name[64];
        // The zero padding makes name order equal number order, so P096 is the last to mount.
        // Without it P10 would sort before P2 and another pack would be the one refused.
        std::snprintf(name, sizeof(name), "Win/Packs/P%03d.~p", i);
        PackWriter writer;
        writer.Add(MakeEntry("Item" + std::to_string(i) + ".Txtr", "Texture", "item"));
        writer.Add(MakeEntry("Common.Txtr", "Texture", std::to_string(i)));
        PutPack(m_root, name, writer);
    }
    MountCapturedLog log;
    Rs_Init();
    EXPECT_EQ(Rs_GetMountedPackCount(), kRsMaxMountedPacks);
    EXPECT_TRUE(log.Mentions("P096.~p"));
    // Item95 lies in the 96th pack, the last that fits, and Item96 in the one turned away.
    // Together they pin the limit from both sides.
    EXPECT_TRUE(RsHandleWord::IsValid(Lookup("Item95", Texture())));
    EXPECT_EQ(Lookup("Item96", Texture()), RsHandleWord::kNull);
    // All the packs hold Common.Txtr, and the first one, P000, keeps the name.
    EXPECT_EQ(ReadRow(Lookup("Common", Texture())), "0");
}

TEST_F(Rs_MountTest, APackThatNeedsMoreRowsThanRemainIsRefused)
{
    PutDataFolder();
    // Keeps Rs_Init from mounting anything, so the row table can be nearly filled first. The
    // setting does not stop the explicit Rs_MountPackPath calls below.
    Rs_GetSettings().usePackfiles = false;
    Rs_Init();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    ASSERT_NE(rows->AddRows(Rs_InstanceMgr::kMaxRows - 3, nullptr, 0), Rs_InstanceMgr::kNoRow);
    MountCapturedLog log;
    EXPECT_EQ(Rs_MountPackPath("Win/Packs/A.~p", false, 0), nullptr); // four entries, three rows left
    EXPECT_TRUE(log.Mentions("A.~p"));
    EXPECT_EQ(Rs_GetMountedPackCount(), 0u);
    // This also shows that the refused pack used up no rows: three were left and b needs two, so
    // even two lost rows would make it fail.
    EXPECT_NE(Rs_MountPackPath("Win/Packs/b.~p", false, 0), nullptr); // two entries fit
    EXPECT_EQ(ReadRow(Lookup("Textures/OnlyB", Texture())), "only in b");
}

TEST_F(Rs_MountTest, ThePatchPackMountsFirstAndItsLocalisedEntriesReplaceItsOwn)
{
    PutDataFolder();
    TempFolder patchFolder;
    PackWriter patch;
    patch.Add(MakeEntry("Textures/Rock.Txtr", "Texture", "patched rock"));
    patch.Add(MakeEntry("Textures/Sign.Txtr", "Texture", "plain sign"));
    // The name is the plain entry's name behind a Localized/ folder and a language code. Under
    // frFR this entry answers for Textures/Sign.Txtr.
    patch.Add(MakeEntry("Localized/frFR/Textures/Sign.Txtr", "Texture", "panneau"));
    PutPack(patchFolder, "Patch.~p", patch);
    Rs_SetPatchFolder(patchFolder.Path().c_str());

    struct LanguageCase
    {
        u32 language;
        const char* sign;
    };
    // Language 0 has no localised entry in the patch, so the plain sign stays.
    const LanguageCase cases[] = {{0, "plain sign"}, {1, "panneau"}};
    for (const LanguageCase& c : cases)
    {
        SCOPED_TRACE(c.language);
        Localization::SetLanguage(c.language); // no packs mounted yet: only records the language
        Rs_Init();
        ASSERT_GE(Rs_GetMountedPackCount(), 1u);
        // By name Patch.~p would sort after the four other packs, so index 0 shows that it is
        // mounted ahead of them.
        EXPECT_STREQ(static_cast<RsPackFile*>(Rs_GetMountedPack(0))->GetFileName(), "Patch.~p");
        EXPECT_EQ(ReadRow(Lookup("Textures/Rock", Texture())), "patched rock"); // shadows pack A
        EXPECT_EQ(ReadRow(Lookup("Textures/Sign", Texture())), c.sign);
        // Unmounts everything so that the next round mounts afresh under its own language. The
        // patch folder setting survives this, which is why it is cleared after the loop.
        Rs_Shutdown();
    }
    Rs_SetPatchFolder("");
}

TEST_F(Rs_MountTest, UnknownNamesFallBackToMungedFilesOnlyWhenTheSettingsAllow)
{
    PutDataFolder();
    MungedWriter::Asset asset;
    asset.header = RsMungedHeader::ForType(*Texture());
    asset.main = {'t', 'x'};
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(MungedWriter::Build(asset, bytes, error));
    // The munged file sits under Win/Munged with the texture's own extension followed by ~c. The
    // lookup below asks for .tga and still finds it.
    m_root.Put("Win/Munged/Textures/Loose.Txtr~c", std::string(bytes.begin(), bytes.end()));

    Rs_GetSettings().useMungedData = false;
    Rs_GetSettings().useIntermediateData = false;
    Rs_Init();
    // The file is already on disk, so only the settings explain the null result.
    EXPECT_EQ(Lookup("Textures/Loose", Texture()), RsHandleWord::kNull);
    Rs_Shutdown();

    Rs_GetSettings().useMungedData = true;
    Rs_Init();
    const u32 handle = Lookup("Textures/Loose.tga", Texture());
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    auto* file = dynamic_cast<RsAssetFile*>(RsHandleWord::GetFile(handle));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsUpToDate(0, nullptr));
    EXPECT_EQ(Lookup("textures\\LOOSE", Texture()), handle);
    EXPECT_EQ(Lookup("Textures/NotThere", Texture()), RsHandleWord::kNull);
}

TEST_F(Rs_MountTest, ReferencesInMungedDataAreStoredByNameAndFoundAgain)
{
    PutDataFolder();
    Rs_Init();
    const u32 rock = Lookup("Textures/Rock.Txtr", Texture());
    ASSERT_TRUE(RsHandleWord::IsValid(rock));
    MemFile* data = MemFile::CreateGrowable("refs");
    EndianFile stream(data, false);
    RsCacheHelper::WriteRef(rock, stream);
    RsCacheHelper::WriteRef(RsHandleWord::kNull, stream);
    // Writing and reading share one position in the file, so it must go back to the start. The
    // references are then read in the order they were written.
    data->Seek(0, File::kFromStart);
    EXPECT_EQ(RsCacheHelper::ReadRef(Texture(), stream), rock);
    EXPECT_EQ(RsCacheHelper::ReadRef(Texture(), stream), RsHandleWord::kNull); // the empty name
    EXPECT_EQ(RsCacheHelper::ReadRef(Texture(), stream), RsHandleWord::kNull); // past the end
    delete data;
}
} // namespace
