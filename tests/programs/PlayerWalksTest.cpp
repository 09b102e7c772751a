// The program in process on the demo level with scripted input: W held through the keyboard
// stand-in for two seconds walks the player along the chase camera's view at the walk speed, on the
// level's terrain, the camera following; releasing W stops it where it is; then the left stick of a
// virtual pad walks it the same way. The player's skeleton is posed from its rig: it breathes while
// it stands and swings its legs while it walks.

#include "InProcessGame.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "app/LWApp.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/hud/TutorialCardManager.h"
#include "game/rules/GameRules.h"
#include "input/camera/CameraManager.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/RTTIType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// DIK_W is 0x11; pad axis 101 is the left stick's y (up is negative).
constexpr const char* kScript = "# W held from 5 s to 7 s, the pad's left stick up from 8 s to 10 s\n"
                                "5.0 key 17 1\n"
                                "7.0 key 17 0\n"
                                "8.0 pad 101 -32767\n"
                                "10.0 pad 101 0\n";

struct Sample
{
    double time = 0.0;
    vec3 player;
    vec3 camera;
    vec3 cameraForward; // along the ground
    bool onGround = false;
    float legSwing = 0.0f; // the left leg's local rotation about x (quaternion x)
    float spineHeight = 0.0f;
};

vec3 Flat(vec3 v)
{
    v.y = 0.0f;
    vec3::Normalize(v);
    return v;
}

