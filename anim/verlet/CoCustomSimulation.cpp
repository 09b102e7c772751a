/*
 * Builds verlet chains for a skeleton from a list of setups, which are either authored on the
 * component or cloned from a SimulationData resource. Attaching loads the resource, copies its
 * setups, builds one chain instance per setup and binds them; if the skeleton arrives later, the
 * build is repeated then. New data is only noted when it is asked for, and Tick swaps it in,
 * rebuilding the chains while joints that remain keep their motion. Tick also moves the pins that
 * tie chains to joints of other entities, before the base class steps the simulation.
 */
#include "anim/verlet/CoCustomSimulation.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/SimulationData.h"
#include "anim/verlet/VerletSim.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoCustomSimulation, CoSimulation, MemoryTag::Object, RTTICreate<CoCustomSimulation>,
                  &CoCustomSimulation::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoCustomSimulation::Setup, RTTIObject, MemoryTag::Object, RTTICreate<CoCustomSimulation::Setup>,
                  &CoCustomSimulation::Setup::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoCustomSimulation::RingSetup, CoCustomSimulation::Setup, MemoryTag::Object,
                  RTTICreate<CoCustomSimulation::RingSetup>, &CoCustomSimulation::RingSetup::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoCustomSimulation::HairSetup, CoCustomSimulation::Setup, MemoryTag::Object,
                  RTTICreate<CoCustomSimulation::HairSetup>, &CoCustomSimulation::HairSetup::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoCustomSimulation::ClothSetup, CoCustomSimulation::Setup, MemoryTag::Object,
                  RTTICreate<CoCustomSimulation::ClothSetup>, &CoCustomSimulation::ClothSetup::DeclareAttributes,
                  nullptr)

namespace
{
// T is spelled out at each call and must match the member's declared type, since only the member's
// position is passed along with it.
template <class T>
void AddSetupAttribute(AttributeArray& list, const char* name, u32 position)
{
    list.Add(new ReferenceAttribute<T>(name, false, position));
}

// The one descriptor used for requesting, acquiring and releasing, so that a row is released as
// the type it was acquired as.
const RsTypeDescriptor* SimulationDataType()
{
    return &Rs_BuiltinType(RsBuiltinType::SimulationData);
}

// Tells a vector setting that was given from one left at zero. One component is enough: (0, 0,
// 0.2) counts as given, and its two zeros are then applied as well.
bool IsNonZero(const vec3& v)
{
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}
} // namespace

// Positions are taken in Setup for the derived setups too, because the ring, hair and cloth fields
// all live in the base. That is what lets BuildSetup read them through a plain Setup reference; a
// field moved into a derived type would break both.
#define QUILL_SETUP_AT(member) QUILL_MEMBER_POSITION(CoCustomSimulation::Setup, member)

