/*
 * Checks how prototype text becomes registered prototypes, first for one file in memory and then
 * for whole sets of files. The first fixture registers the types and the manager, and its tests
 * call Load and Destroy directly. The second puts the same texts in a pack and on disk, starts the
 * resource system and lets the manager's own thread load them. Results are mostly read from the
 * shared table of prototype names, which the tear-down empties so that a name left by one test
 * cannot satisfy the next.
 */
#include "sim/PrototypeRsMgr.h"
#include "core/Log.h"
#include "reflection/RTTIPrototype.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "sim/Prototype.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
RsTypeDescriptor* FileType()
{
    return &Rs_BuiltinType(RsBuiltinType::PrototypeResource);
}

// The list outlives both the file, deleted here, and the text, which may be a temporary string of
// the caller. A caller gives the list back through Destroy with the same file type.
PrototypeRsMgr::PrototypeList* LoadText(const std::string& text)
{
    MemFile* file = MemFile::CreateView(text.data(), u32(text.size()), "test.proto");
    void* list = PrototypeRsMgr::Get().Load(nullptr, FileType(), RsEntryHeader{}, nullptr, file, nullptr);
    delete file;
    return static_cast<PrototypeRsMgr::PrototypeList*>(list);
}

class PrototypeRsMgrTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Rs_RegisterBuiltinTypes();
        RegisterEntityPrototypes();
        PrototypeRsMgr::Register();
    }
    void TearDown() override
    {
        RTTIPrototype::UnregisterAll();
        RTTIPrototype::SetRequireFunction(nullptr);
    }
};

TEST_F(PrototypeRsMgrTest, AFileIsTheListOfItsPrototypesAndWritesBackLineByLine)
{
    const std::string text = "Prototype Base { Override { Concrete = 0; }; };\n"
                             "Prototype Derived : Base {\n  Override { Concrete = 1; };\n};\n";
    PrototypeRsMgr::PrototypeList* list = LoadText(text);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2u);
    // The list keeps the file's order and holds the very object the name table finds, not a copy.
    EXPECT_EQ((*list)[1], RTTIPrototype::FindByName("Derived"));

    String written;
    PrototypeRsMgr::WriteList(*list, written);
    // The text is not kept byte for byte: a second blank appears before the colon and the indent
    // of the Override line is lost, while the line breaks inside the prototype stay.
    EXPECT_STREQ(written.CStr(), "Prototype Base { Override { Concrete = 0; }; };\n"
                                 "Prototype Derived  : Base {\nOverride { Concrete = 1; };\n};\n");

    // Freeing the file takes its names out of the table; the written text loads again.
    PrototypeRsMgr::Get().Destroy(FileType(), list);
    EXPECT_EQ(RTTIPrototype::FindByName("Derived"), nullptr);
    PrototypeRsMgr::PrototypeList* again = LoadText(written.CStr());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Count(), 2u);
    // Destroy removed the first pair, so the base must be the Base made by this second load, not a
    // leftover.
    EXPECT_EQ((*again)[1]->GetBase(), RTTIPrototype::FindByName("Base"));
    String rewritten;
    PrototypeRsMgr::WriteList(*again, rewritten);
    // One round trip reaches a stable form: writing again adds no further blank before the colon.
    EXPECT_STREQ(rewritten.CStr(), written.CStr());
    PrototypeRsMgr::Get().Destroy(FileType(), again);
}

// A pack of prototype files mounted with the resource system, and the folders of the
// "Data/Prototypes" tree on disk for the walk.
class PrototypeFilesTest : public PrototypeRsMgrTest
{
protected:
    // Puts each text both in the pack, as a row of the prototype type, and on disk under the same
    // name, so a file can be reached by either way. The pack, the data root and the settings have
    // to be in place before Rs_Init, and the threads start last.
    void Mount(const std::vector<std::pair<std::string, std::string>>& files)
    {
        PackWriter writer;
        for (const auto& [name, text] : files)
        {
            writer.Add(MakeEntry(name, "PrototypeResource", text));
            m_root.Put(name, text);
        }
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        // Starts from default settings, so that values set by another test in the process do not
        // carry over.
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        PrototypeRsMgr::Register();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }
    void TearDown() override
    {
        // The resource system is shut down before the name table is emptied, and the data root is
        // reset while the temporary folder still exists, since members are destroyed after
        // TearDown.
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        PrototypeRsMgrTest::TearDown();
    }

    TempFolder m_root;
};

TEST_F(PrototypeFilesTest, TheTreeLoadsOnThePrototypeThread)
{
    // The names probe the walk's filter: an upper-case suffix in a nested folder, a folder whose
    // own name contains ".proto", a dot file, and a file whose last suffix is another one.
    Mount({
        {"Data/Prototypes/Base.proto", "Prototype Alpha {};"},
        {"Data/Prototypes/nested/deeper/X.PROTO", "Prototype Beta : Alpha {};"},
        {"Data/Prototypes/foo.proto.d/inner.proto", "Prototype Gamma {};"},
        {"Data/Prototypes/.hidden.proto", "Prototype Hidden {};"},
        {"Data/Prototypes/notes.proto.txt", "Prototype Notes {};"},
    });
    PrototypeRsMgr::StartLoadThread();
    // Loading happens on the other thread, so the look-ups below mean something only after the
    // join.
    PrototypeRsMgr::JoinLoadThread();
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        EXPECT_NE(RTTIPrototype::FindByName(name), nullptr) << name;
    // Rows of every file are listed first, so a dot entry or a file under another suffix is
    // still loaded through its row; the walk itself skips them.
    Array<u32> handles;
    PrototypeRsMgr::FindPrototypeFiles(handles);
    // Five rows plus three files from the walk: Base.proto, X.PROTO and inner.proto. Those three
    // are listed twice, once from each source; the suffix is thus matched without regard to case.
    EXPECT_EQ(handles.Count(), 5u + 3u);
}

// The combined file holds every prototype; a "Require" in it only asks whether the data holds the
// file it names, which is neither loaded nor waited for.
TEST_F(PrototypeFilesTest, TheCombinedFileReplacesTheWalk)
{
    // Patch derives from Whole, which is in the other file, so All.proto has to be loaded before
    // Update.proto.
    Mount({
        {"Data/All.proto", "Require \"Parts.proto\";\nPrototype Part {};\nPrototype Whole : Part {};"},
        {"Data/Parts.proto", "Prototype FromParts {};"},
        {"Data/Update.proto", "Prototype Patch : Whole {};"},
        {"Data/Prototypes/Walked.proto", "Prototype Walked {};"},
    });
    PrototypeRsMgr::StartLoadThread();
    PrototypeRsMgr::JoinLoadThread();
    EXPECT_NE(RTTIPrototype::FindByName("Whole"), nullptr);
    EXPECT_NE(RTTIPrototype::FindByName("Part"), nullptr);
    EXPECT_NE(RTTIPrototype::FindByName("Patch"), nullptr);
    EXPECT_EQ(RTTIPrototype::FindByName("Walked"), nullptr);
    EXPECT_EQ(RTTIPrototype::FindByName("FromParts"), nullptr) << "the required file was loaded";
    // The name is given relative to the data folder: "Parts.proto" stands for "Data/Parts.proto".
    EXPECT_TRUE(PrototypeRsMgr::RequireFile("Parts.proto"));
    EXPECT_FALSE(PrototypeRsMgr::RequireFile("Missing.proto"));
    // Asked again after RequireFile, to show that the question itself does not load the file
    // either.
    EXPECT_EQ(RTTIPrototype::FindByName("FromParts"), nullptr);
}
} // namespace
