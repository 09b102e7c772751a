// The program in process on the demo level: an echo of the player (the "PlayerEcho" prototype, the
// player's rig and mesh) is spawned beside it and made its mirror by script with the demo animation
// map, which plays Sway in place of Walk and lists nothing for the idle. While W walks the player,
// the echo's mirror plays Sway at the walk's time and rate; standing, the echo holds no mirror of
// the idle.
// An adjust node turns the echo's head 30 degrees about y on top of the swaying, and a prop
// attached to the head follows the turned head in the same step.

#include "InProcessGame.h"

#include "anim/blend/BlendNode_Adjust.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "app/DebugConsole.h"
#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "reflection/RTTIPrototype.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>

namespace
{
// DIK_W is 0x11.
constexpr const char* kScript = "# W held from 5 s to 7 s\n"
                                "5.0 key 17 1\n"
                                "7.0 key 17 0\n";

const AnimResource* LoadClip(const char* name)
{
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::AnimResource);
    const u32 handle = RsHandleWord::FromName(name, type);
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    return static_cast<const AnimResource*>(
        Rs_InstanceMgr::Get()->Request(RsHandleWord::ToRow(handle), type, 1000, false, true, false));
}

// The playback node of the stack's layer that plays the clip, or null.
const BlendNode_Control* FindPlaying(BlendStack* stack, u32 layer, const AnimResource* clip)
{
    if (layer >= stack->GetLayerCount())
        return nullptr;
    for (const BlendSlot& slot : stack->GetLayer(layer).active)
        if (slot.node && slot.node->kind == BlendNode::kPlayback &&
            static_cast<const BlendNode_Control*>(slot.node)->GetAnimation() == clip)
            return static_cast<const BlendNode_Control*>(slot.node);
    return nullptr;
}

// Whether any layer of the stack holds a node with that id.
bool HoldsCopyOf(BlendStack* stack, u32 id)
{
    for (u32 layer = 0; layer < stack->GetLayerCount(); ++layer)
        for (const BlendSlot& slot : stack->GetLayer(layer).active)
            if (slot.node && slot.node->id == id)
                return true;
    return false;
}

// In the player's domain, as the game spawns the player.
Entity* SpawnEcho(Entity* player, const vec3& at)
{
    RTTIPrototype* prototype = RTTIPrototype::FindByName("PlayerEcho");
    if (prototype == nullptr)
        return nullptr;
    return Prototype::CreateEntity(player->GetWorld(), prototype, player->GetDomain(), true, at, quat(), 1.0f);
}

