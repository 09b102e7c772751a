/*
 * Fixes the rules by which paths are normalised, resolved against a numbered root, compared,
 * hashed, found despite different case and kept inside a root. The fixture points the data root at
 * a temporary folder that tests fill with real files, and the write root at a fixed path. Roots
 * are process-wide, so tests that change them rely on TearDown to put them back. Many checks are
 * tables of input and expected result, with null standing for a refused path. The tests after the
 * fixture's cover environment variables, the root table and a check made on the path's text.
 */
#include "resources/File.h"

#include "core/Array.h"
#include "core/String.h"
#include "platform/NativeFile.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// Sets the data and write roots for one test and puts the defaults back afterwards.
class FilePathsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        File::SetRoot(File::kDataRoot, m_folder.Path().c_str());
        // This folder need not exist: resolving against the write root joins text without looking
        // for the file. The data root is a real folder because resolving there does look.
        File::SetRoot(File::kWriteRoot, "/srv/write");
    }
    void TearDown() override
    {
        File::SetRoot(File::kDataRoot, "");
        File::InitPlatformRoots();
    }

    TempFolder m_folder;
};

struct NormalizeCase
{
    const char* input;
    const char* expected; // null: refused
};

TEST_F(FilePathsTest, NormalizePathCollapsesSeparators)
{
    // 259 characters and the terminating zero fill 260 bytes, the longest path accepted; one
    // character more is refused, not cut.
    const std::string longest(259, 'a');
    const std::string tooLong(260, 'a');
    // Written with 260 characters, but the double slash collapses to one and that one is dropped,
    // leaving 258. The limit therefore applies to the result and not to the input.
    const std::string trailing = std::string(258, 'a') + "//";
    const std::string trailingCut(258, 'a');
    // Both kinds of separator become a slash and runs collapse, even at the front, so "//server"
    // loses its second slash. A trailing separator goes too, unless it is the whole path.
    const NormalizeCase cases[] = {
        {"a/b", "a/b"},
        {"a//b\\\\c", "a/b/c"},
        {"\\a\\b\\", "/a/b"},
        {"//server/share", "/server/share"},
        {"a/", "a"},
        {"/", "/"},
        {"", ""},
        {longest.c_str(), longest.c_str()},
        {tooLong.c_str(), nullptr},
        {trailing.c_str(), trailingCut.c_str()},
    };
    for (const NormalizeCase& c : cases)
    {
        SCOPED_TRACE(c.input);
        char out[File::kMaxPath];
        const char* result = File::NormalizePath(c.input, out);
        if (!c.expected)
        {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        EXPECT_STREQ(result, c.expected);
    }
}

struct ResolveCase
{
    const char* path;
    u32 location;
    const char* expected; // "@" stands for the data root; null: refused
};

TEST_F(FilePathsTest, ResolvePathJoinsRootsAndTestsTheDataRoot)
{
    m_folder.Put("Data/Config/boot.lua", "--");
    const std::string root = m_folder.Path();
    // 250 characters fit alone, but "/srv/write/" adds 11 and the 261 that result are too many.
    const std::string fitsAlone(250, 'a');
    // The two rows for missing.lua show the difference between locations: 1 refuses a file that
    // isn't there, 2 answers where it would be. An absolute path overrides the location given, so
    // it passes at 1 without a test. Location 6 is out of range and refused.
    const ResolveCase cases[] = {
        {"C:/Games/x.bin", 1, "C:/Games/x.bin"},     // absolute: location 5, never tested
        {"/usr/share/x.bin", 1, "/usr/share/x.bin"}, // a Linux absolute path
        {"\"D:/x", 2, "\"D:/x"},                     // quoted drive letter
        {"Data//Config\\boot.lua", 2, "/srv/write/Data/Config/boot.lua"},
        {"Data/Config/boot.lua", 0, "/srv/write/Data/Config/boot.lua"}, // location 0 means the write root
        {"Data/Config/boot.lua", 1, "@/Data/Config/boot.lua"},
        {"Data/Config/missing.lua", 1, nullptr},
        {"Data/Config/missing.lua", 2, "/srv/write/Data/Config/missing.lua"},
        {"x.bin", 3, "XboxDrive/D/x.bin"},
        {"x.bin", 4, "./x.bin"},
        {"x.bin", 6, nullptr},
        {"", 2, "/srv/write"},
        {fitsAlone.c_str(), 2, nullptr}, // fits alone, not after joining
    };
    for (const ResolveCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " at " << c.location);
        char out[File::kMaxPath];
        const char* result = File::ResolvePath(c.path, out, c.location);
        if (!c.expected)
        {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        std::string expected = c.expected;
        // The temporary folder is known only at run time: "@/Data/x" becomes that folder's path
        // followed by "/Data/x".
        if (expected[0] == '@')
            expected = root + expected.substr(1);
        EXPECT_STREQ(result, expected.c_str());
    }
}

TEST_F(FilePathsTest, EmptyDataRootKeepsPathsRelative)
{
    File::SetRoot(File::kDataRoot, "");
    char out[File::kMaxPath];
    // An empty root doesn't lift the existence test of location 1, so a missing file is still
    // refused.
    EXPECT_EQ(File::ResolvePath("no/such/file", out, 1), nullptr);
    File::SetRoot(File::kWriteRoot, "");
    EXPECT_STREQ(File::ResolvePath("a/b", out, 2), "a/b") << "never \"/a/b\" under the file-system root";
}

TEST_F(FilePathsTest, ComparisonsHashesAndNames)
{
    struct CompareCase
    {
        const char* a;
        const char* b;
        // At most this many characters are compared: "abc" and "axy" are equal over 1 and differ
        // over 2.
        u32 length;
        bool equal;
    };
    // '[' and '{' lie 0x20 apart, just as 'A' and 'a' do, so folding by that bit alone would
    // wrongly match them.
    const CompareCase compares[] = {
        {"Data\\Main.Clumps", "data/main.clumps", 260, true},
        {"Data/Main.Clumps", "Data/Main.Clump", 260, false},
        {"abc", "axy", 1, true},
        {"abc", "axy", 2, false},
        {"a[", "A{", 260, false}, // only A-Z fold
    };
    for (const CompareCase& c : compares)
    {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(File::ComparePath(c.a, c.b, c.length), c.equal);
    }
    // The same pointer twice, with a length far past the end of the text, must still compare
    // equal.
    const char* same = "X";
    EXPECT_TRUE(File::ComparePath(same, same, 100));

    // Paths that ComparePath calls equal must hash alike, or a lookup by hash would miss them.
    EXPECT_EQ(File::HashPath("Data\\Main.Clumps"), File::HashPath("data/main.clumps"));
    EXPECT_NE(File::HashPath("data/main.clumps"), File::HashPath("data/main.clump"));
    // Each step multiplies the hash so far by 31 and adds the character: 97 * 31 + 98 = 3105.
    EXPECT_EQ(File::HashPath("ab"), u32('a') * 31 + u32('b'));

    struct NameCase
    {
        const char* path;
        const char* extension; // null: none
        const char* name;
    };
    // A dot counts as an extension only after the last separator of either kind, so "Data.v2/Main"
    // has none. With several dots the last one decides, and the extension keeps its dot.
    const NameCase names[] = {
        {"Data/Main.Clumps", ".Clumps", "Main.Clumps"},
        {"Data.v2/Main", nullptr, "Main"},
        {"Data.v2\\Main", nullptr, "Main"},
        {"archive.tar.gz", ".gz", "archive.tar.gz"},
        {"noext", nullptr, "noext"},
        {"folder/", nullptr, ""},
    };
    for (const NameCase& c : names)
    {
        SCOPED_TRACE(c.path);
        const char* extension = File::GetExtension(c.path);
        EXPECT_STREQ(extension ? extension : "(none)", c.extension ? c.extension : "(none)");
        EXPECT_STREQ(File::GetFileName(c.path), c.name);
    }
}

TEST_F(FilePathsTest, StripRootRemovesAKnownRoot)
{
    File::SetRoot(File::kUserRoot, "/home/u/.local/share/Lanternworks/Hallowrun2");
    // No such file is created; the root is recognised from the text alone.
    const std::string data = m_folder.Path() + "/Win/Packs/a.~p";
    struct StripCase
    {
        std::string path;
        const char* expected;
    };
    // Roots match regardless of case and kind of separator, while the part handed back keeps its
    // own spelling. A path under no root comes back whole.
    const StripCase cases[] = {
        {data, "Win/Packs/a.~p"},
        {"/SRV/WRITE\\Saves/1.sav", "Saves/1.sav"},
        {"/home/u/.local/share/Lanternworks/Hallowrun2/Options.ini", "Options.ini"},
        {"/srv/writer/x", "/srv/writer/x"}, // the root must be followed by a separator
        {"relative/x", "relative/x"},
        {"/elsewhere/x", "/elsewhere/x"},
    };
    for (const StripCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(File::StripRoot(c.path.c_str()), c.expected);
    }
}

TEST_F(FilePathsTest, CaseInsensitiveFallbackFindsStoredNames)
{
    // Stored in lower case while the queries below use other spellings, so on a case-sensitive
    // file system an exact lookup alone would fail.
    m_folder.Put("data/main.clumps", "clumps");
    std::unique_ptr<File> file(File::Open("Data/Main.Clumps", File::kDataRoot, File::kRead));
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    // Eight bytes are asked for and six exist, so the read answers 6; the zeroed buffer ends the
    // text.
    EXPECT_EQ(file->Read(buffer, 8), 6);
    EXPECT_STREQ(buffer, "clumps");
    EXPECT_TRUE(File::ExistsAt(File::kDataRoot, "DATA\\MAIN.CLUMPS"));
    EXPECT_FALSE(File::ExistsAt(File::kDataRoot, "Data/Other.Clumps"));
    u64 time = 0;
    EXPECT_TRUE(File::GetPathModifiedTime("Data/Main.Clumps", time, File::kDataRoot));
    // The constant is the 11644473600 seconds between the two years times 10 million steps a
    // second.
    EXPECT_GT(time, 116444736000000000ull) << "after 1970 in 100 ns steps since 1601";

    // A file added after the folder was first searched is still found.
    m_folder.Put("data/late.clumps", "x");
    EXPECT_TRUE(File::ExistsAt(File::kDataRoot, "Data/Late.Clumps"));

    // Creating beside a stored folder reuses its spelling instead of making a second folder.
    file.reset(File::Open((m_folder.Path() + "/DATA/New.bin").c_str(), File::kAbsolute, File::kCreate | File::kWrite));
    ASSERT_NE(file, nullptr);
    file.reset();
    EXPECT_TRUE(m_folder.Has("data/New.bin"));
    EXPECT_FALSE(m_folder.Has("DATA"));
}

TEST_F(FilePathsTest, WritesUnderARootStayInsideIt)
{
    File::SetRoot(File::kWriteRoot, m_folder.Path().c_str());
    // "Saves\..\x" would end up inside the root and is refused all the same: a ".." component is
    // enough, wherever the path leads. Absolute paths are refused here although ResolvePath
    // accepts them.
    const char* refused[] = {"../escape.txt", "Saves/../../escape.txt", "Saves\\..\\x", "/tmp/abs.txt", "C:/x.txt"};
    for (const char* path : refused)
    {
        SCOPED_TRACE(path);
        // Location 5, the absolute one, is left out because it may write outside the roots, as the
        // end of this test shows.
        for (u32 location : {0u, 1u, 2u, 4u})
            EXPECT_EQ(File::Open(path, location, File::kCreate | File::kWrite), nullptr);
    }
    // Names that only contain dots are fine, and so is reading with "..".
    std::unique_ptr<File> file(File::Open("Saves/..hidden..", File::kWriteRoot, File::kCreate | File::kWrite));
    EXPECT_NE(file, nullptr);
    file.reset();
    m_folder.Put("Saves/in.txt", "x");
    file.reset(File::Open("Saves/../Saves/in.txt", File::kWriteRoot, File::kRead));
    EXPECT_NE(file, nullptr);
    // An explicit absolute location may write anywhere the program may.
    file.reset(File::Open((m_folder.Path() + "/abs.txt").c_str(), File::kAbsolute, File::kCreate | File::kWrite));
    EXPECT_NE(file, nullptr);
}

TEST_F(FilePathsTest, FoldersAreCreatedAndDeleted)
{
    const std::string base = m_folder.Path();
    EXPECT_TRUE(File::CreateFolders((base + "/a/b/c/file.txt").c_str()));
    EXPECT_TRUE(m_folder.Has("a/b/c"));
    EXPECT_FALSE(m_folder.Has("a/b/c/file.txt")) << "the last component is not a folder";
    EXPECT_TRUE(File::CreateFolders((base + "/a/b/c/file.txt").c_str())) << "existing folders are fine";
    // Only absolute paths are accepted.
    EXPECT_FALSE(File::CreateFolders("relative/x/y"));

    m_folder.Put("a/one.txt", "1");
    m_folder.Put("a/b/two.txt", "2");
    m_folder.Put("a/b/c/d/three.txt", "3");
    // Empties the folder at every depth but keeps the folder itself, so "a" survives while "a/b"
    // goes. A folder that doesn't exist counts as failure.
    EXPECT_TRUE(File::DeleteTree((base + "/a").c_str()));
    EXPECT_TRUE(m_folder.Has("a"));
    EXPECT_FALSE(m_folder.Has("a/one.txt"));
    EXPECT_FALSE(m_folder.Has("a/b"));
    EXPECT_FALSE(File::DeleteTree((base + "/missing").c_str()));
}

TEST_F(FilePathsTest, FolderListingsAreSortedAndFiltered)
{
    for (const char* name : {"b.Clumps", "A.clumps", "c.txt", ".hidden.clumps", "Main.Clumps"})
        m_folder.Put(std::string("Data/") + name, "x");
    // The folder's name fits the pattern used below, so only its being a folder can keep it out of
    // the first listing.
    m_folder.Put("Data/Sub.clumps/inner.txt", "x");

    Array<String> names;
    // Pattern and order both ignore case: "A.clumps" matches "*.Clumps", and "b" comes before
    // "Main", though by byte value 'M' (77) would precede 'b' (98).
    ASSERT_TRUE(File::ListInRoot("Data", File::kDataRoot, names, "*.Clumps", false));
    ASSERT_EQ(names.Count(), 3u) << "hidden entries and folders are skipped";
    EXPECT_STREQ(names[0].CStr(), "A.clumps");
    EXPECT_STREQ(names[1].CStr(), "b.Clumps");
    EXPECT_STREQ(names[2].CStr(), "Main.Clumps");

    // Emptied between listings, so that each count covers one call alone.
    names.Free();
    ASSERT_TRUE(File::ListFolder((m_folder.Path() + "/Data").c_str(), nullptr, names, true));
    // Without a pattern every visible name is taken, and the last argument adds folders: four
    // files and Sub.clumps. The hidden file stays out here too.
    ASSERT_EQ(names.Count(), 5u);
    EXPECT_STREQ(names[4].CStr(), "Sub.clumps");

    names.Free();
    EXPECT_TRUE(File::ListInRoot("DATA", File::kDataRoot, names, "c.*", false)) << "found ignoring case";
    EXPECT_EQ(names.Count(), 1u);
    EXPECT_FALSE(File::ListInRoot("Missing", File::kDataRoot, names, nullptr, false));
    names.Free();
}

TEST(FileRootsTest, UserFolderFollowsTheDataHome)
{
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate what getenv returned. Later the old pointer is
    // only tested for null, to tell whether the variable was set at all.
    const std::string keepData = savedData ? savedData : "";
    const char* savedHome = std::getenv("HOME");
    const std::string keepHome = savedHome ? savedHome : "";
    char out[File::kMaxPath];
    setenv("XDG_DATA_HOME", "/data/home", 1);
    ASSERT_TRUE(NativeFile::GetUserFolder(out, sizeof(out)));
    EXPECT_STREQ(out, "/data/home/Lanternworks/Hallowrun2");
    // A buffer that is too small gives false.
    EXPECT_FALSE(NativeFile::GetUserFolder(out, 10)) << "does not fit";
    // With the data home unset, the folder is built from HOME and ".local/share" instead.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/player", 1);
    ASSERT_TRUE(NativeFile::GetUserFolder(out, sizeof(out)));
    EXPECT_STREQ(out, "/home/player/.local/share/Lanternworks/Hallowrun2");
    if (savedData)
        setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    if (savedHome)
        setenv("HOME", keepHome.c_str(), 1);
}

TEST(FileRootsTest, DataRootsByIndex)
{
    // Callers select a root by number, so the order is part of the contract: swapping two entries
    // would send them to the wrong folder without an error. Indexes 0 to 7 are valid, and beyond
    // them the answer is null.
    const char* expected[] = {"Win/Munged", "Win/Cache", "Unmunged", "Win/Packs", "Data", "SourceData", "XPCache", ""};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_STREQ(Rs_GetDataRoot(i), expected[i]);
    EXPECT_EQ(Rs_GetDataRoot(8), nullptr);
}

TEST(FileConfinedPathTest, RelativePathsWithoutParentComponentsStayInside)
{
    struct Case
    {
        const char* path;
        bool confined;
    };
    // Only a component that is exactly ".." is refused, so "a..b" and "..a" pass as ordinary
    // names. Position doesn't matter: "a\..\b" never leaves its start and is refused too. A
    // leading separator of either kind or a drive letter makes a path absolute, which also rules
    // it out.
    const Case cases[] = {
        {"Missions/Demo/Lantern", true},
        {"a..b/c", true},
        {"..a/b", true},
        {"", true},
        {"../Escape", false},
        {"Side/../../Up", false},
        {"a\\..\\b", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\\\Share", false},
        {"\\root", false},
        {"C:/Windows", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File::IsConfinedPath(c.path), c.confined) << c.path;
    // Null is answered with false and not dereferenced, so callers need no test of their own.
    EXPECT_FALSE(File::IsConfinedPath(nullptr));
}
} // namespace
