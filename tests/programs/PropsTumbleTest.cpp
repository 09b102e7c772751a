// The program in process on the demo level: the crate beside the start falls onto the terrain,
// comes to rest and is pushed along by the player walking into it (the A key held for two
// seconds); the physics tile window follows the local player onto the next tile.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/LevelTileManager.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace
{
// DIK_A is 0x1E: held from 4 s to 6 s.
constexpr const char* kScript = "4.0 key 30 1\n"
                                "6.0 key 30 0\n";

TEST(PropsTumbleTest, TheCrateFallsRestsAndIsPushedAndTheTilesFollowThePlayer)
{
    InProcessGame game(kScript);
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
    Entity* crate = world->GetNames().Find(Name::Intern("Crate"));
    ASSERT_NE(crate, nullptr);
    auto* body = crate->GetComponent<CoPhysicsRigidBody>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetBody(), nullptr);
    auto* physics = static_cast<PhysicsWorld*>(world->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    auto* streaming = static_cast<LevelTileManager*>(physics->GetTileManager());
    ASSERT_NE(streaming, nullptr);
    // The crate is built from its resource: a box of one unit, not the default box of two.
    const btCollisionShape* shape = body->GetBody()->getCollisionShape();
    ASSERT_EQ(shape->getShapeType(), BOX_SHAPE_PROXYTYPE);
    EXPECT_NEAR(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin().x(), 0.5f, 1e-4f);
    EXPECT_GT(body->GetWorldPosition().y, 1.5f) << "the crate starts above the ground";

    while (world->GetTime() < 3.0)
        game.Frame(period);
    const vec3 rest = body->GetWorldPosition();
    float ground = 0.0f;
    ASSERT_TRUE(streaming->GetTileGroundHeight(physics->ToPhysicsSpace(rest), ground));
    EXPECT_NEAR(rest.y - 0.5f, ground, 0.05f) << "resting on the terrain";
    EXPECT_LT(body->GetVelocity().Length(), 0.01f);

    // The scripted walk (A from 4 s to 6 s) runs into the crate and pushes it along.
    const vec3 walkStart = player->GetTransform()->GetWorldPosition();
    while (world->GetTime() < 7.0)
        game.Frame(period);
    vec3 walk = player->GetTransform()->GetWorldPosition() - walkStart;
    walk.y = 0.0f;
    ASSERT_GT(walk.Length(), 2.0f) << "the player did not walk";
    vec3::Normalize(walk);
    const vec3 pushed = body->GetWorldPosition() - rest;
    EXPECT_GE(pushed.x * walk.x + pushed.z * walk.z, 0.5f) << "the crate was not pushed along the walk";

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
