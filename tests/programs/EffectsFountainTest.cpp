// The program in process on the demo level: the demo's fountain, destroyed while its spray is in
// the air, goes without leaving its spray reading the freed spline. The fountain's effect goes
// first and its spray finishes on its own; from the fountain's end on no particle system follows
// a spline, and the world runs on for two seconds of its clock (AddressSanitizer, which the tests
// are built with, would stop the run at a read of the freed path).

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "sim/Entity.h"
#include "sim/EntityNames.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

namespace
{
// The particles of the systems that follow a spline, and how many such systems there are.
u32 SplineSystems(u32* particles)
{
    u32 systems = 0;
    *particles = 0;
    ParticleManager::Get()->WaitForUpdates();
    for (const ParticleSystemInstance* system : ParticleManager::Get()->GetSystems())
        if (system->spline != nullptr)
        {
            ++systems;
            *particles += system->count;
        }
    return systems;
}

TEST(EffectsFountainTest, AFountainDestroyedMidSprayLeavesNoSystemOnItsSpline)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period), nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    Entity* fountain = world->GetNames().Find(Name::Intern("Fountain"));
    ASSERT_NE(fountain, nullptr) << "the demo level places its fountain";

    u32 particles = 0;
    for (int frame = 0; frame < 2000 && (SplineSystems(&particles) == 0 || particles < 10); ++frame)
        game.Frame(period);
    ASSERT_GE(particles, 10u) << "the fountain's spray is in the air\n" << game.GetLog();

    fountain->Destroy();
    const double until = world->GetTime() + 2.0;
    double lastFollowed = -1.0; // the world time of the last frame a system still followed the spline
    for (int frame = 0; frame < 1000 && world->GetTime() < until; ++frame)
    {
        game.Frame(period);
        if (SplineSystems(&particles) != 0)
            lastFollowed = world->GetTime();
    }
    EXPECT_LT(lastFollowed, 0.0) << "a system still followed the gone fountain's spline at " << lastFollowed << " s";
    EXPECT_EQ(world->GetNames().Find(Name::Intern("Fountain")), nullptr);
    game.Stop();
}
} // namespace
