/*
 * Checks that an ocean record survives being written to text and read back, that its resource
 * manager hands out zeroed instances, and which weather fields start at zero in the accumulator.
 * The text cases go through one helper that writes to a string, and the reader then works on that
 * string. The manager case registers the built-in types and then the ocean type before it looks at
 * the descriptor, because the manager pointer it needs sits there.
 */
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/OceanData.h"
#include "render/RenderSettings.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string WriteOcean(OceanData* ocean)
{
    TextOutputDataStream out;
    AttributeValue<OceanData*>::Write(out, ocean);
    return out.Finish().CStr();
}

TEST(RenderSettingsTest, OceanDataPointerRoundTripsAsNullOrAsAWholeObject)
{
    const std::string none = WriteOcean(nullptr);
    OceanData* read = nullptr;
    {
        TextInputDataStream in(none.c_str(), 0);
        AttributeValue<OceanData*>::Read(in, read);
        EXPECT_FALSE(in.HasErrors()) << none;
    }
    EXPECT_EQ(read, nullptr);

    OceanData ocean;
    ocean.Height = 3.5f;
    ocean.DeepColor = Color(0.1f, 0.2f, 0.3f, 1.0f);
    ocean.AttenuationAngle = vec2{2.0f, 4.0f};
    const std::string text = WriteOcean(&ocean);
    // Position 0 is demanded, not mere presence: the type name has to open the text, and a missing
    // name (npos) fails as well.
    EXPECT_EQ(text.find("OceanData"), 0u) << text;
    {
        TextInputDataStream in(text.c_str(), 0);
        AttributeValue<OceanData*>::Read(in, read);
        EXPECT_FALSE(in.HasErrors()) << text;
    }
    ASSERT_NE(read, nullptr); // made when there was none
    EXPECT_FLOAT_EQ(read->Height, 3.5f);
    EXPECT_EQ(read->DeepColor, ocean.DeepColor);
    EXPECT_FLOAT_EQ(read->AttenuationAngle.y, 4.0f);
    EXPECT_FALSE(read->NormalMapTexture.IsValid());
    // Read made this object through the null pointer it was given, so the test owns it and has to
    // free it.
    delete read;
}

TEST(RenderSettingsTest, OceanDataManagerMakesZeroedInstancesOfItsSize)
{
    Rs_RegisterBuiltinTypes();
    OceanData::RegisterResourceType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::OceanData);
    ASSERT_NE(descriptor.manager, nullptr);
    void* instance = descriptor.manager->Create(&descriptor);
    ASSERT_NE(instance, nullptr);
    const auto* ocean = static_cast<const OceanData*>(instance);
    EXPECT_EQ(ocean->WaveHeight, 0.0f);
    EXPECT_EQ(ocean->ShallowColor, Color());
    EXPECT_FALSE(ocean->DepthTexture.IsValid());
    EXPECT_EQ(descriptor.manager->GetInstanceSize(&descriptor, instance), u32(sizeof(OceanData)));
    // A copy with a life of its own, which stays usable after the manager destroys the instance.
    OceanData copy = *ocean;
    EXPECT_EQ(copy.FoamTile.x, 0.0f);
    descriptor.manager->Destroy(&descriptor, instance);
}

TEST(RenderSettingsTest, WeatherAccumulatorIsZeroExceptTheSunVectors)
{
    const WeatherLighting zero = WeatherLighting::Zero();
    const WeatherLighting defaults;
    EXPECT_EQ(zero.intensity, 0.0f);
    EXPECT_EQ(zero.skyColor.y, 0.0f);
    EXPECT_EQ(zero.sunDeclination, 0.0f);
    EXPECT_EQ(zero.windDirection.z, 0.0f);
    EXPECT_EQ(zero.environmentMaps.weight0, 0.0f);
    // Empty texture slots hold the kNoTexture marker, so they are compared with it and not with a
    // literal zero.
    EXPECT_EQ(zero.environmentMaps.handles[3], WeatherLighting::kNoTexture);
    EXPECT_EQ(zero.sunTextures.handles[0], WeatherLighting::kNoTexture);
    EXPECT_EQ(zero.rampLightTexture, WeatherLighting::kNoTexture);
    EXPECT_EQ(zero.sunDirection.y, defaults.sunDirection.y);
    EXPECT_EQ(zero.sunReference.y, 1.0f);
    EXPECT_EQ(zero.afterSun.x, defaults.afterSun.x);
    // The default record is the reset one.
    EXPECT_EQ(defaults.skyColor.x, 1.0f);
    EXPECT_EQ(defaults.groundColor.z, 6.0f);
    EXPECT_EQ(defaults.sunRotation, -90.0f);
}
} // namespace
