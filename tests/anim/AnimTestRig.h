#pragma once

#include "anim/component/AnimSystems.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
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
