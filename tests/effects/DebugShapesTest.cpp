/*
 * Tests that debug shapes are made as entities of the debug world, with the right placement and
 * drawing values, and that clearing removes them and nothing else. The fixture builds a simulation
 * whose one world is the debug world, which DebugShapes finds without being handed it. Shapes are
 * tracked outside the fixture, so each test has to end with a Clear.
 */
#include "core/EntityHandleTable.h"
#include "effects/DebugShapes.h"
#include "sim/CoDebugRender.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class DebugShapesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoDebugRender::RegisterEnums();
        EntityHandleTable::Create();
        m_simulation = std::make_unique<SimulationManager>();
        m_debug = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_debug->Initialize();
        m_simulation->AddWorld(m_debug);
    }
    void TearDown() override
    {
        // The shapes go first, while their world still exists. The handle table goes last, after
        // the simulation and the pending components that may still need it.
        DebugShapes::Clear();
        m_simulation.reset();
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    u32 LiveEntities()
    {
        u32 live = 0;
        EntityHandleTable* table = EntityHandleTable::Get();
        // Slots without an entity are skipped, and so are entities waiting for destruction, so the
        // count is right after Clear even without a flush.
        for (u32 i = 0; i < table->Capacity(); ++i)
            if (Entity* entity = table->GetEntity(s32(i)); entity && !entity->IsDestroyPending())
                ++live;
        return live;
    }

    std::unique_ptr<SimulationManager> m_simulation;
    SimWorld* m_debug = nullptr;
};

TEST_F(DebugShapesTest, ALineIsAnEntityAtItsStartDrawnToItsEnd)
{
    Entity* line = DebugShapes::CreateLine(vec3(1.0f, 2.0f, 3.0f), vec3(1.0f, 2.0f, 8.0f), vec3(1.0f, 0.0f, 0.0f));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetWorld(), m_debug);
    EXPECT_EQ(line->GetPrototypeName(), Name::Intern("DebugRenderEntity"));
    EXPECT_EQ(line->GetTransform()->GetWorldPosition(), vec3(1.0f, 2.0f, 3.0f));
    const CoDebugRender* render = line->GetComponent<CoDebugRender>();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetRenderType(), RT_Line);
    EXPECT_EQ(render->GetLineStart(), vec3(0.0f, 0.0f, 0.0f));
    // The end is stored relative to the entity at the line's start: z is 8 - 3 = 5.
    EXPECT_EQ(render->GetLineEnd(), vec3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(render->GetColour(), vec4(1.0f, 0.0f, 0.0f, 1.0f)); // the alpha keeps its default

    Entity* sphere = DebugShapes::CreateSphere(vec3(4.0f, 0.0f, 0.0f), 2.5f, vec3(0.0f, 1.0f, 0.0f), 0.5f);
    ASSERT_NE(sphere, nullptr);
    const CoDebugRender* ball = sphere->GetComponent<CoDebugRender>();
    EXPECT_EQ(ball->GetRenderType(), RT_Sphere);
    EXPECT_EQ(ball->GetRadius(), 2.5f);
    EXPECT_EQ(ball->GetColour(), vec4(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(sphere->GetTransform()->GetWorldPosition(), vec3(4.0f, 0.0f, 0.0f));
}

TEST_F(DebugShapesTest, ClearTakesOnlyTheShapesAndMayRunTwice)
{
    Entity* other = Entity::Create(Name::Intern("Other"), m_debug, nullptr);
    (void)other;
    DebugShapes::CreateLine(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f));
    Entity* gone = DebugShapes::CreateSphere(vec3(0.0f, 0.0f, 0.0f), 1.0f, vec3(1.0f, 1.0f, 1.0f), 1.0f);
    DebugShapes::CreateSphere(vec3(0.0f, 0.0f, 0.0f), 1.0f, vec3(1.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(DebugShapes::GetCount(), 3u);
    gone->Destroy(); // by other means
    // The flush removes the entity for good, so Clear meets a shape that no longer exists.
    m_debug->FlushPendingDestroys();
    // The other entity and two of the three shapes.
    EXPECT_EQ(LiveEntities(), 3u);
    DebugShapes::Clear();
    DebugShapes::Clear();
    EXPECT_EQ(DebugShapes::GetCount(), 0u);
    EXPECT_EQ(LiveEntities(), 1u); // the other entity of the debug world stays
}

TEST_F(DebugShapesTest, NoDebugWorldMakesNoShape)
{
    // This destroys the debug world too, so m_debug must not be used from here on. TearDown's
    // second reset then finds an empty pointer and does nothing.
    m_simulation.reset();
    EXPECT_EQ(DebugShapes::CreateLine(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f)),
              nullptr);
    EXPECT_EQ(DebugShapes::GetCount(), 0u);
}
} // namespace