void CoCustomSimulation::Setup::DeclareAttributes(AttributeArray& list)
{
    AddSetupAttribute<Name>(list, "BaseJoint", QUILL_SETUP_AT(BaseJoint));
    AddSetupAttribute<u32>(list, "FirstJoint", QUILL_SETUP_AT(FirstJoint));
    AddSetupAttribute<u32>(list, "LastJoint", QUILL_SETUP_AT(LastJoint));
    AddSetupAttribute<bool>(list, "PoseRootJoint", QUILL_SETUP_AT(PoseRootJoint));
    AddSetupAttribute<bool>(list, "UsePrecisePose", QUILL_SETUP_AT(UsePrecisePose));
    AddSetupAttribute<bool>(list, "PositionOnlyPose", QUILL_SETUP_AT(PositionOnlyPose));
    AddSetupAttribute<bool>(list, "GroundCollision", QUILL_SETUP_AT(GroundCollision));
    AddSetupAttribute<bool>(list, "FakeGroundCollision", QUILL_SETUP_AT(FakeGroundCollision));
    AddSetupAttribute<float>(list, "GroundRadius", QUILL_SETUP_AT(GroundRadius));
    AddSetupAttribute<float>(list, "LocalGravity", QUILL_SETUP_AT(LocalGravity));
    AddSetupAttribute<float>(list, "Worldspace", QUILL_SETUP_AT(Worldspace));
    AddSetupAttribute<float>(list, "ParticleMass", QUILL_SETUP_AT(ParticleMass));
    AddSetupAttribute<float>(list, "MinLength", QUILL_SETUP_AT(MinLength));
    AddSetupAttribute<bool>(list, "IsFixedEnd", QUILL_SETUP_AT(IsFixedEnd));
    AddSetupAttribute<bool>(list, "IsLoop", QUILL_SETUP_AT(IsLoop));
    AddSetupAttribute<float>(list, "TautConstraint", QUILL_SETUP_AT(TautConstraint));
    AddSetupAttribute<float>(list, "ParticleRadius", QUILL_SETUP_AT(ParticleRadius));
    AddSetupAttribute<float>(list, "MaxParticleSpeed", QUILL_SETUP_AT(MaxParticleSpeed));
    AddSetupAttribute<float>(list, "Damping", QUILL_SETUP_AT(Damping));
    AddSetupAttribute<float>(list, "MotionFilter", QUILL_SETUP_AT(MotionFilter));
    AddSetupAttribute<vec3>(list, "RootDamping", QUILL_SETUP_AT(RootDamping));
    AddSetupAttribute<vec3>(list, "RootRotationDamping", QUILL_SETUP_AT(RootRotationDamping));
    AddSetupAttribute<vec3>(list, "TransDamping", QUILL_SETUP_AT(TransDamping));
    AddSetupAttribute<vec3>(list, "RotationDamping", QUILL_SETUP_AT(RotationDamping));
    AddSetupAttribute<u8>(list, "Steps", QUILL_SETUP_AT(Steps));
    AddSetupAttribute<u8>(list, "MinSteps", QUILL_SETUP_AT(MinSteps));
    AddSetupAttribute<Array<SimRestPosEntry>>(list, "RestPosConstraints", QUILL_SETUP_AT(RestPosConstraints));
    AddSetupAttribute<Array<SimStickEntry>>(list, "StickConstraints", QUILL_SETUP_AT(StickConstraints));
    AddSetupAttribute<Array<SimFixedEntry>>(list, "FixedConstraints", QUILL_SETUP_AT(FixedConstraints));
    AddSetupAttribute<Array<SimPlaneConstraintEntry>>(list, "PlaneConstraints", QUILL_SETUP_AT(PlaneConstraints));
    AddSetupAttribute<Array<SimDistanceEntry>>(list, "DistanceConstraints", QUILL_SETUP_AT(DistanceConstraints));
    AddSetupAttribute<Array<u32>>(list, "WorldConstraints", QUILL_SETUP_AT(WorldConstraints));
    AddSetupAttribute<Array<SimSphereEntry>>(list, "SphereColliders", QUILL_SETUP_AT(SphereColliders));
    AddSetupAttribute<Array<SimCapsuleEntry>>(list, "CapsuleColliders", QUILL_SETUP_AT(CapsuleColliders));
    AddSetupAttribute<Array<SimPlaneColliderEntry>>(list, "PlaneColliders", QUILL_SETUP_AT(PlaneColliders));
    AddSetupAttribute<Array<Name>>(list, "RagdollExcluded", QUILL_SETUP_AT(RagdollExcluded));
    AddSetupAttribute<Array<Name>>(list, "RagdollIncluded", QUILL_SETUP_AT(RagdollIncluded));
    AddSetupAttribute<float>(list, "WindInfluence", QUILL_SETUP_AT(WindInfluence));
    AddSetupAttribute<float>(list, "WindWavingScale", QUILL_SETUP_AT(WindWavingScale));
    AddSetupAttribute<float>(list, "WindWavingFrequency", QUILL_SETUP_AT(WindWavingFrequency));
}

void CoCustomSimulation::RingSetup::DeclareAttributes(AttributeArray& list)
{
    AddSetupAttribute<float>(list, "CenterToRingHardness", QUILL_SETUP_AT(CenterToRingHardness));
    AddSetupAttribute<float>(list, "CenterToRingMinLen", QUILL_SETUP_AT(CenterToRingMinLen));
    AddSetupAttribute<float>(list, "CenterToRingMaxLen", QUILL_SETUP_AT(CenterToRingMaxLen));
    AddSetupAttribute<float>(list, "RingPositionHardness", QUILL_SETUP_AT(RingPositionHardness));
}

void CoCustomSimulation::HairSetup::DeclareAttributes(AttributeArray& list)
{
    AddSetupAttribute<bool>(list, "ScaleChainLengths", QUILL_SETUP_AT(ScaleChainLengths));
    AddSetupAttribute<float>(list, "HairPoseWeight", QUILL_SETUP_AT(HairPoseWeight));
    AddSetupAttribute<float>(list, "HairStraight", QUILL_SETUP_AT(HairStraight));
    AddSetupAttribute<float>(list, "HairStiff", QUILL_SETUP_AT(HairStiff));
    AddSetupAttribute<Name>(list, "HairRoot", QUILL_SETUP_AT(HairRoot));
    AddSetupAttribute<Array<Name>>(list, "HairStrands", QUILL_SETUP_AT(HairStrands));
    AddSetupAttribute<float>(list, "WindSpeedMult", QUILL_SETUP_AT(WindSpeedMult));
    AddSetupAttribute<Array<Array<float>>>(list, "HairRestConstraints", QUILL_SETUP_AT(HairRestConstraints));
    AddSetupAttribute<Array<Array<float>>>(list, "HairPosedConstraints", QUILL_SETUP_AT(HairPosedConstraints));
}

