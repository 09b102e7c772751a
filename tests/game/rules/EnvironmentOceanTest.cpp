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
} // namespace
