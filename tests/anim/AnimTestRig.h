#pragma once

#include "anim/component/AnimSystems.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/ik/LegSetup.h"
#include "core/EntityHandleTable.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"

// The small rig and world hooks that tests of animated entities share.
namespace AnimTestRig
{
// root > spine > (head, arm > hand): five joints up the y axis with the arm sideways off the spine;
// with two levels the coarse one keeps root, spine and head.
inline bool BuildFiveJointRig(Rig& rig, bool twoLevels = true)
{
    JointTransform up;
    up.position = vec4(0.0f, 1.0f, 0.0f, 0.0f);
    JointTransform side;
    side.position = vec4(0.5f, 0.0f, 0.0f, 0.0f);
    side.rotation = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 90.0f);
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()}, {"Spine", 0, up}, {"Head", 1, up}, {"Arm", 1, side}, {"Hand", 3, side},
    };
    const u8 levels[] = {5, 3};
    return twoLevels ? rig.Build(joints, 5, levels, 2) : rig.Build(joints, 5);
}

// The five joints with levels no loaded rig may have: its pose holds Root and Spine, while its
// coarsest level claims four joints, Head and Arm among them; Hand lies beyond every level.
inline bool BuildRigClaimingPastItsPose(Rig& rig)
{
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()}, {"Spine", 0, JointTransform()}, {"Head", 1, JointTransform()},
        {"Arm", 1, JointTransform()},   {"Hand", 3, JointTransform()},
    };
    const u8 levels[] = {2, 4};
    return rig.Build(joints, 5, levels, 2);
}

// A walker: root at the feet, a pelvis 0.9 up with spine and head above it, two legs of a 0.45
// thigh and a 0.44 shin (hip, knee, ankle), and a three-joint tail behind the pelvis.
inline bool BuildWalkerRig(Rig& rig)
{
    auto at = [](float x, float y, float z)
    {
        JointTransform t;
        t.position = vec4(x, y, z, 0.0f);
        return t;
    };
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()},    {"Pelvis", 0, at(0, 0.9f, 0)},      {"Spine", 1, at(0, 0.3f, 0)},
        {"Head", 2, at(0, 0.5f, 0)},       {"Lf_Leg", 1, at(0.15f, 0, 0)},     {"Lf_Knee", 4, at(0, -0.45f, 0)},
        {"Lf_Ankle", 5, at(0, -0.44f, 0)}, {"Rt_Leg", 1, at(-0.15f, 0, 0)},    {"Rt_Knee", 7, at(0, -0.45f, 0)},
        {"Rt_Ankle", 8, at(0, -0.44f, 0)}, {"Tail1", 1, at(0, 0, -0.2f)},      {"Tail2", 10, at(0, -0.1f, -0.25f)},
        {"Tail3", 11, at(0, -0.1f, -0.25f)},
    };
    return rig.Build(joints, sizeof(joints) / sizeof(joints[0]));
}

// The walker's leg of one side ("Lf" or "Rt").
inline LegSetup WalkerLeg(const char* side)
{
    const bool left = side[0] == 'L';
    LegSetup leg;
    leg.HipJoint = Name::Intern(left ? "Lf_Leg" : "Rt_Leg");
    leg.KneeJoint = Name::Intern(left ? "Lf_Knee" : "Rt_Knee");
    leg.AnkleJoint = Name::Intern(left ? "Lf_Ankle" : "Rt_Ankle");
    return leg;
}

// The world's hooks with the animation passes alone; tests of later folders add their own.
class AnimOnlySystems : public ISimSystems
{
public:
    void AnimateSkeletons(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::AnimateSkeletons(world, list);
    }
    void RunSkinningJobs(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::RunSkinningJobs(world, list);
    }
    void EvaluateSkeletons(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::EvaluateSkeletons(world, list);
    }
};

// One simulating game world whose hooks are the animation passes, with the entity table around it.
// Register the component types a test adds before Start.
class AnimWorld
{
public:
    void Start()
    {
        EntityHandleTable::Create();
        CoSkeleton::StaticType();
        CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        SimHooks::SetSystems(&m_systems);
        world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        world->SetSimulating(true);
    }
    void Stop()
    {
        world->FlushPendingDestroys();
        delete world;
        world = nullptr;
        Component::FlushPendingDestroys();
        SimHooks::SetSystems(nullptr);
        EntityHandleTable::Destroy();
    }
    void Step()
    {
        world->Advance(world->GetPeriod());
        while (world->NeedsTick())
            world->Tick();
    }

    SimWorld* world = nullptr;

private:
    AnimOnlySystems m_systems;
};
} // namespace AnimTestRig