// Cloth is stored in the hair fields: ClothRoot fills HairRoot and ClothStrands fills HairStrands,
// so both kinds go through the same strand code. The attribute names are what the data refers to,
// and they differ from the members on purpose of this sharing.
void CoCustomSimulation::ClothSetup::DeclareAttributes(AttributeArray& list)
{
    AddSetupAttribute<float>(list, "HairStraight", QUILL_SETUP_AT(HairStraight));
    AddSetupAttribute<float>(list, "HairStiff", QUILL_SETUP_AT(HairStiff));
    AddSetupAttribute<float>(list, "PanelStiff", QUILL_SETUP_AT(PanelStiff));
    AddSetupAttribute<Name>(list, "ClothRoot", QUILL_SETUP_AT(HairRoot));
    AddSetupAttribute<Array<Name>>(list, "ClothStrands", QUILL_SETUP_AT(HairStrands));
    AddSetupAttribute<float>(list, "WindSpeedMult", QUILL_SETUP_AT(WindSpeedMult));
}

// Each setup type overrides this to create its own kind, so a copy made through a Setup pointer
// keeps its real type and its later Clone calls stay right. The caller owns the result.
CoCustomSimulation::Setup* CoCustomSimulation::Setup::Clone() const
{
    Setup* copy = new Setup;
    if (copy)
        *copy = *this;
    return copy;
}

CoCustomSimulation::Setup* CoCustomSimulation::RingSetup::Clone() const
{
    RingSetup* copy = new RingSetup;
    if (copy)
        *copy = *this;
    return copy;
}

CoCustomSimulation::Setup* CoCustomSimulation::HairSetup::Clone() const
{
    HairSetup* copy = new HairSetup;
    if (copy)
        *copy = *this;
    return copy;
}

CoCustomSimulation::Setup* CoCustomSimulation::ClothSetup::Clone() const
{
    ClothSetup* copy = new ClothSetup;
    if (copy)
        *copy = *this;
    return copy;
}

void CoCustomSimulation::DeclareAttributes(AttributeArray& list)
{
    AddSetupAttribute<bool>(list, "RagdollCollision",
                            QUILL_MEMBER_POSITION(CoCustomSimulation, m_ragdollCollisionData));
    AddSetupAttribute<Array<Setup*>>(list, "Setups", QUILL_MEMBER_POSITION(CoCustomSimulation, m_setups));
    AddSetupAttribute<Array<Name>>(list, "RagdollExcluded",
                                   QUILL_MEMBER_POSITION(CoCustomSimulation, m_ragdollExcluded));
    AddSetupAttribute<RsRef<SimulationData>>(list, "SimData", QUILL_MEMBER_POSITION(CoCustomSimulation, m_simData));
}

void CoCustomSimulation::RegisterTypes()
{
    StaticType();
    Setup::StaticType();
    RingSetup::StaticType();
    HairSetup::StaticType();
    ClothSetup::StaticType();
    SimulationData::RegisterResourceType();
}

// FreeSetups has to run before the array is freed, since the array holds plain pointers and the
// setups would otherwise leak.
CoCustomSimulation::~CoCustomSimulation()
{
    m_external.Free();
    FreeSetups();
    m_setups.Free();
    m_ragdollExcluded.Free();
    // The instance manager may already be gone at this point, in which case there is nothing left
    // to release to. The row is the one stored at acquisition.
    if (m_acquired && Rs_InstanceMgr::Get())
        Rs_InstanceMgr::Get()->Release(m_acquiredRow, SimulationDataType());
    m_acquired = nullptr;
}

// The component owns its setups, so they are deleted here. The array is emptied at once and can be
// filled again without holding dangling pointers.
void CoCustomSimulation::FreeSetups()
{
    for (Setup* setup : m_setups)
        delete setup;
    m_setups.Resize(0);
}

// Replaces the setups and ragdoll settings but leaves the running chains alone; the caller has to
// build or rebuild them afterwards. The setups are cloned, not shared, so the component can change
// resources without its setups pointing into a released one.
void CoCustomSimulation::ApplySimulationData(const SimulationData& data)
{
    FreeSetups();
    m_ragdollCollisionData = data.RagdollCollision;
    m_ragdollExcluded = data.RagdollExcluded;
    // A priority name the enumeration lacks reads as no layer at all: the default layer is kept.
    const s32 priority = s32(data.AnimPriority);
    SetAnimationPriority(priority >= 0 && priority <= kAP_Gib ? priority : s32(kAP_Simulation));
    for (const Setup* setup : data.Setups)
        if (setup)
            if (Setup* copy = setup->Clone())
                m_setups.Add(copy);
}

// Loads the resource, if one is set, before building, because its setups replace the authored ones
// that BuildChains reads. Without a resource the authored setups are used as they are.
void CoCustomSimulation::OnAttached()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // The test on m_acquired keeps a second attach from acquiring the row twice, as only one
    // release follows.
    if (m_simData.IsValid() && rows && !m_acquired)
    {
        // This may wait for the load, unlike SetSimulationData, so that the chains can be built
        // during the attach itself.
        m_acquired =
            static_cast<const SimulationData*>(rows->AcquireBlocking(m_simData.GetRow(), SimulationDataType()));
        m_acquiredRow = m_simData.GetRow();
        if (m_acquired)
            ApplySimulationData(*m_acquired);
    }
    BuildChains();
    Bind();
}

