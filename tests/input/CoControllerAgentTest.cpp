// The controller agent shared by the player's and the AI's controllers, and the "game" function LookAt.

#include "core/EntityHandleTable.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/control/CoController.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoInteraction.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// A concrete locomotion whose top speed is simply the scale it is asked with, so the tests depend
// on no movement data.
class StillLocomotion final : public CoLocomotion
{
public:
    StillLocomotion() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return scale; }
};

// The engine's player controller with a default state of its own.
class IdlingPlayer final : public CoControllerPlayer
{
public:
    // GetPostCutsceneState falls back on this name while no state has been set, which tells this
    // class apart from a plain CoControllerPlayer, whose default is the empty name.
    Name GetDefaultStateName() const override { return Name::Intern("Idle"); }
};

// Gives each test a fresh world with two entities: the hero, who has a transform, a player
// controller and a locomotion, and the lantern, which gets no components here and so serves as a
// target that is neither a player nor something to interact with. Both are also script globals, so
// that chunks can name them.
class CoControllerAgentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        (void)CoTransform::StaticType();
        (void)CoControllerAgent::StaticType();
        Entity::ForgetKnownClasses();
        // The handle table is created before the world and destroyed after it, so it exists for
        // the whole life of the world's entities.
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_hero = Entity::Create(Name::Intern("Hero"), m_world, nullptr);
        m_hero->AddComponent(new CoTransform());
        m_agent = new IdlingPlayer();
        m_hero->AddComponent(m_agent);
        m_locomotion = new StillLocomotion();
        m_hero->AddComponent(m_locomotion);
        m_lantern = Entity::Create(Name::Intern("Lantern"), m_world, nullptr);
        CoControllerAgent::RegisterScriptFunctions();
        CoControllerPlayer::RegisterScriptFunctions();
        m_script.Open();
        m_script.SetGlobal("hero", m_hero);
        m_script.SetGlobal("lantern", m_lantern);
    }
    void TearDown() override
    {
        // The script state goes first because its globals refer to entities of the world. Deleting
        // the world takes the entities with it, which is why no test deletes hero or lantern, and
        // the flush then finishes the component destruction left pending.
        m_script.Close();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    const CoLocomotion::FocusEntry& LookAtEntry() const
    {
        // A request holds an index into the locomotion's focus entries, or -1 when it is unused.
        // Callers must rule out -1 first, since the cast would turn it into 4294967295.
        return m_locomotion->GetFocusEntries()[u32(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest))];
    }

    SimWorld* m_world = nullptr;
    Entity* m_hero = nullptr;
    Entity* m_lantern = nullptr;
    IdlingPlayer* m_agent = nullptr;
    StillLocomotion* m_locomotion = nullptr;
    SimScriptState m_script;
};

// An empty PostCutsceneState answers the class's default; the impact-reflex messages switch the
// flag; the player's agent refuses interactions.
TEST_F(CoControllerAgentTest, AnswersItsStateReflexAndInteractions)
{
    EXPECT_EQ(CoControllerAgent::Find(m_hero), m_agent);
    EXPECT_EQ(m_agent->GetPostCutsceneState(), Name::Intern("Idle"));
    m_agent->SetPostCutsceneState(Name::Intern("Wander"));
    EXPECT_EQ(m_agent->GetPostCutsceneState(), Name::Intern("Wander"));
    // This temporary is attached to no entity and has no default state of its own, so the fallback
    // yields an empty name.
    EXPECT_EQ(CoControllerPlayer().GetPostCutsceneState(), Name());

    EXPECT_FALSE(m_agent->IsInImpactReflex());
    BeginImpactReflexMessage* begin = new BeginImpactReflexMessage();
    begin->strength = 2.0f;
    // Both messages are allocated for Deliver and are neither deleted nor touched here afterwards.
    Message::Deliver(begin, *m_hero);
    EXPECT_TRUE(m_agent->IsInImpactReflex());
    Message::Deliver(new EndImpactReflexMessage(), *m_hero);
    EXPECT_FALSE(m_agent->IsInImpactReflex());

    EXPECT_FALSE(m_agent->AcceptsInteractionFrom(m_lantern));
    EXPECT_FALSE(m_agent->IsFallingOrInAir()); // a plain transform is no physics character
}

