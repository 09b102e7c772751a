/*
 * Runs the ramp-up and zip-line actions step by step and checks where they leave the entity they
 * move. An action is queued under a root action; stepping the root drives it, and it disappears
 * from the root when it is done, which is how the loops notice the end. The ride passes through
 * approach, ramp, slide and dismount, and the tests tell these apart by the values the ride fills
 * in on the way. A second fixture adds sound, a rig and a clip, so that the loop cue and the
 * animation layers can be checked too.
 */
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "core/EntityHandleTable.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/world/RampUpAction.h"
#include "game/world/WorldObjectsRegistration.h"
#include "game/world/ZiplineAction.h"
#include "physics/CoPhysicsCharacter.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
        CoLocomotionAnimation::SetAnimResolver(nullptr);
        // Deleting the root also ends an action that is still running, and a ride then changes its
        // rider. The world with its entities must therefore still exist, and the handle table goes
        // last.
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
        // The root owns the queued action, and the fixture owns the root. An earlier root is
        // overwritten here, so a test that queues more than once deletes m_root first and sets it
        // to null, which also keeps TearDown from deleting it twice.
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
    // Starting from rest, the average speed is half the target speed, so 5 units at up to 10 a
    // second take 2 x 5 / 10 = 1 second.
    EXPECT_NEAR(ramp->GetDuration(), 1.0f, 1e-6f);
    int steps = 1;
    for (float before = PositionOf(mover).x; root.GetFirstSubAction() != nullptr && steps < 100; ++steps)
    {
        SCOPED_TRACE(steps);
        // Read before the step, because the step that ends the ramp places the mover on the
        // target, and its distance does not follow the speed rule.
        const bool lastStep = ramp->GetFirstSubAction() == nullptr ||
                              ramp->GetFirstSubAction()->GetStatus() == kActionInactive;
        root.Step(dt);
        const float after = PositionOf(mover).x;
        // The speed at the end of a step is 10 x the share of the second gone by then.
        if (!lastStep && root.GetFirstSubAction() != nullptr)
        {
            // At steps = 1 this is the second step: the speed is 10 x 0.2 = 2, so the mover goes
            // 0.2 units in 0.1 seconds.
            EXPECT_NEAR((after - before) / dt, 10.0f * std::min((steps + 1) * dt, 1.0f), 1e-3f);
        }
        before = after;
    }
    // The tolerance of 0.2 seconds allows 8 to 12 steps of 0.1.
    EXPECT_NEAR(float(steps) * dt, 1.0f, 0.2f);
    // The comparison is exact because the mover is put on the target at the end, so rounding from
    // the single steps must not remain.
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
    // A ramp time cannot be worked out from a speed of 0, below 0 or not a number; the last case
    // has a good speed, but the first step of 0.1 lies before its window of 2 to 3. In all four
    // the mover is at the target after one step.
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

namespace
{
// The audio tests' scope used as a helper: its kit files, clock and shut-down.
struct AudioScope final : AudioFixture::Scope
{
    // The test base class leaves TestBody abstract, so an empty one is needed to create the scope
    // as an ordinary member. The test framework does not run it then, and the ride fixture starts
    // and shuts it down itself.
    void TestBody() override {}
};

// The resolver is a lambda without captures, so it reaches the clip through this static.
AnimResource* s_clip = nullptr;

// Riders on a zip line from (0, 5, 0) to (0, 1, 20), facing a quarter turn, at 4 units a second
// after a ramp over a tenth of the line; the line's loop cue is in a project of its own.
class ZiplineRideTest : public ZiplineActionsTest
{
protected:
    void SetUp() override
    {
        ZiplineActionsTest::SetUp();
        static const AudioFixture::ProjectRecipe s_recipe = {
            "Zip",
            {"Characters", "Characters/Exploration"},
            {{"Characters/Exploration", "Zipline_Loop", "length 800 loop 3d", nullptr}},
            {},
            "category Master 1.0\n"};
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        m_audio.StartAudio(settings, {});
        // The project text and its report are stored under their paths before LoadProject asks for
        // the project.
        AudioFixture::Scope::s_files["Zip/Zip.fev"] = AudioFixture::ProjectText(s_recipe);
        auto* report = new AudioProgrammerReport();
        AudioFixture::BuildReport(s_recipe, *report);
        report->Events[0].Name_ = Name::Intern("Characters/Exploration/Zipline_Loop");
        AudioFixture::Scope::s_reports["Audio/Soundbanks/Zip/Zip_Win"] = report;
        Audio::LoadProject("Zip");
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 2};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clip, AnimTestClips::Wave(31, 3), joints));
        s_clip = &m_clip;
        // Each valid reference leads to the same clip, so the row used in Ride has to be valid but
        // means nothing else.
        CoLocomotionAnimation::SetAnimResolver([](AnimRef anim) { return anim.IsValid() ? s_clip : nullptr; });
    }
    void TearDown() override
    {
        m_audio.TearDown();
        ZiplineActionsTest::TearDown();
        // Cleared last: the resolver reads this pointer and is removed only in the base class's
        // TearDown.
        s_clip = nullptr;
    }

    ZiplineAction* Ride(Entity* rider, float speed = 4.0f, float rampFraction = 0.1f)
    {
        // One clip serves as all three animations, because the tests count blend nodes for each
        // layer and do not look at poses.
        const float window[2] = {0.0f, 1.0f};
        const RsRef<AnimResource> anim = RsRef<AnimResource>(RsHandle::FromRow(1));
        return new ZiplineAction(rider, anim, anim, anim, vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, 1.0f, 20.0f),
                                 Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f)), speed, rampFraction, window, 0.5f);
    }
    static size_t Calls(const char* text) { return AudioFixture::Scope::CallsContaining(text).size(); }
    static const char* StateOf(Entity* rider)
    {
        // The physics character takes the place of the transform component, so the cast succeeds
        // only for a rider with physics. Other riders answer "none".
        auto* physics = DynamicCast<CoPhysicsCharacter>(rider->GetTransform());
        LW::State* state = physics != nullptr ? physics->GetStateMachine()->GetCurrentState() : nullptr;
        return state != nullptr ? state->GetType()->GetName().Text() : "none";
    }
    static size_t NodesOn(Entity* rider, u32 layer)
    {
        CoSkeleton* skeleton = rider->GetComponent<CoSkeleton>();
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
        // A missing skeleton, stack or layer counts as 0 nodes, so riders without skeleton go
        // through the same checks.
        return stack != nullptr && stack->GetLayerCount() > layer ? stack->GetLayer(layer).active.Count() : 0;
    }

    AudioScope m_audio;
    Rig m_rig;
    AnimResource m_clip;
};