TEST(MappedMirrorTest, TheEchoSwaysWhileThePlayerWalksAndItsTurnedHeadCarriesAProp)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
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

    // Two echoes: one turns its head, its twin shows the animated head to compare with.
    const vec3 beside = player->GetTransform()->GetWorldPosition() + vec3(1.5f, 0.0f, 0.0f);
    Entity* echo = SpawnEcho(player, beside);
    Entity* twin = SpawnEcho(player, beside + vec3(1.5f, 0.0f, 0.0f));
    ASSERT_TRUE(echo && twin);
    CoSkeleton* echoSkeleton = echo->GetComponent<CoSkeleton>();
    CoSkeleton* twinSkeleton = twin->GetComponent<CoSkeleton>();
    ASSERT_TRUE(echoSkeleton && twinSkeleton) << game.GetLog();
    ASSERT_NE(echoSkeleton->GetSkeleton(), nullptr) << "the echo's rig did not load";

    DebugConsole* console = DebugConsole::Get();
    ASSERT_NE(console, nullptr);
    lua_State* state = console->GetState();
    ASSERT_NE(state, nullptr);
    for (auto [name, entity] : {std::pair{"e2ePlayer", player}, std::pair{"e2eEcho", echo}, std::pair{"e2eTwin", twin}})
    {
        Lua::PushRTTIObject(state, entity);
        lua_setglobal(state, name);
    }
    console->Execute("anim.SetMaster(e2eEcho, e2ePlayer, \"Anim/Echo.AnMap\")", -1);
    console->Execute("anim.SetMaster(e2eTwin, e2ePlayer, \"Anim/Echo.AnMap\")", -1);
    ASSERT_TRUE(echoSkeleton->HasMaster());
    ASSERT_TRUE(RsHandleWord::IsValid(echoSkeleton->GetAnimMap()));

    const Name head = Name::Intern("Head");
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 30.0f);
    BlendNode_Adjust* adjust = new BlendNode_Adjust(1, &head, 1);
    adjust->SetJointAdjustment(Transform::Set(vec3(0.0f, 0.0f, 0.0f), turn), head);
    echoSkeleton->GetBlendStack()->AddBlendNode(kAP_Simulation, adjust, 0.0f, 0.0f, -1.0f);
    Entity* prop = Entity::Create(Name::Intern("EchoHat"), world, player->GetDomain());
    ASSERT_NE(prop, nullptr);
    CoTransform* hat = new CoTransform();
    prop->AddComponent(hat);
    const Transform onHead;
    ASSERT_TRUE(echoSkeleton->GetSkeleton()->AttachToJointByName(head, hat, &onHead));

    const AnimResource* walk = LoadClip("Anim/Walk.Anim");
    const AnimResource* sway = LoadClip("Anim/Sway.Anim");
    const AnimResource* idle = LoadClip("Anim/Idle.Anim");
    ASSERT_TRUE(walk && sway && idle);
    BlendStack* playerStack = player->GetComponent<CoSkeleton>()->GetBlendStack();
    BlendStack* echoStack = echoSkeleton->GetBlendStack();
    Skeleton* echoPose = echoSkeleton->GetSkeleton();
    Skeleton* twinPose = twinSkeleton->GetSkeleton();

    int swayingSteps = 0, standingSteps = 0, headChecks = 0;
    for (int frame = 0; frame < 600 && world->GetTime() < 7.5; ++frame)
    {
        game.Frame(period);
        const double time = world->GetTime();
        bool idleChecked = false;
        for (u32 layer = 0; layer < playerStack->GetLayerCount(); ++layer)
        {
            const BlendNode_Control* walking = FindPlaying(playerStack, layer, walk);
            if (walking && time > 5.3 && time < 7.0)
            {
                const BlendNode_Control* mirror = FindPlaying(echoStack, layer, sway);
                ASSERT_NE(mirror, nullptr) << "no swaying mirror at " << time;
                EXPECT_EQ(mirror->id, walking->id);
                // Synced from the walk after the player's own step, the mirror then takes its step:
                // it shows the walk's time one step on (both loop over the same second).
                float lead = mirror->time - walking->time;
                lead += lead < 0.0f ? mirror->GetDuration() : 0.0f;
                EXPECT_NEAR(lead, walking->playRate * period, 1e-4f) << time;
                EXPECT_EQ(mirror->playRate, walking->playRate);
                EXPECT_EQ(FindPlaying(echoStack, layer, walk), nullptr);
                ++swayingSteps;
            }
            if (const BlendNode_Control* idling = FindPlaying(playerStack, layer, idle); idling && time < 4.9)
            {
                EXPECT_FALSE(HoldsCopyOf(echoStack, idling->id)) << "a mirror of the idle at " << time;
                idleChecked = true;
            }
        }
        standingSteps += idleChecked ? 1 : 0;

        // The echo's head is the twin's animated head turned in its own frame, and the hat is on it.
        Transform echoHead, twinHead, echoHeadWorld;
        ASSERT_TRUE(echoPose->GetJointModelTransformByName(head, echoHead));
        ASSERT_TRUE(twinPose->GetJointModelTransformByName(head, twinHead));
        ASSERT_TRUE(echoPose->GetJointTransformByName(head, echoHeadWorld));
        EXPECT_NEAR(std::fabs(quat::Dot(echoHead.rotation, quat::Multiply(twinHead.rotation, turn))), 1.0f, 1e-5f)
            << time;
        const vec3 at = hat->GetWorldPosition();
        EXPECT_NEAR(vec3::Distance(at, echoHeadWorld.position), 0.0f, 1e-4f) << time;
        EXPECT_NEAR(std::fabs(quat::Dot(hat->GetWorldRotation(), echoHeadWorld.rotation)), 1.0f, 1e-5f) << time;
        ++headChecks;
    }
    EXPECT_GT(swayingSteps, 30) << "the player did not walk";
    EXPECT_GT(standingSteps, 10) << "the player did not stand with its idle";
    EXPECT_GT(headChecks, 100);
    game.Stop();
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
