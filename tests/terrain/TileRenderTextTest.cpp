/*
 * Tests the reader that turns a tile's text description into the data its writer takes. The
 * fixture puts one small height field into a temporary folder, and the descriptions name it
 * relative to that folder. One test reads a complete description and compares layers, node words
 * and border samples with the same field read directly; the other goes through descriptions that
 * must be refused, and the name length at which refusal starts.
 */
#include "tools/TileRenderText.h"

#include "terrain/RndTileData.h"
#include "terrain/TileBorderSamples.h"
#include "tools/HeightfieldText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
class TileRenderTextTest : public testing::Test
{
protected:
    // The second wave runs along both axes. With the first alone, every row would hold the same
    // heights, and a border taken from the wrong row would go unnoticed.
    static constexpr const char* kField = "side 8\nscale 10\nwave 4 1 0\nwave 2 1 1 30\n";

    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        m_folder = (std::filesystem::temp_directory_path() / ("rndtile_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder + "/Ground.heightfield.txt") << kField;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run from the tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
};

// The nodes draw the first four layers (counting the auto-projected ones among them), and the
// border samples continue the shared field across each edge from its opposite edge.
TEST_F(TileRenderTextTest, TheDescriptionGivesTheLayersNodesAndTheFieldsWrappedBorder)
{
    TerrainDataWriter::TileRenderData data;
    std::string error;
    ASSERT_TRUE(TileRenderText::Read("# a tile\nheightfield Ground.heightfield.txt\nlevels 2\nmacro Maps/Macro\n"
                                     "layer A 8\nlayer B 2 auto rotate 0 45 0\nlayer C 1\nlayer D 1\nlayer E 1 auto\n",
                                     m_folder, data, error))
        << error;
    EXPECT_EQ(data.levelCount, 2u);
    // The description does not mention the ratio, so this is the value it has by default.
    EXPECT_FLOAT_EQ(data.blendTexelRatio, 1.0f);
    EXPECT_EQ(data.macro, "Maps/Macro");
    EXPECT_TRUE(data.combinedBlend.empty());
    ASSERT_EQ(data.blends.size(), 5u);
    EXPECT_EQ(data.blends[1].material, "B");
    EXPECT_FLOAT_EQ(data.blends[1].diffuseExtent, 2.0f);
    EXPECT_EQ(data.blends[1].autoProject, 1u);
    EXPECT_FLOAT_EQ(data.blends[1].rotation[1], 45.0f);
    ASSERT_EQ(data.nodeWords.size(), 6u * QuadtreeNodeCount(2));
    // A node takes six words: the layer count, four layer indices and the number of auto-projected
    // layers. Of the five layers A to D are drawn, and B is the one marked auto among them, so the
    // words are 4, 0 1 2 3, 1. E is auto too but lies past the fourth place and is not counted.
    for (size_t n = 0; n < data.nodeWords.size(); n += 6)
        EXPECT_EQ(std::vector<u32>(data.nodeWords.begin() + long(n), data.nodeWords.begin() + long(n) + 6),
                  (std::vector<u32>{4, 0, 1, 2, 3, 1}));

    u32 side = 0;
    std::vector<u16> field;
    // The expected samples come from the same text by way of the plain field reader, so no height
    // is written down here.
    ASSERT_TRUE(HeightfieldText::Read(kField, side, field, error));
    ASSERT_EQ(data.side, side);
    ASSERT_EQ(data.border.size(), size_t(TileBorderSamples::BlockCount(side)));
    TileBorderSamples border;
    border.Attach(data.border.data(), side);
    const auto at = [&](u32 row, u32 column) { return field[row * side + column]; };
    // The sections with two lines are laid out differently. Section 1 holds its rows one after the
    // other, so with a side of 8 row 9 starts at index 8. Section 2 holds its two columns side by
    // side in pairs, so column 9 of row i is at i * 2 + 1.
    for (u32 i = 0; i < side; ++i)
    {
        EXPECT_EQ(border.sections[0][i], at(side - 1, i)) << "row -1 is the last row";
        EXPECT_EQ(border.sections[1][i], at(0, i)) << "row N is the first row";
        EXPECT_EQ(border.sections[1][side + i], at(1, i)) << "row N + 1 is the second row";
        EXPECT_EQ(border.sections[2][i * 2 + 1], at(i, 1)) << "column N + 1 is the second column";
        EXPECT_EQ(border.sections[3][i], at(i, side - 1)) << "column -1 is the last column";
    }
    // Corners wrap on both axes: row -1, column -1 is the field's last sample, and the fourth
    // sample of section 6 is row N + 1, column N + 1, which is (1, 1).
    EXPECT_EQ(border.sections[4][0], at(side - 1, side - 1));
    EXPECT_EQ(border.sections[6][3], at(1, 1));
}

TEST_F(TileRenderTextTest, IncompleteOrWrongDescriptionsAreRefused)
{
    TerrainDataWriter::TileRenderData data;
    std::string error;
    // In order: no height field, no level count, a field file that does not exist, a layer without
    // its extent, an unknown layer word, too many levels, an unknown key and a number left over.
    for (const char* text :
         {"levels 4\n", "heightfield Ground.heightfield.txt\n", "heightfield Missing.heightfield.txt\nlevels 4\n",
          "heightfield Ground.heightfield.txt\nlevels 4\nlayer A\n",
          "heightfield Ground.heightfield.txt\nlevels 4\nlayer A 1 sideways\n",
          "heightfield Ground.heightfield.txt\nlevels 12\n",
          "heightfield Ground.heightfield.txt\nlevels 4\nshininess 3\n",
          "heightfield Ground.heightfield.txt\nlevels 4 5\n"})
        EXPECT_FALSE(TileRenderText::Read(text, m_folder, data, error)) << text;
    // Names the tile's reader would cut short, and one it keeps whole.
    const std::string longName(260, 'n');
    for (const std::string& line : {"layer " + longName + " 4\n", "macro " + longName + "\n"})
        EXPECT_FALSE(
            TileRenderText::Read("heightfield Ground.heightfield.txt\nlevels 4\n" + line, m_folder, data, error))
            << line;
    // Dropping one character leaves 259, the longest layer name taken; the 260 above are refused.
    EXPECT_TRUE(TileRenderText::Read(
        "heightfield Ground.heightfield.txt\nlevels 4\nlayer " + longName.substr(1) + " 4\n", m_folder, data, error))
        << error;
}
} // namespace