TEST_F(ZiplineRideTest, TheRiderApproachesRampsSlidesAndDismountsWhateverItHas)
{
    struct Case
    {
        const char* label;
        bool physics;
        bool skeleton;
    };
    const Case cases[] = {
        {"a skinned physics rider", true, true},
        {"a rider without physics", false, true},
        {"a rider without skeleton", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The sound checks expect exact counts, so the calls of the ride before must not stay in
        // the log.
        SoundKit::ClearCallLog();
        Entity* rider = Entity::Create(Name::Intern("Rider"), m_world, nullptr);
        if (c.physics)
            rider->AddComponent(new CoPhysicsCharacter());
        else
            rider->AddComponent(new CoTransform());
        rider->GetTransform()->SetWorldPosition(vec3(1.0f, 2.0f, 0.0f));
        rider->GetTransform()->SetWorldRotation(Euler::ToQuat(Euler(10.0f, 0.0f, 0.0f)));
        if (c.skeleton)
        {
            CoSkeleton* skeleton = new CoSkeleton();
            skeleton->SetRig(&m_rig);
            rider->AddComponent(skeleton);
        }
        ZiplineAction* ride = Ride(rider);
        Action& root = Queue(ride);
        const float dt = 1.0f / 30.0f;
        root.Step(dt);

        // The approach: static, facing along the line with its own pitch, to the start at its height.
        if (c.physics)
        {
            EXPECT_STREQ(StateOf(rider), "CoPhysicsCharacter::PhysStatic");
        }
        // The rider keeps its own pitch of 10 degrees and takes only the yaw of 90 from the line.
        const Euler facing = quat::ToEuler(rider->GetTransform()->GetWorldRotation());
        EXPECT_NEAR(facing.x, 10.0f, 0.01f);
        EXPECT_NEAR(facing.y, 90.0f, 0.01f);
        // The line begins at height 5, but the start point is taken at the rider's own height, 2.
        EXPECT_EQ(ride->GetStartPoint().y, 2.0f);
        EXPECT_EQ(NodesOn(rider, ZiplineAction::kGrabLayer), c.skeleton ? 1u : 0u);
        EXPECT_EQ(Calls("Event::start Characters/Exploration/Zipline_Loop"), 0u);

        int steps = 1;
        // The ramp point stays at zero until the approach is over, so a zero vector means that the
        // ramp has not begun.
        while (ride->GetRampPoint() == vec3() && steps < 100)
            root.Step(dt), ++steps;
        // The ramp: from where the approach left the rider, a tenth of the line on.
        const vec3 line = vec3(0.0f, 1.0f, 20.0f) - ride->GetStartPoint();
        // From (0, 2, 0) to (0, 1, 20) the line is (0, -1, 20), and a tenth of it puts the end of
        // the ramp at (0, 1.9, 2).
        const vec3 ramp = vec3(0.0f, 2.0f, 0.0f) + line * 0.1f;
        EXPECT_NEAR((ride->GetRampPoint() - ramp).Length(), 0.0f, 1e-4f);
        EXPECT_EQ(NodesOn(rider, ZiplineAction::kRideLayer), c.skeleton ? 1u : 0u);
        EXPECT_EQ(Calls("Event::start Characters/Exploration/Zipline_Loop"), 1u);
        EXPECT_EQ(Calls("Event::stop"), 0u);

        while (ride->GetSlideTime() == 0.0f && steps < 200)
            root.Step(dt), ++steps;
        // What is left is (0, -0.9, 18), about 18.02 units, which takes about 4.51 seconds at 4
        // units a second. The ride takes a tiny amount off that time, and the check allows for it.
        EXPECT_NEAR(ride->GetSlideTime(), (vec3(0.0f, 1.0f, 20.0f) - ramp).Length() / 4.0f - 0.00001f, 1e-5f);
        while (root.GetFirstSubAction() != nullptr && steps < 400)
        {
            root.Step(dt), ++steps;
            // Stops at the step in which the rider leaves the static state, so that the position
            // is read right at the dismount. The std::string makes this a comparison of text and
            // not of pointers.
            if (c.physics && StateOf(rider) != std::string("CoPhysicsCharacter::PhysStatic"))
                break;
        }
        // The dismount: on the ground at the end, the loop stopped.
        if (c.physics)
        {
            EXPECT_STREQ(StateOf(rider), "CoPhysicsCharacter::PhysOnGround");
        }
        EXPECT_NEAR((rider->GetTransform()->GetWorldPosition() - vec3(0.0f, 1.0f, 20.0f)).Length(), 0.0f, 1e-3f);
        EXPECT_EQ(Calls("Event::stop Characters/Exploration/Zipline_Loop"), 1u);
        while (root.GetFirstSubAction() != nullptr && steps < 600)
            root.Step(dt), ++steps;
        EXPECT_EQ(root.GetFirstSubAction(), nullptr) << "succeeded";
        delete m_root;
        m_root = nullptr;
    }
}

TEST_F(ZiplineRideTest, WithoutAUsableSpeedOrWithARampToTheEndTheRideStillEndsAtTheLowerEnd)
{
    struct Case
    {
        const char* label;
        float speed;
        float rampFraction;
    };
    const Case cases[] = {
        {"speed 0", 0.0f, 0.1f},
        {"speed below 0", -2.0f, 0.1f},
        {"speed not a number", std::numeric_limits<float>::quiet_NaN(), 0.1f},
        {"a ramp over the whole line", 4.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity* rider = Entity::Create(Name::Intern("Rider"), m_world, nullptr);
        rider->AddComponent(new CoTransform());
        ZiplineAction* ride = Ride(rider, c.speed, c.rampFraction);
        Action& root = Queue(ride);
        int steps = 0;
        // The start value of -1 cannot come from a ride that never slides, so the 0 expected below
        // also proves that the ride was seen alive at least once.
        float slide = -1.0f;
        for (; root.GetFirstSubAction() != nullptr && steps < 400; ++steps)
        {
            root.Step(1.0f / 30.0f);
            if (root.GetFirstSubAction() == ride) // not yet deleted as done
                slide = ride->GetSlideTime();
        }
        EXPECT_LT(steps, 400);
        EXPECT_EQ(slide, 0.0f);
        EXPECT_NEAR((rider->GetTransform()->GetWorldPosition() - vec3(0.0f, 1.0f, 20.0f)).Length(), 0.0f, 1e-3f);
        delete m_root;
        m_root = nullptr;
    }
}

TEST_F(ZiplineRideTest, ARideEndedMidwayPutsTheRiderBackOnTheGroundAndStopsTheLoop)
{
    Entity* rider = Entity::Create(Name::Intern("Rider"), m_world, nullptr);
    rider->AddComponent(new CoPhysicsCharacter());
    ZiplineAction* ride = Ride(rider);
    Action& root = Queue(ride);
    // Steps only until the ramp begins: by then the loop is playing and the rider is still static,
    // so there is something to undo.
    for (int steps = 0; ride->GetRampPoint() == vec3() && steps < 100; ++steps)
        root.Step(1.0f / 30.0f);
    ASSERT_EQ(Calls("Event::start Characters/Exploration/Zipline_Loop"), 1u);
    ASSERT_STREQ(StateOf(rider), "CoPhysicsCharacter::PhysStatic");
    // No step follows, so the deletion itself has to free the rider and stop the loop. A ride that
    // is cancelled would otherwise leave its rider static and the sound playing.
    delete m_root;
    m_root = nullptr;
    EXPECT_STREQ(StateOf(rider), "CoPhysicsCharacter::PhysOnGround");
    EXPECT_EQ(Calls("Event::stop Characters/Exploration/Zipline_Loop"), 1u);
}
} // namespace
