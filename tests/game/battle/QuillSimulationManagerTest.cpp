/*
 * Takes the simulation manager through its life: worlds made with a physics factory and without
 * one, then world ticks counted while the battle's time scale changes. Each test creates the
 * entity handle table first and keeps the manager in an inner scope, so the manager is gone before
 * the pending component destroys are flushed and the table is taken down.
 */
#include "game/battle/QuillSimulationManager.h"

#include "game/battle/Battle.h"

#include "core/EntityHandleTable.h"
#include "sim/Component.h"
#include "sim/IPhysicsWorld.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class NullPhysics final : public IPhysicsWorld
{
public:
    void StepSimulation(float, s32, float) override {}
    void Release() override {}
};

// World indices the factory was asked for, in call order. Global because the factory lambda
// captures nothing.
std::vector<s32> g_physicsFor;

TEST(QuillSimulationManagerTest, CreatesFourWorldsWithPhysicsForTheMainAndBattleWorlds)
{
    EntityHandleTable::Create();
    {
        QuillSimulationManager manager;
        EXPECT_EQ(SimulationManager::Get(), &manager);
        manager.Initialize();
        manager.SetBounds(vec3(-10, -10, -10), vec3(10, 10, 10));
        SimulationManager::SetPhysicsWorldFactory([](s32 index, const vec3&, const vec3&) -> IPhysicsWorld* {
            g_physicsFor.push_back(index);
            return new NullPhysics;
        });
        manager.CreateWorlds();
        ASSERT_EQ(manager.GetWorldCount(), 4u);
        for (u32 i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(manager.GetWorld(i)->GetIndex(), s32(i));
            EXPECT_EQ(manager.GetWorld(i)->GetPhysicsWorld() != nullptr, i == 0 || i == 3);
            EXPECT_EQ(manager.GetWorld(i)->GetTickList(SimWorld::kKeyClassCount).Count(), 0u);
        }
        // One call for each world with physics, in index order: the factory is not even asked
        // about worlds 1 and 2.
        EXPECT_EQ(g_physicsFor, (std::vector<s32>{0, 3}));
        SimulationManager::SetPhysicsWorldFactory(nullptr);
        manager.ResetWorlds();
        EXPECT_EQ(manager.GetWorldCount(), 0u);

        manager.CreateWorlds(); // without physics the worlds have none
        EXPECT_EQ(manager.GetWorld(0)->GetPhysicsWorld(), nullptr);
        manager.Shutdown();
    }
    EXPECT_EQ(SimulationManager::Get(), nullptr);
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
TEST(QuillSimulationManagerTest, BattleSpeedFactorScalesTheTimeHandedOnButAPauseDoesNotStopIt)
{
    EntityHandleTable::Create();
    {
        QuillSimulationManager manager;
        manager.Initialize();
        manager.CreateWorlds();
        manager.SetRunning(true);
        // The presentation's factor as the battle's time scale leaves it: 1, 0.5, 0 (paused).
        Battle::Record& r = Battle::Edit();
        const struct
        {
            float scale;
            bool paused;
            s32 ticks;
        } cases[] = {{1.0f, false, 60}, {0.5f, false, 30}, {1.0f, true, 60}}; // a second at 60 steps
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.scale);
            r.timeScale = c.scale;
            // Current and target are set alike, so no change of scale is under way while the ticks
            // are counted.
            r.targetTimeScale = c.scale;
            r.paused = c.paused;
            Battle::UpdatePresentation();
            const s32 before = manager.GetWorld(0)->GetTickCounter();
            for (int frame = 0; frame < 30; ++frame)
                manager.Update(1.0f / 30.0f);
            // Thirty frames of 1/30 s make one second. One tick either way is allowed, as a
            // fraction of a step can be left over.
            EXPECT_NEAR(manager.GetWorld(0)->GetTickCounter() - before, c.ticks, 1);
        }
        // The record does not belong to the manager, so normal speed is put back for whatever runs
        // next.
        r.timeScale = r.targetTimeScale = 1.0f;
        r.paused = false;
        Battle::UpdatePresentation();
        manager.Shutdown();
    }
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
