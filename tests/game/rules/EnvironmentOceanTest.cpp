#include "game/rules/EnvironmentManager.h"

#include "render/SceneGraph.h"

#include <gtest/gtest.h>

namespace
{
// A level's water reaches the scene with its defaults, and the level's end takes it away.
TEST(EnvironmentOceanTest, TheLevelsOceanReachesTheSceneAndGoesWithTheLevelState)
{
    constexpr u32 kNone = 0xFFFFFFF0u;
    constexpr u32 kOcean = (7u << 4) | 1u;
    EnvironmentManager* environment = EnvironmentManager::Create();
    {
        SceneGraph scene;
        EXPECT_EQ(scene.OceanHandle(), kNone);
        environment->SetLevelDefaults(kNone, kNone, kOcean);
        EXPECT_EQ(scene.OceanHandle(), kOcean);
        environment->ClearLevelState();
        EXPECT_EQ(scene.OceanHandle(), kNone);
    }
    environment->SetLevelDefaults(kNone, kNone, kOcean); // no scene: nothing to tell
    EnvironmentManager::Destroy();
}

// With nothing blended (no climate, or a new level's weathers still loading) and at the level's
// end, the scene draws with the renderer's default lighting instead of the last level's blend.
TEST(EnvironmentLightingTest, NothingBlendedAndTheLevelsEndLeaveTheDefaultLighting)
{
    EnvironmentManager* environment = EnvironmentManager::Create();
    SceneGraph scene;
    const WeatherLighting defaults;
    const auto blendOfTheOldLevel = [&scene]
    {
        WeatherLighting& lit = scene.Weather();
        lit.enabled = 1;
        lit.colour = vec3(0.2f, 0.3f, 0.9f);
        lit.intensity = 7.0f;
        lit.skyIntensity = 3.0f;
    };
    const auto expectDefaults = [&scene, &defaults](const char* when)
    {
        const WeatherLighting& lit = scene.Weather();
        EXPECT_EQ(lit.enabled, 0) << when;
        EXPECT_EQ(lit.colour, defaults.colour) << when;
        EXPECT_EQ(lit.intensity, defaults.intensity) << when;
        EXPECT_EQ(lit.skyIntensity, defaults.skyIntensity) << when;
    };
    blendOfTheOldLevel();
    environment->Update(1.0f / 30.0f, nullptr);
    expectDefaults("nothing blended");
    blendOfTheOldLevel();
    environment->ClearLevelState();
    expectDefaults("the level's end");
    EnvironmentManager::Destroy();
}
} // namespace
