/*
 * Round-trips the terrain text records through the reflection streams and checks how their types
 * are registered. A record is written to text by its attribute list, read into a fresh object and
 * written again, and the two texts must match. The other tests feed in a layer list with a missing
 * bracket and look up the parameter classes by name, parent and default values.
 */
#include "terrain/QuadTileTxtData.h"
#include "terrain/InstanceVertexData.h"
#include "terrain/RndTileDataTxt.h"

#include "reflection/Attribute.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// T must offer a static ClassName() and GetAttributes(). The name heads the text and the attribute
// list picks the fields, so a field without an attribute does not take part in the comparison.
template <class T>
std::string WriteRecord(const T& record)
{
    TextOutputDataStream out;
    Attribute::WriteTyped(out, T::ClassName(), &record, T::GetAttributes());
    return out.Finish().CStr();
}

// Reads the text into a fresh record and answers what that record writes.
template <class T>
std::string ReadBack(const std::string& text, T& record)
{
    // The stream is given an explicit length, and the errors are checked before the record is
    // written again, so a failed read shows its text and message rather than just a mismatch.
    TextInputDataStream in(text.c_str(), int(text.size()));
    Attribute::ReadTyped(in, &record, T::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << text << in.GetLastMessage();
    return WriteRecord(record);
}

TEST(TerrainTextRecords, EachRecordWritesAndReadsBackEqual)
{
    // The fields are set to values unlike the defaults where the test looks at them later, for
    // example Compression to false and Resolution to 256 instead of 512. A reader that skipped
    // them would leave the default and be noticed.
    TerrainBlendData blend;
    blend.DiffuseExtent = 4.5f;
    blend.AutoProject = true;
    blend.MaterialId = 3;
    blend.Rotation = vec3(0.0f, 90.0f, -45.0f);
    RndTileDataTxt tile;
    tile.TerrainBlends.Add(blend);
    // A second, untouched blend follows the filled one, to show that list elements do not take
    // over values from their neighbour: its extent must read back as 1, not 4.5.
    tile.TerrainBlends.Add(TerrainBlendData());
    RndRsManager::MungeParams munge;
    munge.Compression = false;
    RndRsManager::OccMungeParams occlusion;
    occlusion.Resolution = 256;
    occlusion.UseTerrainOccluders = true;
    RndRsManager::OccData occlusionData;
    occlusionData.Rays = 16;
    occlusionData.OccludeAllCollision = true;
    QuadTileRsManager::QuadTileTxtData quad;
    quad.Tiles.Add(String("Worlds/Demo/T_0_0"));
    quad.Tiles.Add(String("Worlds/Demo/T_1_0"));
    quad.Level = 3;
    QuadTileRsManager::MungeParams quadMunge;
    quadMunge.Reduce = false;

    // Takes any of the records and answers the copy that was read back. Equal texts alone would
    // not reveal a field missing from both of them, so the callers also check fields on the copy
    // itself.
    const auto expectRoundTrip = [](const auto& record)
    {
        // The parameter is a const reference, so decay_t is needed to get a plain type that can be
        // default-constructed and filled.
        std::decay_t<decltype(record)> copy;
        const std::string text = WriteRecord(record);
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadBack(text, copy), text);
        return copy;
    };
    const RndTileDataTxt tileCopy = expectRoundTrip(tile);
    ASSERT_EQ(tileCopy.TerrainBlends.Count(), 2u);
    EXPECT_EQ(tileCopy.TerrainBlends[0].Rotation, blend.Rotation);
    EXPECT_EQ(tileCopy.TerrainBlends[1].DiffuseExtent, 1.0f);
    expectRoundTrip(blend);
    EXPECT_FALSE(expectRoundTrip(munge).Compression);
    EXPECT_EQ(expectRoundTrip(occlusion).Resolution, 256u);
    EXPECT_TRUE(expectRoundTrip(occlusionData).OccludeAllCollision);
    EXPECT_EQ(expectRoundTrip(quad).Tiles.Count(), 2u);
    EXPECT_FALSE(expectRoundTrip(quadMunge).Reduce);
}

// Without its '[' the layer list fails to compile with the stream's report, and reading it stops at
// the delimiter check.
TEST(TerrainTextRecords, ALayerListWithoutItsBracketIsReported)
{
    // A single record stands where the list should start, so the first token met is the record's
    // class name instead of '['.
    const std::string value = "TerrainBlendData { DiffuseExtent = 2; }";
    const Attribute* attribute = Attribute::FindInList(Name::Intern("TerrainBlends"), RndTileDataTxt::GetAttributes());
    ASSERT_NE(attribute, nullptr);
    TextInputDataStream compiled(value.c_str(), int(value.size()));
    CompiledWords words;
    CompiledBytes bytes;
    EXPECT_FALSE(attribute->CompileValue(words, bytes, compiled));
    EXPECT_STREQ(compiled.GetLastMessage(), "expected token '[', got something else");

    // The same value is now wrapped in a whole tile record, to take the direct reading path
    // instead of the compiling one. The list must stay empty: no layer may be added before the
    // error is noticed.
    const std::string text = "RndTileDataTxt { TerrainBlends = " + value + "; }";
    RndTileDataTxt tile;
    TextInputDataStream in(text.c_str(), int(text.size()));
    Attribute::ReadTyped(in, &tile, RndTileDataTxt::GetAttributes());
    EXPECT_TRUE(in.HasErrors());
    EXPECT_TRUE(tile.TerrainBlends.IsEmpty());
}

// The parameter classes are registered under their full names below their parents, with their
// initial values (the occlusion parameters' unnamed fields included).
TEST(TerrainTextRecords, ParameterClassesAreFoundByNameWithTheirParentsAndDefaults)
{
    const struct
    {
        const char* name;
        const char* parent;
    } classes[] = {
        {"RndRsManager::MungeParams", "RsMungeParams"},
        {"RndRsManager::OccMungeParams", "RsMungeParams"},
        {"RndRsManager::OccData", "RndRsManager::OccMungeParams"},
        {"QuadTileRsManager::MungeParams", "RsMungeParams"},
        {"InstanceVertexDataRsMgr::MungeParams", "RsMungeParams"},
    };
    (void)RndRsManager::MungeParams::StaticType();
    (void)RndRsManager::OccData::StaticType();
    (void)QuadTileRsManager::MungeParams::StaticType();
    (void)InstanceVertexDataRsMgr::MungeParams::StaticType();
    // The table names five classes while StaticType() is called for four. OccMungeParams has no
    // call of its own and must be there as the parent of OccData.
    for (const auto& c : classes)
    {
        SCOPED_TRACE(c.name);
        const RTTIType* type = RTTIType::FindByName(Name::Intern(c.name));
        ASSERT_NE(type, nullptr);
        // Without this check a missing parent would pass the comparison below whenever the lookup
        // by name also gave null.
        ASSERT_NE(type->GetParent(), nullptr);
        EXPECT_EQ(type->GetParent(), RTTIType::FindByName(Name::Intern(c.parent)));
    }
    const RndRsManager::OccMungeParams occlusion;
    EXPECT_EQ(occlusion.Resolution, 512u);
    EXPECT_EQ(occlusion.Rays, 8u);
    EXPECT_EQ(occlusion.unnamed0, 12u);
    EXPECT_EQ(occlusion.unnamed1, 0u);
    EXPECT_EQ(occlusion.unnamed2, 0u);
    EXPECT_TRUE(occlusion.Compression);
    const QuadTileRsManager::MungeParams quad;
    EXPECT_TRUE(quad.UseEdge && quad.Reduce && quad.Simplify);
}
} // namespace