// LookAt fills the agent's third request: nil leaves an active entry facing forward; the flag
// picks channels 8 over 3; other argument counts do nothing. ClearLocomotionRequests lets go.
TEST_F(CoControllerAgentTest, LookAtFillsTheThirdRequestAndClearingReleasesIt)
{
    struct Case
    {
        const char* chunk;
        // Whether the entry should hold the lantern; otherwise its target must read as null.
        bool target;
        s32 channels;
    };
    const Case cases[] = {
        {"game.LookAt(hero, nil)", false, 3},
        {"game.LookAt(hero, lantern, true)", true, 8},
        {"game.LookAt(hero, lantern, false)", true, 3},
    };
    // Nothing is cleared between the cases, so the third also proves that a later call switches
    // the channels of a request already in use from 8 back to 3.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_script.Run(c.chunk), "");
        // This check has to be fatal, because LookAtEntry uses the value as an index.
        ASSERT_NE(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest), -1);
        const CoLocomotion::FocusEntry& entry = LookAtEntry();
        EXPECT_TRUE(entry.active);
        EXPECT_EQ(entry.priority, 4);
        EXPECT_EQ(entry.channels, c.channels);
        EXPECT_EQ(const_cast<EntityRef&>(entry.target).Get(), c.target ? m_lantern : nullptr);
    }
    // Clearing sets the requests back to -1, so the indices are saved beforehand to find the
    // released entries afterwards.
    const s32 slot = m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest);
    // SetFocus stores the index of its entry in the request it is given. With a second request in
    // use, clearing has to release more than the one LookAt filled.
    m_locomotion->SetFocus(m_agent->LocomotionRequest(0), m_lantern, CoLocomotion::kFocusChannelBody, 1, vec3());
    const s32 first = m_agent->GetLocomotionRequest(0);
    m_agent->ClearLocomotionRequests();
    for (u32 i = 0; i < CoControllerAgent::kLocomotionRequests; ++i)
        EXPECT_EQ(m_agent->GetLocomotionRequest(i), -1);
    EXPECT_FALSE(m_locomotion->GetFocusEntries()[u32(slot)].active);
    EXPECT_FALSE(m_locomotion->GetFocusEntries()[u32(first)].active);

    // All requests are -1 at this point, so a call that wrongly took a focus would be seen. The
    // empty result means that the bad calls raise no script error either.
    for (const char* chunk : {"game.LookAt(hero, lantern, true, 1)", "game.LookAt(hero)", "game.LookAt(nil, lantern)"})
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(m_script.Run(chunk), "");
        EXPECT_EQ(m_agent->GetLocomotionRequest(CoControllerAgent::kLookAtRequest), -1);
    }
}

