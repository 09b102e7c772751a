/*
 * Checks an index of the files packed in one archive, first alone and then installed behind File.
 * Alone, it answers look-ups by path, by folder and by pattern. Installed, it is a global that
 * File consults: a path under the given prefix is looked up in the index, and a listed file opens
 * as a window of the archive at its offset and size. Each test that installs an index has to
 * uninstall it before its local index goes away.
 */
#include "resources/ArchiveIndex.h"

#include "resources/File.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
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
    // Paths are compared with case folded, so this is the third file again, and the first listing
    // stays.
    EXPECT_FALSE(index.AddFile("DATA/MAIN.CLUMPS", 0, 1)); // listed already

    const ArchiveIndex::Entry* fen = index.FindFile("DATA/Levels/fen.level");
    ASSERT_NE(fen, nullptr);
    EXPECT_EQ(fen->offset, 100u);
    EXPECT_EQ(fen->size, 50u);
    // A folder is no file here, while HasPath below accepts both.
    EXPECT_EQ(index.FindFile("Data/Levels"), nullptr);

    struct PathCase
    {
        const char* path;
        bool present;
    };
    // One trailing separator is accepted, two are not, and each part must match whole: "Data/Lev"
    // is only the beginning of "levels".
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
    // Names come back in lower case, direct children only, and a folder once however many files it
    // holds: levels has two.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"levels", "main.clumps"}));
    names.Free();
    ASSERT_TRUE(index.ListFolder(names, "data/levels/", "*.level"));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"moor.level", "fen.level"}));
    names.Free();
    ASSERT_TRUE(index.ListFolder(names, "data/levels", "f?n.*"));
    // The ? stands for exactly one character, the e of fen; moor.level already fails at its first
    // letter.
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
    // Stripping "/archive" leaves "Packs", which the index answers by itself: the listing does not
    // depend on the archive file being readable.
    EXPECT_TRUE(File::ListInRoot("/archive/Packs", File::kAbsolute, names, "*~p", false));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"base.~p", "extra.~p"}));
    EXPECT_EQ(ArchiveIndex::StripPrefix("/elsewhere/Packs"), nullptr);
    ArchiveIndex::Install(nullptr, nullptr, nullptr);
    EXPECT_EQ(ArchiveIndex::GetInstalled(), nullptr);
}

TEST(ArchiveIndexTest, FilesOfTheInstalledArchiveOpenAsWindowsOfIt)
{
    TempFolder data;
    TempFolder store;
    std::string archiveBytes;
    // Byte i is the letter i % 26, so a window's text shows where it starts: offset 10 begins at
    // K, and 20 bytes run from K to Z (16) and on from A to D (4).
    for (int i = 0; i < 100; ++i)
        archiveBytes += char('A' + i % 26);
    store.Put("Archive.big", archiveBytes);
    data.Put("Data/Local.txt", "on the disk");
    File::SetRoot(File::kDataRoot, data.Path().c_str());

    ArchiveIndex index;
    ASSERT_TRUE(index.AddFile("Data/Main.Clumps", 10, 20));
    // 90 + 50 = 140 is more than the archive's 100 bytes; the index accepts the entry, and only
    // opening it fails.
    ASSERT_TRUE(index.AddFile("Data/Past.bin", 90, 50)); // runs past the archive's end
    // The prefix is the data root itself, so packed files appear as if they lay in the data
    // folder, both by relative and by absolute path.
    ArchiveIndex::Install(&index, (store / "Archive.big").c_str(), data.Path().c_str());

    struct OpenCase
    {
        std::string path;
        u32 location;
        const char* expected; // null: no file
    };
    const OpenCase cases[] = {
        {"Data/Main.Clumps", File::kDataRoot, "KLMNOPQRSTUVWXYZABCD"},
        {data / "data\\MAIN.clumps", File::kAbsolute, "KLMNOPQRSTUVWXYZABCD"},
        {"Data/Local.txt", File::kDataRoot, "on the disk"},
        {"Data/Past.bin", File::kDataRoot, nullptr},
        {"Data/None.bin", File::kDataRoot, nullptr},
    };
    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::unique_ptr<File> file(File::Open(c.path.c_str(), c.location, File::kRead));
        if (!c.expected)
        {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        std::string bytes(64, 0);
        // 64 is more than any expected text, so the read has to stop at the window's end: the
        // archive still has 90 bytes after offset 10, but only 20 may arrive.
        bytes.resize(size_t(file->Read(bytes.data(), 64)));
        EXPECT_EQ(bytes, c.expected);
        EXPECT_EQ(file->GetSize(), s64(bytes.size()));
    }

    EXPECT_TRUE(File::ExistsAt(File::kDataRoot, "Data/Main.Clumps"));
    EXPECT_TRUE(File::ExistsAt(File::kAbsolute, (data / "Data/Main.Clumps").c_str()));
    EXPECT_FALSE(File::ExistsAt(File::kAbsolute, (data / "Data/None.bin").c_str()));
    u64 time = 0;
    EXPECT_FALSE(File::GetPathModifiedTime("Data/Main.Clumps", time, File::kDataRoot)); // no time of its own
    EXPECT_TRUE(File::GetPathModifiedTime("Data/Local.txt", time, File::kDataRoot));
    Array<String> names;
    EXPECT_TRUE(File::ListInRoot("Data", File::kDataRoot, names, "*.*", false)); // the archive's folder
    // Local.txt lies in the same folder on the disk but is not listed: the index answers for a
    // folder it knows. Past.bin is listed although it cannot be opened.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"main.clumps", "past.bin"}));

    ArchiveIndex::Install(nullptr, nullptr, nullptr);
    // With no index installed the path means the disk again, where there is no such file.
    EXPECT_EQ(File::Open("Data/Main.Clumps", File::kDataRoot, File::kRead), nullptr);
    File::SetRoot(File::kDataRoot, "");
}
} // namespace