// Covers a skeleton that is added after this component: BuildChains found no rig at attach time
// and made nothing. The test for existing instances keeps chains that were already built from
// being built a second time.
void CoCustomSimulation::OnComponentAdded(Component* other)
{
    if (other && GetInstances().IsEmpty() && !m_setups.IsEmpty() &&
        RTTIType::IsKindOf(other->GetType(), CoSkeleton::StaticType()))
    {
        BuildChains();
        Bind();
    }
    CoSimulation::OnComponentAdded(other);
}

void CoCustomSimulation::OnDetached()
{
    if (m_acquired && Rs_InstanceMgr::Get())
        Rs_InstanceMgr::Get()->Release(m_acquiredRow, SimulationDataType());
    // Cleared so that a later attach acquires the row again and the destructor does not release it
    // twice. The cloned setups stay.
    m_acquired = nullptr;
    CoSimulation::OnDetached();
}

// Only replaces data: a component that started without a resource ignores the call. The change
// itself happens in a later Tick, so the chains are never rebuilt under the caller's hands.
void CoCustomSimulation::SetSimulationData(const RsRef<SimulationData>& data)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!m_simData.IsValid() || !data.IsValid() || !rows)
        return;
    // Never waits inside a simulation step: data not loaded yet is asked for and the current
    // data stays; a later call finds it loaded.
    if (rows->Request(data.GetRow(), SimulationDataType(), 1000, false, false, false))
        m_pendingData = data;
}

// The order matters: the data swap comes first because it recreates the chains and their pins,
// then the pins get their targets, and only then does the base class step the simulation with
// them.
void CoCustomSimulation::Tick(float dt)
{
    // After a swap the pending reference equals the current one, so this test also keeps the same
    // data from being applied on each Tick.
    if (m_pendingData.IsValid() && !(m_pendingData == m_simData))
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        const SimulationData* next =
            rows ? static_cast<const SimulationData*>(rows->TryAcquire(m_pendingData.GetRow())) : nullptr;
        // A row that can't be acquired now drops the request and the current data stays in use;
        // SetSimulationData has to be called again.
        if (!next)
            m_pendingData = RsRef<SimulationData>();
        else
        {
            // The new row is already held when the old one is released, so the component is never
            // without data in between. The chains still running do not depend on the old setups'
            // memory, as those were clones.
            if (m_acquired)
                rows->Release(m_acquiredRow, SimulationDataType());
            m_acquired = next;
            m_acquiredRow = m_pendingData.GetRow();
            // Only the first replacement is recorded: going from data A to B and then to C leaves
            // A here.
            if (!m_firstReplaced.IsValid())
                m_firstReplaced = m_simData;
            m_simData = m_pendingData;
            ReplaceSimulationData(*next);
        }
    }
    if (!m_external.IsEmpty())
        UpdateExternalConstraints();
    CoSimulation::Tick(dt);
}

// Resolves the joint name in the other entity's rig and passes the index on. A name that rig lacks
// gives kNoJoint, which the next method rejects, so a failed lookup adds nothing.
void CoCustomSimulation::AddExternalConstraint(const vec3& offset, s32 chain, Entity* entity, const Name& joint)
{
    CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    if (!pose || !pose->GetRig())
        return;
    AddExternalConstraintToJoint(offset, chain, entity, pose->GetRig()->FindJoint(joint, 0));
}

// The chain must already exist and have at least one world pin, which comes from its setup's
// WorldConstraints; otherwise the call has no effect. The constraint refers to the chain by index,
// so after a rebuild it acts on whichever chain then has that index.
void CoCustomSimulation::AddExternalConstraintToJoint(const vec3& offset, s32 chain, Entity* entity, u8 joint)
{
    if (!entity || chain < 0 || u32(chain) >= GetInstances().Count() || joint == Rig::kNoJoint)
        return;
    const VerletSim* sim = GetInstances()[u32(chain)].simulation;
    CoSkeleton* skeleton = entity->GetComponent<CoSkeleton>();
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    if (!sim || sim->worldPins.IsEmpty() || !pose || !pose->GetRig() || joint >= pose->GetRig()->jointCount)
        return;
    ExternalSimConstraint& added = m_external[m_external.AddDefault()];
    // Held as an entity reference and resolved again on each update, so the other entity may go
    // away while the constraint exists.
    EntityRef::FromObject(entity, added.entity);
    added.joint = joint;
    added.chain = u16(chain);
    added.offset = offset;
    // Run at once so that the pin has its target and weight before the next step, not only from
    // the next Tick on.
    UpdateExternalConstraints();
}

