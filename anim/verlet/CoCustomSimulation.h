#pragma once

#include "anim/blend/AnimationPriority.h"
#include "anim/verlet/CoSimulation.h"
#include "anim/verlet/SimulationSetupValues.h"
#include "core/EntityRef.h"
#include "reflection/RsRef.h"

struct SimulationData;

// Secondary motion from data: each set-up (a plain chain, a ring, hair or cloth) becomes one
// simulation instance with its constraints and colliders. The set-ups come from the component's
// own list or from a SimulationData resource, which can be swapped while running; particles that
// keep their joint keep their motion across the swap.
class CoCustomSimulation final : public CoSimulation
{
    QUILL_RTTI(CoCustomSimulation)
public:
    // One simulated chain's set-up; the subclasses mark rings, hair and cloth.
    class Setup : public RTTIObject
    {
        QUILL_RTTI(Setup)
    public:
        Setup() = default;
        static void DeclareAttributes(AttributeArray& list);
        // A copy of the same class with its own arrays.
        virtual Setup* Clone() const;

        Name BaseJoint;
        u32 FirstJoint = 0;
        u32 LastJoint = 0;
        bool PoseRootJoint = false;
        bool UsePrecisePose = false;
        bool PositionOnlyPose = false;
        bool GroundCollision = false;
        bool FakeGroundCollision = false;
        float GroundRadius = 0.0f;
        float LocalGravity = 0.0f;
        float Worldspace = 0.0f;
        float ParticleMass = 0.25f;
        float MinLength = 0.5f;
        bool IsFixedEnd = true;
        bool IsLoop = false;
        float TautConstraint = 0.0f;
        float ParticleRadius = 0.0f;
        float MaxParticleSpeed = 0.0f;
        float Damping = 0.0f;
        float MotionFilter = 0.0f;
        vec3 RootDamping;
        vec3 RootRotationDamping;
        vec3 TransDamping;
        vec3 RotationDamping;
        u8 Steps = 0;
        u8 MinSteps = 0;
        Array<SimRestPosEntry> RestPosConstraints{MemoryTag::PhysicsRuntime};
        Array<SimStickEntry> StickConstraints{MemoryTag::PhysicsRuntime};
        Array<SimFixedEntry> FixedConstraints{MemoryTag::PhysicsRuntime};
        Array<SimPlaneConstraintEntry> PlaneConstraints{MemoryTag::PhysicsRuntime};
        Array<SimDistanceEntry> DistanceConstraints{MemoryTag::PhysicsRuntime};
        Array<u32> WorldConstraints{MemoryTag::PhysicsRuntime};
        Array<SimSphereEntry> SphereColliders{MemoryTag::PhysicsRuntime};
        Array<SimCapsuleEntry> CapsuleColliders{MemoryTag::PhysicsRuntime};
        Array<SimPlaneColliderEntry> PlaneColliders{MemoryTag::PhysicsRuntime};
        Array<Name> RagdollExcluded{MemoryTag::PhysicsRuntime};
        Array<Name> RagdollIncluded{MemoryTag::PhysicsRuntime};
        float WindInfluence = 0.0f;
        float WindWavingScale = 0.5f;
        float WindWavingFrequency = 10.0f;

        vec3 gravity{0.0f, -9.8f, 0.0f};
        bool ring = false;
        bool strands = false;
        bool panels = false;

        // Hair and cloth (the cloth names them ClothRoot and ClothStrands).
        bool ScaleChainLengths = false;
        float HairPoseWeight = -1.0f;
        float HairStraight = 1.0f;
        float HairStiff = 0.0f;
        Name HairRoot;
        Array<Name> HairStrands{MemoryTag::PhysicsRuntime};
        float WindSpeedMult = -1.0f;
        Array<Array<float>> HairRestConstraints{MemoryTag::PhysicsRuntime};
        Array<Array<float>> HairPosedConstraints{MemoryTag::PhysicsRuntime};
        float PanelStiff = 0.0f;
        // Rings.
        float CenterToRingHardness = 0.5f;
        float CenterToRingMinLen = 0.9f;
        float CenterToRingMaxLen = 1.1f;
        float RingPositionHardness = 0.1f;
    };

