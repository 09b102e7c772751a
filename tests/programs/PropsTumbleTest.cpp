// The program in process on the demo level: the physics tile window follows the local player.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/LevelTileManager.h"

#include <gtest/gtest.h>

namespace
{
TEST(PropsTumbleTest, TheTileWindowFollowsTheLocalPlayer)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = nullptr;
    for (int frame = 0; frame < 100 && player == nullptr; ++frame)
    {
        game.Frame(period);
        if (GameRules* rules = GameRules::GetCurrent())
            player = rules->GetLocalPlayer();
    }
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    auto* physics = static_cast<PhysicsWorld*>(world->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    auto* streaming = static_cast<LevelTileManager*>(physics->GetTileManager());
    ASSERT_NE(streaming, nullptr);
    const TileManager& tiles = streaming->GetTiles();
    game.Frame(period);
    EXPECT_EQ(tiles.GetCentreColumn(), 0);
    EXPECT_EQ(tiles.GetCentreRow(), 0);
    EXPECT_NE(streaming->FindTerrain(-1, 0), nullptr);

    // The middle of the tile east of the start: the window moves there in the step that sees it.
    const vec3 start = player->GetTransform()->GetWorldPosition();
    const vec3 east(start.x + 512.0f, start.y, start.z);
    s32 column = 0;
    s32 row = 0;
    tiles.GetTileCoord(east, column, row);
    ASSERT_EQ(column, 1);
    ASSERT_EQ(row, 0);
    const s32 ticks = world->GetTickCounter();
    player->GetTransform()->SetWorldPosition(east);
    while (world->GetTickCounter() == ticks)
        game.Frame(period);
    EXPECT_EQ(tiles.GetCentreColumn(), 1);
    EXPECT_EQ(tiles.GetCentreRow(), 0);
    // The window of radius 1 leaves column -1 behind.
    EXPECT_NE(streaming->FindTerrain(1, 0), nullptr);
    EXPECT_EQ(streaming->FindTerrain(-1, 0), nullptr);
}
} // namespace
