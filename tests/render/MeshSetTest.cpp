/*
 * Covers mesh sets and the visual-type definitions that pick their detail level. Definitions come
 * from text or are filled in by hand as floats, and Convert turns them into fixed-point thresholds
 * and hysteresis bands. Level selection then compares a mesh's size and distance, in the same
 * fixed-point units, with those values. SelectLevel is given just a visual type, so it depends on
 * the definitions installed through SetLoaded, which is state shared beyond a single test.
 */
#include "render/MeshSet.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/SceneFrame.h"
#include "render/VisualTypes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
// One unit in the fixed-point values, which have 14 fractional bits: 0.5 becomes 8192 and 10
// becomes 163840.
constexpr s64 K = 16384;

class MeshSetTest : public ::testing::Test
{
protected:
    void SetUp() override { VisualTypeDefinitions::Register(); }

    // Fills the caller's object in place by passing its address as the slot. Success needs both a
    // true result and an error-free stream, and the last message is copied out in either case so
    // that failing reads can be checked too.
    static bool ReadDefinitions(const char* text, VisualTypeDefinitions& out, std::string& message)
    {
        TextInputDataStream in(text, 0);
        RTTIObject* slot = &out;
        const bool ok = RTTIObject::CreateFromStream(in, slot, VisualTypeDefinitions::StaticType()) && !in.HasErrors();
        message = in.GetLastMessage();
        return ok;
    }
};

