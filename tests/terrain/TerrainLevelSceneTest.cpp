/*
 * Runs a level's terrain from start to end and checks which terrain set the rendered frames carry.
 * SetUp registers TerrainScene with the level services and places a camera over the level's origin
 * offset. The test starts and ends the terrain through the registry's function pointers, and
 * BuildFrameCarrying pushes one frame through the graph and returns the set pointer found in it.
 * That pointer has to agree with TerrainScene::LevelSet while the level runs and its layer is on.
 */
#include "render/SceneView.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/TerrainScene.h"
#include "tests/render/RendererFixture.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"

#include <gtest/gtest.h>

namespace
{
class TerrainLevelSceneTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Reset comes before Register, because the other order would wipe the entries just made.
        LevelServicesRegistry::Reset();
        TerrainScene::Register();
        m_level.TileSize = vec2(512.0f, 512.0f);
        m_level.Scale = vec3(512.0f, 300.0f, 512.0f);
        m_level.OriginOffset = vec2(1024.0f, -512.0f);
        m_camera.position = vec3(1024.0f, 50.0f, -512.0f);
        m_camera.fieldOfView = 60.0f;
        m_camera.width = 128.0f;
        m_camera.height = 72.0f;
        m_camera.nearDistance = 1.0f;
        m_camera.farDistance = 4000.0f;
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT leaves the test body early, so no level stays open. The
        // registry and the gather hook are static and would otherwise leak into the next test.
        TerrainScene::EndLevel();
        LevelServicesRegistry::Reset();
        SceneFrame::SetTerrainGather(nullptr);
        RendererFixture::TearDown();
    }

    // The set a frame built now carries; the frame goes to the queue.
    void* BuildFrameCarrying()
    {
        // Null means either that no frame began or that the frame carries no set.
        if (!m_graph->BeginFrame())
            return nullptr;
        SceneFrame* frame = m_graph->GetFrameUnderConstruction();
        m_graph->Update(*frame, &m_camera);
        void* set = frame->quadLevelSet;
        frame->FinishBuild();
        m_graph->SubmitFrame();
        return set;
    }

    LevelData m_level;
    RenderCamera m_camera;
};

TEST_F(TerrainLevelSceneTest, TheLevelServicesMakeTheLevelsTerrainAndFramesCarryItUntilTheLevelEnds)
{
    const LevelServices& services = LevelServicesRegistry::Get();
    ASSERT_NE(services.beginTerrain, nullptr);
    ASSERT_NE(services.endTerrain, nullptr);
    EXPECT_EQ(BuildFrameCarrying(), nullptr) << "no level, no terrain";

    services.beginTerrain(m_level);
    QuadLevelSet* set = TerrainScene::LevelSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(m_graph->LevelTerrain(), set);
    EXPECT_EQ(set->Size(), 512);
    EXPECT_FLOAT_EQ(set->HeightScale(), 300.0f);
    // Half a tile back from the offset, then half a unit in: 1024 - 256 + 0.5 = 768.5 in x and
    // -512 - 256 + 0.5 = -767.5 in z.
    EXPECT_FLOAT_EQ(set->OriginX(), 1024.0f - 256.0f + 0.5f);
    EXPECT_FLOAT_EQ(set->OriginZ(), -512.0f - 256.0f + 0.5f);
    ASSERT_FALSE(set->Levels().IsEmpty());
    EXPECT_EQ(set->Levels()[0]->GetCellSize(), 512);
    EXPECT_NE(set->Source(), nullptr);

    EXPECT_EQ(BuildFrameCarrying(), set);
    m_graph->Options().renderLayers[0] = 0;
    EXPECT_EQ(BuildFrameCarrying(), nullptr) << "the ambient-and-ocean switch is off";
    // Switched on again so that the last null frame can only come from endTerrain.
    m_graph->Options().renderLayers[0] = 1;

    // A new level replaces the set; the end of the level takes it out of later frames.
    services.beginTerrain(m_level);
    EXPECT_NE(TerrainScene::LevelSet(), nullptr);
    EXPECT_EQ(m_graph->LevelTerrain(), TerrainScene::LevelSet());
    services.endTerrain();
    EXPECT_EQ(TerrainScene::LevelSet(), nullptr);
    EXPECT_EQ(m_graph->LevelTerrain(), nullptr);
    EXPECT_EQ(BuildFrameCarrying(), nullptr);
}
} // namespace
