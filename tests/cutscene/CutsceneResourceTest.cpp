/*
 * Applies the temporary changes that a cutscene makes to an actor, then checks both the changed
 * state and what is left once the change is gone. A change acts in its constructor and is undone
 * in its destructor, so the end of a scope or a `delete command` stands for the end of the
 * cutscene. Some tests hold a change directly, others hand it to a probe command that owns it or
 * let the helpers fill the command. State entries and exits go to one shared log, which has to be
 * cleared before the step a test wants to measure.
 */
#include "cutscene/CutsceneResource.h"

#include "core/EntityHandleTable.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneRegistration.h"
#include "input/control/CoController.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CollisionFilter.h"
#include "reflection/WorldType.h"
#include "sim/CoActionQueue.h"
#include "sim/CoLocomotion.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Shared by all state machines in a test and kept between tests, so entries carry no hint of which
// component they came from. SetUp and WithStates empty it.
std::vector<std::string> s_stateLog;

// States that log their entries and exits; the second derives from the first.
class StProbeIdle : public ComponentState
{
    QUILL_RTTI(StProbeIdle)
public:
    // GetType() gives the object's own class, so StProbeScene needs no handlers of its own:
    // entering it through this inherited one logs "enter StProbeScene".
    void OnEnter() override { s_stateLog.push_back(std::string("enter ") + GetType()->GetNameText()); }
    void OnExit() override { s_stateLog.push_back(std::string("exit ") + GetType()->GetNameText()); }
};
class StProbeScene final : public StProbeIdle
{
    QUILL_RTTI(StProbeScene)
};
QUILL_RTTI_DEFINE(StProbeIdle, LW::State, MemoryTag::Entity, RTTICreate<StProbeIdle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(StProbeScene, StProbeIdle, MemoryTag::Entity, RTTICreate<StProbeScene>, nullptr, nullptr)

class CoProbeLocomotion final : public CoLocomotion
{
    QUILL_RTTI(CoProbeLocomotion)
public:
    CoProbeLocomotion() : CoLocomotion(180.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
};
QUILL_RTTI_DEFINE(CoProbeLocomotion, CoLocomotion, MemoryTag::Entity, RTTICreate<CoProbeLocomotion>, nullptr, nullptr)

// A controller that cutscenes take over: held in the scene state, given back in the idle one.
class CoProbeCutsceneController final : public CoController
{
    QUILL_RTTI(CoProbeCutsceneController)
public:
    bool TakesPartInCutscenes() const override { return takesPart; }
    // Both names are read from the state types that WithStates adds, so a controller built that
    // way has a state to match each of them.
    Name GetCutsceneState() const override { return StProbeScene::StaticType()->GetName(); }
    Name GetPostCutsceneState() const override { return StProbeIdle::StaticType()->GetName(); }
    // A test clears this to get a controller that the cutscene must leave in its own state and
    // unlocked.
    bool takesPart = true;
};
QUILL_RTTI_DEFINE(CoProbeCutsceneController, CoController, MemoryTag::Entity, RTTICreate<CoProbeCutsceneController>,
                  nullptr, nullptr)

class CutsceneResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        (void)CcProbe::StaticType();
        (void)StProbeScene::StaticType();
        s_stateLog.clear();
        // The handle table exists before the world and goes after it, so entities have it for
        // their whole life.
        EntityHandleTable::Create();
        world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        world->Initialize();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the world goes first, then components still queued for
        // destruction, and the handle table last, because objects on their way out may still use
        // their handles.
        delete world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), world, nullptr); }
    // A component of class C with the idle and scene states, idle current.
    template <class C>
    C* WithStates(Entity* entity)
    {
        auto* component = new C;
        entity->AddComponent(component);
        StateMachine* machine = component->GetOrCreateStateMachine();
        // The order matters: tests take idle as GetStates()[0] and the scene state as
        // GetStates()[1].
        machine->AddState(new StProbeIdle);
        machine->AddState(new StProbeScene);
        machine->ChangeState(machine->GetStates()[0]);
        // Selecting idle runs its OnEnter, so the log is emptied here and a test can compare it in
        // full from its own first change.
        s_stateLog.clear();
        return component;
    }

    SimWorld* world = nullptr;
};

