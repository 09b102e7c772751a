#include "core/EntityHandleTable.h"
#include "game/world/RampUpAction.h"
#include "game/world/WorldObjectsRegistration.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class ZiplineActionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        EntityHandleTable::Create();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        delete m_root;
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* MakeMover(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern("Rider"), m_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldPosition(position);
        return entity;
    }
    // Queues the action under a root of its own and answers the root.
    Action& Queue(Action* action)
    {
        m_root = new Action();
        m_root->SetStatus(kActionInProgress);
        Action::AddSubAction(m_root, action);
        return *m_root;
    }

    SimWorld* m_world = nullptr;
    Action* m_root = nullptr;
};

vec3 PositionOf(Entity* entity) { return entity->GetTransform()->GetWorldPosition(); }

TEST_F(ZiplineActionsTest, RampUpAcceleratesEvenlyToTheTargetAndPlacesItAtTheEnd)
{
    Entity* mover = MakeMover(vec3(1.0f, 2.0f, 3.0f));
    const vec3 target(6.0f, 2.0f, 3.0f); // 5 units along x
    RampUpAction* ramp = new RampUpAction(target, mover, 10.0f);
    Action& root = Queue(ramp);
    const float dt = 0.1f;
    root.Step(dt);
    EXPECT_NEAR(ramp->GetDuration(), 1.0f, 1e-6f);
    int steps = 1;
    for (float before = PositionOf(mover).x; root.GetFirstSubAction() != nullptr && steps < 100; ++steps)
    {
        SCOPED_TRACE(steps);
        const bool lastStep = ramp->GetFirstSubAction() == nullptr ||
                              ramp->GetFirstSubAction()->GetStatus() == kActionInactive;
        root.Step(dt);
        const float after = PositionOf(mover).x;
        // The speed at the end of a step is 10 x the share of the second gone by then.
        if (!lastStep && root.GetFirstSubAction() != nullptr)
        {
            EXPECT_NEAR((after - before) / dt, 10.0f * std::min((steps + 1) * dt, 1.0f), 1e-3f);
        }
        before = after;
    }
    EXPECT_NEAR(float(steps) * dt, 1.0f, 0.2f);
    EXPECT_EQ(PositionOf(mover).x, target.x);
    EXPECT_EQ(PositionOf(mover).y, target.y);
    EXPECT_EQ(PositionOf(mover).z, target.z);
}

TEST_F(ZiplineActionsTest, RampUpWithoutAUsableSpeedOrOutsideItsWindowPlacesAtTheTarget)
{
    struct Case
    {
        const char* label;
        float speed;
        float windowStart, windowEnd;
    };
    const Case cases[] = {
        {"speed 0", 0.0f, 0.0f, 1.0f},
        {"speed below 0", -3.0f, 0.0f, 1.0f},
        {"speed not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
        {"a step outside the window", 10.0f, 2.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity* mover = MakeMover(vec3());
        RampUpAction* ramp = new RampUpAction(vec3(0.0f, 0.0f, 5.0f), mover, c.speed);
        ramp->SetSpeedWindow(c.windowStart, c.windowEnd);
        Action& root = Queue(ramp);
        root.Step(0.1f);
        EXPECT_EQ(PositionOf(mover).z, 5.0f);
        delete m_root;
        m_root = nullptr;
    }
}
} // namespace