// Moves each constrained chain's first pin to a joint of another entity, given in this entity's
// own space. When the other entity, its skeleton or the joint is not there, the pin is switched
// off and the particle goes back to its own joint. The constraint stays in the list, so the pin
// takes over again once the target returns.
void CoCustomSimulation::UpdateExternalConstraints()
{
    CoTransform* own = Component::GetTransform(this);
    const Transform ownWorld = own ? own->GetWorldTransform() : Transform();
    for (ExternalSimConstraint& external : m_external)
    {
        // A constraint whose chain is missing at the moment is passed over, not removed, and works
        // again when a rebuild brings the index back.
        if (external.chain >= GetInstances().Count() || !GetInstances()[external.chain].simulation)
            continue;
        VerletSim& sim = *GetInstances()[external.chain].simulation;
        Entity* other = external.entity.Get();
        CoSkeleton* skeleton = other ? other->GetComponent<CoSkeleton>() : nullptr;
        Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
        const bool present = pose && pose->GetRig() && external.joint < pose->GetRig()->jointCount;
        vec3 point;
        if (present)
        {
            Transform joint;
            pose->GetJointModelTransform(external.joint, joint);
            CoTransform* transform = pose->GetEntityTransform();
            const Transform otherWorld = transform ? transform->GetWorldTransform() : Transform();
            // Goes from joint to the other entity's model space, then to the world, then into this
            // entity's space. With the other entity at (12, 0, 0), its joint at (0, 1, 0), no
            // offset or rotation, and this entity at (10, 0, 0), the point is (2, 1, 0). Only
            // positions and rotations take part, not scale.
            const vec3 model = joint.position + quat::Rotate(joint.rotation, external.offset);
            const vec3 world = otherWorld.position + quat::Rotate(otherWorld.rotation, model);
            point = quat::Rotate(ownWorld.rotation.Conjugate(), world - ownWorld.position);
        }
        // The chain's first world pin is the one an external constraint drives; the others keep
        // their own points and weights.
        if (sim.worldPins.IsEmpty())
            continue;
        VerletWorldPin& pin = sim.worldPins[0];
        if (present)
            pin.offset = vec4(point, 0.0f);
        // oneMinusWeight is stored beside weight and has to be changed together with it, here and
        // in the fixed constraints below.
        pin.weight = present ? 1.0f : 0.0f;
        pin.oneMinusWeight = 1.0f - pin.weight;
        // The pin and the particle's fixed constraints trade places: with the target present the
        // pin weighs 1 and they weigh 0, otherwise the reverse. Left at full weight, they would
        // pull the particle back to its own joint against the pin. If two external constraints
        // name one chain, the later in the list decides.
        for (VerletFixedConstraint& fixed : sim.fixedConstraints)
            if (fixed.particle == pin.particle)
            {
                fixed.weight = present ? 0.0f : 1.0f;
                fixed.oneMinusWeight = 1.0f - fixed.weight;
            }
    }
}

// The setups must be replaced first, because Rebuild makes the chains from whatever m_setups then
// holds.
void CoCustomSimulation::ReplaceSimulationData(const SimulationData& data)
{
    ApplySimulationData(data);
    Rebuild();
}

// Recreates every chain from the current setups without resetting the motion of joints found in
// both the old and new chains. The particle states are saved before FreeInstances destroys the
// simulations and written back after Start, so the saved values are the ones that stand.
void CoCustomSimulation::Rebuild()
{
    // Particles of joints that exist again keep their motion.
    struct Kept
    {
        u8 joint;
        vec4 current;
        vec4 previous;
    };
    Array<Kept> kept(MemoryTag::VerletSim);
    for (const Instance& instance : GetInstances())
        if (instance.simulation && instance.simulation->HasParticles())
            for (u32 i = 0; i < instance.joints.Count() && i < instance.simulation->particleCount; ++i)
                kept.Add({instance.joints[i], instance.simulation->current[i], instance.simulation->previous[i]});

    SetActive(false);
    FreeInstances();
    ResetAttachments();
    BuildChains();
    Bind();
    Entity* owner = GetOwner();
    CoSkeleton* skeleton = owner ? owner->GetComponent<CoSkeleton>() : nullptr;
    // Chains are started only when the owner has both a skeleton and a transform; otherwise they
    // stay built and bound but not started.
    if (skeleton && owner->GetTransform())
        Start(owner->GetTransform(), skeleton);

    for (Instance& instance : GetInstances())
    {
        VerletSim* sim = instance.simulation;
        if (!sim || !sim->HasParticles())
            continue;
        // Matching goes by joint index, not by chain or particle, so a joint may move to another
        // place in the setups. With old joints 5, 6, 7 and new joints 6, 7, 8, the particles of 6
        // and 7 continue and 8 keeps its new state. A joint saved from two old chains takes the
        // first one's state.
        for (u32 i = 0; i < instance.joints.Count() && i < sim->particleCount; ++i)
            for (const Kept& k : kept)
                if (k.joint == instance.joints[i])
                {
                    sim->current[i] = k.current;
                    sim->previous[i] = k.previous;
                    break;
                }
        sim->settleCounter = 20;
    }
    RaiseSettleCounter(2);
}

