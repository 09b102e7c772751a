#pragma once

#include "anim/blend/BlendNode.h"
#include "anim/pose/SimulationChains.h"
#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/TaskDispatcher.h"
#include "sim/Component.h"

class BlendNode_Simulation;
class CoSkeleton;
class Pose;
class Skeleton;
class VerletSim;
struct Rig;

// Secondary motion of a skeleton: dangling chains, rings, hair and cloth, one Verlet simulation per
// instance, following the animated pose and the entity's movement and colliding with simple shapes
// and the ground. The world ticks it right after the skeletons; the step runs as one task on the
// world's dispatcher (inline without one) and reads only a private copy of the pose. A blend node
// on the skeleton's layers claims the simulated joints; the skinning path applies the particles.
// Main thread only, except StepInstances.
class CoSimulation : public Component, public BlendNode::DeleteListener, public SkinningChainSource
{
    QUILL_RTTI(CoSimulation)
public:
    static constexpr u8 kNoJoint = 255;

    struct Instance
    {
        VerletSim* simulation = nullptr; // owned
        u8 rootJoint = 254;
        u8 lowestJoint = 254;
        Array<u8> joints{MemoryTag::PhysicsRuntime}; // one per particle; entry 0 is the root
        Array<u8> ragdollExcluded{MemoryTag::PhysicsRuntime};
        Array<u8> ragdollIncluded{MemoryTag::PhysicsRuntime};
        bool usePrecisePose = true;
        bool positionOnlyPose = false;
        bool poseRootJoint = false;
        float groundRadius = 0.0f;
        s32 groundMode = 0; // 0 none, 1 a plane through the entity's origin, 3 the real ground
        float localGravity = 0.0f;
        s32 minSteps = 0;
        s32 steps = 1;
        vec3 rootPosition;
        float length = 0.0f;
        vec4 rootBindPosition;
        quat rootBindRotation;
        float weight = 1.0f;
    };

    // A rig collision capsule near an instance, turned into a sphere or kept as a capsule.
    struct RagdollShape
    {
        u8 joint = 0;
        s32 kind = 0; // 2 sphere, 3 capsule
        vec3 sphereCentre;
        float sphereRadius = 0.0f;
        vec3 capsuleP0;
        vec3 capsuleP1;
        float capsuleRadius = 0.0f;
    };

    CoSimulation();
    ~CoSimulation() override;

    static void DeclareAttributes(AttributeArray& list);

    void OnDetached() override;
    void Tick(float dt) override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;
    bool OnNodeDeleted(BlendNode* node) override;
    // The skinning path: each instance's particles applied to the world-transform copy, while the
    // component is active.
    void ApplyChains(const Pose& pose, u32 evaluated, u32 n, JointTransform* W) override;

    void Start(CoTransform* transform, CoSkeleton* skeleton);
    void SetActive(bool on);
    // Prepares the built instances for simulation; again after every rebuild.
    void Bind();

    // Building (main thread, while the owner's skeleton is there).
    s32 InitInstance();
    s32 BuildChain(const Name& baseJoint, s32 firstJoint, s32 lastJoint, float particleMass, float minLengthRatio,
                   float split, float tautRatio);
    s32 BuildStrands(const Name& rootJoint, const Array<Name>& strands, float particleMass, float lengthScale,
                     float stiffness, float straightness);
    void AddFixedConstraint(const Name& joint, s32 instance, s32 particle, const vec3& offset, float weight);
    void AddPlaneConstraint(const Name& joint, s32 instance, s32 particle, const vec4& plane, float hardness);
    // 0 for the empty Name, -1 when the rig lacks the joint.
    s32 GetJointSlotByName(const Name& joint);
    s32 GetJointSlot(u8 rigJoint);
    // scheme: 0 undecided, 1 one digit, 2 two digits, 3 a letter; fixed by the first find.
    static u8 FindNumberedJoint(const Name& base, s32 number, u8 searchStart, s32& scheme, const Rig& rig);
    void FreeInstances();

    // The per-tick work, public for the skinning path and tests.
    void PrepareStep(Skeleton& rootPose, float dt);
    void StepInstances();

    const Array<Instance>& GetInstances() const { return m_instances; }
    Array<Instance>& GetInstances() { return m_instances; }
    const Array<u8>& GetAttachJoints() const { return m_attachJoints; }
    const Array<mat4>& GetJointMatrices() const { return m_jointMatrices; }
    BlendNode_Simulation* GetBlendNode() const { return m_blendNode; }
    bool IsInactive() const { return m_inactive; }
    float GetLongestChain() const { return m_longestChain; }
    u8 GetMaxAttachJoint() const { return m_maxAttachJoint; }
    // The lowest count idle ticks take the settle counter to.
    static constexpr s32 kIdleSettleFloor = -1000;
    s32 GetSettleCounter() const { return m_settleCounter; }
    // Raised by code that moves the entity abruptly; compared as unsigned, so a count left
    // negative by idle ticks stays.
    void RaiseSettleCounter(s32 atLeast)
    {
        if (u32(m_settleCounter) < u32(atLeast))
            m_settleCounter = atLeast;
    }
    s32 GetStepsSinceDone() const { return m_stepsSinceDone; }
    void SetAnimationPriority(s32 priority) { m_animationPriority = priority; }
    s32 GetAnimationPriority() const { return m_animationPriority; }
    void SetRagdollCollision(bool on) { m_ragdollCollision = on; }

protected:
    // Forgets the attach joints and their matrices before the instances are built again.
    void ResetAttachments();
    // The root pose of the entity's skeleton, or null.
    Skeleton* FindRootPose() const;
    const Rig* FindRig() const;

private:
    void RunStep(TaskInstance<CoSimulation>* task);
    void OnStepDone(TaskDispatcher* dispatcher, TaskInstance<CoSimulation>* task);
    void GatherJointMatrices();
    void BuildAttachments(Skeleton& rootPose);
    void CollectRagdollShapes(const Instance& instance, const Rig& rig, Array<RagdollShape>& list) const;
    void AddRagdollColliders(Instance& instance, const Array<RagdollShape>& list);
    void PassTransforms(VerletSim& simulation) const;
    void ReleaseScratchPose();

    bool m_inactive = true;
    s32 m_settleCounter = 0;
    vec3 m_position;
    quat m_rotation;
    vec3 m_previousPosition;
    quat m_previousRotation;
    Array<Instance> m_instances{MemoryTag::VerletSim};
    Array<u8> m_attachJoints{MemoryTag::VerletSim};
    Array<mat4> m_jointMatrices{MemoryTag::VerletSim};
    Array<mat4> m_fallbackMatrices{MemoryTag::VerletSim};
    u8 m_maxAttachJoint = 0;
    u8 m_maxChainJoint = 0;
    u8 m_minChainJoint = 254;
    float m_longestChain = 0.0f;
    s32 m_animationPriority = 20;
    BlendNode_Simulation* m_blendNode = nullptr;
    s32 m_lod = 0;
    s32 m_lodJointCount = 0;
    s32 m_stepsSinceDone = 0;
    bool m_ragdollCollision = true;
    bool m_needsGround = false;
    bool m_groundKnown = false;
    float m_stepTime = 0.0f;
    vec3 m_groundNormal;
    Pose* m_scratchPose = nullptr;
    Skeleton* m_chainSkeleton = nullptr; // the pose object whose skinning applies the instances
    TaskInstance<CoSimulation> m_task;
    bool m_debug = false;
};
