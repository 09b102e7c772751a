/*
 * Exercises the text form of fur setups: lists of layer blocks, the Subset and Subsets attributes,
 * and a list without its bracket. Text goes through ReadFurSetup into a setup; two of the tests
 * then pass that setup through WriteFurSetup and read the result into a second one, so reading and
 * writing must agree with each other. Type registration is done by the first read and shared by
 * the tests after it.
 */
#include "terrain/fur/FurSetup.h"
#include "terrain/TerrainRsManagers.h"

#include "reflection/Attribute.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The error state is compared both ways: by default a stream error fails the test, and with
// expectErrors set a read without errors fails it.
void ReadFurSetup(const std::string& text, FurSetup& setup, bool expectErrors = false)
{
    // The initialiser of a local static runs once, so the types are registered before the first
    // read and not again when later tests call this.
    static const bool s_registered = []
    {
        Terrain_RegisterTypes();
        return true;
    }();
    (void)s_registered;
    TextInputDataStream in(text.c_str(), int(text.size()));
    AttributeValue<FurSetup>::Read(in, setup);
    EXPECT_EQ(in.HasErrors(), expectErrors) << text << "\n" << in.GetLastMessage();
}

std::string WriteFurSetup(const FurSetup& setup)
{
    TextOutputDataStream out;
    AttributeValue<FurSetup>::Write(out, setup);
    return out.Finish().CStr();
}

// Equality is exact, floats included, and takes one component of each vector, such as z of
// ForceScale. A field added to Layer is compared only once it is named here.
bool SameLayer(const FurSetup::Layer& a, const FurSetup::Layer& b)
{
    return a.unexposed1 == b.unexposed1 && a.BaseLength == b.BaseLength && a.BaseOffset == b.BaseOffset &&
           a.Rotation == b.Rotation && a.ForceScale.z == b.ForceScale.z && a.CurvatureScale == b.CurvatureScale &&
           a.CurvatureLimits.x == b.CurvatureLimits.x && a.FurVelocityScale.x == b.FurVelocityScale.x &&
           a.LODFadeRange.y == b.LODFadeRange.y && a.LODStrandRate.x == b.LODStrandRate.x &&
           a.DoubleSided == b.DoubleSided && a.Density == b.Density && a.PrimaryDirection.z == b.PrimaryDirection.z &&
           a.SecondaryDirection.y == b.SecondaryDirection.y && a.RandomSeed == b.RandomSeed &&
           a.BaseWidth == b.BaseWidth && a.DepthScale == b.DepthScale && a.RandomScale == b.RandomScale &&
           a.Material_ == b.Material_ && a.DensityTexture == b.DensityTexture;
}

// Layers keep their order; a block that names nothing is a default layer; what a block names
// is read over the defaults.
TEST(FurSetupTest, LayerBlocksReadInOrderOverTheDefaults)
{
    FurSetup setup;
    ReadFurSetup("FurSetup { GridSize = 32; Layers = [ FurSetup::Layer { }, FurSetup::Layer { Density = 4; },"
                 " FurSetup::Layer { RandomSeed = 9; LODFadeRange = <1, 2>; } ]; }",
                 setup);
    EXPECT_EQ(setup.GridSize, 32u);
    ASSERT_EQ(setup.Layers.Count(), 3u);
    // A capacity equal to the count means the list holds room for its three blocks and nothing
    // spare.
    EXPECT_EQ(setup.Layers.Capacity(), 3u);
    const FurSetup::Layer fresh;
    EXPECT_TRUE(SameLayer(setup.Layers[0], fresh));
    EXPECT_EQ(setup.Layers[1].Density, 4.0f);
    EXPECT_EQ(setup.Layers[1].BaseLength, 0.17f);
    EXPECT_EQ(setup.Layers[2].RandomSeed, 9u);
    EXPECT_EQ(setup.Layers[2].LODFadeRange.y, 2.0f);

    const std::string text = WriteFurSetup(setup);
    EXPECT_NE(text.find("FurSetup::Layer"), std::string::npos) << text;
    FurSetup again;
    ReadFurSetup(text, again);
    ASSERT_EQ(again.Layers.Count(), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(SameLayer(again.Layers[i], setup.Layers[i])) << i;
    EXPECT_EQ(FurSetup::Layer::GetAttributes().Count(), 21u);
}

// "Subset" is never written: its value lands in Subsets, which is.
TEST(FurSetupTest, SubsetSetsTheOneElementListAndReadsAsNone)
{
    FurSetup setup;
    // Subset follows Subsets in the text, so 7 has to replace the three elements, not join them.
    ReadFurSetup("FurSetup { Subsets = [1, 2, 3]; Subset = 7; }", setup);
    ASSERT_EQ(setup.Subsets.Count(), 1u);
    EXPECT_EQ(setup.Subsets[0], 7u);
    const Attribute* subset = Attribute::FindInList(Name::Intern("Subset"), FurSetup::GetAttributes());
    ASSERT_NE(subset, nullptr);
    Any value;
    subset->GetValueAsAny(value, &setup);
    ASSERT_NE(value.Get<u32>(), nullptr);
    // Read through its attribute, Subset gives the largest s32 although 7 was just assigned; the
    // real value is found in Subsets.
    EXPECT_EQ(*value.Get<u32>(), 2147483647u);

    const std::string text = WriteFurSetup(setup);
    // The equals sign is part of the search because "Subset" alone would also match inside
    // "Subsets".
    EXPECT_EQ(text.find("Subset="), std::string::npos) << text;
    EXPECT_NE(text.find("Subsets=[7]"), std::string::npos) << text;
    FurSetup again;
    ReadFurSetup(text, again);
    ASSERT_EQ(again.Subsets.Count(), 1u);
    EXPECT_EQ(again.Subsets[0], 7u);
}

TEST(FurSetupTest, ListWithoutItsBracketIsReported)
{
    FurSetup setup;
    // The value starts with a type name where the opening bracket is due, so the read must flag an
    // error and leave no half-read layer in the list.
    ReadFurSetup("FurSetup { Layers = FurSetup::Layer { }; }", setup, true);
    EXPECT_EQ(setup.Layers.Count(), 0u);
}
} // namespace
