// The program in process on the demo level with the DemoLookAt session, which has the player look
// at the talker (game.LookAt) from five seconds in: the player walks three seconds up the ramp
// beside the start (W held through the keyboard stand-in). Its feet plant in turn on the ramp at
// their animated height, its head turns towards the talker no faster than the look-at allows while
// its body keeps walking straight, and turns back ahead once the session clears the look; its
// tail, hanging with real ground, trails behind while it walks and comes to rest once it stops.

#include "InProcessGame.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_LookAt.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "anim/verlet/VerletSim.h"
#include "app/LWApp.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// DIK_W is 0x11: held from 5 s to 8 s, walking the player along the camera's view (+z).
constexpr const char* kScript = "5.0 key 17 1\n"
                                "8.0 key 17 0\n";
// The foot of the ramp the ruin's collision holds straight on from the start, off the paths; it
// rises towards +z. Placed there, the player keeps the chase camera's view along +z.
const vec3 kRampFoot(2.0f, 0.05f, 25.0f);
// Where the test stands the talker the head looks at: beyond the ramp's top, a little aside.
const vec3 kTalkerAt(12.0f, 0.0f, 38.0f);
constexpr double kWalkStart = 5.0;
constexpr double kWalkEnd = 8.0;
constexpr double kSettled = 11.0;
// The session looks ahead again at tick 720 (12 s); by then the head has turned back.
constexpr double kLookedAhead = 13.5;

float Degrees(const vec3& a, const vec3& b)
{
    const float cosine = Dot(vec3::GetNormalized(a), vec3::GetNormalized(b));
    return std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 57.29578f;
}

// The static ground right below a point: its height, or -1000 when nothing is there.
float GroundBelow(PhysicsWorld& physics, const vec3& at, Entity* player)
{
    PhysicsHitResult hit;
    if (!physics.RayCast(at + vec3(0.0f, 1.0f, 0.0f), at - vec3(0.0f, 3.0f, 0.0f), hit, kQUERY_Static, player))
        return -1000.0f;
    hit.entity.Release();
    return hit.position.y;
}

