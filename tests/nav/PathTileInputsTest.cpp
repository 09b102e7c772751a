/*
 * Checks the attribute lists of the path tile build records and sends records through the text
 * streams and back. A record is filled, written with its attribute list, and read into a fresh
 * object whose fields are then compared. A path tile differs from a plain input in that its
 * references are left out of the text.
 */
#include "nav/PathTileInputs.h"

#include "nav/PathTileData.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
// The build inputs' records know every attribute of theirs by name, and a path tile's list
// writes its identity only: the tile references it keeps are never written.
TEST(PathTileInputsTest, TheRecordsKnowTheirAttributesAndAPathTileWritesItsIdentityOnly)
{
    const struct
    {
        const AttributeArray& list;
        std::vector<const char*> names;
    } lists[] = {
        {TileDataLite::GetAttributes(), {"TerrainShape", "Heightfield", "PaintedPathValidity"}},
        {PathInput::GetAttributes(),
         {"InteriorTile", "Scale", "TileCoord", "PathObjects", "WaterPlaneHeight", "NTile", "NETile", "NWTile", "ETile",
          "WTile", "STile", "SETile", "SWTile", "CenterTile"}},
    };
    for (const auto& l : lists)
    {
        // Comparing the counts catches an attribute that was added to a record but not to this
        // table; the lookups below catch one that is missing or renamed.
        EXPECT_EQ(l.list.Count(), l.names.size());
        for (const char* name : l.names)
            EXPECT_NE(Attribute::FindInList(Name::Intern(name), l.list), nullptr) << name;
    }

    PathTileData tile;
    // INT_MIN in both coordinates marks a tile that has not been placed, since 0 and negative
    // numbers are ordinary tile coordinates.
    EXPECT_EQ(tile.header.tileX, INT_MIN);
    EXPECT_EQ(tile.header.tileZ, INT_MIN);
    for (float value : tile.header.values)
        EXPECT_EQ(value, -1.0f);
    tile.header.uniqueId = 7;
    tile.header.tileX = 2;
    tile.header.tileZ = -3;
    tile.header.interior = true;
    // Given a value so that its absence from the text proves it is skipped by rule and not merely
    // because it is empty.
    tile.CenterTile = RsRef<TileData>(RsHandle((5u << 4) | 1u));
    TextOutputDataStream out;
    Attribute::WriteTyped(out, "PathTileData", &tile, PathTileData::GetAttributes());
    const std::string text = out.Finish().CStr();
    for (const char* written : {"UniqueID", "TileCoord", "InteriorTile"})
        EXPECT_NE(text.find(written), std::string::npos) << text;
    // The list knows these names too, yet none of them may appear in the output.
    for (const char* kept : {"CenterTile", "GlobalObjects", "NTile", "SWTile"})
        EXPECT_EQ(text.find(kept), std::string::npos) << text;

    PathTileData back;
    TextInputDataStream in(text.c_str(), int(text.size()));
    Attribute::ReadTyped(in, &back, PathTileData::GetAttributes());
    EXPECT_EQ(back.header.uniqueId, 7u);
    EXPECT_EQ(back.header.tileX, 2);
    EXPECT_EQ(back.header.tileZ, -3);
    EXPECT_TRUE(back.header.interior);
}

// Negative values are used for a tile coordinate and the water height, so a lost sign would show,
// and the stream's error flag is checked as well as the fields.
TEST(PathTileInputsTest, APathInputWritesAndReadsBackItsTilesAndWater)
{
    PathInput input;
    input.InteriorTile = true;
    input.Scale = vec3(512.0f, 100.0f, 512.0f);
    input.TileCoord = Pair<s32>{1, -1};
    input.WaterPlaneHeight = -20.0f;
    TextOutputDataStream out;
    Attribute::WriteTyped(out, "PathInput", &input, PathInput::GetAttributes());
    const std::string text = out.Finish().CStr();
    PathInput back;
    TextInputDataStream in(text.c_str(), int(text.size()));
    Attribute::ReadTyped(in, &back, PathInput::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << text;
    EXPECT_TRUE(back.InteriorTile);
    EXPECT_EQ(back.Scale, input.Scale);
    EXPECT_EQ(back.TileCoord, input.TileCoord);
    EXPECT_EQ(back.WaterPlaneHeight, -20.0f);
}
} // namespace
