#include "game/battle/QuillSimulationManager.h"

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
} // namespace
