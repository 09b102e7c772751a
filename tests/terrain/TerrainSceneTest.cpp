/*
 * Runs the terrain gather of a scene frame against a real set of quad levels and watches where the
 * set's centre goes. The fixture supplies a 64 by 64 render manager, the frame arena pool and the
 * registered terrain scene, and takes them down in reverse. The test creates one set, checks its
 * size, origin and levels, then gathers four frames that share it.
 */
#include "terrain/TerrainScene.h"

#include "render/FrameArenaPool.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadLevelSet.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

namespace
{
class TerrainSceneTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        FrameArenaPool::Create();
        TerrainScene::Register();
    }
    void TearDown() override
    {
        // The gather hook is static, so it is cleared before the pool goes.
        SceneFrame::SetTerrainGather(nullptr);
        FrameArenaPool::Destroy();
        ManagerTest::TearDown();
    }
};

TEST_F(TerrainSceneTest, TheLevelsSetFollowsTheViewerOnlyWithTheTerrainSwitches)
{
    QuadLevelSet* set = TerrainScene::Create(1024.4f, 300.0f, 512.0f, 256.0f, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Size(), 1024);
    // The size 1024.4 is cut to 1024 units, but the origin uses the uncut half, 512.2: x is 0.3
    // and z is -255.7.
    EXPECT_FLOAT_EQ(set->OriginX(), 512.0f - 512.2f + 0.5f);
    EXPECT_FLOAT_EQ(set->OriginZ(), 256.0f - 512.2f + 0.5f);
    ASSERT_EQ(set->Levels().Count(), 3u); // dynamic 1024-unit cells, then static 2048 and 4096
    EXPECT_EQ(set->Levels()[0]->GetCellSize(), 1024);
    EXPECT_EQ(set->Levels()[2]->GetCellSize(), 4096);

    SceneDrawContext context;
    const struct
    {
        bool hasSet;
        u8 terrainSwitch, updateSwitch;
        s32 centreX;
    } cases[] = {{false, 1, 1, QuadLevelSet::kNoCentre},
                 {true, 0, 1, QuadLevelSet::kNoCentre},
                 {true, 1, 0, QuadLevelSet::kNoCentre}, // held where it is
                 {true, 1, 1, 1000}};
    // The order matters because the set keeps its centre between frames: the three cases that must
    // leave it unset come before the one that moves it.
    for (const auto& c : cases)
    {
        SceneFrame frame;
        frame.quadLevelSet = c.hasSet ? set : nullptr;
        frame.options.terrainSwitch = c.terrainSwitch;
        frame.options.renderLayers[8] = c.updateSwitch;
        // The eye is placed relative to the origin, so the expected centre is the plain 1000.
        frame.cullView.eye = vec3(1000.0f + set->OriginX(), 0.0f, 40.0f + set->OriginZ());
        frame.GatherTerrain(context);
        EXPECT_EQ(set->CentreX(), c.centreX) << int(c.hasSet) << int(c.terrainSwitch) << int(c.updateSwitch);
    }
    TerrainScene::Destroy(set);
}
} // namespace
