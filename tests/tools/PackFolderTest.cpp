/*
 * Packs folders and reads the result back through the engine's own pack reader. Types are chosen
 * from file extensions, the folder's files become entries of a PackWriter, and the written file is
 * opened again so that names, types, data, tails and text lengths can be compared. The remaining
 * tests go past what the entry table can hold, and hand in a texture that is cut short.
 */
#include "tools/PackFolder.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/RsPackFile.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/resources/PackFixture.h"
#include "tools/PackWriter.h"
#include "tools/StoredTextureWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
TEST(PackFolderTest, TypesComeFromTheExtensionIgnoringCase)
{
    struct Case
    {
        const char* file;
        const char* type;
    };
    // Case differences in the extension must not matter, and a file without a known extension
    // falls back to Blob. In "dir.Txtr/file" the dot belongs to the folder, so the file itself has
    // no extension.
    const Case cases[] = {
        {"Textures/Rock.Txtr", "Texture"}, {"textures/rock.TXTR", "Texture"},
        {"Levels.Lvls", "LevelList"},      {"Data/Main.Clumps", "Blob"},
        {"NoExtension", "Blob"},           {"dir.Txtr/file", "Blob"},
        {"a.prto", "PrototypeResource"},   {"Strings/Main.STbl", "StringTable"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(PackTypeOfFile(c.file), c.type);
    }
}

TEST(PackFolderTest, APackedFolderReadsBackByteForByte)
{
    Rs_RegisterBuiltinTypes();
    TempFolder source;
    std::string big;
    // 3000 letters repeating every 23 give the compressing modes something to shrink.
    for (int i = 0; i < 3000; ++i)
        big += char('a' + i % 23);
    // The length is passed because the bytes start with a zero: built from the pointer alone, the
    // string would be empty.
    source.Put("Data/Main.Clumps", std::string("\0\x7E\x6B\0binary", 10));
    source.Put("Data/Empty.Clumps", "");
    // A staged texture: its header part becomes the entry's tail, the rest its data.
    const std::vector<u8> textureHeader(32, 7);
    std::vector<u8> staged;
    StoredTextureWriter::Stage(textureHeader, std::vector<u8>(big.begin(), big.end()), staged);
    source.Put("Textures/Big.Txtr", std::string(staged.begin(), staged.end()));
    source.Put("Levels/All.Lvls", "LevelList { }");
    source.Put("Levels/Terminated.Lvls", std::string("text\0", 5));
    // Particle settings are binary: stored as they are, without a text length.
    source.Put("Effects/Dust.Prtcl", std::string("\0\0\0\0ptrp", 8));

    TempFolder out;
    // The pack is written by its full path but opened by its bare name, which is looked up under
    // the data root. The root is global, so it is set back at the end of the test.
    File::SetRoot(File::kDataRoot, out.Path().c_str());
    // Every round writes the same file name. The pack object is local to the round, so it is gone
    // before the next round overwrites the file.
    for (u8 compression : {u8(1), u8(2), u8(4)})
    {
        SCOPED_TRACE(int(compression));
        PackWriter writer;
        std::string error;
        ASSERT_TRUE(AddFolderToPack(writer, source.Path(), compression, error)) << error;
        ASSERT_TRUE(writer.Write(out / "Packed.~p", error)) << error;

        std::unique_ptr<RsPackFile> pack(new RsPackFile("Packed.~p"));
        ASSERT_TRUE(pack->IsValid());
        struct Expected
        {
            const char* name;
            const char* type;
            std::string data;
            u32 textLength; // header word 1 of text types
        };
        // Entries are compared by index, so this table is in name order, not in the order the
        // files were put in the folder. A text gains a terminating zero when it has none:
        // "LevelList { }" has 13 characters and is stored as 14. "text" already ends in a zero and
        // stays at 5.
        const Expected expected[] = {
            {"Data/Empty.Clumps", "Blob", "", 0},
            {"Data/Main.Clumps", "Blob", std::string("\0\x7E\x6B\0binary", 10), 0},
            {"Effects/Dust.Prtcl", "ParticleSystemData", std::string("\0\0\0\0ptrp", 8), 0},
            {"Levels/All.Lvls", "LevelList", std::string("LevelList { }\0", 14), 14},
            {"Levels/Terminated.Lvls", "LevelList", std::string("text\0", 5), 5},
            {"Textures/Big.Txtr", "Texture", big, 0},
        };
        ASSERT_EQ(pack->GetEntryCount(), 6u);
        for (u32 i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(expected[i].name);
            EXPECT_STREQ(pack->GetEntryName(i), expected[i].name);
            EXPECT_EQ(pack->GetEntryDescriptor(i), Rs_DescriptorRegistry::FindByName(expected[i].type));
            std::string tail;
            std::string data;
            RsEntryInfo info;
            ASSERT_TRUE(ReadEntryBack(*pack, i, tail, data, info));
            EXPECT_EQ(data, expected[i].data);
            // Entry 5 is the texture, the one entry with a tail: its 32 header bytes. They must
            // not show up in the data as well.
            EXPECT_EQ(tail, i == 5 ? std::string(textureHeader.begin(), textureHeader.end()) : std::string());
            EXPECT_EQ(info.header[1], expected[i].textLength);
        }
    }
    File::SetRoot(File::kDataRoot, "");
}

TEST(PackFolderTest, EntriesBeyondTheTableFieldsAreRefused)
{
    struct Case
    {
        const char* what;
        size_t dataSize;
        size_t tailSize;
    };
    // Both sizes are the first to need one more bit: 1 << 24 is 16777216, past the largest 24-bit
    // number, and 1 << 18 is 262144, past the largest 18-bit number.
    const Case cases[] = {
        {"loaded size of 16 MB", size_t(1) << 24, 0},
        {"tail of 256 KB", 1, size_t(1) << 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackWriter writer;
        PackWriter::Entry entry = MakeEntry("big", "Blob", "", 2);
        entry.data.assign(c.dataSize, 0);
        entry.tail.assign(c.tailSize, 0);
        // Adding does not report anything; the sizes are judged when the tables are built.
        writer.Add(entry);
        std::vector<u8> data;
        std::vector<u8> header;
        std::string error;
        EXPECT_FALSE(writer.Build(data, header, error));
        // The message must quote the entry's name, so that the file at fault can be found in a
        // large folder.
        EXPECT_NE(error.find("\"big\""), std::string::npos) << error;
    }

    // Each entry brings a type of its own, so 129 entries need the indices 0 to 128. The last of
    // them is the one refused, which makes 127 the highest usable index.
    PackWriter manyTypes;
    for (int i = 0; i < 129; ++i)
        manyTypes.Add(MakeEntry("e" + std::to_string(i), "Type" + std::to_string(i), "x", 1));
    std::vector<u8> data;
    std::vector<u8> header;
    std::string error;
    EXPECT_FALSE(manyTypes.Build(data, header, error));
    EXPECT_NE(error.find("type index 128"), std::string::npos) << error;
}
TEST(PackFolderTest, ATextureShorterThanTheHeaderPartItAnnouncesIsRefused)
{
    Rs_RegisterBuiltinTypes();
    TempFolder source;
    // The first four bytes are a little-endian count, 0x40 or 64, and just five bytes follow it.
    // The length 9 is passed because the count contains zeros.
    source.Put("Textures/Cut.Txtr", std::string("\x40\0\0\0short", 9)); // announces 64 header bytes
    PackWriter writer;
    std::string error;
    // One bad file fails the whole folder, and the message names that file.
    EXPECT_FALSE(AddFolderToPack(writer, source.Path(), 2, error));
    EXPECT_NE(error.find("Cut.Txtr"), std::string::npos) << error;
}
} // namespace
