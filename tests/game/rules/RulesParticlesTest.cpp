/*
 * Checks which update advances a particle system: the particle manager's frame pass or the tick of
 * the game rules. The fixture feeds the manager a single shared data record through a resolver and
 * starts systems already emitting. The test registers one of two systems as sim-ticked, runs frame
 * passes and then rules ticks, and compares particle counts after each stage before ending the
 * game.
 */
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemData.h"
#include "net/game/MapRegistry.h"
#include "game/rules/QuillRules.h"
#include "net/game/StatList.h"
#include "core/ThreadPool.h"
#include "reflection/TextInputDataStream.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const ParticleSystemData* g_rulesParticleData = nullptr;

// Any valid handle yields the same record, so the row number used to create a system doesn't
// matter; an invalid handle yields null.
const ParticleSystemData* ResolveRulesParticleData(RsHandle handle)
{
    return handle.IsValid() ? g_rulesParticleData : nullptr;
}

class RulesParticlesTest : public ::testing::Test
{
protected:
    // The data is completed, including ReadExtra on an empty stream, before the resolver that
    // exposes it is installed and the manager starts.
    void SetUp() override
    {
        QuillRules::RegisterTypes();
        ParticleSystemData::RegisterTypes();
        MapRegistry::Create();
        m_data.DurationType = kDURATION_Infinite;
        m_data.Duration = 1.0f;
        m_data.ParticleRate = AttributeCurve::MakeLinear({30.0f, 30.0f}, {0.0f, 0.0f});
        m_data.ParticleLifetime = AttributeCurve::MakeLinear({2.0f, 2.0f}, {0.0f, 0.0f});
        TextInputDataStream empty("", 0);
        m_data.ReadExtra(empty);
        g_rulesParticleData = &m_data;
        ParticleManager::SetDataResolver(&ResolveRulesParticleData);
        RandomGenerator generator(3);
        ParticleManager::Initialize(&m_pool, 0, generator);
    }
    // The rules go first, while the particle manager and the map registry still exist. The
    // resolver is removed only after the manager has shut down.
    void TearDown() override
    {
        m_rules.reset();
        ParticleManager::Shutdown();
        ParticleManager::SetDataResolver(nullptr);
        g_rulesParticleData = nullptr;
        (void)DomainManager::FlushDeletedDomains();
        MapRegistry::Destroy();
        StatisticsStore::Get().Clear();
    }

    // Sets the state to emitting by hand, so particles don't depend on the system first getting
    // there by itself. Returns null when the handle doesn't resolve, which callers must check.
    ParticleSystemInstance* Running(ParticleSystemHandle& handle, float x)
    {
        ParticlePlacement placement;
        placement.position = {x, 0.0f, 0.0f};
        handle = ParticleManager::Get()->CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(1)), placement);
        ParticleSystemInstance* system = ParticleManager::Get()->Resolve(handle);
        if (system)
            system->state = kParticleEmitting;
        return system;
    }

    ThreadPool m_pool{0, nullptr, nullptr, nullptr, "particles"};
    ParticleSystemData m_data;
    // Built together with the fixture, before SetUp runs, and released explicitly in TearDown,
    // because the member's destructor would run after the manager is shut down.
    std::unique_ptr<QuillRules> m_rules = std::make_unique<QuillRules>();
};
} // namespace

// A sim-ticked system steps in the rules' tick and never in the frame pass; the game's end
// leaves no system behind.
TEST_F(RulesParticlesTest, SimTickedSystemsStepWithTheRulesAndEndWithTheGame)
{
    ParticleManager& manager = *ParticleManager::Get();
    ParticleSystemHandle tickedHandle;
    ParticleSystemHandle frameHandle;
    ParticleSystemInstance* ticked = Running(tickedHandle, 0.0f);
    ParticleSystemInstance* frame = Running(frameHandle, 5.0f);
    ASSERT_NE(ticked, nullptr);
    ASSERT_NE(frame, nullptr);
    manager.RegisterSimTicked(tickedHandle);

    for (int pass = 0; pass < 3; ++pass)
    {
        for (ParticleSystemInstance* s : manager.GetSystems())
            SetParticleTransform(*s, s->origin + vec3{0.0f, 0.01f, 0.0f}, s->rotation);
        manager.UpdateSystems(ParticleManager::List::Systems, 0.25f, false, true, vec3{});
        manager.Maintain();
    }
    EXPECT_EQ(ticked->count, 0u);
    EXPECT_GT(frame->count, 0u);
    // Kept to show that the rules' ticks leave the frame-updated system alone; its count must be
    // the same afterwards.
    const u16 frameCount = frame->count;

    m_rules->Tick(0.25f);
    m_rules->Tick(0.25f);
    EXPECT_GT(ticked->count, 0u);
    EXPECT_EQ(frame->count, frameCount);

    m_rules->OnGameEnd();
    EXPECT_EQ(manager.GetSystems().Count(), 0u);
    EXPECT_EQ(manager.Resolve(tickedHandle), nullptr);
}
