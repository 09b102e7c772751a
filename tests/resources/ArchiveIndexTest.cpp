#include "resources/ArchiveIndex.h"

#include "resources/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> Names(const Array<String>& names)
{
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.CStr());
    return out;
}

TEST(ArchiveIndexTest, FilesAndFoldersAreFoundWhateverTheirCaseAndSeparators)
{
    ArchiveIndex index;
    ASSERT_TRUE(index.AddFile("Data/Levels/Moor.Level", 0, 100));
    ASSERT_TRUE(index.AddFile("data\\levels\\Fen.Level", 100, 50));
    ASSERT_TRUE(index.AddFile("Data/Main.Clumps", 150, 8));
    EXPECT_FALSE(index.AddFile("DATA/MAIN.CLUMPS", 0, 1)); // listed already

    const ArchiveIndex::Entry* fen = index.FindFile("DATA/Levels/fen.level");
    ASSERT_NE(fen, nullptr);
    EXPECT_EQ(fen->offset, 100u);
    EXPECT_EQ(fen->size, 50u);
    EXPECT_EQ(index.FindFile("Data/Levels"), nullptr);

    struct PathCase
    {
        const char* path;
        bool present;
    };
    const PathCase cases[] = {
        {"data/main.clumps", true}, {"Data/Levels", true}, {"Data/Levels/", true}, {"Data\\Levels\\", true},
        {"Data/Levels//", false},   {"Data/Lev", false},   {"Other", false},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(index.HasPath(c.path), c.present);
    }

    Array<String> names;
    ASSERT_TRUE(index.ListFolder(names, "Data", nullptr));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"levels", "main.clumps"}));
    names.Free();
    ASSERT_TRUE(index.ListFolder(names, "data/levels/", "*.level"));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"moor.level", "fen.level"}));
    names.Free();
    ASSERT_TRUE(index.ListFolder(names, "data/levels", "f?n.*"));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"fen.level"}));
    EXPECT_FALSE(index.ListFolder(names, "Data/None", nullptr));
}

TEST(ArchiveIndexTest, TheInstalledIndexListsFoldersUnderItsPrefix)
{
    ArchiveIndex index;
    ASSERT_TRUE(index.AddFile("Packs/Base.~p", 0, 10));
    ASSERT_TRUE(index.AddFile("Packs/Extra.~p", 10, 10));
    ArchiveIndex::Install(&index, "/nowhere/Archive.big", "/archive");
    Array<String> names;
    EXPECT_TRUE(File::ListInRoot("/archive/Packs", File::kAbsolute, names, "*~p", false));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"base.~p", "extra.~p"}));
    EXPECT_EQ(ArchiveIndex::StripPrefix("/elsewhere/Packs"), nullptr);
    ArchiveIndex::Install(nullptr, nullptr, nullptr);
    EXPECT_EQ(ArchiveIndex::GetInstalled(), nullptr);
}
} // namespace