TEST_F(MeshSetTest, BoundingBoxScaleIsCumulativeAndTheCameraAlphaBoxFallsBackToTheBoundingBox)
{
    MeshSet set;
    set._BoundingBox = Box3{vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)};
    set._BoundingSphere.radius = 1.7f;
    EXPECT_EQ(set.GetCameraAlphaBoundingBox().max.x, 1.0f);
    set.SetBoundingBoxScale(vec3(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(set._BoundingBox.min.x, -2.0f);
    // The radius grows by the 2 given for x, although y and z are scaled by 1: 1.7 becomes 3.4.
    EXPECT_FLOAT_EQ(set._BoundingSphere.radius, 3.4f);
    // The scale applies to the box as it now stands, not to the one first set, so the same call
    // again takes min.x from -2 to -4.
    set.SetBoundingBoxScale(vec3(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(set._BoundingBox.min.x, -4.0f);
    EXPECT_EQ(set._BoundingBox.max.x, 4.0f);
    EXPECT_EQ(set._BoundingBox.max.y, 1.0f);
    EXPECT_FLOAT_EQ(set._BoundingSphere.radius, 6.8f);
    EXPECT_EQ(set.GetCameraAlphaBoundingBox().max.x, 4.0f);

    set.SetCameraAlphaBoundingBox(Box3{vec3(0.0f, 0.0f, 0.0f), vec3(0.5f, 0.5f, 0.5f)});
    // Once a camera alpha box has been set, later changes to the bounding box no longer show
    // through it.
    set._BoundingBox.max.x = 9.0f;
    EXPECT_EQ(set.GetCameraAlphaBoundingBox().max.x, 0.5f);
}

TEST_F(MeshSetTest, ASevenEntryCacheFillsTheFirstFourSlotsAndTheSeventhLandsInTheFifth)
{
    const char* text = "MeshSet{_NonMagicalLODCacheSize=2;_MipConstantUV0=0.25;_MipConstantUV1=0.5;"
                       "_NonMagicalLODCache=[LODData{MaxJoint=1;},LODData{MaxJoint=2;},LODData{MaxJoint=3;},"
                       "LODData{MaxJoint=4;},LODData{MaxJoint=5;},LODData{MaxJoint=6;},LODData{MaxJoint=7;}];}";
    TextInputDataStream in(text, 0);
    MeshSet set;
    AttributeValue<MeshSet>::Read(in, set);
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(set._NonMagicalLODCache[i].MaxJoint, s16(i + 1));
    // Slot 4 ends up with the last entry's 7 rather than the fifth entry's 5, so surplus entries
    // don't run past the array.
    EXPECT_EQ(set._NonMagicalLODCache[4].MaxJoint, 7);
    EXPECT_EQ(set._MipConstantUV0, 0.25f);
    EXPECT_EQ(set._MipConstantUV1, 0.5f);
    // The count comes from _NonMagicalLODCacheSize=2 in the text, not from the seven entries read.
    EXPECT_EQ(set.GetLODs().Count(), 2u);

    TextOutputDataStream out;
    AttributeValue<MeshSet>::Write(out, set);
    const std::string written = out.Finish().CStr();
    // The search is case-sensitive, and _NonMagicalLODCache doesn't itself contain "LODs", so this
    // finds a separately written member.
    EXPECT_EQ(written.find("LODs"), std::string::npos);
    EXPECT_NE(written.find("_NonMagicalLODCache"), std::string::npos);
}

TEST_F(MeshSetTest, ConversionCorrectsDiagonalThresholdsAndClampsHysteresis)
{
    VisualTypeDefinition record;
    record.DiagonalLODThresholds[0] = 0.0f;
    record.DiagonalLODThresholds[1] = 0.5f;
    record.DistanceLODThresholds[2] = -5.0f;
    record.DistanceLODHysteresis[1] = 1.2f;
    record.DistanceLODHysteresis[3] = -0.5f;
    record.Convert();
    // The corrected size is written back to the float field as well as to the fixed one.
    EXPECT_EQ(record.DiagonalLODThresholds[0], 1.0f);
    EXPECT_EQ(record.diagonalFixed[0], K);
    EXPECT_EQ(record.diagonalFixed[1], K / 2);
    EXPECT_EQ(record.distanceFixed[2], -5 * K); // a negative distance stays
    EXPECT_EQ(record.distanceFixed[0], 10000 * K);
    // 8192000 is 500 units of 16384, a band of 0.05 of the 10000 threshold.
    EXPECT_EQ(record.distanceHysteresisFixed[0], 8192000);
    // 1.2 is clamped to 0.95f. Widening that float, rather than writing 0.95 as a double, matters
    // because the product is truncated: it gives 155647998, not 155648000.
    EXPECT_EQ(record.distanceHysteresisFixed[1], s64(s32(16384.0 * double(0.95f) * 10000.0)));
    EXPECT_EQ(record.distanceHysteresisFixed[3], 0);
}

TEST_F(MeshSetTest, KeyedTextChangesOnlyTheNamedTypeAndAnInvalidKeyFailsWithTheEnumMessage)
{
    VisualTypeDefinitions definitions;
    std::string message;
    ASSERT_TRUE(ReadDefinitions("VisualTypeDefinitions{VisualTypeDefs={kVT_Character=VisualTypeDefinition{"
                                "DistanceLODThresholds=[5,10,20,40];};};}",
                                definitions, message))
        << message;
    EXPECT_EQ(definitions.VisualTypeDefs[1].distanceFixed[1], 10 * K);
    // A type the text doesn't name keeps its default thresholds, already converted.
    EXPECT_EQ(definitions.VisualTypeDefs[0].distanceFixed[1], 10000 * K);
    EXPECT_EQ(definitions.VisualTypeDefs[1].diagonalFixed[0], K); // converted after reading

    VisualTypeDefinitions bad;
    EXPECT_FALSE(
        ReadDefinitions("VisualTypeDefinitions{VisualTypeDefs={kVT_Invalid=VisualTypeDefinition{};};}", bad, message));
    EXPECT_EQ(message, "invalid enum value (kVT_Invalid = -1, limit 14)");
    EXPECT_FALSE(ReadDefinitions("VisualTypeDefinitions{VisualTypeDefs=5;}", bad, message));
}

TEST_F(MeshSetTest, TheDemoDefinitionsRead)
{
    std::ifstream file(QUILL_SOURCE_DIR "/data/packs/Common/Renderer/VisualTypes.VsTyp");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as an empty string, so this stops the test before the
    // parser gets it. The values checked below belong to the data file and must change along with
    // it.
    ASSERT_FALSE(text.empty());
    VisualTypeDefinitions definitions;
    std::string message;
    ASSERT_TRUE(ReadDefinitions(text.c_str(), definitions, message)) << message;
    EXPECT_EQ(definitions.VisualTypeDefs[kVT_Character].DistanceCullingRange.y, 200.0f);
    EXPECT_EQ(definitions.VisualTypeDefs[kVT_Default].distanceFixed[0], 20 * K);
}

TEST_F(MeshSetTest, TheDemoLanternReadsItsThreeLevels)
{
    std::ifstream file(QUILL_SOURCE_DIR "/data/meshes/Meshes/Lantern/Lantern.MshSt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    TextInputDataStream in(text.c_str(), int(text.size()));
    MeshSet set;
    AttributeValue<MeshSet>::Read(in, set);
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    EXPECT_EQ(set.LevelCount(), 3u);
    EXPECT_EQ(set.visualType, kVT_SetDressing);
    EXPECT_EQ(set._BoundingBox.max.y, 1.5f);
    EXPECT_EQ(set._BoundingSphere.radius, 0.9f);
    EXPECT_EQ(set._NonMagicalLODCache[2].Materials.Count(), 1u);
}

// One mesh state and the levels expected for it. A current of -1 means no level is drawn yet, so
// hysteresis has nothing to hold on to; level 4 lies past the last threshold. The coarser of the
// size and distance results wins: size 0.6 alone gives 0, but distance 25 is past 20, so the level
// is 2. With hysteresis a threshold moves by a tenth of itself: from level 1, size 0.52 stays at 1
// because 0.55 is needed, while 0.56 returns to 0. From level 0, size 0.24 is below 0.45 but not
// 0.225, so it stops at 1.
struct LevelCase
{
    float size;
    float distance;
    s32 current;
    u32 plain;
    s32 withHysteresis;
};

// Thresholds: sizes 0.5, 0.25, 0.1, 0.05; distances 10, 20, 40, 80; hysteresis 0.1 everywhere.
const LevelCase kLevelCases[] = {
    {0.6f, 5.0f, -1, 0, 0},  {0.3f, 5.0f, -1, 1, 1}, {0.6f, 25.0f, -1, 2, 2}, {0.01f, 5.0f, -1, 4, 4},
    {0.6f, 90.0f, -1, 4, 4}, {0.52f, 5.0f, 1, 0, 1}, {0.56f, 5.0f, 1, 0, 0},  {0.6f, 10.5f, 0, 1, 0},
    {0.6f, 11.5f, 0, 1, 1},  {0.24f, 5.0f, 0, 2, 1},
};

TEST_F(MeshSetTest, LevelSelectionWithAndWithoutHysteresis)
{
    VisualTypeDefinitions definitions;
    VisualTypeDefinition& type = definitions.VisualTypeDefs[kVT_Character];
    const float sizes[4] = {0.5f, 0.25f, 0.1f, 0.05f};
    const float distances[4] = {10.0f, 20.0f, 40.0f, 80.0f};
    for (u32 i = 0; i < 4; ++i)
    {
        type.DiagonalLODThresholds[i] = sizes[i];
        type.DistanceLODThresholds[i] = distances[i];
        type.DiagonalLODHysteresis[i] = type.DistanceLODHysteresis[i] = 0.1f;
    }
    // Has to follow the float edits above, since selection works with the converted values.
    type.Convert();
    // The installed pointer refers to a local object, so it is reset at the end of the test before
    // that object goes away.
    VisualTypeDefinitions::SetLoaded(&definitions);
    SceneFrame frame;
    for (const LevelCase& c : kLevelCases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.distance << " " << c.current);
        const s64 d = s64(double(c.size) * K);
        const s64 r = s64(double(c.distance) * K);
        EXPECT_EQ(MeshSet::SelectLevelWithoutHysteresis(type, d, r), c.plain);
        EXPECT_EQ(MeshSet::SelectLevel(frame, c.current, kVT_Character, d, r, false), c.withHysteresis);
    }
    // A mesh held at full detail (a cutscene's actor) takes level 0 only in maximum-detail mode.
    const s64 small = s64(0.01 * K), near = s64(5.0 * K);
    frame.options.maximumDetailMode = 1;
    EXPECT_EQ(MeshSet::SelectLevel(frame, -1, kVT_Character, small, near, true), 0);
    EXPECT_EQ(MeshSet::SelectLevel(frame, -1, kVT_Character, small, near, false), 4);
    frame.options.maximumDetailMode = 0;
    EXPECT_EQ(MeshSet::SelectLevel(frame, -1, kVT_Character, small, near, true), 4);
    // Switches: a forced level wins; visual-type levels off keep the drawn level.
    frame.switches.SetInt(40, 3);
    // Size 1 at distance 0 would otherwise select level 0, so the 3 can come just from the switch.
    EXPECT_EQ(MeshSet::SelectLevel(frame, -1, kVT_Character, K, 0, false), 3);
    frame.switches.SetInt(40, -1);
    frame.options.switchA = 0;
    // The same size and distance would give 0 here too; the result is the current level passed in.
    EXPECT_EQ(MeshSet::SelectLevel(frame, 2, kVT_Character, K, 0, false), 2);
    VisualTypeDefinitions::SetLoaded(nullptr);
}
} // namespace