TEST_F(CutsceneResourceTest, AnActionQueueAddedForTheCutsceneGoesWithItAndAnOwnOneStays)
{
    Entity* bare = Make("Bare");
    Entity* owner = Make("Owner");
    auto* own = new CoActionQueue;
    owner->AddComponent(own);
    CcProbe* command = MakeProbe("a", 0.0f);
    CoActionQueue* added = command->GetOrAddActionQueue(bare);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(bare->GetComponent<CoActionQueue>(), added);
    EXPECT_EQ(command->GetOrAddActionQueue(bare), added);
    EXPECT_EQ(command->GetOrAddActionQueue(owner), own);
    // Three calls but one change. The first call on Bare added a queue; the second found that
    // queue and the one on Owner found its own, so neither left anything to undo.
    EXPECT_EQ(command->GetChangeCount(), 1u);
    // Deleting the command undoes its changes, which takes the added queue off Bare. Owner's queue
    // was never recorded as a change and so survives.
    delete command;
    EXPECT_EQ(bare->GetComponent<CoActionQueue>(), nullptr);
    EXPECT_EQ(owner->GetComponent<CoActionQueue>(), own);
}

TEST_F(CutsceneResourceTest, AStateChangeLocksAControllerAndItsUndoReselects)
{
    Entity* actor = Make("Actor");
    CoController* controller = WithStates<CoController>(actor);
    StateMachine* machine = controller->GetStateMachine();
    // Both settings differ from what the change imposes (no timed re-evaluation, period 0), so the
    // checks in the scope below cannot pass by accident.
    machine->SetTimedReevaluation(true);
    machine->SetPeriod(2.0f);
    {
        CutsceneResource::SetComponentState change(actor, controller, Name::Intern("StProbeScene"));
        EXPECT_TRUE(change.HasTarget());
        EXPECT_EQ(s_stateLog, (std::vector<std::string>{"exit StProbeIdle", "enter StProbeScene"}));
        EXPECT_TRUE(machine->IsLocked());
        EXPECT_FALSE(machine->IsTimedReevaluation());
        EXPECT_EQ(machine->GetPeriod(), 0.0f);
        machine->ChangeState(machine->GetStates()[0]); // its own re-selection cannot leave
        EXPECT_EQ(machine->GetCurrentState(), machine->GetStates()[1]);
    }
    EXPECT_FALSE(machine->IsLocked());
    // No state to return to was passed, yet the machine ends in idle: with the lock off, the undo
    // lets it select again.
    EXPECT_EQ(machine->GetCurrentState(), machine->GetStates()[0]);
    EXPECT_TRUE(machine->IsTimedReevaluation());
    // The undo does not bring back the 2.0 set above. It leaves timed re-evaluation on with a
    // period of 0.5 and the timer at 0.
    EXPECT_EQ(machine->GetPeriod(), 0.5f);
    EXPECT_EQ(machine->GetTimer(), 0.0f);

    // A machine someone else locked: the change neither applies nor restores.
    machine->SetLocked(true);
    s_stateLog.clear();
    {
        CutsceneResource::SetComponentState change(actor, controller, Name::Intern("StProbeScene"),
                                                   Name::Intern("StProbeIdle"), false);
        EXPECT_FALSE(change.HasTarget());
    }
    // The end of a change that never applied must not release a lock it did not take, and the
    // empty log shows that no state was entered or left in between.
    EXPECT_TRUE(machine->IsLocked());
    EXPECT_TRUE(s_stateLog.empty());
}

