// The program in process on the demo level: the walker, set down east of the path tile's wall
// corner at (4, -4), is sent to a goal two patches away (across the patch borders x = 0 and
// z = 0) whose straight line runs through the wall. It walks round the wall's end, crossing both
// borders, and arrives; after the path tile leaves the navigation and comes back it does so again
// on the way back. Then a static crate is set down on its way east and the region under it
// rebuilt: the crate's ground is no longer navigable and the walker goes round it.

#include "TextCount.h"
#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "nav/CoNavigation.h"
#include "nav/Navigation.h"
#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// The corner of walls near the route, in world cells: along z = -4 from x -12 to 10 and along
// x = 4 from z -3 to 10.
bool InWallCell(const vec3& p)
{
    const bool alongX = p.z >= -4.0f && p.z < -3.0f && p.x >= -12.0f && p.x < 11.0f;
    const bool alongZ = p.x >= 4.0f && p.x < 5.0f && p.z >= -3.0f && p.z < 11.0f;
    return alongX || alongZ;
}

// The 32 x 32 patch of a point, as (column, row) from the world's origin.
int PatchOf(float v)
{
    return int(std::floor(v / 32.0f));
}

struct Walk
{
    bool arrived = false;
    double seconds = 0.0;
    bool inWall = false;
    vec3 wallSample;
    bool crossedX = false;
    bool crossedZ = false;
};

// Sends the walker to `goal` and runs the world until it stands within a unit of it, 40 s of the
// world's clock at most.
Walk WalkTo(InProcessGame& game, SimWorld& world, Entity& walker, const vec3& goal)
{
    Walk walk;
    const vec3 from = walker.GetTransform()->GetWorldPosition();
    walker.GetComponent<CoNavigation>()->PathToPoint(goal, -1.0f, -1.0f);
    const double start = world.GetTime();
    const float period = LWApp::GetStepPeriod();
    while (world.GetTime() < start + 40.0)
    {
        game.Frame(period);
        const vec3 at = walker.GetTransform()->GetWorldPosition();
        if (!walk.inWall && InWallCell(at))
            walk.wallSample = at;
        walk.inWall = walk.inWall || InWallCell(at);
        walk.crossedX = walk.crossedX || PatchOf(at.x) != PatchOf(from.x);
        walk.crossedZ = walk.crossedZ || PatchOf(at.z) != PatchOf(from.z);
        const float dx = at.x - goal.x;
        const float dz = at.z - goal.z;
        if (dx * dx + dz * dz < 1.0f)
        {
            walk.arrived = true;
            break;
        }
    }
    walk.seconds = world.GetTime() - start;
    return walk;
}

TEST(RouteCrossesPatchesTest, TheWalkerGoesRoundTheWallIntoTheDiagonalPatchAndBackAfterTheTileReturns)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
    const float period = LWApp::GetStepPeriod();
    for (int frame = 0; frame < 100 && !(GameRules::GetCurrent() && GameRules::GetCurrent()->GetLocalPlayer()); ++frame)
        game.Frame(period);
    SimWorld* world = manager->GetWorld(0);
    ASSERT_NE(world, nullptr);
    Entity* walker = manager->GetEntityNamed(Name::Intern("Walker"));
    ASSERT_NE(walker, nullptr) << game.GetLog();
    ASSERT_NE(walker->GetComponent<CoNavigation>(), nullptr);

    // Set down east of the wall's upright, in patch (0, 0); the goal lies in patch (-1, -1).
    const vec3 east(8.5f, 0.0f, 6.5f);
    const vec3 south(-5.5f, 0.0f, -8.5f);
    walker->GetTransform()->SetWorldPosition(east);
    for (int frame = 0; frame < 10; ++frame)
        game.Frame(period);

    const Walk there = WalkTo(game, *world, *walker, south);
    EXPECT_TRUE(there.arrived) << walker->GetTransform()->GetWorldPosition().x << ", "
                               << walker->GetTransform()->GetWorldPosition().z << "\n"
                               << game.GetLog();
    EXPECT_TRUE(there.crossedX && there.crossedZ);
    EXPECT_FALSE(there.inWall) << there.wallSample.x << ", " << there.wallSample.z;

    // The tile's path data leaves the navigation and comes back: the way back is found again.
    LevelTileManager* tiles = Level::GetCurrent() ? Level::GetCurrent()->GetTileManager() : nullptr;
    ASSERT_NE(tiles, nullptr);
    const u32 before = tiles->GetPathTileCount();
    tiles->RefreshNavigation(0, 0);
    EXPECT_EQ(tiles->GetPathTileCount(), before);
    const Walk back = WalkTo(game, *world, *walker, east);
    EXPECT_TRUE(back.arrived) << walker->GetTransform()->GetWorldPosition().x << ", "
                              << walker->GetTransform()->GetWorldPosition().z << "\n"
                              << game.GetLog();
    EXPECT_TRUE(back.crossedX && back.crossedZ);
    EXPECT_FALSE(back.inWall) << back.wallSample.x << ", " << back.wallSample.z;
    std::printf("walks: %.1f s there, %.1f s back\n", there.seconds, back.seconds);

    // A static crate set down in the open east of the walker; the region rebuild under it (as a
    // mission's after placing static bodies) sweeps the program's physics world, so its ground
    // is taken out and the walk on east goes round it.
    auto* physics = dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    const vec3 crateAt(14.5f, 1.0f, 6.5f);
    btBoxShape crateShape(btVector3(1.0f, 1.0f, 1.0f));
    btCollisionObject crate;
    crate.setCollisionShape(&crateShape);
    crate.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(physics->ToPhysicsSpace(crateAt))));
    physics->AddCollisionObject(&crate, CollisionWord::Make(kLAYER_Fixed));
    EXPECT_TRUE(Navigation::IsPositionNavigable(vec3(crateAt.x, 0.0f, crateAt.z), 0.0f));
    const GroundRect under{crateAt.x - 1.0f, crateAt.z - 1.0f, crateAt.x + 1.0f, crateAt.z + 1.0f};
    Navigation::UpdateRegions(&under, 1);
    EXPECT_FALSE(Navigation::IsPositionNavigable(vec3(crateAt.x, 0.0f, crateAt.z), 0.0f));
    const vec3 beyond(20.5f, 0.0f, 6.5f);
    walker->GetComponent<CoNavigation>()->PathToPoint(beyond, -1.0f, -1.0f);
    bool onCrate = false;
    bool arrived = false;
    for (const double start = world->GetTime(); world->GetTime() < start + 15.0 && !arrived;)
    {
        game.Frame(period);
        const vec3 at = walker->GetTransform()->GetWorldPosition();
        onCrate = onCrate || (std::fabs(at.x - crateAt.x) < 1.0f && std::fabs(at.z - crateAt.z) < 1.0f);
        arrived = (at.x - beyond.x) * (at.x - beyond.x) + (at.z - beyond.z) * (at.z - beyond.z) < 1.0f;
    }
    physics->RemoveCollisionObject(&crate);
    EXPECT_TRUE(arrived) << walker->GetTransform()->GetWorldPosition().x << ", "
                         << walker->GetTransform()->GetWorldPosition().z;
    EXPECT_FALSE(onCrate);

    const std::string log = game.GetLog();
    EXPECT_EQ(CountOccurrences(log, "Path of \"Walker\" to (-5.5, 0.0, -8.5): route delivered"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Path of \"Walker\" to (8.5, 0.0, 6.5): route delivered"), 1u) << log;
}
} // namespace
