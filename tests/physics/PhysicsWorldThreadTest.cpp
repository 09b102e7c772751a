#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Queries from eight threads while the simulation thread steps: the world's lock serialises them
// with the step and with each other (the broadphase's ray traversal shares one stack).
TEST(PhysicsWorldThreadTest, RaysFromEightThreadsWhileTheWorldSteps)
{
    PhysicsScene scene;
    scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f), 0.0f, kLAYER_Fixed);
    for (u32 i = 0; i < 16; ++i)
        scene.AddBox(vec3(float(i % 4) * 2.0f - 3.0f, 1.0f + float(i / 4), 0.0f), vec3(0.4f, 0.4f, 0.4f), 1.0f,
                     kLAYER_Dressing);
    std::atomic<bool> stop{false};
    std::atomic<u32> started{0};
    std::atomic<u32> groundHits{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            u32 hits = 0;
            for (u32 n = 0; n < 400 && !stop.load(); ++n)
            {
                const float x = float((n * 7 + t * 3) % 30) - 15.0f;
                PhysicsHitResult hit;
                if (scene.world->RayCast(vec3(x, 10.0f, 5.0f), vec3(x, -10.0f, 5.0f), hit, kQUERY_Static))
                    hits += hit.position.y > -0.01f && hit.position.y < 0.01f ? 1 : 0;
                if (n == 0)
                    started.fetch_add(1);
            }
            groundHits += hits;
        });
    // Step only once every thread has cast: a starved machine could otherwise finish the steps first.
    while (started.load() < 8)
        std::this_thread::yield();
    scene.Step(30);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(groundHits.load(), 0u);
}
} // namespace
