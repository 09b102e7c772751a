/*
 * Runs the movement actions on entities with real state machines and checks what they ask of the
 * navigation layer. A recording object is installed as the navigation service; it turns the
 * requests it gets into short strings, which a test takes and compares after a step. An action is
 * hung under a machine's root action and starts when the root is stepped. The navigation's answer
 * is imitated by delivering an end message to the walking entity, so a test decides when a move
 * finishes and with which result.
 */
#include "sim/Entity.h"
#include "sim/MovementAction.h"
#include "sim/NavigationRequests.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Stands for the navigation layer's end message.
class TestNavigationEnd final : public Message
{
    QUILL_RTTI(TestNavigationEnd)
public:
    s32 result = 0;
};
QUILL_RTTI_DEFINE(TestNavigationEnd, Message, MemoryTag::Entity, RTTICreate<TestNavigationEnd>, nullptr, nullptr)

// Entities named "Nav*" can navigate; each request is recorded by its kind and arguments.
class RecordingNavigation final : public INavigationRequests
{
public:
    bool HasNavigation(Entity* entity) override
    {
        // A backward search from position 0 can match only at the very start, so this is a prefix
        // test: "NavWalker0" passes, while "Plain" and "Goal" do not.
        return entity != nullptr && std::string(entity->GetName().Text()).rfind("Nav", 0) == 0;
    }
    bool IsPathFindingDisabled() override { return pathFindingDisabled; }
    void Stop(Entity*) override { calls.push_back("stop"); }
    void MoveToPoint(Entity*, const vec3& point, float tolerance, float inner, bool first, bool second,
                     bool straight) override
    {
        calls.push_back("move-point " + Text(point) + Text(tolerance, inner) + Flags(first, second, straight));
    }
    // The two flags come in a different order here than in MoveToPoint; Flags still gets first
    // before second, so the recorded letters compare across kinds.
    void MoveToEntity(Entity*, Entity* target, const vec3& offset, bool second, float tolerance, float inner,
                      bool first, bool straight) override
    {
        calls.push_back("move-entity " + std::string(target->GetName().Text()) + Text(offset) + Text(tolerance, inner) +
                        Flags(first, second, straight));
    }
    void PathToPoint(Entity*, const vec3& point, float tolerance, float inner) override
    {
        calls.push_back("path-point " + Text(point) + Text(tolerance, inner));
    }
    void PathToEntity(Entity*, Entity* target, const vec3& offset, bool second, float tolerance, float inner,
                      bool first) override
    {
        // This request has no straight argument, so the last letter in its record is a constant
        // "l" and says nothing about the caller.
        calls.push_back("path-entity " + std::string(target->GetName().Text()) + Text(offset) + Text(tolerance, inner) +
                        Flags(first, second, false));
    }
    void FollowEntity(Entity*, Entity* target, const vec3&, bool, float, float, bool) override
    {
        // Just the target's name is recorded; a wrong offset, tolerance or flag in a follow
        // request would not show up in the text.
        calls.push_back("follow " + std::string(target->GetName().Text()));
    }
    // The result is written only when the message is of the end class; for another message it
    // keeps its value and the answer is false.
    bool ReadNavigationEnd(const Message& message, s32& result) override
    {
        const TestNavigationEnd* end = DynamicCast<const TestNavigationEnd>(&message);
        if (end == nullptr)
            return false;
        result = end->result;
        return true;
    }
    const RTTIType* GetNavigationClass() override { return nullptr; }
    // Leaves no trace in the record, so no expectation in these tests notices whether or how often
    // it is called.
    void SetScriptedMove(Entity*, bool) override {}

    static std::string Text(const vec3& v)
    {
        // The casts cut fractions off, so 1.9 and 1.0 give the same text. Test values have to be
        // whole numbers to be told apart.
        return "(" + std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + "," + std::to_string(int(v.z)) + ")";
    }
    static std::string Text(float tolerance, float inner)
    {
        return " " + std::to_string(int(tolerance)) + "/" + std::to_string(int(inner));
    }
    static std::string Flags(bool first, bool second, bool straight)
    {
        // A capital letter means true: " FSl" is first and second set, straight not set.
        return std::string(" ") + (first ? "F" : "f") + (second ? "S" : "s") + (straight ? "L" : "l");
    }
    // Hands out the record and empties it, so an expectation sees just the calls made since the
    // previous one.
    std::string TakeCalls()
    {
        std::string out;
        for (const std::string& call : calls)
            out += (out.empty() ? "" : "; ") + call;
        calls.clear();
        return out;
    }

    std::vector<std::string> calls;
    bool pathFindingDisabled = false;
};

class MoveTestState final : public LW::State
{
    QUILL_RTTI(MoveTestState)
};
QUILL_RTTI_DEFINE(MoveTestState, LW::State, MemoryTag::Entity, RTTICreate<MoveTestState>, nullptr, nullptr)

constexpr float kMoveStep = 1.0f / 30.0f;

class MovementActionsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        TestNavigationEnd::StaticType();
        MoveTestState::StaticType();
        MoveToPointAction::StaticType();
        MoveToEntityAction::StaticType();
        FollowEntityAction::StaticType();
        NavigationRequests::Set(&m_navigation);
    }
    void TearDown() override
    {
        // The service points at a member of this fixture, so it is taken out before the fixture is
        // destroyed; otherwise the pointer would be left dangling for the next test.
        NavigationRequests::Set(nullptr);
        SimFixture::TearDown();
    }

    // Gives the entity a component with a state machine, enters an empty state and hangs the
    // action under the root. The action has not started on return: the caller's first Step of the
    // returned root activates it.
    Action& Queue(Entity* entity, Action* action)
    {
        Component* probe = new CoProbe();
        entity->AddComponent(probe);
        StateMachine* machine = probe->GetOrCreateStateMachine();
        LW::State* state = new MoveTestState();
        machine->AddState(state);
        machine->ChangeState(state);
        Action::AddSubAction(&machine->GetRootAction(), action);
        return machine->GetRootAction();
    }
    static void End(Entity* entity, s32 result)
    {
        TestNavigationEnd* message = new TestNavigationEnd();
        message->result = result;
        Message::Deliver(message, *entity);
    }

    RecordingNavigation m_navigation;
};

// The request is made after a stop; only an end message that arrives while the action is active
// ends it, with success for result 0.
TEST_F(MovementActionsTest, AMoveEndsWithTheNavigationsReport)
{
    Entity* target = MakeEntity("Goal");
    struct Case
    {
        s32 result;
        s32 status;
    };
    const Case kCases[] = {{0, kActionSucceeded}, {2, kActionFailed}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.result);
        Entity* walker = MakeEntity(c.result == 0 ? "NavWalker0" : "NavWalker2");
        PathToEntityAction* action = new PathToEntityAction(target, vec3(1.0f, 0.0f, 2.0f), true, 3.0f, 2.0f);
        Action& root = Queue(walker, action);
        root.Step(kMoveStep);
        // The constructor's values can be followed into the text: offset (1,0,2), tolerance 3 and
        // inner 2. The stop comes first, so an older move is ended before the new one is asked
        // for.
        EXPECT_EQ(m_navigation.TakeCalls(), "stop; path-entity Goal(1,0,2) 3/2 FSl");
        for (int i = 0; i < 5; ++i)
            root.Step(kMoveStep);
        // Fatal on purpose of the lines below: if the root had already dropped the action, using
        // the pointer would not be valid.
        ASSERT_EQ(root.GetFirstSubAction(), action);
        EXPECT_TRUE(action->IsActive());

        End(walker, c.result);
        EXPECT_EQ(action->GetStatus(), c.status);
        EXPECT_FALSE(action->IsActive());
        // The case with result 2 is the telling one: if this late 0 were accepted, the status
        // would change from failed to succeeded.
        End(walker, 0); // no longer active: ignored
        EXPECT_EQ(action->GetStatus(), c.status);
        // A reported end only sets the status; the root drops the action at its next step. The
        // status therefore has to be read before this line.
        root.Step(kMoveStep);
        EXPECT_EQ(root.GetFirstSubAction(), nullptr);
        // The record was last emptied after the first step, so this also shows that the five
        // waiting steps repeated no request.
        EXPECT_EQ(m_navigation.TakeCalls(), ""); // ended by the report: no further stop
    }
}

TEST_F(MovementActionsTest, EndingFromOutsideStopsTheNavigation)
{
    Entity* walker = MakeEntity("NavWalker");
    Action& root = Queue(walker, new PathToPointAction(vec3(4.0f, 0.0f, 4.0f), -1.0f, -1.0f));
    root.Step(kMoveStep);
    EXPECT_EQ(m_navigation.TakeCalls(), "stop; path-point (4,0,4) -1/-1");
    // Here the action is still active when it is removed, so it has to cancel the running
    // navigation itself, unlike a move ended by a report.
    root.ClearSubActions();
    EXPECT_EQ(m_navigation.TakeCalls(), "stop");
}

// Switched-off path finding fails the path and follow kinds and makes the move kinds straight;
// a gone entity or an entity that cannot navigate fails at activation.
TEST_F(MovementActionsTest, ActivationFollowsTheConfigurationAndTheEntities)
{
    Entity* gone = MakeEntity("Gone");
    // Built while the entity still exists; Destroy and the tick then remove the entity, leaving
    // the action with a target that is gone by the time it activates.
    Action* toGone = new PathToEntityAction(gone, vec3());
    gone->Destroy();
    m_world->Tick();
    struct Case
    {
        const char* what;
        const char* walker;
        bool pathFindingDisabled;
        Action* action;
        const char* calls;
        bool fails;
    };
    // An empty call text together with a failure means the action gave up before sending even the
    // initial stop. The first two rows differ only in the path finding switch, and their records
    // only in the last letter.
    const Case kCases[] = {
        {"move by name", "NavA", false, new MoveToPointAction(), "stop; move-point (0,0,0) 0/0 fsl", false},
        {"move straight", "NavB", true, new MoveToPointAction(), "stop; move-point (0,0,0) 0/0 fsL", false},
        {"path off", "NavC", true, new PathToPointAction(vec3(1.0f, 0.0f, 1.0f), 2.0f, 1.0f), "", true},
        {"gone entity", "NavD", false, toGone, "", true},
        {"no entity by name", "NavE", false, new MoveToEntityAction(), "", true},
        {"follow without entity", "NavF", false, new FollowEntityAction(), "", true},
        {"no navigation", "Plain", false, new PathToPointAction(vec3(), 1.0f, 1.0f), "", true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Set for each row and before the step, because the action reads the switch when it
        // activates inside Step.
        m_navigation.pathFindingDisabled = c.pathFindingDisabled;
        Action& root = Queue(MakeEntity(c.walker), c.action);
        root.Step(kMoveStep);
        EXPECT_EQ(m_navigation.TakeCalls(), c.calls);
        // An action that fails while activating is gone after this one step, whereas a running one
        // is still the root's first sub-action.
        EXPECT_EQ(root.GetFirstSubAction() == nullptr, c.fails);
    }
}
} // namespace