// Makes an unattached component holding only the setups whose joints the given rig has; it may end
// up with none. The copy gets no resource reference, so attaching it builds from these clones and
// does not load the full data over them. The caller owns it.
CoCustomSimulation* CoCustomSimulation::CreateCopyForRig(const Rig& rig) const
{
    CoCustomSimulation* copy = new CoCustomSimulation();
    if (!copy)
        return nullptr;
    // The loaded resource takes precedence over the component's own ragdoll settings.
    copy->m_ragdollCollisionData = m_acquired ? m_acquired->RagdollCollision : m_ragdollCollisionData;
    copy->m_ragdollExcluded = m_acquired ? m_acquired->RagdollExcluded : m_ragdollExcluded;
    for (const Setup* setup : m_setups)
    {
        if (!setup)
            continue;
        bool fits = true;
        if (setup->strands)
        {
            // Every strand must have its first numbered joint in the rig.
            for (const Name& strand : setup->HairStrands)
            {
                s32 scheme = 0;
                fits = fits && FindNumberedJoint(strand, 1, 0, scheme, rig) != Rig::kNoJoint;
            }
        }
        else if (setup->FirstJoint == setup->LastJoint)
            fits = rig.FindJoint(setup->BaseJoint, 0) != Rig::kNoJoint;
        else
        {
            s32 scheme = 0;
            // Only the chain's first numbered joint is looked up, so a rig on which the chain is
            // shorter still passes this test.
            fits = FindNumberedJoint(setup->BaseJoint, s32(setup->FirstJoint), 0, scheme, rig) != Rig::kNoJoint;
        }
        if (fits)
            if (Setup* clone = setup->Clone())
                copy->m_setups.Add(clone);
    }
    return copy;
}

// Makes one instance per setup and does nothing without setups or a rig. It does not remove
// existing instances, which is why Rebuild frees them first.
void CoCustomSimulation::BuildChains()
{
    if (m_setups.IsEmpty())
        return;
    const Rig* rig = FindRig();
    if (!rig)
        return;
    SetRagdollCollision(m_ragdollCollisionData);
    Array<u8> excluded(MemoryTag::PhysicsRuntime);
    // The names are resolved to joint indices once and handed to every setup; names the rig lacks
    // are dropped.
    for (const Name& name : m_ragdollExcluded)
    {
        const u8 joint = rig->FindJoint(name, 0);
        if (joint != Rig::kNoJoint)
            excluded.Add(joint);
    }
    for (const Setup* setup : m_setups)
        if (setup)
            BuildSetup(*setup, excluded, *rig);
}

