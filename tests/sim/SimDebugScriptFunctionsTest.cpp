/*
 * Runs debug functions as Lua text and checks what they did to the simulation worlds of one
 * manager. The fixture builds four worlds and opens the Lua state last; the tests then read the
 * results from the C++ side. Run answers "" for a chunk that succeeds without a text result, so
 * comparing with "" also shows that no Lua error was raised.
 */
#include "core/EntityHandleTable.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

namespace
{
// A manager with worlds 0 to 3 handed to the game's Lua state.
class SimDebugScriptFunctionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        EntityHandleTable::Create();
        m_manager = new SimulationManager();
        for (s32 index = 0; index < 4; ++index)
        {
            SimWorld* world = new SimWorld(index, nullptr);
            world->Initialize();
            m_manager->AddWorld(world);
        }
        m_script.Open();
    }
    // The script state goes first, while the entities it may hold still exist. Component destroys
    // left over by the worlds are flushed before the handle table goes.
    void TearDown() override
    {
        m_script.Close();
        delete m_manager;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    SimWorld& World(u32 index) { return *m_manager->GetWorld(index); }

    SimulationManager* m_manager = nullptr;
    SimScriptState m_script;
};

TEST_F(SimDebugScriptFunctionsTest, SetSimulationPeriodClampsTheStepOfTheWorldNamed)
{
    struct Case
    {
        const char* call;
        u32 world;
        float period;
    };
    const float normal = SimWorld::GetDefaultPeriod();
    // The step is held between 0.0005 and 1, and 0/0, which is NaN in Lua, lands on the lower end.
    // Without a second argument the call means world 0.
    const Case cases[] = {
        {"debug.SetSimulationPeriod(0)", 0, 0.0005f},
        {"debug.SetSimulationPeriod(5)", 0, 1.0f},
        {"debug.SetSimulationPeriod(0/0)", 0, 0.0005f},
        {"debug.SetSimulationPeriod(0.02, 1)", 1, 0.02f},
        // A world the manager lacks, and a wrong argument count, change nothing.
        {"debug.SetSimulationPeriod(0.02, 9)", 0, normal},
        {"debug.SetSimulationPeriod(0.02, -1)", 0, normal},
        {"debug.SetSimulationPeriod(0.02, 0, 0)", 0, normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Without this reset, the rows that expect no change would find the 0.0005 that the NaN
        // row left in world 0.
        World(c.world).SetFixedStep(normal);
        ASSERT_EQ(m_script.Run(c.call), "");
        EXPECT_FLOAT_EQ(World(c.world).GetPeriod(), c.period);
        EXPECT_FLOAT_EQ(World(c.world).GetRate(), 1.0f / c.period);
    }
}

TEST_F(SimDebugScriptFunctionsTest, SlomoScalesWorldsZeroOneAndThreeAtTheirNextTick)
{
    ASSERT_EQ(m_script.Run("slomo(0.5)"), "");
    // Marked, not yet applied.
    EXPECT_FLOAT_EQ(World(0).GetTimeScale(), 1.0f);
    for (u32 index = 0; index < 4; ++index)
        World(index).ApplyTimeSettings();
    EXPECT_FLOAT_EQ(World(0).GetTimeScale(), 0.5f);
    EXPECT_FLOAT_EQ(World(1).GetTimeScale(), 0.5f);
    EXPECT_FLOAT_EQ(World(2).GetTimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(World(3).GetTimeScale(), 0.5f);

    for (const char* call : {"slomo(-2)", "slomo()", "slomo(0)"})
    {
        SCOPED_TRACE(call);
        // Asks for 0.25 first, so that a call which did nothing would end at 0.25 and not at 1.
        ASSERT_EQ(m_script.Run("slomo(0.25)"), "");
        ASSERT_EQ(m_script.Run(call), "");
        World(3).ApplyTimeSettings();
        EXPECT_FLOAT_EQ(World(3).GetTimeScale(), 1.0f);
    }
}

TEST_F(SimDebugScriptFunctionsTest, GarbageCollectDeletesWhatWorldsZeroAndOneQueued)
{
    Entity* inMain = Entity::Create(Name(), &World(0), nullptr);
    Entity* inFx = Entity::Create(Name(), &World(1), nullptr);
    Entity* inTwo = Entity::Create(Name(), &World(2), nullptr);
    inMain->Destroy();
    inFx->Destroy();
    inTwo->Destroy();
    ASSERT_EQ(m_script.Run("debug.GarbageCollect()"), "");
    EXPECT_EQ(World(0).GetPendingDestroyCount(), 0u);
    EXPECT_EQ(World(1).GetPendingDestroyCount(), 0u);
    // World 2 still has its entity queued, which shows that the collection passes it over.
    EXPECT_EQ(World(2).GetPendingDestroyCount(), 1u);
}
TEST_F(SimDebugScriptFunctionsTest, TheEntityRegistryGroupsAreBitsOfTheCategoryMask)
{
    // The mask is read through a static function, not from one manager, so the test compares with
    // the value found here and puts it back. The last comparison holds only if bit 3 starts clear.
    const u32 mask = SimulationManager::GetTrackCategoryMask();
    // tostring is needed because Run gives "" for a boolean.
    EXPECT_EQ(m_script.Run("return tostring(debug.DebugEntity_GetGroupEnabled(1))"), "true");
    ASSERT_EQ(m_script.Run("debug.DebugEntity_SetGroupEnabled(3, true)"), "");
    // Group 35 reads bit 3.
    EXPECT_EQ(m_script.Run("return tostring(debug.DebugEntity_GetGroupEnabled(35))"), "true");
    // Group 3 is 1 << 3 = 8, and group 35 wraps to 35 - 32 = 3.
    EXPECT_EQ(SimulationManager::GetTrackCategoryMask(), mask | 0x8u);
    ASSERT_EQ(m_script.Run("debug.DebugEntity_SetGroupEnabled(3, false)"), "");
    EXPECT_EQ(SimulationManager::GetTrackCategoryMask(), mask);
    // A wrong argument count answers nothing.
    EXPECT_EQ(m_script.Run("return select('#', debug.DebugEntity_GetGroupEnabled())"), "0");

    m_script.SetGlobal("someone", Entity::Create(Name(), &World(0), nullptr));
    EXPECT_EQ(m_script.Run("return tostring(debug.IsPlayerStuck(someone))"), "false");
}
} // namespace
