// The program in process on the demo level: loading the level prepares the scene for it, with
// every simulation world's layer drawn and the level's water plane at the level data's height.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "render/SceneGraph.h"

#include <gtest/gtest.h>

namespace
{
TEST(LevelSceneTest, TheDemoLevelsWaterPlaneAndWorldLayersReachTheScene)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    // The session starts the match over its first frames; the player spawns once the level is in.
    for (int frame = 0; frame < 100 && (GameRules::GetCurrent() == nullptr ||
                                        GameRules::GetCurrent()->GetLocalPlayer() == nullptr);
         ++frame)
        game.Frame(period);
    ASSERT_NE(GameRules::GetCurrent(), nullptr);
    ASSERT_NE(GameRules::GetCurrent()->GetLocalPlayer(), nullptr);
    SceneGraph* graph = SceneGraph::Get();
    ASSERT_NE(graph, nullptr);
    EXPECT_FLOAT_EQ(graph->WaterPlaneHeight(), -20.0f) << "the demo level's WaterPlaneHeight";
    for (u32 world = 0; world < 4; ++world)
        EXPECT_NE(graph->Options().renderLayers[world], 0) << "world " << world;
}
} // namespace
