/*
 * Turns the motion of a two-particle simulation into a rotation for one joint. Attaching finds the
 * two joints, builds the simulation from their current pose and puts an adjust node on the
 * simulation layer. Each tick then feeds the pose and the entity's own movement into the
 * simulation, steps it, and hands the resulting swing to the node. The pose read in a tick is
 * taken to contain the swing of the tick before, so that rotation is undone before a new one is
 * measured. Without a simulation, ticks do nothing.
 */
#include "anim/verlet/CoSimulation_D23_Tall.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendNode_Adjust.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/VerletSim.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoSimulation_D23_Tall, Component, MemoryTag::Object, RTTICreate<CoSimulation_D23_Tall>, nullptr,
                  nullptr)

namespace
{
constexpr float kStickStiffness = 0.9f;
constexpr float kConeDegrees = 35.0f;
constexpr float kConeValue = 0.5f;
// Below this cosine (about 79 degrees) the simulated and animated directions are too far apart
// to follow: the swing keeps its last value.
constexpr float kFollowCosine = 0.19f;

// Entry 0 is the joint that gets turned, entry 1 the far end of the segment. Attaching and ticking
// both rely on this order.
const Name* CageJointNames()
{
    static const Name names[2] = {Name::Intern("Cage"), Name::Intern("Cage_Prop")};
    return names;
}
} // namespace

// Running the detach again after an earlier one is harmless, since it leaves both pointers null.
CoSimulation_D23_Tall::~CoSimulation_D23_Tall()
{
    OnDetached();
}

// Looked up afresh on each tick rather than kept, and null when the entity or its skeleton
// component is absent.
Skeleton* CoSimulation_D23_Tall::FindRootPose() const
{
    Entity* entity = GetOwner();
    CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    return skeleton ? skeleton->GetRootPose() : nullptr;
}

mat4 CoSimulation_D23_Tall::EntityMatrix() const
{
    CoTransform* transform = GetOwner() ? GetOwner()->GetTransform() : nullptr;
    if (!transform)
        return mat4::Identity();
    const Transform world = transform->GetWorldTransform();
    mat4 m = quat::ToMatrix(world.rotation);
    m.SetRow(3, world.position, 1.0f);
    return m;
}

void CoSimulation_D23_Tall::OnAttached()
{
    Entity* entity = GetOwner();
    CoSkeleton* component = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* root = component ? component->GetRootPose() : nullptr;
    BlendStack* stack = component ? component->GetRootBlendStack() : nullptr;
    Pose* pose = root ? root->GetPose() : nullptr;
    if (m_simulation || !entity->GetTransform() || !pose || !stack || !root->GetRig())
        return;
    // Without both joints there is no segment to swing.
    const Name* names = CageJointNames();
    m_cage = root->GetRig()->FindJoint(names[0], 0);
    m_prop = m_cage != Rig::kNoJoint ? root->GetRig()->FindJoint(names[1], 0) : Rig::kNoJoint;
    if (m_cage == Rig::kNoJoint || m_prop == Rig::kNoJoint)
        return;

    const JointTransform a = pose->UpdateWorldTransform(m_cage);
    const JointTransform b = pose->UpdateWorldTransform(m_prop);
    // Starts the motion tracking at the present placement, so the first tick doesn't see the whole
    // distance from the origin as movement.
    m_previousMatrix = EntityMatrix();

    const vec3 positions[2] = {a.position.xyz(), b.position.xyz()};
    m_simulation = new VerletSim(Verlet::RootTransform{b.position.xyz(), a.rotation}, 2, positions);
    m_simulation->AddRestPosConstraint(vec3(), 0, 1.0f);
    VerletStickConstraint stick;
    stick.a = 0;
    stick.b = 1;
    // The length comes from the pose at attach time, not from the rig's bind pose.
    stick.restLength = vec3::Distance(positions[0], positions[1]);
    stick.stiffness = kStickStiffness;
    m_simulation->stickConstraints.Add(stick);
    m_simulation->AddConeLimit(kConeDegrees, kConeValue);
    m_simulation->particleMass = 1.5f;
    m_simulation->damping = 0.998f;
    m_simulation->collisionMargin = 1.0f;
    m_simulation->rootTranslationLag = vec3();
    m_simulation->rootRotationLag = vec3();
    m_slotMatrix = mat4::Identity();
    m_simulation->SetJointSlots(1, &m_slotMatrix, nullptr);
    m_simulation->Reset();

    m_adjustNode = new BlendNode_Adjust(2, names, 2);
    m_adjustNode->deleteListener = this;
    // The priority serves as a layer index, so the stack needs one layer more than its value.
    if (stack->GetLayerCount() < u32(kAP_Simulation) + 1)
        stack->ResizeLayers(u32(kAP_Simulation) + 1);
    stack->AddBlendNode(kAP_Simulation, m_adjustNode, 0.1f, 0.1f, -1.0f);

    // A joint at the top of the hierarchy has a negative parent index; the parent transform then
    // keeps its default.
    const s32 parent = root->GetRig()->parents[m_cage];
    if (parent >= 0)
    {
        const JointTransform p = pose->UpdateWorldTransform(u32(parent));
        m_parentTransform = Transform::Set(p.position.xyz(), p.rotation);
    }
    m_swing = quat();
}

