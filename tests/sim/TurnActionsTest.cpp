#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/OrientWithAction.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "sim/TurnToAction.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Stands for the navigation layer's message, which the turn sends by class name.
class UpdateFormationMessage final : public Message
{
    QUILL_RTTI(UpdateFormationMessage)
};
QUILL_RTTI_DEFINE(UpdateFormationMessage, Message, MemoryTag::Entity, RTTICreate<UpdateFormationMessage>, nullptr,
                  nullptr)

// Turns its body toward the winning focus at 180 degrees a second when the test steps it.
class CoTurningLocomotion final : public CoLocomotion
{
    QUILL_RTTI(CoTurningLocomotion)
public:
    CoTurningLocomotion() : CoLocomotion(180.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
    void Turn(float dt)
    {
        SelectFocus();
        CoTransform* transform = GetTransform(this);
        quat rotation = transform->GetWorldRotation();
        float angle = 0.0f;
        if (TurnTowardFocus(angle, dt, rotation))
            transform->SetWorldRotation(rotation);
    }
};
QUILL_RTTI_DEFINE(CoTurningLocomotion, CoLocomotion, MemoryTag::Object, RTTICreate<CoTurningLocomotion>, nullptr,
                  nullptr)

class ReceivedMessages final : public MessageListener
{
public:
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override { names.push_back(message.GetType()->GetNameText()); }
    std::vector<std::string> names;
};

class TurnTestState final : public LW::State
{
    QUILL_RTTI(TurnTestState)
};
QUILL_RTTI_DEFINE(TurnTestState, LW::State, MemoryTag::Entity, RTTICreate<TurnTestState>, nullptr, nullptr)

constexpr float kTurnStep = 1.0f / 30.0f;

class TurnActionsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        UpdateFormationMessage::StaticType();
        CoTurningLocomotion::StaticType();
        TurnTestState::StaticType();
        TurnToAction::StaticType();
        OrientWithAction::StaticType();
        Entity::ForgetKnownClasses();
    }

    Entity* MakeMover(const vec3& position, float yawDegrees = 0.0f)
    {
        Entity* entity = MakeEntity();
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldTransform(position, quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), yawDegrees));
        return entity;
    }
    // The action runs on a probe component of the entity; answers the root of its queue.
    Action& Queue(Entity* entity, Action* action)
    {
        Component* probe = new CoProbe();
        entity->AddComponent(probe);
        StateMachine* machine = probe->GetOrCreateStateMachine();
        LW::State* state = new TurnTestState();
        machine->AddState(state);
        machine->ChangeState(state);
        Action::AddSubAction(&machine->GetRootAction(), action);
        return machine->GetRootAction();
    }
    static vec3 Facing(Entity* entity) { return entity->GetTransform()->GetWorldZAxis(); }
};

void ExpectFacing(const vec3& facing, const vec3& expected)
{
    EXPECT_NEAR(facing.x, expected.x, 1e-4f);
    EXPECT_NEAR(facing.y, expected.y, 1e-4f);
    EXPECT_NEAR(facing.z, expected.z, 1e-4f);
}

// Without a locomotion the owner turns at once, flat, toward an entity plus the vector, a point
// or a direction; a gone target leaves its vector as a point.
TEST_F(TurnActionsTest, WithoutLocomotionTheTurnIsImmediate)
{
    Entity* target = MakeMover(vec3(10.0f, 7.0f, 5.0f));
    Entity* gone = MakeMover(vec3(-10.0f, 0.0f, 5.0f));
    struct Case
    {
        const char* what;
        TurnToAction* action;
        vec3 facing;
    };
    TurnToAction* toGone = new TurnToAction(gone);
    const Case kCases[] = {
        {"entity", new TurnToAction(target), vec3(1.0f, 0.0f, 0.0f)},
        {"direction", new TurnToAction(quat(), vec3(0.0f, 3.0f, -2.0f)), vec3(0.0f, 0.0f, -1.0f)},
        {"offset direction",
         new TurnToAction(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f), vec3(0.0f, 0.0f, 1.0f)),
         vec3(1.0f, 0.0f, 0.0f)},
        {"gone target", toGone, vec3(0.0f, 0.0f, -1.0f)}, // toward the origin from (0, 0, 5)
    };
    gone->Destroy();
    m_world->Tick();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Entity* owner = MakeMover(vec3(0.0f, 0.0f, 5.0f), 30.0f);
        Action& root = Queue(owner, c.action);
        root.Step(kTurnStep);
        EXPECT_EQ(root.GetFirstSubAction(), nullptr);
        ExpectFacing(Facing(owner), c.facing);
    }
}