TEST_F(CutsceneResourceTest, TheGhostLayerHoldsForTheCutsceneAndTheSavedLayerComesBack)
{
    struct Case
    {
        u32 layer;
        bool pending; // the word changed, so the physics layer must apply it
    };
    // Layer 3 differs from the ghost layer, so applying and undoing each alter the word and raise
    // the pending flag. An actor already on the ghost layer sees no alteration either way, and the
    // flag stays down.
    for (const Case& c : {Case{3, true}, Case{CutsceneResource::SetCollisionLayer::kGhostLayer, false}})
    {
        SCOPED_TRACE(c.layer);
        Entity* actor = Make("Actor");
        auto* physics = new CoProbePhysics;
        actor->AddComponent(physics);
        // The layer sits in the low five bits and the rest of the word above them. For layer 3 the
        // word is 0x800 | 3 = 0x803, and shifting it right by 5 gives 0x40 again, which is how the
        // test sees that the upper bits were kept.
        physics->SetCollisionWord((0x40u << 5) | c.layer);
        // Setting the word may have raised the flag itself. It is cleared here, and again before
        // the scope ends, so that each check sees the effect of one step.
        physics->ClearPending();
        {
            // The layer to come back to is passed in by the caller, so it has to be read before
            // the change puts the actor on the ghost layer.
            CutsceneResource::SetCollisionLayer change(physics->GetCollisionLayer(), actor);
            EXPECT_EQ(physics->GetCollisionLayer(), CutsceneResource::SetCollisionLayer::kGhostLayer);
            EXPECT_EQ(physics->GetCollisionWord() >> 5, 0x40u);
            EXPECT_EQ((physics->GetPendingFlags() & CoPhysics::kPendingWord) != 0, c.pending);
            physics->ClearPending();
        }
        EXPECT_EQ(physics->GetCollisionLayer(), c.layer);
        EXPECT_EQ((physics->GetPendingFlags() & CoPhysics::kPendingWord) != 0, c.pending);
    }
}

// The physics-disabling sequence: the layer change first, the kinematic change after it; the
// command's end undoes the kinematic change while the actor is still a ghost.
TEST_F(CutsceneResourceTest, PhysicsIsKinematicForTheCutsceneAndUndoneBeforeTheLayer)
{
    Entity* actor = Make("Actor");
    auto* physics = new CoProbePhysics;
    actor->AddComponent(physics);
    physics->SetCollisionLayer(3);
    CcProbe* command = MakeProbe("a", 0.0f);
    command->AddCutsceneObject(new CutsceneResource::SetCollisionLayer(physics->GetCollisionLayer(), actor));
    command->AddCutsceneObject(new CutsceneResource::DeregisterPhysics(actor));
    const u32 ghost = CutsceneResource::SetCollisionLayer::kGhostLayer;
    ASSERT_EQ(physics->kinematicCalls.size(), 1u);
    // A recorded pair holds the kinematic flag and the layer the body had at that call. Seeing the
    // ghost layer here proves that the layer change had already been applied.
    EXPECT_EQ(physics->kinematicCalls[0], std::make_pair(true, ghost));
    delete command;
    ASSERT_EQ(physics->kinematicCalls.size(), 2u);
    // Changes are undone last added first. Had the layer gone back before this call, the pair
    // would hold 3 instead of the ghost layer.
    EXPECT_EQ(physics->kinematicCalls[1], std::make_pair(false, ghost));
    EXPECT_EQ(physics->GetCollisionLayer(), 3u);

    // Gone before the end: nothing to make dynamic again.
    Entity* gone = Make("Gone");
    auto* gonePhysics = new CoProbePhysics;
    gone->AddComponent(gonePhysics);
    auto* change = new CutsceneResource::DeregisterPhysics(gone);
    EXPECT_EQ(gonePhysics->kinematicCalls.size(), 1u);
    // The entity and its component are freed while the change is still alive, so the change has to
    // notice that its entity is gone.
    gone->Destroy();
    world->FlushPendingDestroys();
    delete change; // would touch the freed component if it undid anything
    // An entity with no physics component: both the constructor and the destructor have to cope
    // with finding nothing to hold.
    CutsceneResource::DeregisterPhysics none(Make("NoPhysics"));
}