// A new controller has no interactor; only an entity with an interaction becomes one, and a gone
// one reads as none everywhere, the script function and the attribute included.
TEST_F(CoControllerAgentTest, TheInteractorIsAnEntityWithAnInteractionWhileItLives)
{
    // The cast gives null both when the attribute is missing and when it holds another type, so
    // the one assertion below covers both.
    const auto* attribute = dynamic_cast<const TypedAttribute<Entity*>*>(
        CoControllerPlayer::StaticType()->FindAttribute(Name::Intern("Interactor")));
    ASSERT_NE(attribute, nullptr);
    EXPECT_STREQ(attribute->GetDescription(), "The entity with which the Player is interacting.");

    EXPECT_FALSE(m_agent->HasInteractor());
    // A player without an interactor returns one nil value, which differs from the calls further
    // down that return no value at all.
    EXPECT_EQ(m_script.Run("return tostring(game.GetInteractor(hero))"), "nil");
    Entity* door = Entity::Create(Name::Intern("Door"), m_world, nullptr);
    door->AddComponent(new CoInteraction());
    // A rejected entity leaves the interactor as it was, here still none. The same call is
    // repeated below once the door is set, where it must not clear the door.
    m_agent->SetInteractor(m_lantern); // no interaction
    EXPECT_EQ(m_agent->GetInteractor(), nullptr);
    m_agent->SetInteractionTarget(door); // the interaction's begin step
    EXPECT_TRUE(m_agent->HasInteractor());
    EXPECT_EQ(attribute->GetValue(m_agent), door);
    m_script.SetGlobal("door", door);
    EXPECT_EQ(m_script.Run("return tostring(game.GetInteractor(hero) == door)"), "true");
    m_agent->SetInteractor(m_lantern);
    EXPECT_EQ(m_agent->GetInteractor(), door) << "an entity without an interaction keeps the previous one";
    // In Lua, select('#', ...) counts the values it receives, so it can tell an empty result (0)
    // from a single nil (1), which tostring could not show.
    const char* const nothing[] = {"return select('#', game.GetInteractor())",
                                   "return select('#', game.GetInteractor(hero, hero))",
                                   "return select('#', game.GetInteractor(lantern))", // no player controller
                                   "return select('#', game.GetInteractor(nil))"};
    for (const char* chunk : nothing)
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(m_script.Run(chunk), "0");
    }

    door->Destroy();
    // Destroy leaves the entity pending until this flush. The agent is told nothing directly; its
    // reference must stop resolving by itself. The script global still names the old door, so no
    // later chunk uses it.
    m_world->FlushPendingDestroys();
    EXPECT_EQ(m_agent->GetInteractor(), nullptr);
    EXPECT_EQ(attribute->GetValue(m_agent), nullptr);
    EXPECT_EQ(m_script.Run("return tostring(game.GetInteractor(hero))"), "nil");
    EXPECT_FALSE(m_agent->HasInteractor());

    Entity* chest = Entity::Create(Name::Intern("Chest"), m_world, nullptr);
    chest->AddComponent(new CoInteraction());
    m_agent->SetInteractor(chest);
    // The interactor is the chest, yet naming the lantern still clears it: the argument is not
    // compared.
    m_agent->ClearInteractionTarget(m_lantern); // the end step: whatever entity it names
    EXPECT_FALSE(m_agent->HasInteractor());
}

// A stand-in for physics' region maker: it records the boxes it was asked for and what it freed.
struct RegionCalls
{
    // Static members, because the hooks are lambdas without captures and can reach only static
    // data.
    static inline std::vector<Box3> made;
    static inline int destroyed = 0;
    // Only its address matters: it stands for a region that is not null and is never read through.
    static inline char token = 0;
};

// The region comes with the transform, from physics' maker; detaching frees it and lets go of
// the locomotion requests, and a controller deleted undetached frees it too.
TEST_F(CoControllerAgentTest, TheInteractionRegionIsATwentyUnitBoxFromTheTransformToTheDetachment)
{
    // The records outlive a test, so they are reset before the hooks can add to them.
    RegionCalls::made.clear();
    RegionCalls::destroyed = 0;
    CoControllerPlayer::RegionHooks hooks;
    hooks.create = [](Entity*, const Box3& box)
    {
        RegionCalls::made.push_back(box);
        return reinterpret_cast<RegionListener*>(&RegionCalls::token);
    };
    hooks.destroy = [](RegionListener*) { ++RegionCalls::destroyed; };
    // The hooks are shared by all player controllers. The hero's controller got its transform
    // before this point, so the single live region counted below is the guide's.
    CoControllerPlayer::SetRegionHooks(hooks);

    Entity* guide = Entity::Create(Name::Intern("Guide"), m_world, nullptr);
    auto* controller = new CoControllerPlayer();
    guide->AddComponent(controller);
    auto* locomotion = new StillLocomotion();
    guide->AddComponent(locomotion); // not a transform: no region
    EXPECT_EQ(controller->GetInteractionRegion(), nullptr);
    guide->AddComponent(new CoTransform());
    ASSERT_EQ(RegionCalls::made.size(), 1u);
    // Reaching 10 units to each side of the origin gives the 20 unit edges.
    EXPECT_EQ(RegionCalls::made[0].min, vec3(-10.0f, -10.0f, -10.0f));
    EXPECT_EQ(RegionCalls::made[0].max, vec3(10.0f, 10.0f, 10.0f));
    EXPECT_NE(controller->GetInteractionRegion(), nullptr);
    EXPECT_EQ(CoControllerPlayer::GetLiveRegionCount(), 1u);

    locomotion->SetFocus(controller->LocomotionRequest(0), m_lantern, CoLocomotion::kFocusChannelBody, 1, vec3());
    // The controller is gone after DestroyComponent, so the index is kept here to look up the
    // entry in the locomotion, which stays.
    const s32 request = controller->GetLocomotionRequest(0);
    ASSERT_NE(request, -1);
    guide->DestroyComponent(controller);
    EXPECT_EQ(RegionCalls::destroyed, 1);
    EXPECT_EQ(CoControllerPlayer::GetLiveRegionCount(), 0u);
    EXPECT_FALSE(locomotion->GetFocusEntries()[u32(request)].active) << "the request was let go";

    // This controller never joins an entity; it is only told of a transform. No detachment runs,
    // so its destructor has to free the region, taking the count from 1 to 2.
    CoTransform transform;
    auto* loose = new CoControllerPlayer();
    loose->OnComponentAdded(&transform);
    delete loose;
    EXPECT_EQ(RegionCalls::destroyed, 2);
    // Puts empty hooks back so that controllers in later tests do not call into these records.
    CoControllerPlayer::SetRegionHooks(CoControllerPlayer::RegionHooks());
}

