#include "net/DeterministicGateway.h"
#include "net/GameSession.h"

#include "core/EntityHandleTable.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

namespace
{
class GameSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        m_manager = new SimulationManager;
        m_manager->Initialize();
        for (s32 i = 0; i < 3; ++i)
        {
            m_manager->AddWorld(new SimWorld(i, nullptr));
            m_manager->GetWorld(u32(i))->Initialize();
        }
    }
    void TearDown() override
    {
        delete m_manager;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_manager->Update(SimWorld::GetDefaultPeriod());
    }

    SimulationManager* m_manager = nullptr;
};

TEST_F(GameSessionTest, ALocalMatchDrivesTheWorldsAndChecksumsEveryThirtyTicks)
{
    Frames(5); // not running before a match starts
    EXPECT_EQ(m_manager->GetWorld(0)->GetTickCounter(), 0);

    GameSession session;
    session.StartLocalMatch(0);
    EXPECT_TRUE(m_manager->IsRunning());
    Frames(61);
    SimWorld* main = m_manager->GetWorld(0);
    EXPECT_EQ(main->GetTickCounter(), 61);
    EXPECT_EQ(session.GetConsumedTicks(0), 61u);
    EXPECT_EQ(session.GetConsumedTicks(1), u32(m_manager->GetWorld(1)->GetTickCounter()));
    const auto& sent = session.GetGateway()->GetSentChecksums();
    ASSERT_EQ(sent.Count(), 3u);
    EXPECT_EQ(sent[0].tick, 0);
    EXPECT_EQ(sent[1].tick, 30);
    EXPECT_EQ(sent[2].tick, 60);
    EXPECT_FALSE(session.GetGateway()->IsInsideTick());

    // A paused gateway holds the main world.
    session.GetGateway()->Pause();
    Frames(3);
    EXPECT_EQ(main->GetTickCounter(), 61);
    session.GetGateway()->Unpause();
    Frames(1); // the held time, clamped to 1.5 periods, and this frame's period
    EXPECT_EQ(main->GetTickCounter(), 63);

    session.StopMatch();
    EXPECT_EQ(SimHooks::GetSession(), nullptr);
    Frames(1); // without a session the main world ticks on its own clock, skipping the gateway
    EXPECT_EQ(main->GetTickCounter(), 64);
}
} // namespace