void CoSimulation_D23_Tall::OnDetached()
{
    delete m_simulation;
    m_simulation = nullptr;
    // The node stays with the skeleton's layers; it must not call back into this component.
    if (m_adjustNode && m_adjustNode->deleteListener == this)
        m_adjustNode->deleteListener = nullptr;
    m_adjustNode = nullptr;
}

// The layers can delete the node first. Dropping the pointer lets later ticks go on simulating
// without touching it.
bool CoSimulation_D23_Tall::OnNodeDeleted(BlendNode* node)
{
    if (node == m_adjustNode)
        m_adjustNode = nullptr;
    return true;
}

void CoSimulation_D23_Tall::Tick(float dt)
{
    Skeleton* root = m_simulation ? FindRootPose() : nullptr;
    Pose* pose = root ? root->GetPose() : nullptr;
    if (!pose)
        return;
    const JointTransform a = pose->UpdateWorldTransform(m_cage);
    const JointTransform b = pose->UpdateWorldTransform(m_prop);

    // The entity's motion since the last tick, in its own current frame.
    const mat4 m = EntityMatrix();
    const mat4 inverse = mat4::InverseOrIdentity(m);
    // Rotated into the entity's frame, a move of 5 units along its own third axis reads (0, 0, 5)
    // whichever way it faces.
    const vec3 positionDelta = mat4::TransformVector(m.Row(3) - m_previousMatrix.Row(3), inverse);
    const vec3 axisDelta = mat4::TransformVector(m.Row(2) - m_previousMatrix.Row(2), inverse);
    m_simulation->FollowRoot(*pose, m_cage, false);
    m_simulation->ApplyOwnerMotion(axisDelta, positionDelta);
    m_simulation->Step(dt);
    // Stored before the early return below; otherwise a tick that keeps the old swing would make
    // the next one count this movement twice.
    m_previousMatrix = m;

    const vec3 simulated = vec3::GetNormalized(m_simulation->current[1].xyz() - m_simulation->current[0].xyz());
    // Taking the last swing out leaves the direction the animation alone would give. The new swing
    // is therefore measured from scratch and doesn't build up from tick to tick.
    const vec3 animated = vec3::GetNormalized(quat::InverseRotate(m_swing, b.position.xyz() - a.position.xyz()));
    if (Dot(simulated, animated) < kFollowCosine)
        return;
    m_swing = quat::FromTwoVectors(animated, simulated, vec3(-1.0f, 0.0f, 0.0f));
    if (m_adjustNode)
    {
        const quat& parent = m_parentTransform.rotation;
        // Changes the basis of the swing from model space to the parent's frame. With an unrotated
        // parent the two are equal.
        const quat local = parent.Conjugate() * m_swing * parent;
        m_adjustNode->SetJointAdjustment(Transform::Set(vec3(), local), CageJointNames()[0]);
    }
}
