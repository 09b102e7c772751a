// The program in process on the demo level: the demo's fountain, destroyed while its spray is in
// the air, goes without leaving its spray reading the freed spline. The fountain's effect goes
// first and its spray finishes on its own; from the fountain's end on no particle system follows
// a spline, and the world runs on for two seconds of its clock (AddressSanitizer, which the tests
// are built with, would stop the run at a read of the freed path).
//
// While the player walks past it, the fountain's still mist is drawn as of the same tick as its
// spray and the player's dust: frames of one and of two ticks alternate, and after each frame
// (whose scene the render thread draws) every running system has stepped over exactly the world
// time of that frame's ticks, the mist, which stands still and so steps inside the frame's first
// tick, as much as the others.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "sim/Entity.h"
#include "sim/EntityNames.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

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

// Each live system's own clock (the time its updates stepped over), by handle, with whether it
// stands still (it may be set aside for the tick) and whether it runs.
struct SystemClock
{
    float time;
    s32 transformSerial;
    bool mayWait;
    bool running;
};
using SystemClocks = std::map<std::pair<u32, u32>, SystemClock>;

SystemClocks ReadSystemClocks()
{
    SystemClocks clocks;
    ParticleManager::Get()->WaitForUpdates();
    for (const ParticleSystemInstance* system : ParticleManager::Get()->GetSystems())
        clocks[{system->handleIndex, system->handleGeneration}] = {
            system->totalTime, system->transformSerial, (system->flags & kParticleFreeSource) != 0,
            system->state <= kParticleFinished && system->count != 0};
    return clocks;
}

TEST(EffectsFountainTest, TheStillMistIsDrawnAsOfTheSameTickAsTheMovingDust)
{
    InProcessGame game("0.0 key 17 1\n60.0 key 17 0\n");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period), nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);

    u32 stillFrames = 0, movingFrames = 0, frames[3] = {};
    for (int frame = 0; frame < 600 && (stillFrames < 20 || movingFrames < 20 || frames[1] < 5 || frames[2] < 5);
         ++frame)
    {
        const SystemClocks before = ReadSystemClocks();
        const double start = world->GetTime();
        const s32 ticks = world->GetTickCounter();
        game.DrawnFrame(frame % 2 == 0 ? period : 2.0f * period);
        const s32 taken = world->GetTickCounter() - ticks;
        ++frames[taken < 2 ? taken : 2];
        const float elapsed = float(world->GetTime() - start);
        bool still = false, moving = false;
        for (const auto& [handle, after] : ReadSystemClocks())
        {
            const auto found = before.find(handle);
            if (found == before.end() || !found->second.running || !after.running)
                continue;
            const bool moved = after.transformSerial != found->second.transformSerial;
            EXPECT_NEAR(after.time - found->second.time, elapsed, 1e-4f)
                << "frame " << frame << " of " << taken << " ticks: a " << (moved ? "moving" : "still")
                << (after.mayWait ? " free" : "") << " system stepped over another frame's time";
            still = still || (after.mayWait && !moved);
            moving = moving || moved;
        }
        stillFrames += still ? 1 : 0;
        movingFrames += moving ? 1 : 0;
        if (HasFailure())
            break;
    }
    EXPECT_GE(stillFrames, 20u) << "frames with a still system that may wait for the tick";
    EXPECT_GE(movingFrames, 20u) << "frames with a moving system";
    EXPECT_GE(frames[1], 5u) << "frames of one tick";
    EXPECT_GE(frames[2], 5u) << "frames of two ticks";
    game.Stop();
}
} // namespace