    class RingSetup final : public Setup
    {
        QUILL_RTTI(RingSetup)
    public:
        RingSetup() { ring = true; }
        static void DeclareAttributes(AttributeArray& list);
        Setup* Clone() const override;
    };

    class HairSetup final : public Setup
    {
        QUILL_RTTI(HairSetup)
    public:
        HairSetup() { strands = true; }
        static void DeclareAttributes(AttributeArray& list);
        Setup* Clone() const override;
    };

    class ClothSetup final : public Setup
    {
        QUILL_RTTI(ClothSetup)
    public:
        ClothSetup()
        {
            strands = true;
            panels = true;
        }
        static void DeclareAttributes(AttributeArray& list);
        Setup* Clone() const override;
    };

    CoCustomSimulation() = default;
    ~CoCustomSimulation() override;

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterTypes();

    void OnAttached() override;
    void OnDetached() override;
    // A skeleton that arrives after the component: the set-ups are built for its rig first.
    void OnComponentAdded(Component* other) override;
    void Tick(float dt) override;

    // Replaces the set-ups with clones of the data's and takes its ragdoll options and priority.
    void ApplySimulationData(const SimulationData& data);
    // Rebuilds every simulation from other data while running: particles whose joint exists
    // again keep their positions and motion, and the new simulations settle in over 20 substeps.
    void ReplaceSimulationData(const SimulationData& data);
    // Queues a swap to other data, applied at the next tick, when data is in use and the new data
    // is loaded; otherwise only its load is requested (priority 1000) and the current data stays.
    void SetSimulationData(const RsRef<SimulationData>& data);
    // Builds one instance per set-up that the rig can carry.
    void BuildChains();
    // A new, unattached component for another rig: this one's ragdoll options (the data's when
    // data is in use) and a clone of each set-up whose joints that rig has. The caller owns it.
    CoCustomSimulation* CreateCopyForRig(const Rig& rig) const;

    // Ties the first world pin of one chain to a joint of another entity (offset in the joint's frame).
    // Nothing for a null entity, a chain index out of range, a chain without world pins, or an
    // entity without a skeleton or without the joint.
    void AddExternalConstraint(const vec3& offset, s32 chain, Entity* entity, const Name& joint);
    void AddExternalConstraintToJoint(const vec3& offset, s32 chain, Entity* entity, u8 joint);
    // Moves the pins to their joints, or lets them go while their entity is missing.
    void UpdateExternalConstraints();
    u32 GetExternalConstraintCount() const { return m_external.Count(); }

    Array<Setup*>& GetSetups() { return m_setups; }
    const RsRef<SimulationData>& GetSimData() const { return m_simData; }
    void SetSimDataRef(const RsRef<SimulationData>& data) { m_simData = data; }

private:
    void FreeSetups();
    s32 BuildSetup(const Setup& setup, const Array<u8>& excluded, const Rig& rig);
    void ApplySettings(const Setup& setup, Instance& instance);
    void AddSetupConstraints(const Setup& setup, s32 index, const Rig& rig);
    void Rebuild();

    struct ExternalSimConstraint
    {
        EntityRef entity;
        u8 joint = 255;
        u16 chain = 0;
        vec3 offset;
    };

    bool m_ragdollCollisionData = true;
    Array<ExternalSimConstraint> m_external{MemoryTag::PhysicsRuntime};
    Array<Setup*> m_setups{MemoryTag::PhysicsRuntime};
    Array<Name> m_ragdollExcluded{MemoryTag::PhysicsRuntime};
    RsRef<SimulationData> m_simData;
    RsRef<SimulationData> m_pendingData;
    RsRef<SimulationData> m_firstReplaced;
    const SimulationData* m_acquired = nullptr;
    u32 m_acquiredRow = 0;
};