TEST_F(CutsceneResourceTest, DisablingAnActorHoldsItsControllerAndPhysicsUntilTheCommandGoes)
{
    for (const bool takesPart : {true, false})
    {
        SCOPED_TRACE(takesPart);
        Entity* actor = Make("Actor");
        auto* controller = WithStates<CoProbeCutsceneController>(actor);
        controller->takesPart = takesPart;
        auto* locomotion = new CoProbeLocomotion;
        actor->AddComponent(locomotion);
        // The move vector and the velocity start out non-zero so that the zero lengths checked
        // below show that DisableActor stopped the actor.
        locomotion->SetMoveVector(vec3(1.0f, 0.0f, 0.0f));
        auto* physics = new CoProbePhysics;
        actor->AddComponent(physics);
        physics->SetVelocity(vec3(0.0f, 3.0f, 0.0f));
        physics->ClearPending();
        CutsceneHelpers helpers;
        CcProbe* command = MakeProbe("a", 0.0f);
        helpers.DisableActor(command, actor);

        const StateMachine* machine = controller->GetStateMachine();
        // takesPart decides about the controller alone. When it is false the machine stays in idle
        // and unlocked, while the focus, movement and physics checks below hold in both rounds.
        EXPECT_EQ(machine->GetCurrentState()->GetType(),
                  takesPart ? StProbeScene::StaticType() : StProbeIdle::StaticType());
        EXPECT_EQ(machine->IsLocked(), takesPart);
        // The selection is worked out by this call. It yields an index into the focus entries, and
        // the entry found there is recognised by the priority that RemoveFocus uses.
        locomotion->SelectFocus();
        EXPECT_EQ(locomotion->GetFocusEntries()[u32(locomotion->GetFocusSelection(CoLocomotion::kFocusChannelBody))]
                      .priority,
                  CutsceneResource::RemoveFocus::kPriority);
        EXPECT_EQ(locomotion->GetMoveVector().LengthSquared(), 0.0f);
        EXPECT_EQ(physics->GetVelocity().LengthSquared(), 0.0f);
        // The mask is compared as a whole, so all three flags have to be up; other pending flags
        // may be up as well without failing the check.
        const u32 placed = CoPhysics::kPendingVelocity | CoPhysics::kPendingPosition | CoPhysics::kPendingRotation;
        EXPECT_EQ(physics->GetPendingFlags() & placed, placed);
        ASSERT_EQ(physics->kinematicCalls.size(), 1u);
        EXPECT_TRUE(physics->kinematicCalls[0].first);

        delete command;
        // Idle in both rounds, for different reasons: a controller that took part goes back to its
        // post-cutscene state, the other one never left.
        EXPECT_EQ(machine->GetCurrentState()->GetType(), StProbeIdle::StaticType());
        EXPECT_FALSE(machine->IsLocked());
        ASSERT_EQ(physics->kinematicCalls.size(), 2u);
        EXPECT_FALSE(physics->kinematicCalls[1].first);
    }
}

// A character is moved to the ghost layer and the root-only state, and handed back on the ground
// unless it was in a state that kept it still.
TEST_F(CutsceneResourceTest, ACharacterIsHeldRootOnlyAndHandedBackOnTheGroundOrStill)
{
    struct Case
    {
        // The state the character is in when the command disables it, and the one expected after
        // the command is deleted.
        const RTTIType* before;
        const RTTIType* after;
    };
    const Case cases[] = {
        {CoPhysicsCharacter::PhysInAir::StaticType(), CoPhysicsCharacter::PhysOnGround::StaticType()},
        {CoPhysicsCharacter::PhysUnmoving::StaticType(), CoPhysicsCharacter::PhysUnmoving::StaticType()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before->GetNameText());
        Entity* actor = Make("Walker");
        auto* character = new CoPhysicsCharacter;
        actor->AddComponent(character);
        character->SetCollisionLayer(3);
        // Puts the character straight into the starting state; the assertion after it makes sure
        // that the case really begins there.
        CutsceneResource::ForceState(character, c.before->GetName());
        ASSERT_EQ(character->GetStateMachine()->GetCurrentState()->GetType(), c.before);
        CutsceneHelpers helpers;
        CcProbe* command = MakeProbe("a", 0.0f);
        // A character is held by its state machine. In the first case it goes from PhysInAir to
        // PhysRootOnly and then to PhysOnGround, so it is not put back in the air; in the second
        // it returns to PhysUnmoving.
        helpers.DisablePhysics(command, actor);
        EXPECT_EQ(character->GetStateMachine()->GetCurrentState()->GetType(),
                  CoPhysicsCharacter::PhysRootOnly::StaticType());
        EXPECT_EQ(character->GetCollisionLayer(), CutsceneResource::SetCollisionLayer::kGhostLayer);
        delete command;
        EXPECT_EQ(character->GetStateMachine()->GetCurrentState()->GetType(), c.after);
        EXPECT_EQ(character->GetCollisionLayer(), 3u);
    }
}