TEST(FeetHeadAndTailTest, FeetPlantOnTheRampTheHeadTurnsAndTheTailTrailsAndSettles)
{
    InProcessGame game(kScript, "demoSession = \"Data/Config/DemoLookAt.lua\"");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    auto* physics = static_cast<PhysicsWorld*>(world->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    auto* legs = player->GetComponent<CoLocomotionCharacter>();
    auto* tail = player->GetComponent<CoCustomSimulation>();
    Skeleton* skeleton = player->GetComponent<CoSkeleton>()->GetRootPose();
    ASSERT_NE(legs, nullptr);
    ASSERT_NE(tail, nullptr);
    ASSERT_NE(skeleton, nullptr);
    const Rig& rig = *skeleton->GetRig();
    const u8 head = rig.FindJoint(Name::Intern("Head"));
    const u8 ankles[2] = {rig.FindJoint(Name::Intern("Lf_Ankle")), rig.FindJoint(Name::Intern("Rt_Ankle"))};
    const u8 tailTip = rig.FindJoint(Name::Intern("Tail3"));
    ASSERT_NE(tailTip, Rig::kNoJoint);
    ASSERT_EQ(tail->GetInstances().Count(), 1u) << "the tail's simulation data did not load";
    const VerletSim* sim = tail->GetInstances()[0].simulation;
    ASSERT_NE(sim, nullptr);
    const u32 particles = sim->particleCount;
    const vec3 tipBind = rig.GetJointModelBindTransform(tailTip).position.xyz();
    // The ankle's animated height above the character's feet while its foot counts as planted: from
    // the bind height up to the planted height.
    const float plantedHeight = 0.1f + 0.45f * 0.07f;

    Entity* talker = world->GetNames().Find(Name::Intern("Talker"));
    ASSERT_NE(talker, nullptr);
    talker->GetTransform()->SetWorldPosition(kTalkerAt);

    u32 plants[2] = {0, 0};
    bool wasPlanted[2] = {true, true};
    u32 plantedSamples = 0;
    float worstAnkle = 0.0f;
    float fastestHeadTurn = 0.0f;
    float tailTrail = 0.0f;
    u32 trailSamples = 0;
    float lowestTailClearance = 1e9f;
    float lastSecondMotion = 0.0f;
    std::vector<vec4> lastParticles(sim->current, sim->current + particles);
    vec3 lastHead;
    bool haveHead = false;
    // Placed at the foot of the ramp before the walk; the chase camera follows it there.
    while (world->GetTime() < 4.0)
        game.Frame(period);
    player->GetTransform()->SetWorldPosition(kRampFoot);
    // The goblin would pounce on a player in front of it, and the battle would take the walk over.
    if (Entity* goblin = world->GetNames().Find(Name::Intern("Goblin01")))
        goblin->Destroy();
    while (world->GetTime() < 4.9)
        game.Frame(period);
    const vec3 walkStart = player->GetTransform()->GetWorldPosition();
    const vec3 startFacing = quat::Rotate(player->GetTransform()->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    float widestBodyTurn = 0.0f;
    while (world->GetTime() < kSettled)
    {
        const s32 ticks = world->GetTickCounter();
        game.Frame(period);
        const s32 stepped = world->GetTickCounter() - ticks;
        if (stepped == 0)
            continue;
        const double time = world->GetTime();
        const Transform body = player->GetTransform()->GetWorldTransform();
        Pose& pose = *skeleton->GetPose();

        const bool walking = time > kWalkStart && time <= kWalkEnd + 0.25; // and the walk clip's fade
        // The look turns the head alone: the body walks on straight.
        if (walking)
            widestBodyTurn =
                std::max(widestBodyTurn, Degrees(startFacing, quat::Rotate(body.rotation, vec3(0.0f, 0.0f, 1.0f))));
        for (u32 leg = 0; leg < 2 && legs->GetFootCount() == 2; ++leg)
        {
            const bool planted = legs->GetFoot(leg).planted;
            if (walking && planted && !wasPlanted[leg])
                ++plants[leg];
            wasPlanted[leg] = planted;
            if (!planted || !walking)
                continue;
            const vec3 ankle =
                body.position + quat::Rotate(body.rotation, pose.UpdateWorldTransform(ankles[leg]).position.xyz());
            const float above = ankle.y - GroundBelow(*physics, ankle, player);
            const float off = above < 0.1f ? 0.1f - above : (above > plantedHeight ? above - plantedHeight : 0.0f);
            worstAnkle = std::max(worstAnkle, off);
            ++plantedSamples;
        }

        // The head's facing in the character's frame moves at most 4.5 degrees a step.
        const vec3 facing = quat::Rotate(pose.UpdateWorldTransform(head).rotation, vec3(0.0f, 0.0f, 1.0f));
        if (haveHead)
            fastestHeadTurn = std::max(fastestHeadTurn, Degrees(lastHead, facing) / float(stepped));
        lastHead = facing;
        haveHead = true;

        // The tail tip trails behind its bind place (the character faces +z in its own frame) and
        // stays above the ground.
        const vec4& tip = sim->current[particles - 1];
        if (time > kWalkStart + 0.5 && time <= kWalkEnd)
        {
            tailTrail += tipBind.z - tip.z;
            ++trailSamples;
        }
        for (u32 i = 1; i < particles; ++i)
        {
            const vec3 at = body.position + quat::Rotate(body.rotation, sim->current[i].xyz());
            lowestTailClearance = std::min(lowestTailClearance, at.y - GroundBelow(*physics, at, player));
        }
        if (time > kSettled - 1.0)
            for (u32 i = 0; i < particles; ++i)
            {
                const vec4 moved = sim->current[i] - lastParticles[i];
                lastSecondMotion = std::max(lastSecondMotion, moved.xyz().Length() / float(stepped));
            }
        lastParticles.assign(sim->current, sim->current + particles);
    }
    const vec3 walkEnd = player->GetTransform()->GetWorldPosition();
    ASSERT_GT(vec3::Distance(walkStart, walkEnd), 5.0f) << "the player did not walk";
    EXPECT_GT(walkEnd.y - walkStart.y, 0.3f) << "the walk did not climb the ramp";

    EXPECT_GE(plants[0], 3u);
    EXPECT_GE(plants[1], 3u);
    EXPECT_GT(plantedSamples, 20u);
    EXPECT_LT(worstAnkle, 0.05f) << "a planted ankle left the ground below it plus its animated height";
    EXPECT_LE(fastestHeadTurn, 4.5f + 0.05f);

    EXPECT_LT(widestBodyTurn, 5.0f) << "the body turned with the look";

    // At rest the head looks at the talker as far as its limit lets it.
    const Transform body = player->GetTransform()->GetWorldTransform();
    Pose& pose = *skeleton->GetPose();
    const JointTransform headModel = pose.UpdateWorldTransform(head);
    const vec3 headAt = body.position + quat::Rotate(body.rotation, headModel.position.xyz());
    const vec3 toTalker = talker->GetTransform()->GetWorldPosition() - headAt;
    const vec3 headFacing = quat::Rotate(body.rotation, quat::Rotate(headModel.rotation, vec3(0.0f, 0.0f, 1.0f)));
    const vec3 bodyFacing = quat::Rotate(body.rotation, vec3(0.0f, 0.0f, 1.0f));
    const float limit = legs->GetHeadLookNode()->yawLimit;
    EXPECT_LE(Degrees(headFacing, toTalker), std::max(Degrees(bodyFacing, toTalker) - limit, 0.0f) + 1.0f);
    EXPECT_GT(Degrees(headFacing, bodyFacing), 30.0f) << "the head did not turn aside to the talker";

    // Once the session looks ahead again, the head turns back to the body's facing.
    while (world->GetTime() < kLookedAhead)
        game.Frame(period);
    {
        const Transform now = player->GetTransform()->GetWorldTransform();
        const vec3 facingNow =
            quat::Rotate(now.rotation, quat::Rotate(pose.UpdateWorldTransform(head).rotation, vec3(0.0f, 0.0f, 1.0f)));
        EXPECT_LT(Degrees(facingNow, quat::Rotate(now.rotation, vec3(0.0f, 0.0f, 1.0f))), 10.0f)
            << "the head still looks aside after the look was cleared";
    }
    const std::string log = game.GetLog();
    EXPECT_NE(log.find("demo look-at: the player looks at the talker"), std::string::npos);
    EXPECT_NE(log.find("demo look-at: the player looks ahead"), std::string::npos);

    ASSERT_GT(trailSamples, 0u);
    EXPECT_GT(tailTrail / float(trailSamples), 0.01f) << "the tail tip does not trail while walking";
    EXPECT_GT(lowestTailClearance, 0.0f) << "the tail went into the ground";
    EXPECT_LT(lastSecondMotion, 0.01f) << "the tail has not come to rest three seconds after the walk";
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
// The staged cutscene's CcActorLookAt has the player look at its guard (made at "LanternB", then
// walking two units east) for the whole cutscene: with the player's controller held, its head turns
// to the guard as far as its limit lets it while the body stays as it stood, and once the cutscene
// has ended the head looks ahead again.
TEST(FeetHeadAndTailTest, ACutscenesActorLookAtTurnsThePlayersHeadUntilItEnds)
{
    InProcessGame game("", "demoSession = \"Data/Config/DemoStaged.lua\"");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    auto* legs = player->GetComponent<CoLocomotionCharacter>();
    Skeleton* skeleton = player->GetComponent<CoSkeleton>()->GetRootPose();
    ASSERT_NE(legs, nullptr);
    ASSERT_NE(skeleton, nullptr);
    const u8 head = skeleton->GetRig()->FindJoint(Name::Intern("Head"));
    ASSERT_NE(head, Rig::kNoJoint);
    // The head's facing and the guard's direction from the head, each in the world, and the body's.
    struct Look
    {
        float headToGuard, bodyToGuard, headToBody;
    };
    auto look = [&](const Entity* guard)
    {
        const Transform body = player->GetTransform()->GetWorldTransform();
        const JointTransform model = skeleton->GetPose()->UpdateWorldTransform(head);
        const vec3 headAt = body.position + quat::Rotate(body.rotation, model.position.xyz());
        vec3 headFacing = quat::Rotate(body.rotation, quat::Rotate(model.rotation, vec3(0.0f, 0.0f, 1.0f)));
        const vec3 bodyFacing = quat::Rotate(body.rotation, vec3(0.0f, 0.0f, 1.0f));
        vec3 toGuard = guard ? guard->GetTransform()->GetWorldPosition() - headAt : bodyFacing;
        // Judged about the vertical: the head also tips down to the guard's feet.
        headFacing.y = toGuard.y = 0.0f;
        return Look{Degrees(headFacing, toGuard), Degrees(bodyFacing, toGuard), Degrees(headFacing, bodyFacing)};
    };
    const auto logged = [&](const char* line) { return game.GetLog().find(line) != std::string::npos; };
    for (int frame = 0; frame < 3000 && !logged("demo staged: staged playing"); ++frame)
        game.Frame(period);
    ASSERT_TRUE(logged("demo staged: staged playing")) << game.GetLog();
    // The player, held by the cutscene, is turned to face east: the guard, made south-east of it,
    // stands some 70 degrees to its right, inside the head's reach (behind it, it would not look).
    player->GetTransform()->SetWorldRotation(quat::FromDirection(vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)));
    const double started = world->GetTime();
    const float limit = legs->GetHeadLookNode()->yawLimit;
    u32 judged = 0;
    float worstBeyondLimit = 0.0f, widestTurn = 0.0f;
    while (!logged("demo staged: staged ended") && world->GetTime() < started + 10.0)
    {
        game.Frame(period);
        Entity* guard = world->GetNames().Find(Name::Intern("Guard"));
        // Judged once the head has had a second to turn, on the guard's walk.
        if (guard == nullptr || world->GetTime() < started + 1.5)
            continue;
        const Look now = look(guard);
        worstBeyondLimit = std::max(worstBeyondLimit, now.headToGuard - std::max(now.bodyToGuard - limit, 0.0f));
        widestTurn = std::max(widestTurn, now.headToBody);
        ++judged;
    }
    ASSERT_TRUE(logged("demo staged: staged ended")) << game.GetLog();
    EXPECT_GT(judged, 30u);
    EXPECT_LT(worstBeyondLimit, 3.0f) << "the head did not look at the guard as far as its limit lets it";
    EXPECT_GT(widestTurn, 15.0f) << "the head did not turn aside to the guard";
    const double ended = world->GetTime();
    while (world->GetTime() < ended + 1.5)
        game.Frame(period);
    EXPECT_LT(look(nullptr).headToBody, 10.0f) << "the head still looks aside after the cutscene";
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
