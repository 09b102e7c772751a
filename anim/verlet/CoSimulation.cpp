/*
 * Steps verlet particle instances from a skeleton's pose and turns the particles back into joint
 * transforms. Start primes the owner's transforms and the scratch pose, then SetActive puts a
 * blend node on the skeleton's stack and registers the component as its chain source. Each active
 * Tick takes a snapshot in PrepareStep, and StepInstances works from it, as a task when the world
 * has a dispatcher and inline otherwise. ApplyChains later reads the particles. Bind has to run
 * once the instances exist, because it builds the joint matrices that the simulations read while
 * stepping.
 */
#include "anim/verlet/CoSimulation.h"

#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/BlendNode_Simulation.h"
#include "anim/verlet/SimulationGround.h"
#include "anim/verlet/VerletSim.h"
#include "core/Memory.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <new>

QUILL_RTTI_DEFINE(CoSimulation, Component, MemoryTag::Object, RTTICreate<CoSimulation>,
                  &CoSimulation::DeclareAttributes, nullptr)

void CoSimulation::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("Debug", false, QUILL_MEMBER_POSITION(CoSimulation, m_debug)));
}

// The task is a member prepared again for each dispatched step: RunStep does the work and
// OnStepDone the counting afterwards.
CoSimulation::CoSimulation() : m_task(this, &CoSimulation::RunStep, &CoSimulation::OnStepDone)
{
}

CoSimulation::~CoSimulation()
{
    // Cleared only while it still points here, so a component that has since registered itself as
    // the source is not cut off.
    if (m_chainSkeleton && m_chainSkeleton->GetChainSource() == this)
        m_chainSkeleton->SetChainSource(nullptr);
    // A node still on a skeleton's layers must not call back into a deleted component.
    if (m_blendNode)
    {
        m_blendNode->deleteListener = nullptr;
        m_blendNode->SetOwner(nullptr);
        m_blendNode = nullptr;
    }
    FreeInstances();
    ReleaseScratchPose();
    m_attachJoints.Free();
    m_jointMatrices.Free();
    m_fallbackMatrices.Free();
    m_instances.Free();
}

// The pose was constructed in place in an aligned block, so it is destroyed by hand and the block
// goes back to Memory; a plain delete would not match that allocation. Calling it again does
// nothing.
void CoSimulation::ReleaseScratchPose()
{
    if (!m_scratchPose)
        return;
    m_scratchPose->~Pose();
    Memory::Free(m_scratchPose);
    m_scratchPose = nullptr;
}

// The instances own their simulations through raw pointers, so they are deleted here before the
// array goes. With the array empty, Tick idles and SetActive(true) adds no node.
void CoSimulation::FreeInstances()
{
    for (Instance& instance : m_instances)
    {
        delete instance.simulation;
        instance.simulation = nullptr;
        instance.joints.Free();
        instance.ragdollExcluded.Free();
        instance.ragdollIncluded.Free();
    }
    m_instances.Free();
}

Skeleton* CoSimulation::FindRootPose() const
{
    Entity* owner = GetOwner();
    CoSkeleton* skeleton = owner ? owner->GetComponent<CoSkeleton>() : nullptr;
    return skeleton ? skeleton->GetRootPose() : nullptr;
}

const Rig* CoSimulation::FindRig() const
{
    Skeleton* root = FindRootPose();
    return root ? root->GetRig() : nullptr;
}

// Empties the joint tables, including the identity in slot 0 of the matrices. Bind has to fill
// them again before the next step that uses attached joints.
void CoSimulation::ResetAttachments()
{
    m_fallbackMatrices.Resize(0);
    m_jointMatrices.Resize(0);
    m_attachJoints.Resize(0);
    m_maxAttachJoint = 0;
}

void CoSimulation::OnDetached()
{
    // The node would outlive its owner on the skeleton's layers: take it off first.
    SetActive(false);
    m_fallbackMatrices.Free();
    m_jointMatrices.Free();
    m_attachJoints.Free();
    m_maxAttachJoint = 0;
}