// Builds one chain instance with its constraints and settings and returns its index, or a negative
// value when the chain could not be built. Strand setups give one simulation with many strands,
// the others a single chain that may be a ring or a loop.
s32 CoCustomSimulation::BuildSetup(const Setup& setup, const Array<u8>& excluded, const Rig& rig)
{
    s32 index = -1;
    if (setup.strands)
    {
        index = BuildStrands(setup.HairRoot, setup.HairStrands, setup.ParticleMass, 1.0f, setup.HairStiff,
                             setup.HairStraight);
        // Must return before the instance is looked up, since a negative index would turn into a
        // huge unsigned one.
        if (index < 0)
            return index;
        Instance& instance = GetInstances()[u32(index)];
        VerletSim& sim = *instance.simulation;
        // A negative weight means not given and keeps the instance's value; 0 is a real setting.
        if (setup.HairPoseWeight >= 0.0f)
            instance.weight = setup.HairPoseWeight;
        const u32 strandCount = sim.GetStrandCount();
        const s32* counts = sim.GetStrandCounts();
        // Ties neighbouring strands together with sticks at equal depth, which makes a panel out
        // of them. The last strand is not joined to the first, so the panel stays open.
        if (setup.panels && setup.PanelStiff > 0.00001f && strandCount > 1)
        {
            // Particle 0 is the shared root and the strands follow one after another. With counts
            // 4 and 3 the first strand has particles 1 to 4 and the second 5 to 7.
            u32 first = 1;
            for (u32 s = 0; s + 1 < strandCount; ++s)
            {
                const u32 next = first + u32(counts[s]);
                const s32 depth = counts[s] < counts[s + 1] ? counts[s] : counts[s + 1];
                // Starts at 1, so the strands' first particles get no stick, and ends with the
                // shorter strand. For counts 4 and 3 the depth is 3 and the sticks are 2-6 and
                // 3-7.
                for (s32 k = 1; k < depth; ++k)
                {
                    VerletStickConstraint stick;
                    stick.a = s16(first + u32(k));
                    stick.b = s16(next + u32(k));
                    // Measured between the rest positions, so the sticks pull on nothing while the
                    // cloth has its rest shape.
                    stick.restLength =
                        vec3::Distance(sim.restPositions[stick.a].xyz(), sim.restPositions[stick.b].xyz());
                    stick.stiffness = setup.PanelStiff;
                    sim.stickConstraints.Add(stick);
                }
                first = next;
            }
        }
        // One weight list per strand, or the lists are ignored.
        if (setup.HairRestConstraints.Count() == strandCount)
        {
            u32 base = 1;
            for (u32 s = 0; s < strandCount; ++s)
            {
                const Array<float>& weights = setup.HairRestConstraints[s];
                // Weight j belongs to particle base + j + 1, so a strand's first particle has no
                // weight. With base 1 and 4 particles, weights 0 to 2 go to particles 2 to 4 and
                // further weights are ignored. The sum j + 1 also keeps a count of 0 from
                // wrapping.
                for (u32 j = 0; j < weights.Count() && j + 1 < u32(counts[s]); ++j)
                    if (weights[j] > 0.00001f)
                        sim.AddRestPosConstraint(vec3(), s32(base + j + 1), weights[j]);
                base += u32(counts[s]);
            }
        }
        if (setup.HairPosedConstraints.Count() == strandCount)
        {
            u32 base = 1;
            for (u32 s = 0; s < strandCount; ++s)
            {
                const Array<float>& weights = setup.HairPosedConstraints[s];
                for (u32 j = 0; j < weights.Count() && j + 1 < u32(counts[s]); ++j)
                {
                    const u32 particle = base + j + 1;
                    // Ties the particle to its own joint's slot, where the list above uses its
                    // rest position. The joint list is checked because it is indexed by particle.
                    if (weights[j] > 0.00001f && particle < instance.joints.Count())
                        sim.AddFixedConstraint(vec4(), weights[j], s32(particle),
                                               GetJointSlot(instance.joints[particle]));
                }
                base += u32(counts[s]);
            }
        }
    }
    else
    {
        const float split = setup.ring || setup.IsLoop ? 0.5f : 0.2f;
        index = BuildChain(setup.BaseJoint, s32(setup.FirstJoint), s32(setup.LastJoint), setup.ParticleMass,
                           setup.MinLength, split, setup.TautConstraint);
        if (index < 0)
            return index;
        // Particle 0 is the ring's centre and each other particle gets a spoke to it. The limits
        // are multiples of the rest distance: with d = 2, a minimum of 0.5 and a maximum of 1.5,
        // the spoke may be 1 to 3 long.
        if (setup.ring)
        {
            VerletSim& sim = *GetInstances()[u32(index)].simulation;
            for (u32 e = 1; e < sim.particleCount; ++e)
            {
                const float d = vec3::Distance(sim.restPositions[0].xyz(), sim.restPositions[e].xyz());
                sim.AddRestPosConstraint(vec3(), s32(e), setup.RingPositionHardness);
                VerletRangeConstraint spoke;
                spoke.a = 0;
                spoke.b = s16(e);
                spoke.minLength = d * setup.CenterToRingMinLen;
                spoke.maxLength = d * setup.CenterToRingMaxLen;
                spoke.hardness = setup.CenterToRingHardness;
                sim.rangeConstraints.Add(spoke);
            }
        }
    }

    Instance& instance = GetInstances()[u32(index)];
    VerletSim& sim = *instance.simulation;
    // Comparing the joint numbers first keeps the unsigned subtraction below from wrapping. Joints
    // 1 to 6 give particle 5 as the end of the loop.
    if (setup.IsLoop && setup.TautConstraint == 0.0f && setup.LastJoint >= setup.FirstJoint)
    {
        const s32 last = s32(setup.LastJoint - setup.FirstJoint);
        if (setup.IsFixedEnd)
            sim.AddRestPosConstraint(vec3(), last, 1.0f);
        else if (!instance.joints.IsEmpty() && instance.joints.Last() != Rig::kNoJoint)
            sim.AddFixedConstraint(vec4(), 1.0f, last, GetJointSlot(instance.joints.Last()));
    }

    ApplySettings(setup, instance);
    // The component's shared list comes first and the setup's own names are added to it, so a
    // setup can extend the shared exclusions but not lift them here.
    instance.ragdollExcluded = excluded;
    for (const Name& name : setup.RagdollExcluded)
    {
        const u8 joint = rig.FindJoint(name, 0);
        if (joint != Rig::kNoJoint)
            instance.ragdollExcluded.Add(joint);
    }
    for (const Name& name : setup.RagdollIncluded)
    {
        const u8 joint = rig.FindJoint(name, 0);
        if (joint != Rig::kNoJoint)
            instance.ragdollIncluded.Add(joint);
    }
    AddSetupConstraints(setup, index, rig);
    return index;
}

