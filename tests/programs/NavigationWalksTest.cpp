// The program in process on the demo level: the walker north-east of the start, half a unit wide,
// is given the waypoints WalkWP0 and WalkWP1 on either side of the path tile's wall along z = 28
// and paths each leg round the wall's west end without setting foot in a wall cell. Once a script
// closes the walk gate across that end, the next leg sets off and is held outside the gate.

#include "TextCount.h"
#include "InProcessGame.h"

#include "app/DebugConsole.h"
#include "app/LWApp.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/GameRules.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
// The walls of the path tile near the walk, in world cells: along z = 28 from x 20 to 42, and
// along x = 36 from z 30 to 43.
bool InWallCell(const vec3& p)
{
    const bool alongX = p.z >= 28.0f && p.z < 29.0f && p.x >= 20.0f && p.x < 43.0f;
    const bool alongZ = p.x >= 36.0f && p.x < 37.0f && p.z >= 30.0f && p.z < 44.0f;
    return alongX || alongZ;
}

// The square of the four WalkGate markers.
bool InGate(const vec3& p)
{
    return p.x >= 12.0f && p.x <= 20.5f && p.z >= 27.0f && p.z <= 29.0f;
}

TEST(NavigationWalksTest, TheWalkerGoesRoundTheWallAndKeepsOutOfTheClosedGate)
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
    auto* walking = walker->GetComponent<CoWaypointWalking>();
    ASSERT_NE(walking, nullptr);
    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "WalkWP"));
    ASSERT_EQ(walking->GetWaypointCount(), 2u);

    // To WalkWP0 beside the start, then round the wall to WalkWP1 within 30 s.
    const double start = world->GetTime();
    bool inWall = false;
    vec3 wallSample;
    for (int frame = 0; frame < 3000 && world->GetTime() < start + 40.0; ++frame)
    {
        const u32 before = walking->GetCurrentIndex();
        game.Frame(period);
        const vec3 at = walker->GetTransform()->GetWorldPosition();
        if (!inWall && InWallCell(at))
            wallSample = at;
        inWall = inWall || InWallCell(at);
        if (before == 1 && walking->GetCurrentIndex() == 0)
            break;
    }
    ASSERT_EQ(walking->GetCurrentIndex(), 0u) << "WalkWP1 was not reached\n" << game.GetLog();
    EXPECT_LE(world->GetTime() - start, 30.0);
    EXPECT_FALSE(inWall) << wallSample.x << ", " << wallSample.z;
    const vec3 atWP1 = walker->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(atWP1.x, 26.5f, 1.0f);
    EXPECT_NEAR(atWP1.z, 30.5f, 1.0f);

    // The gate closes through the game's scripts. The way back to WalkWP0 leads through it: the
    // walker sets off along it and is held outside the gate.
    DebugConsole* console = DebugConsole::Get();
    ASSERT_NE(console, nullptr);
    console->Execute("game.SetDynamicPathObstructionActive(\"WalkGate\", true)", -1);
    const double closed = world->GetTime();
    bool inGate = false;
    vec3 gateSample;
    float closest = 1000.0f; // to the gate's east edge, along x
    while (world->GetTime() < closed + 20.0)
    {
        game.Frame(period);
        const vec3 at = walker->GetTransform()->GetWorldPosition();
        if (!inGate && InGate(at))
            gateSample = at;
        inGate = inGate || InGate(at);
        inWall = inWall || InWallCell(at);
        closest = std::min(closest, at.x - 20.5f);
    }
    EXPECT_FALSE(inGate) << gateSample.x << ", " << gateSample.z;
    EXPECT_FALSE(inWall);
    EXPECT_LT(closest, 4.0f) << "the walker did not set off toward the gate";
    EXPECT_EQ(walking->GetCurrentIndex(), 0u) << "WalkWP0 was reached through the closed gate";

    // Every leg was given its route.
    const std::string log = game.GetLog();
    EXPECT_EQ(CountOccurrences(log, "Waypoint walker \"Walker\": leg to \"WalkWP0\" succeeded"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Waypoint walker \"Walker\": leg to \"WalkWP1\" succeeded"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Path of \"Walker\" to (26.5, 0.0, 24.5): route delivered"), 2u) << log;
    EXPECT_EQ(CountOccurrences(log, "Path of \"Walker\" to (26.5, 0.0, 30.5): route delivered"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Path of \"Walker\" to (26.5, 0.0, 24.5): no route") +
                  CountOccurrences(log, "Path of \"Walker\" to (26.5, 0.0, 30.5): no route"),
              0u);
}
} // namespace
