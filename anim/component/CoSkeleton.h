#pragma once

#include "core/EntityRef.h"
#include "core/Quat.h"
#include "sim/Component.h"

class BlendStack;
class Skeleton;
class TaskDispatcher;
struct Rig;

// Gives an entity an animated skeleton: owns its Skeleton and BlendStack, applies root motion to
// the entity's transform after each evaluation, and may share the pose of a parent skeleton. The
// simulation world drives it in its animation, procedural and late passes; Tick does nothing.
class CoSkeleton final : public Component
{
    QUILL_RTTI(CoSkeleton)
public:
    CoSkeleton() = default;
    ~CoSkeleton() override;

    // The rig is borrowed and must outlive the component; set it before attaching.
    void SetRig(const Rig* rig) { m_rig = rig; }
    const Rig* GetRig() const { return m_rig; }

    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;

    // Follows the parent-skeleton chain to its top; a component attached to nothing answers its own.
    Skeleton* GetRootPose();
    BlendStack* GetRootBlendStack();
    Skeleton* GetSkeleton() const { return m_skeleton; }
    BlendStack* GetBlendStack() const { return m_stack; }
    void AttachToSkeleton(Entity* parent);
    // A null master clears the master and the map; the map is the animation map's handle word.
    void SetMaster(Entity* master, u32 animMap);
    bool HasMaster() const { return m_hasMaster != 0; }
    u32 GetAnimMap() const { return m_animMap; }
    // This root pose takes, joint by joint, the local transform of the source's joint of the same
    // name (identity when the source lacks it at its level of detail; joint 0 always identity).
    void CopyPoseFrom(CoSkeleton& source);
    void SetRelativeRootMotion(bool relative) { m_relativeRootMotion = relative ? 1 : 0; }
    void SyncEntityTransform(bool capture);

    // The per-step passes. pass 0 takes skeletons without a master, pass 1 those with one.
    bool PrepareAnimation(u32 pass, float dt, TaskDispatcher* dispatcher);
    bool EvaluateLate(TaskDispatcher* dispatcher);
    void PostAnimationUpdate();
    void ScheduleEvaluation(TaskDispatcher* dispatcher, BlendStack* stack, float dt);

    u8 GetLeftAnkle() const { return m_leftAnkle; }

private:
    CoSkeleton* ResolveParent();
    CoSkeleton* ResolveRoot();

    u8 m_leftAnkle = 255;
    u8 m_rightAnkle = 255;
    vec3 m_leftAnklePosition;
    vec3 m_rightAnklePosition;
    const Rig* m_rig = nullptr;
    Skeleton* m_skeleton = nullptr;
    BlendStack* m_stack = nullptr;
    EntityRef m_parent;
    u8 m_relativeRootMotion = 0;
    Transform m_storedTransform;
    u8 m_hasMaster = 0;
    EntityRef m_master;
    u32 m_animMap = 0;
    u8 m_culledInAnimationPass = 0;
    float m_lastDt = 0.0f;
};