// Copies the setup's values to the simulation and its instance. Several settings use 0 for not
// given and then leave the present value alone, among them Steps, ParticleRadius, Damping and the
// damping vectors; others, such as LocalGravity, Worldspace and WindInfluence, are copied even
// when 0.
void CoCustomSimulation::ApplySettings(const Setup& setup, Instance& instance)
{
    VerletSim& sim = *instance.simulation;
    if (setup.Steps != 0)
        sim.iterations = setup.Steps;
    instance.minSteps = setup.MinSteps;
    instance.poseRootJoint = setup.PoseRootJoint;
    instance.usePrecisePose = setup.UsePrecisePose;
    instance.positionOnlyPose = setup.PositionOnlyPose;
    instance.groundRadius = setup.GroundRadius;
    instance.localGravity = setup.LocalGravity;
    sim.worldSpaceFactor = setup.Worldspace;
    sim.worldGravity = setup.gravity;
    // Has to be set before the strand factor multiplies it below: an influence of 0.5 with a
    // factor of 2 gives 1. A factor of 0 removes the wind, a negative one is ignored.
    sim.windInfluence = setup.WindInfluence;
    sim.windWavingScale = setup.WindWavingScale;
    sim.windWavingFrequency = setup.WindWavingFrequency;
    // The strand set-ups' wind factor scales the wind that reaches the simulation.
    if (setup.strands && setup.WindSpeedMult >= 0.0f)
        sim.windInfluence *= setup.WindSpeedMult;
    // Real ground collision wins when both flags are set; with neither, the instance keeps its
    // mode.
    if (setup.GroundCollision)
        instance.groundMode = 3;
    else if (setup.FakeGroundCollision)
        instance.groundMode = 1;
    if (setup.ParticleRadius != 0.0f)
        sim.collisionMargin = setup.ParticleRadius;
    // The limit is stored squared, so a speed of 5 becomes 25.
    if (setup.MaxParticleSpeed > 0.0f)
        sim.speedThreshold = setup.MaxParticleSpeed * setup.MaxParticleSpeed;
    if (setup.Damping > 0.0f)
        sim.damping = setup.Damping;
    if (setup.MotionFilter > 0.0f)
        sim.riseFactor = setup.MotionFilter;
    // RootDamping serves both translation and rotation. RootRotationDamping is applied after it
    // and replaces the rotation part alone, so the two steps must keep this order.
    if (IsNonZero(setup.RootDamping))
    {
        sim.rootTranslationLag = setup.RootDamping;
        sim.rootRotationLag = setup.RootDamping;
    }
    if (IsNonZero(setup.RootRotationDamping))
        sim.rootRotationLag = setup.RootRotationDamping;
    if (IsNonZero(setup.TransDamping))
        sim.ownerTranslationGain = setup.TransDamping;
    if (IsNonZero(setup.RotationDamping))
        sim.ownerAxisGain = setup.RotationDamping;
    if (setup.ScaleChainLengths)
        sim.scaleChainLengths = 1;
}

// Adds the constraints and colliders listed in the setup to the chain that BuildSetup has just
// made. They come on top of those derived from strands, rings and loops.
void CoCustomSimulation::AddSetupConstraints(const Setup& setup, s32 index, const Rig& rig)
{
    VerletSim& sim = *GetInstances()[u32(index)].simulation;
    for (u32 particle : setup.WorldConstraints)
    {
        VerletWorldPin pin;
        // A new pin has no effect until UpdateExternalConstraints gives it a target and a weight.
        // It uses the first pin of the chain, so the order of WorldConstraints matters.
        pin.weight = 0.0f;
        pin.oneMinusWeight = 1.0f;
        pin.particle = s32(particle);
        sim.worldPins.Add(pin);
    }
    for (const SimRestPosEntry& e : setup.RestPosConstraints)
        sim.AddRestPosConstraint(e.offset, e.particle, e.weight);
    for (const SimFixedEntry& e : setup.FixedConstraints)
        AddFixedConstraint(e.joint, index, e.particle, e.offset, e.weight);
    for (const SimStickEntry& e : setup.StickConstraints)
    {
        VerletStickConstraint stick;
        stick.a = s16(e.a);
        stick.b = s16(e.b);
        // The length comes from the data here, not from the rest positions as with the panel
        // sticks.
        stick.restLength = e.restLength;
        stick.stiffness = e.stiffness;
        sim.stickConstraints.Add(stick);
    }
    for (const SimPlaneConstraintEntry& e : setup.PlaneConstraints)
        AddPlaneConstraint(e.joint, index, e.particle, e.plane, e.hardness);
    for (const SimDistanceEntry& e : setup.DistanceConstraints)
        sim.AddDistanceConstraint(e.offset, e.particle, e.maxDistance, e.second);

    // Colliders: no joint is the simulation's root frame; a joint the rig lacks drops the entry.
    auto slotOf = [&](const Name& joint, s32& slot)
    {
        if (joint == Name())
        {
            slot = VerletRecords::kRootSlot;
            return true;
        }
        const u8 j = rig.FindJoint(joint, 0);
        // Returns before slot is written, and the loops below skip the entry on false, so the
        // value left by an earlier entry is never used for this one.
        if (j == Rig::kNoJoint)
            return false;
        slot = GetJointSlot(j);
        return true;
    };
    s32 slot = 0;
    for (const SimSphereEntry& e : setup.SphereColliders)
        if (slotOf(e.joint, slot))
            sim.AddSphereCollider(e.sphere.centre, e.sphere.radius, slot);
    for (const SimCapsuleEntry& e : setup.CapsuleColliders)
        if (slotOf(e.joint, slot))
            sim.AddCapsuleCollider(e.capsule.a, e.capsule.b, e.capsule.radius, slot);
    for (const SimPlaneColliderEntry& e : setup.PlaneColliders)
        if (slotOf(e.joint, slot))
        {
            vec3 normal = e.plane.n;
            const float length = normal.Length();
            // Scales the normal to unit length, so (0, 2, 0) becomes (0, 1, 0). A normal of almost
            // no length is passed on as it is, to avoid dividing by zero.
            if (length >= 0.00001f)
                normal = normal / length;
            sim.AddPlaneCollider(normal, e.plane.d, slot);
        }
}
