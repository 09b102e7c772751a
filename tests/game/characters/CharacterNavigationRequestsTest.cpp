/*
 * Drives one path-to-point movement action from a state machine's root action until it leaves the
 * queue, with a real navigation component turning it into movement. In each step the action runs
 * first, then the navigation component and its own machine, then the navigation pass, and last the
 * walker, which moves by its move vector. End reports come back through the global message hook,
 * which stores their results in g_results. The hook, the request handler, the acceleration query
 * and the handle table are process-wide, so they are installed before the world is built and reset
 * after it is deleted.
 */
#include "core/EntityHandleTable.h"
#include "game/characters/CharacterHooks.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationMessages.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/MovementAction.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<NavResult> g_results;

// Accepts a message of any type; the cast lets only navigation end reports into the list and drops
// the rest.
void RecordEnd(Message* message, RTTIObject&)
{
    if (const NavigationEndMessage* end = DynamicCast<NavigationEndMessage>(message))
        g_results.push_back(end->GetResult());
}

// Walks its entity by the move vector at 4 units a second.
class CoRequestWalker final : public CoLocomotion
{
    QUILL_RTTI(CoRequestWalker)
public:
    CoRequestWalker() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
    void Tick(float dt) override
    {
        CoTransform* transform = GetTransform(this);
        // With a move vector of length 1 and a step of 1/30 second, the entity advances 4/30,
        // about 0.13 units.
        transform->SetWorldPosition(transform->GetWorldPosition() + GetMoveVector() * (4.0f * dt));
    }
};
QUILL_RTTI_DEFINE(CoRequestWalker, CoLocomotion, MemoryTag::Object, RTTICreate<CoRequestWalker>, nullptr, nullptr)

// The component whose machine runs the movement action.
class CoMoveQueue final : public Component
{
    QUILL_RTTI(CoMoveQueue)
};
QUILL_RTTI_DEFINE(CoMoveQueue, Component, MemoryTag::Object, RTTICreate<CoMoveQueue>, nullptr, nullptr)

class MoveQueueState final : public ComponentState
{
    QUILL_RTTI(MoveQueueState)
};
QUILL_RTTI_DEFINE(MoveQueueState, LW::State, MemoryTag::Entity, RTTICreate<MoveQueueState>, nullptr, nullptr)

// A movement action of the simulation drives a real navigation component through the game's
// requests and ends with its end report.
TEST(CharacterNavigationRequestsTest, APathActionWalksToItsPointAndSucceeds)
{
    CoTransform::StaticType();
    CoRequestWalker::StaticType();
    CoMoveQueue::StaticType();
    MoveQueueState::StaticType();
    CoNavigation::StaticType();
    NavigationEndMessage::StaticType();
    Entity::ForgetKnownClasses();
    EntityHandleTable::Create();
    CoLocomotion::SetAccelerationLimitQuery([](const Entity*) { return -8.0f; });
    CharacterNavigationRequests requests;
    NavigationRequests::Set(&requests);
    Message::SetGlobalHook(&RecordEnd);
    // The list is global and would otherwise keep results from an earlier run in the same process.
    g_results.clear();
    {
        // Declared in an inner scope so that the level is destroyed after the world is deleted but
        // before the hooks and the handle table are taken down.
        NavTestLevel level;
        ASSERT_TRUE(level.IsReady());
        SimWorld* world = new SimWorld(0, nullptr);
        world->Initialize();
        Entity* walker = Entity::Create(Name::Intern(""), world, nullptr);
        walker->AddComponent(new CoTransform());
        walker->GetTransform()->SetWorldPosition(vec3(4.5f, 0.0f, 4.5f));
        walker->AddComponent(new CoRequestWalker());
        walker->AddComponent(new CoNavigation());
        Component* queue = new CoMoveQueue();
        walker->AddComponent(queue);
        StateMachine* machine = queue->GetOrCreateStateMachine();
        LW::State* state = new MoveQueueState();
        machine->AddState(state);
        machine->ChangeState(state);
        PathToPointAction* action = new PathToPointAction(vec3(20.5f, 0.0f, 12.5f), -1.0f, -1.0f);
        Action::AddSubAction(&machine->GetRootAction(), action);

        const float dt = 1.0f / 30.0f;
        CoNavigation* navigation = CoNavigation::Find(walker);
        Array<Component*> navigating;
        navigating.Add(navigation);
        bool started = false;
        int steps = 0;
        // The straight line covers 16 units in x and 8 in z, about 17.9 units, which takes some
        // 134 steps at 4 units a second. The limit of 600 steps, or 20 seconds, leaves room for a
        // detour and still ends a walk that never arrives.
        for (; steps < 600 && machine->GetRootAction().GetFirstSubAction() != nullptr; ++steps)
        {
            machine->GetRootAction().Step(dt);
            // Latches the first active step. Once it is true, the short circuit stops reading the
            // action, which a later Step may take out of the queue.
            started = started || action->IsActive();
            navigation->Tick(dt);
            navigation->GetStateMachine()->Update(dt);
            CoNavigation::RunNavigationPass(*world, navigating, dt);
            CoLocomotion::Find(walker)->Tick(dt);
            NavTestLevel::Tick();
        }
        EXPECT_TRUE(started);
        // Fatal on purpose, because back() on an empty vector is undefined.
        ASSERT_FALSE(g_results.empty());
        EXPECT_EQ(g_results.back(), NavResult::Succeeded);
        EXPECT_LT(steps, 600);
        EXPECT_EQ(machine->GetRootAction().GetFirstSubAction(), nullptr);
        EXPECT_LT(vec3::DistanceSquaredXZ(walker->GetTransform()->GetWorldPosition(), vec3(20.5f, 0.0f, 12.5f)), 1.0f);
        delete world;
        Component::FlushPendingDestroys();
    }
    Message::SetGlobalHook(nullptr);
    NavigationRequests::Set(nullptr);
    CoLocomotion::SetAccelerationLimitQuery(nullptr);
    EntityHandleTable::Destroy();
}
} // namespace
