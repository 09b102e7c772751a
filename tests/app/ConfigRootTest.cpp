/*
 * Checks how the LWCONFIG file is found and how the folders it names become full paths. FindFile
 * tries the working folder, then the project folder if given, then the program's folder, and goes
 * upward from each. ReadPaths takes the two path values from the file, and MakeRoot joins them to
 * the folder that holds it.
 */
#include "app/ConfigRoot.h"

#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
TEST(ConfigRootTest, SearchGoesUpwardFromEachBaseInTurn)
{
    TempFolder root;
    root.Put("proj/LWCONFIG", "read_path_pc data\n");
    root.Put("tools/Tessera/LWCONFIG", "");
    root.Put("env/LWCONFIG", "");
    root.Put("proj/a/b/.keep", "");
    root.Put("bin/x/.keep", "");
    const std::string r = root.Path();

    struct Case
    {
        std::string working;
        std::string program;
        std::string project; // empty: the variable is not set
        bool found;
        std::string expected;
    };
    // In the third case no folder above the program holds the file, yet the one in Tessera, beside
    // Common, is found. The fourth shows the project folder winning over that. When nothing is
    // found, the result is false but the output still names a file in the working folder.
    const Case kCases[] = {
        {r + "/proj/a/b", "", "", true, r + "/proj/LWCONFIG"},               // from the working folder, upward
        {r + "/bin/x", r + "/proj/a/Quill", "", true, r + "/proj/LWCONFIG"}, // then from the program
        {r + "/bin/x", r + "/tools/Common/bin/Quill", "", true, r + "/tools/Tessera/LWCONFIG"},
        {r + "/bin/x", r + "/tools/Common/bin/Quill", r + "/env", true, r + "/env/LWCONFIG"},
        {r + "/bin/x", r + "/bin/Quill", "", false, r + "/bin/x/LWCONFIG"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.working + " | " + c.program);
        char out[ConfigRoot::kMaxPath];
        EXPECT_EQ(ConfigRoot::FindFile(c.working.c_str(), c.program.c_str(),
                                       c.project.empty() ? nullptr : c.project.c_str(), out),
                  c.found);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(ConfigRootTest, PathsComeFromTheLastLinesAndJoinTheConfigurationRoot)
{
    TempFolder root;
    // Blanks or a tab end the key, and the value stops at the next blank, so "trailing" is
    // dropped.
    root.Put("LWCONFIG", "# roots\nread_path_pc   first\nwrite_path_pc\t/abs/out  trailing\nread_path_pc data\n");
    String readPath;
    String writePath;
    ConfigRoot::ReadPaths((root / "LWCONFIG").c_str(), readPath, writePath);
    EXPECT_STREQ(readPath.CStr(), "data");
    EXPECT_STREQ(writePath.CStr(), "/abs/out");

    EXPECT_STREQ(ConfigRoot::MakeRoot("data", "/cfg").CStr(), "/cfg/data");
    EXPECT_STREQ(ConfigRoot::MakeRoot("/abs/out", "/cfg").CStr(), "/abs/out");
    EXPECT_STREQ(ConfigRoot::MakeRoot("C:\\Game", "/cfg").CStr(), "C:\\Game");
    EXPECT_STREQ(ConfigRoot::MakeRoot("", "/cfg").CStr(), "/cfg");
    EXPECT_STREQ(ConfigRoot::FolderOf("/cfg/LWCONFIG").CStr(), "/cfg");

    // A missing file leaves the output empty.
    String none;
    ConfigRoot::ReadPaths((root / "missing").c_str(), none, none);
    EXPECT_TRUE(none.IsEmpty());
}
} // namespace
