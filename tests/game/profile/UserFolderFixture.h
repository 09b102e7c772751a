/*
 * Gives each test a user folder of its own under the File root, with helpers that read and write
 * raw bytes there past the code under test.
 */
#pragma once

#include "resources/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh user folder per test, removed afterwards.
class UserFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // literal.
        char pattern[] = "/tmp/quill_user_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        File::SetRoot(File::kUserRoot, m_folder.c_str());
    }
    void TearDown() override
    {
        std::error_code error;
        // Gives the owner all rights back first, since a folder without them could not be emptied;
        // errors are ignored.
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(m_folder, error);
        File::SetRoot(File::kUserRoot, ".");
    }

    std::string PathOf(const std::string& name) const { return m_folder + "/" + name; }

    std::vector<unsigned char> ReadBytes(const std::string& name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    void WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string m_folder;
};
