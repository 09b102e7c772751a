#include "programs/ProgramRenderServices.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/SunAngles.h"

#include <gtest/gtest.h>

namespace
{
TEST(ProgramRenderServicesTest, SunAxisAndWindComeFromTheClimateOnceItBlends)
{
    ProgramRenderServices services;
    WeatherLighting lighting;
    lighting.sunDirection = vec3(0.0f, -1.0f, 0.0f);
    EXPECT_EQ(services.GetSunAxis(lighting, false), vec3(0.0f, 1.0f, 0.0f)) << "no climate: against the record";
    EXPECT_EQ(services.GetGlobalWind(), vec3(0.0f, 0.0f, 0.0f));

    lighting.enabled = 1;
    lighting.sunAngle = 60.0f;
    lighting.sunVisualsAngle = 200.0f;
    mat4 light;
    SceneLighting::GetLightMatrix(lighting, light);
    mat4 sun;
    SceneLighting::GetSunMatrix(lighting, sun);
    EXPECT_EQ(services.GetSunAxis(lighting, false), light.Row(2));
    EXPECT_EQ(services.GetSunAxis(lighting, true), sun.Row(2));

    ClimateRuntime runtime;
    EXPECT_EQ(services.GetGlobalWind(), runtime.GetWindVector());
}
} // namespace