TEST_F(CutsceneResourceTest, TheActorFacesForwardOnEveryChannelUntilTheFocusIsGiven)
{
    Entity* actor = Make("Actor");
    Entity* target = Make("Target");
    auto* locomotion = new CoProbeLocomotion;
    actor->AddComponent(locomotion);
    // -1 means no entry, as the last check of this test shows for RemoveFocus. The variable is
    // handed to SetFocus for the index of the new entry, and the final loop compares the
    // selections with it.
    s32 own = -1;
    locomotion->SetFocus(own, target, CutsceneResource::RemoveFocus::kAllChannels, 3, vec3(0.0f, 0.0f, 0.0f));
    const s32 channels[] = {CoLocomotion::kFocusChannelLook, CoLocomotion::kFocusChannelHead,
                            CoLocomotion::kFocusChannelBody};
    {
        CutsceneResource::RemoveFocus change(actor);
        // Asserted rather than expected because the index is used right below to reach into the
        // entries, where -1 turned into a u32 would be far out of range.
        ASSERT_NE(change.GetFocusIndex(), -1);
        const CoLocomotion::FocusEntry& entry = locomotion->GetFocusEntries()[u32(change.GetFocusIndex())];
        EXPECT_EQ(entry.kind, CoLocomotion::kFocusForward);
        EXPECT_EQ(entry.priority, 7);
        locomotion->SelectFocus();
        for (s32 channel : channels)
            EXPECT_EQ(locomotion->GetFocusSelection(channel), change.GetFocusIndex()) << channel;
    }
    // The forward entry went with the change, but the selections are refreshed by SelectFocus, so
    // it has to run again before they can show the actor's own focus.
    locomotion->SelectFocus();
    for (s32 channel : channels)
        EXPECT_EQ(locomotion->GetFocusSelection(channel), own) << channel;

    Entity* still = Make("Still"); // without locomotion nothing is taken or given
    CutsceneResource::RemoveFocus none(still);
    EXPECT_EQ(none.GetFocusIndex(), -1);
}

TEST_F(CutsceneResourceTest, AnEntityGoneDuringTheCutsceneLeavesNothingToUndo)
{
    Entity* actor = Make("Actor");
    WithStates<CoController>(actor);
    CcProbe* command = MakeProbe("a", 0.0f);
    (void)command->GetOrAddActionQueue(actor);
    // Together with the action queue requested above, the command now holds three kinds of change
    // on one actor: an added component, a state and a layer.
    command->AddCutsceneObject(new CutsceneResource::SetComponentState(actor, actor->GetComponent<CoController>(),
                                                                       Name::Intern("StProbeScene")));
    command->AddCutsceneObject(new CutsceneResource::SetCollisionLayer(3, actor));
    // The actor and its components are freed before the command. Each undo therefore has to find
    // out that its target no longer exists instead of using a pointer it kept.
    actor->Destroy();
    world->FlushPendingDestroys();
    // Removes the entries made so far, so that a line found after the delete can only come from
    // undoing the state change.
    s_stateLog.clear();
    delete command;
    EXPECT_TRUE(s_stateLog.empty());
}
} // namespace