// The skeleton and the transform can arrive in either order: the simulation starts with the second
// of them. An existing node means it has already started.
void CoSimulation::OnComponentAdded(Component* other)
{
    if (m_blendNode || !other || !GetOwner())
        return;
    if (RTTIType::IsKindOf(other->GetType(), CoSkeleton::StaticType()))
    {
        if (CoTransform* transform = Component::GetTransform(this))
            Start(transform, static_cast<CoSkeleton*>(other));
    }
    else if (RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
    {
        if (CoSkeleton* skeleton = GetOwner()->GetComponent<CoSkeleton>())
            Start(static_cast<CoTransform*>(other), skeleton);
    }
}

void CoSimulation::OnComponentRemoved(Component* other)
{
    if (!m_blendNode || !other)
        return;
    if (RTTIType::IsKindOf(other->GetType(), CoSkeleton::StaticType()) ||
        RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
    {
        // Besides losing the node, the component is marked inactive, which makes ApplyChains
        // return at once and Tick idle until Start or Bind clears the mark.
        m_inactive = true;
        SetActive(false);
    }
}

// Forgets a node that is deleted from outside, so that a later SetActive(true) can add a new one.
// SetActive(false) removes this listener first and clears the pointer itself.
bool CoSimulation::OnNodeDeleted(BlendNode* node)
{
    if (node == m_blendNode)
        m_blendNode = nullptr;
    return true;
}

void CoSimulation::Start(CoTransform* transform, CoSkeleton* skeleton)
{
    if (!transform || !skeleton)
        return;
    // Previous is set to the current transform, so the first step measures motion from here on and
    // not a jump from an old or default position.
    m_previousPosition = transform->GetWorldPosition();
    m_previousRotation = transform->GetWorldRotation();
    Skeleton* root = skeleton->GetRootPose();
    // The first pose is copied whole, while PrepareStep afterwards refreshes only the lower joints
    // it needs. If there is no pose yet, or the allocation fails, PrepareStep tries again on a
    // later tick.
    if (!m_scratchPose && root && root->GetPose())
    {
        void* block = Memory::AllocAligned(sizeof(Pose), 16, MemoryTag::VerletSim);
        if (block)
        {
            m_scratchPose = new (block) Pose(root->GetRig());
            m_scratchPose->Assign(*root->GetPose());
            PrepareStep(*root, 0.0f);
        }
    }
    SetActive(true);
    m_inactive = false;
    m_previousPosition = transform->GetWorldPosition();
    m_previousRotation = transform->GetWorldRotation();
}

// Turning on without instances counts as turning off: a node that is already there gets stopped.
// Turning on twice keeps the first node. Without a skeleton on the owner nothing changes in either
// direction.
void CoSimulation::SetActive(bool on)
{
    Entity* owner = GetOwner();
    CoSkeleton* skeleton = owner ? owner->GetComponent<CoSkeleton>() : nullptr;
    if (!skeleton)
        return;
    BlendStack* stack = skeleton->GetRootBlendStack();
    if (on && !m_instances.IsEmpty())
    {
        if (m_blendNode || !stack)
            return;
        BlendNode_Simulation* node = new BlendNode_Simulation(this);
        if (!node)
            return;
        // Set before the stack receives the node, so a deletion from then on reaches OnNodeDeleted
        // and leaves no dangling m_blendNode.
        node->deleteListener = this;
        m_blendNode = node;
        stack->AddBlendNode(m_animationPriority, node, 0.1f, 0.1f, -1.0f);
        // Remembered so that the destructor can unregister from this very skeleton without looking
        // it up through the owner.
        m_chainSkeleton = skeleton->GetRootPose();
        if (m_chainSkeleton)
            m_chainSkeleton->SetChainSource(this);
    }
    else if (m_blendNode)
    {
        BlendNode_Simulation* node = m_blendNode;
        // Both links are cut before the stop, so whether the stack deletes the node at once or
        // later, it no longer reaches this component.
        node->deleteListener = nullptr;
        node->SetOwner(nullptr);
        m_blendNode = nullptr;
        if (stack)
            stack->StopBlendNode(node);
        Skeleton* root = skeleton->GetRootPose();
        if (root && root == m_chainSkeleton && root->GetChainSource() == this)
            root->SetChainSource(nullptr);
        m_chainSkeleton = nullptr;
    }
}

void CoSimulation::Tick(float dt)
{
    Skeleton* root = (m_inactive || !m_blendNode || m_instances.IsEmpty()) ? nullptr : FindRootPose();
    if (!root || !root->GetRig())
    {
        // Idle ticks count down without bound as far as the raises are concerned (they compare
        // as unsigned), but stop well short of overflowing.
        if (m_settleCounter > kIdleSettleFloor)
            --m_settleCounter;
        return;
    }
    // Stored for StepInstances, which may run as a task and has to use the level of detail of this
    // tick.
    m_lod = root->GetCurrentLod();
    m_lodJointCount = s32(root->GetRig()->GetLevelJointCount(u32(m_lod)));

    // This tests the level of detail, not visibility. With 30 joints in the level, an instance
    // whose lowest joint is 40 does not count unless its minSteps is above 0; one such instance is
    // enough to step.
    bool inView = false;
    for (const Instance& instance : m_instances)
        inView = inView || s32(instance.lowestJoint) < m_lodJointCount || instance.minSteps > 0;

    if (inView)
    {
        PrepareStep(*root, dt);
        SimWorld* world = GetOwner()->GetWorld();
        TaskDispatcher* dispatcher = world ? world->GetListDispatcher() : nullptr;
        if (dispatcher)
        {
            // On this path the counters are left to OnStepDone, hence the early return.
            ThreadTask::Prepare(&m_task, dispatcher);
            dispatcher->Submit(&m_task);
            return;
        }
        StepInstances();
        // Counts down to 0 and stays there: 2, 1, 0, 0. A negative value left by idle ticks also
        // returns to 0.
        m_settleCounter = m_settleCounter - 1 > 0 ? m_settleCounter - 1 : 0;
        m_stepsSinceDone = 0;
        return;
    }

    // Nothing is evaluated: the simulations keep their state and resume without a jump.
    if (CoTransform* transform = Component::GetTransform(this))
    {
        m_position = m_previousPosition = transform->GetWorldPosition();
        m_rotation = m_previousRotation = transform->GetWorldRotation();
    }
    m_stepsSinceDone = 0;
}

void CoSimulation::RunStep(TaskInstance<CoSimulation>*)
{
    StepInstances();
}

void CoSimulation::OnStepDone(TaskDispatcher*, TaskInstance<CoSimulation>*)
{
    m_stepsSinceDone = 0;
    m_settleCounter = m_settleCounter - 1 > 0 ? m_settleCounter - 1 : 0;
}

// Collects what the step needs (time, owner transform, ground state and joints) into members, so
// that StepInstances reads the copied pose instead of the live one. It has to run before each
// step.
void CoSimulation::PrepareStep(Skeleton& rootPose, float dt)
{
    m_stepTime = dt;
    if (CoTransform* transform = Component::GetTransform(this))
    {
        m_position = transform->GetWorldPosition();
        m_rotation = transform->GetWorldRotation();
    }

    bool fakeGround = false;
    bool scaled = false;
    m_needsGround = false;
    for (const Instance& instance : m_instances)
    {
        // Modes 1 and 3 use a ground plane. A single instance in mode 1 decides for all of them:
        // the owner's up axis becomes the normal and no contact is queried.
        m_needsGround = m_needsGround || instance.groundMode == 1 || instance.groundMode == 3;
        fakeGround = fakeGround || instance.groundMode == 1;
        scaled = scaled || (instance.simulation && instance.simulation->scaleChainLengths);
    }

    if (m_needsGround)
    {
        SimulationGround* ground = SimulationGround::Get();
        vec3 normal;
        const int contact =
            (!fakeGround && ground && GetOwner()) ? ground->GetCharacterContact(GetOwner(), normal) : -1;
        if (fakeGround)
        {
            m_groundKnown = true;
            m_groundNormal = quat::Rotate(m_rotation, vec3(0.0f, 1.0f, 0.0f));
        }
        else if (contact >= 0)
        {
            // A contact value other than 0 or 1 leaves the ground unknown, and StepInstances then
            // looks for it with a ray.
            m_groundKnown = contact == 0 || contact == 1;
            m_groundNormal = normal;
        }
        else
            m_groundKnown = false;
    }

    Pose* pose = rootPose.GetPose();
    if (!pose)
        return;
    if (!m_scratchPose)
    {
        void* block = Memory::AllocAligned(sizeof(Pose), 16, MemoryTag::VerletSim);
        if (!block)
            return;
        m_scratchPose = new (block) Pose(rootPose.GetRig());
    }
    // Only joints up to this index are refreshed, so anything read from the scratch pose must lie
    // below it. With attachments up to joint 12 and chains up to 30, 31 joints are copied if a
    // simulation scales its chain lengths, otherwise 13.
    const u32 last = scaled && m_maxChainJoint > m_maxAttachJoint ? m_maxChainJoint : m_maxAttachJoint;
    m_scratchPose->CopyFrom(*pose, s32(last) + 1);
}

void CoSimulation::PassTransforms(VerletSim& simulation) const
{
    simulation.previousOwnerPosition = m_previousPosition;
    simulation.previousOwnerRotation = m_previousRotation;
    simulation.ownerPosition = m_position;
    simulation.ownerRotation = m_rotation;
}

// Attached joint i goes to slot i + 1, as slot 0 holds the identity: attachments 3 and 9 fill
// slots 1 and 2. A joint beyond the level of detail gets the matrix that Bind captured.
void CoSimulation::GatherJointMatrices()
{
    Pose* pose = m_scratchPose;
    if (!pose)
    {
        Skeleton* root = FindRootPose();
        pose = root ? root->GetPose() : nullptr;
    }
    for (u32 i = 0; i < m_attachJoints.Count() && i + 1 < m_jointMatrices.Count(); ++i)
    {
        const u32 joint = m_attachJoints[i];
        if (pose && s32(joint) < m_lodJointCount && s32(joint) < pose->GetJointCount())
            JointTransform::ToMatrix(pose->UpdateWorldTransform(joint), m_jointMatrices[i + 1]);
        else if (i < m_fallbackMatrices.Count())
            m_jointMatrices[i + 1] = m_fallbackMatrices[i];
    }
}

void CoSimulation::StepInstances()
{
    const s32 penalty = m_lod + m_stepsSinceDone / 8;
    vec3 linearDelta;
    vec3 axisDelta;
    // While settling, both deltas stay zero, so the owner's movement does not stir the particles.
    // Afterwards they are expressed in the owner's frame.
    if (m_settleCounter <= 0)
    {
        const quat inverse = m_rotation.Conjugate();
        linearDelta = quat::Rotate(inverse, m_position - m_previousPosition);
        axisDelta = quat::Rotate(inverse, quat::GetZAxis(m_rotation) - quat::GetZAxis(m_previousRotation));
    }

    bool groundFound = m_groundKnown;
    vec3 normal = m_groundNormal;
    float groundDistance = 0.0f;
    SimWorld* world = GetOwner() ? GetOwner()->GetWorld() : nullptr;
    SimulationGround* ground = SimulationGround::Get();
    if (m_needsGround && !m_groundKnown && world && world->GetPhysicsWorld() && ground)
    {
        // The ray starts 0.33 above the owner, so that much is taken off the hit distance: a hit
        // at 0.43 means ground 0.1 below the owner, and a radius of 0.05 then gives a plane offset
        // of -0.05. When the ground was already known, the distance is 0.
        const vec3 from = m_position + vec3(0.0f, 0.33f, 0.0f);
        const vec3 to = m_position - vec3(0.0f, m_longestChain + 0.66f, 0.0f);
        float distance = 0.0f;
        if (ground->CastStaticRay(*world, from, to, GetOwner(), normal, distance))
        {
            groundFound = true;
            groundDistance = distance - 0.33f;
        }
    }
    if (m_needsGround && groundFound)
    {
        const vec3 local = quat::Rotate(m_rotation.Conjugate(), normal);
        for (Instance& instance : m_instances)
            if (instance.simulation && (instance.groundMode == 1 || instance.groundMode == 3))
                instance.simulation->SetGroundPlane(local, instance.groundRadius - groundDistance);
    }

    bool gathered = false;
    for (u32 i = 0; i < m_instances.Count(); ++i)
    {
        Instance& instance = m_instances[i];
        VerletSim* sim = instance.simulation;
        // A nonzero minSteps keeps an instance stepping after the level of detail has dropped its
        // joints; ApplyChains tests only the joints and does not show it then.
        if (!sim || !(instance.minSteps != 0 || s32(instance.lowestJoint) < m_lodJointCount))
            continue;
        s32 iterations = instance.minSteps > 0 ? instance.minSteps : 1;
        // Each penalty point costs two iterations, down to minSteps or at least 1. With 6 steps
        // and minSteps 0, level 1 gives 4 iterations and level 3 gives 1.
        if (instance.steps - 2 * penalty >= iterations)
            iterations = instance.steps - 2 * penalty;
        // Without ground in this step, a plane left from an earlier one must not keep colliding.
        if (sim->groundCount == 1 && !groundFound)
            sim->groundCount = 0;
        if (i + 1 < m_instances.Count() && m_instances[i + 1].simulation)
            __builtin_prefetch(m_instances[i + 1].simulation);
        __builtin_prefetch(sim->current);
        __builtin_prefetch(sim->previous);

        sim->ApplyOwnerMotion(axisDelta, linearDelta);
        sim->iterations = u32(iterations);
        PassTransforms(*sim);
        sim->localGravity = instance.localGravity;
        // The matrices are shared by all simulations, so they are gathered once, and only if some
        // instance really steps.
        if (!gathered)
        {
            GatherJointMatrices();
            gathered = true;
        }
        if (m_scratchPose && instance.rootJoint != kNoJoint && s32(instance.rootJoint) < m_lodJointCount &&
            s32(instance.rootJoint) < m_scratchPose->GetJointCount())
            sim->FollowRoot(*m_scratchPose, instance.rootJoint, m_settleCounter > 0);
        if (m_scratchPose && sim->scaleChainLengths)
            sim->ScaleChainLengths(*m_scratchPose, u32(m_lodJointCount), instance.joints.Data(),
                                   instance.joints.Count());
        sim->Step(m_stepTime);
    }
    // Moved on only after the loop, since each stepped simulation needs both the old and the new
    // transform.
    m_previousPosition = m_position;
    m_previousRotation = m_rotation;
    ++m_stepsSinceDone;
}

// Connects freshly built instances to the current pose. Without instances, a pose or a rig it
// returns early and leaves everything as it was. BuildAttachments comes first because the tables
// below are sized from m_attachJoints.
void CoSimulation::Bind()
{
    if (m_instances.IsEmpty())
        return;
    Skeleton* root = FindRootPose();
    Pose* pose = root ? root->GetPose() : nullptr;
    const Rig* rig = root ? root->GetRig() : nullptr;
    if (!pose || !rig)
        return;
    BuildAttachments(*root);
    m_longestChain = 0.0f;
    m_maxChainJoint = 0;
    m_minChainJoint = 254;

    m_fallbackMatrices.Resize(0);
    m_fallbackMatrices.Reserve(m_attachJoints.Count());
    for (u8 joint : m_attachJoints)
    {
        mat4 m;
        if (s32(joint) < pose->GetJointCount())
            JointTransform::ToMatrix(pose->UpdateWorldTransform(joint), m);
        m_fallbackMatrices.Add(m);
    }
    m_jointMatrices.Resize(m_attachJoints.Count() + 1);
    m_jointMatrices[0] = mat4::Identity();
    GatherJointMatrices();

    for (Instance& instance : m_instances)
    {
        VerletSim* sim = instance.simulation;
        if (!sim)
            continue;
        // The simulation receives the array's address and GatherJointMatrices later writes in
        // place, so the array must have its final size by now, and resizing it calls for another
        // Bind.
        sim->SetJointSlots(m_jointMatrices.Count(), m_jointMatrices.Data(), m_attachJoints.Data());
        sim->Reset();
        // Keeps the full count, because StepInstances overwrites sim->iterations with the reduced
        // one.
        instance.steps = s32(sim->iterations);
        if (instance.rootJoint < rig->jointCount)
        {
            const JointTransform bind = rig->GetJointModelBindTransform(instance.rootJoint);
            instance.rootBindPosition = bind.position;
            instance.rootBindRotation = bind.rotation;
            if (s32(instance.rootJoint) < pose->GetJointCount())
                sim->FollowRoot(*pose, instance.rootJoint, false);
        }
        // Cleared after Reset and FollowRoot, so that nothing they may leave here carries into the
        // first step.
        sim->carriedRootDisplacement = vec3();
        sim->translationOffset = vec4();
        sim->inertiaOffset = vec4();

        m_longestChain = instance.length > m_longestChain ? instance.length : m_longestChain;
        // Widens the range PrepareStep copies, since FollowRoot reads the root joint from the
        // scratch pose and would otherwise see an outdated transform.
        if (instance.rootJoint < 254 && instance.rootJoint > m_maxAttachJoint)
            m_maxAttachJoint = instance.rootJoint;
        // Joint numbers from 254 up are left out, as they would stretch the copied range past real
        // joints.
        auto take = [this](u8 joint)
        {
            if (joint >= 254)
                return;
            m_maxChainJoint = joint > m_maxChainJoint ? joint : m_maxChainJoint;
            m_minChainJoint = joint < m_minChainJoint ? joint : m_minChainJoint;
        };
        take(instance.lowestJoint);
        for (u32 j = 1; j < instance.joints.Count(); ++j)
            take(instance.joints[j]);
    }
    m_inactive = false;
}

void CoSimulation::ApplyChains(const Pose& pose, u32 evaluated, u32 n, JointTransform* W)
{
    if (m_inactive)
        return;
    for (const Instance& instance : m_instances)
    {
        const VerletSim* sim = instance.simulation;
        // An instance whose joints the level of detail drops is not stepped either: its particles
        // are stale, and the extra joints keep following their parents in the bind pose.
        if (!sim || !sim->HasParticles() || u32(instance.lowestJoint) >= evaluated)
            continue;
        // The chain only borrows the simulation's arrays for this call. Chains are applied one by
        // one in instance order, all into the same W.
        SimulationChain chain;
        chain.positions = sim->current;
        chain.directions = sim->directions;
        chain.restDirections = sim->restDirections;
        chain.segmentGroupCount = sim->GetStrandCount();
        chain.segmentCounts = sim->GetStrandCounts();
        chain.rootJoint = instance.rootJoint;
        chain.joints = instance.joints.Data();
        // Limited to the shorter of the two arrays, so that no joint reads past the particles: 5
        // joints with 4 particles give 4.
        chain.jointCount = instance.joints.Count() < sim->particleCount ? instance.joints.Count() : sim->particleCount;
        chain.aimWithReference = instance.usePrecisePose ? 1 : 0;
        chain.positionsOnly = instance.positionOnlyPose ? 1 : 0;
        chain.includeRoot = instance.poseRootJoint ? 1 : 0;
        chain.weight = instance.weight;
        ApplySimulationChains(1, &chain, pose, n, W);
    }
}