// The focus tracker follows the new entity; the frame is marked as a new shot with or without one.
TEST_F(CoControllerAgentTest, ANewFocusEntityMarksANewShot)
{
    // Static so that the lambda can count without a capture. It is initialized only once per
    // process, hence the separate reset for repeated runs.
    static u32 cuts = 0;
    cuts = 0;
    CoControllerPlayer::SetCameraCutHook([] { ++cuts; });
    m_agent->SetFocusEntity(m_hero, m_lantern, 0, 0);
    EXPECT_EQ(cuts, 1u) << "without a tracker";
    m_agent->SetFocusTracker(new FocusTracker());
    m_agent->SetFocusEntity(m_hero, m_lantern, 0, 0);
    EXPECT_EQ(m_agent->GetFocusTracker()->entity.Get(), m_lantern);
    EXPECT_EQ(cuts, 2u);
    // Following nothing is a valid request: the tracker's reference becomes empty, with index -1,
    // and the cut is still marked.
    m_agent->SetFocusEntity(m_lantern, nullptr, 0, 0);
    EXPECT_EQ(m_agent->GetFocusTracker()->entity.Index(), -1);
    EXPECT_EQ(cuts, 3u);
    CoControllerPlayer::SetCameraCutHook(nullptr);
    m_agent->SetFocusEntity(m_hero, m_lantern, 0, 0);
    EXPECT_EQ(cuts, 3u) << "no hook marks nothing";
}

// The move stick seen from the player's camera, or from the cutscene camera while it runs.
TEST_F(CoControllerAgentTest, TheMoveDirectionFollowsTheCameraThePlayerLooksThrough)
{
    PlayerInput input;
    input.Reset();
    input.State.Sticks[kSI_Move] = vec2(0.0f, 1.0f);
    CameraManager& cameras = CameraManager::Get();
    // The camera manager is shared by the whole process. Shutting it down here drops cameras from
    // earlier tests, and doing so again at the end keeps it from holding entities that TearDown is
    // about to delete.
    cameras.Shutdown();
    EXPECT_EQ(m_agent->GetMoveDirection(input), vec3()) << "no camera";
    EXPECT_EQ(m_agent->GetChaseCamera(), nullptr);

    Entity* chase = Entity::Create(Name::Intern("Chase"), m_world, nullptr);
    chase->AddComponent(new CoCamera()); // looks along -Z
    cameras.AddPlayer(m_hero, chase, nullptr, nullptr);
    EXPECT_EQ(m_agent->GetChaseCamera(), chase);
    vec3 forward = m_agent->GetMoveDirection(input);
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, -1.0f, 1e-5f);

    Entity* cutscene = Entity::Create(Name::Intern("CutsceneCamera"), m_world, nullptr);
    cutscene->AddComponent(new CoCamera());
    // A yaw of -90 degrees turns -Z into +X, so the two cameras give clearly different directions
    // for the same stick.
    cutscene->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -90.0f)); // along +X
    cameras.SetCutsceneCamera(cutscene);
    cameras.CutsceneCameraActive = true;
    forward = m_agent->GetMoveDirection(input);
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    // The cutscene camera stays set; the flag alone decides which camera the stick is read
    // through.
    cameras.CutsceneCameraActive = false;
    EXPECT_NEAR(m_agent->GetMoveDirection(input).z, -1.0f, 1e-5f);
    cameras.Shutdown();
}
} // namespace