TEST(PlayerWalksTest, KeyboardAndPadWalkThePlayerAlongTheCameraView)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    // The start-up registered the game's classes that data and states name.
    for (const char* name : {"CoMonsterSpawner", "CoMonsterEncounter::BaseState"})
        EXPECT_NE(RTTIType::FindByName(Name::Intern(name)), nullptr) << name;
    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
    // The session starts the match over its first frames; the player spawns then.
    const float period = LWApp::GetStepPeriod();
    Entity* player = nullptr;
    for (int frame = 0; frame < 100 && player == nullptr; ++frame)
    {
        game.Frame(period);
        if (GameRules* rules = GameRules::GetCurrent())
            player = rules->GetLocalPlayer();
    }
    ASSERT_NE(player, nullptr);
    SimWorld* world = manager->GetWorld(0);
    ASSERT_NE(world, nullptr);
    ASSERT_LT(world->GetTime(), 4.0) << "the script's first press comes at 5 s";
    auto* body = player->GetComponent<CoPhysicsCharacter>();
    auto* legs = player->GetComponent<CoLocomotionCharacter>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(legs, nullptr);
    auto* skeletonComponent = player->GetComponent<CoSkeleton>();
    ASSERT_NE(skeletonComponent, nullptr);
    Skeleton* skeleton = skeletonComponent->GetRootPose();
    ASSERT_NE(skeleton, nullptr) << "the player's skeleton has no rig";
    const u8 leftLeg = skeleton->GetRig()->FindJoint(Name::Intern("Lf_Leg"), 0);
    const u8 spine = skeleton->GetRig()->FindJoint(Name::Intern("Spine"), 0);
    ASSERT_NE(leftLeg, Rig::kNoJoint);
    ASSERT_NE(spine, Rig::kNoJoint);

    // The chase camera is the player's from the spawn on.
    Entity* camera = CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CameraManager::Get().GetCameraEntity(player), camera);

    std::vector<Sample> samples;
    auto* controller = player->GetComponent<CoControllerQuillPlayer>();
    ASSERT_NE(controller, nullptr);
    bool freeBeforePress = false;
    for (int frame = 0; frame < 900 && world->GetTime() < 11.5; ++frame)
    {
        game.Frame(period);
        Sample sample;
        sample.time = world->GetTime();
        sample.player = player->GetTransform()->GetWorldPosition();
        sample.camera = camera->GetTransform()->GetWorldPosition();
        sample.cameraForward = Flat(-camera->GetTransform()->GetWorldZAxis());
        sample.onGround = body->IsOnGround();
        sample.legSwing = skeleton->GetPose()->UpdateLocalTransform(leftLeg).rotation.x;
        sample.spineHeight = skeleton->GetPose()->UpdateLocalTransform(spine).position.y;
        samples.push_back(sample);
        // Nothing holds the player when the script first presses W.
        if (sample.time >= 4.9 && sample.time < 5.0)
            freeBeforePress = RTTIType::IsKindOf(controller->GetStateMachine()->GetCurrentState()->GetType(),
                                                 CoControllerQuillPlayer::Moving::StaticType());
    }
    ASSERT_GE(samples.back().time, 11.0) << "the main world did not run";
    ASSERT_TRUE(freeBeforePress) << "the player is still held when the script presses W";
    auto at = [&](double time) -> const Sample&
    {
        for (const Sample& sample : samples)
            if (sample.time >= time - 1e-6)
                return sample;
        return samples.back();
    };

    // Standing at the start until W goes down.
    const Sample& rest = at(4.9);
    EXPECT_NEAR(rest.player.x, 2.0f, 0.05f);
    EXPECT_NEAR(rest.player.z, 3.0f, 0.05f);
    EXPECT_TRUE(rest.onGround);
    // Standing, the idle clip breathes (the spine rises and falls) and the legs hang still.
    float lowest = 1e9f, highest = -1e9f;
    for (const Sample& sample : samples)
        if (sample.time >= 2.9 && sample.time < 4.9)
        {
            lowest = std::min(lowest, sample.spineHeight);
            highest = std::max(highest, sample.spineHeight);
            EXPECT_LT(std::fabs(sample.legSwing), 0.01f) << sample.time;
        }
    EXPECT_GT(highest - lowest, 0.01f) << "the standing player does not breathe";

    // Each walk covers about the walk speed times its length, along the camera's view as it was
    // when it began, on the ground, with the camera keeping its distance behind.
    struct Walk
    {
        const char* device;
        double start;
        double stop;
    };
    for (const Walk& walk : {Walk{"keyboard", 5.0, 7.0}, Walk{"pad", 8.0, 10.0}})
    {
        SCOPED_TRACE(walk.device);
        const Sample& before = at(walk.start);
        const Sample& mid = at(walk.start + 1.0);
        const Sample& end = at(walk.stop);
        const Sample& after = at(walk.stop + 0.9);
        const vec3 walked = end.player - before.player;
        const float along = walked.x * before.cameraForward.x + walked.z * before.cameraForward.z;
        const float expected = legs->GetWalkSpeed() * float(walk.stop - walk.start);
        EXPECT_NEAR(along, expected, 0.1f * expected);
        const float across = std::fabs(walked.x * before.cameraForward.z - walked.z * before.cameraForward.x);
        EXPECT_LT(across, 0.1f * expected);
        EXPECT_NEAR(end.player.y, before.player.y, 0.1f);
        EXPECT_TRUE(mid.onGround);
        EXPECT_TRUE(end.onGround);
        // The walk clip swings the leg forward and back while the player walks.
        float forward = 0.0f, back = 0.0f;
        for (const Sample& sample : samples)
            if (sample.time >= walk.start + 0.3 && sample.time < walk.stop)
            {
                forward = std::max(forward, sample.legSwing);
                back = std::min(back, sample.legSwing);
            }
        EXPECT_GT(forward, 0.2f);
        EXPECT_LT(back, -0.2f);
        const float distanceBefore = vec3::Distance(before.camera, before.player);
        EXPECT_NEAR(vec3::Distance(mid.camera, mid.player), distanceBefore, 0.5f);
        EXPECT_NEAR(vec3::Distance(end.camera, end.player), distanceBefore, 0.5f);
        // Released, the player stops where it is and stays there.
        const Sample& later = at(walk.stop + 1.0);
        EXPECT_LT(vec3::Distance(end.player, after.player), 0.1f);
        EXPECT_LT(vec3::Distance(after.player, later.player), 0.001f);
    }
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
// W held while the session's card "Walk" shows and is closed: the close sets the player's input
// countdown to 5, and the player, walking under W before the card, stands for those ticks however W
// is held, then walks again.
TEST(PlayerWalksTest, AClosedTutorialCardHoldsTheWalkForFiveTicks)
{
    InProcessGame game("5.0 key 17 1\n12.0 key 17 0\n");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    auto* legs = player->GetComponent<CoLocomotionCharacter>();
    auto* controller = CoControllerQuillPlayer::Find(player);
    ASSERT_NE(legs, nullptr);
    ASSERT_NE(controller, nullptr);
    while (world->GetTime() < 6.0)
        game.Frame(period);
    ASSERT_GT(legs->GetMoveVector().Length(), 0.5f) << "W does not walk the player";

    TutorialCardManager* cards = TutorialCardManager::GetCurrent();
    ASSERT_NE(cards, nullptr);
    ASSERT_TRUE(cards->Show(Name::Intern("Walk")));
    for (int frame = 0; frame < 30; ++frame)
        game.Frame(period);
    cards->Hide();
    EXPECT_EQ(controller->GetInputCountdown(), 5);
    s32 heldTicks = 0;
    bool walksAgain = false;
    for (int frame = 0; frame < 120 && !walksAgain; ++frame)
    {
        const s32 ticks = world->GetTickCounter();
        const bool counting = controller->GetInputCountdown() > 0;
        game.Frame(period);
        if (world->GetTickCounter() == ticks)
            continue;
        const bool standing = legs->GetMoveVector().Length() < 1e-6f;
        if (counting)
        {
            heldTicks += world->GetTickCounter() - ticks;
            EXPECT_TRUE(standing) << "the player walked while its input countdown ran";
        }
        walksAgain = !standing;
    }
    EXPECT_GE(heldTicks, 5);
    EXPECT_TRUE(walksAgain) << "the player did not walk again after the countdown";
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