// With a locomotion the turn is a focus request held until the facing is within a degree; ending
// the action drops the request and tells the owner to update its formation.
TEST_F(TurnActionsTest, WithLocomotionTheTurnWaitsForTheBody)
{
    Entity* target = MakeMover(vec3(0.0f, 0.0f, -10.0f)); // straight behind
    Entity* owner = MakeMover(vec3());
    CoTurningLocomotion* locomotion = new CoTurningLocomotion();
    owner->AddComponent(locomotion);
    ReceivedMessages received;
    owner->AddMessageListener(&received);
    TurnToAction* turn = new TurnToAction(target);
    Action& root = Queue(owner, turn);

    root.Step(kTurnStep);
    ASSERT_EQ(root.GetFirstSubAction(), turn);
    const s32 request = turn->GetTurnRequest();
    ASSERT_GE(request, 0);
    EXPECT_TRUE(locomotion->GetFocusEntries()[u32(request)].active);
    EXPECT_EQ(locomotion->GetFocusEntries()[u32(request)].priority, 7);

    int steps = 1;
    while (root.GetFirstSubAction() != nullptr && steps < 100)
    {
        locomotion->Turn(kTurnStep);
        root.Step(kTurnStep);
        ++steps;
    }
    EXPECT_GT(steps, 25); // 180 degrees at 6 a step
    EXPECT_LT(steps, 100);
    EXPECT_LE(vec3::AngleBetween(Facing(owner), vec3(0.0f, 0.0f, -1.0f)), 1.0f);
    EXPECT_FALSE(locomotion->GetFocusEntries()[u32(request)].active);
    EXPECT_EQ(received.names, std::vector<std::string>{"UpdateFormationMessage"});
    owner->RemoveMessageListener(&received);
}

// Orienting queues a turn whenever the facings differ by more than the threshold, runs until it
// is ended and fails once the other entity is gone.
TEST_F(TurnActionsTest, OrientWithFollowsTheOtherFacing)
{
    Entity* leader = MakeMover(vec3(5.0f, 0.0f, 5.0f), 90.0f);
    Entity* owner = MakeMover(vec3());
    Action& root = Queue(owner, new OrientWithAction(10.0f, leader));
    root.Step(kTurnStep);
    ExpectFacing(Facing(owner), vec3(1.0f, 0.0f, 0.0f));
    ASSERT_NE(root.GetFirstSubAction(), nullptr);

    leader->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 95.0f));
    root.Step(kTurnStep);
    ExpectFacing(Facing(owner), vec3(1.0f, 0.0f, 0.0f)); // within the threshold
    leader->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 180.0f));
    root.Step(kTurnStep);
    ExpectFacing(Facing(owner), vec3(0.0f, 0.0f, -1.0f));
    ASSERT_NE(root.GetFirstSubAction(), nullptr);

    leader->Destroy();
    m_world->Tick();
    root.Step(kTurnStep);
    EXPECT_EQ(root.GetFirstSubAction(), nullptr);
}

// The "game" creators check their exact argument counts.
TEST_F(TurnActionsTest, ScriptsCreateTurnPlayAndAttachActions)
{
    Entity* entity = MakeMover(vec3());
    SimScriptState script;
    script.Open();
    script.SetGlobal("e", entity);
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    const Case kCases[] = {
        {"return select('#', game.CreateTurnToActionDirection(1, 2))", "0"},
        {"return rtti.GetClassName(game.CreateTurnToActionDirection(1, 0, 2))", "TurnToAction"},
        {"return rtti.GetClassName(game.CreateTurnToAction(e))", "TurnToAction"},
        {"return select('#', game.CreateTurnToAction(e, e))", "0"},
        {"return rtti.GetClassName(game.CreateAttachAction(e, 'Hand'))", "AttachAction"},
        {"return select('#', game.CreateAttachAction(e))", "0"},
        {"return select('#', game.CreatePlayAnimAction('Anims/Missing'))", "0"},
        {"return select('#', game.CreatePlayAnimAction())", "0"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(script.Run(c.chunk), c.result);
    }
    EXPECT_EQ(script.Run("game.CreateTurnToAction(nil)").rfind("error: ", 0), 0u);
    script.Close();
}
} // namespace
