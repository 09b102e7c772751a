/*
 * Places cutscene actors: moves them over time, warps them to a joint, attaches or detaches them,
 * and sets where they stand afterwards. The commands look their actors up by name in Start() and
 * change nothing when a part they need is missing. The timed move fixes its start and target poses
 * once in Start() and blends between them in Update(); the other commands do their work in
 * Start(), directly or through a queued action. Two destructors act as well, one detaching the
 * actor and one applying an end pose worked out at the start, so the moment a command is destroyed
 * is part of its behaviour.
 */
#include "cutscene/commands/CcActorPlacement.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/ActorCommandSupport.h"
#include "cutscene/commands/CommandMeta.h"
#include "physics/CoPhysics.h"
#include "sim/AttachAction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>

namespace
{
// The authored vectors hold degrees per axis, and x, y and z go over in that order.
Euler EulerOf(const vec3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

// A move this short (two frames) is a jump for the secondary motion.
constexpr float kJumpDuration = 0.06666667f;
} // namespace

// Fixes both ends of the move once; an actor or locator that moves later does not change the path.
// Every Update() then blends from the stored start, so errors do not build up from step to step.
void CcActorSetTransform::Start()
{
    m_elapsed = 0.0f;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    CoTransform* transform = LiveTransform(actor);
    if (!transform)
        return;
    EntityRef::FromObject(actor, m_actor);
    m_startPosition = transform->GetWorldPosition();
    m_startRotation = transform->GetWorldRotation();
    if (Locator.IsEmpty())
    {
        const quat turn = Euler::ToQuat(EulerOf(Orientation));
        if (Relative)
        {
            // The turn is multiplied onto the start rotation, but Position is added without being
            // rotated: Position (0, 0, 2) shifts the actor 2 along world z whichever way it faces.
            m_targetRotation = m_startRotation * turn;
            m_targetPosition = m_startPosition + Position;
        }
        else
        {
            // Absolute values are authored in the cutscene's frame, so both need converting before
            // they can be blended with the world start pose.
            m_targetPosition = CutsceneHelpers::CutsceneToWorldPoint(Position);
            m_targetRotation = CutsceneHelpers::CutsceneToWorldRotation(turn);
        }
    }
    else
    {
        CoTransform* locator = LiveTransform(FindLocator(actor, Locator));
        if (!locator)
        {
            // Update() finds its actor through m_actor alone, so dropping the reference turns each
            // later step into a no-op while m_elapsed still runs and ends the command on time.
            m_actor.Release(); // the actor stays where it is for the whole command
            return;
        }
        m_targetPosition = locator->GetWorldPosition();
        m_targetRotation = locator->GetWorldRotation();
        // Here the offset counts from the locator, not from the actor. Without Relative, Position
        // and Orientation are ignored when a locator is named.
        if (Relative)
        {
            m_targetPosition = m_targetPosition + Position;
            m_targetRotation = m_targetRotation * Euler::ToQuat(EulerOf(Orientation));
        }
    }
    // A Duration of 0 or 0.05 raises the counter, one of 0.1 does not. This comes before the first
    // write of the new transform below.
    if (Duration <= kJumpDuration)
        RaiseActorSettleCounter(actor, 3);
    // Writes the first pose within Start(): the target for a zero-length move, the unchanged start
    // pose for a longer one.
    Update(0.0f);
}

// Computes the pose from the total elapsed time rather than adding to the current one, so anything
// else that moves the actor meanwhile is overwritten here.
void CcActorSetTransform::Update(float dt)
{
    m_elapsed += dt;
    Entity* actor = m_actor.Get();
    CoTransform* transform = LiveTransform(actor);
    if (!transform)
        return;
    // The threshold keeps a zero Duration out of the division and puts the move at its end. The
    // clamp holds the target when the last step runs past Duration.
    const float t = Duration < 0.00001f ? 1.0f : std::clamp(m_elapsed / Duration, 0.0f, 1.0f);
    // Eases in and out: with Duration 2 and 0.5 s elapsed, t is 0.25 and s is 2.5 * 0.0625 =
    // 0.156; at t = 0.5, s is 0.5.
    const float s = (3.0f - 2.0f * t) * t * t;
    transform->SetWorldTransform(m_startPosition * (1.0f - s) + m_targetPosition * s,
                                 quat::Slerp(m_startRotation, m_targetRotation, s));
    CoSkeleton* skeleton = actor->GetComponent<CoSkeleton>();
    if (skeleton && skeleton->IsRelativeRootMotion())
        skeleton->SyncEntityTransform(true); // root motion goes on from the new place
}

// Reads the joint once, at the start; the actor does not follow the joint afterwards.
void CcActorSetTransformToJoint::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    Entity* owner = CutsceneHelpers::FindActor(ActorToAttachTo);
    CoTransform* transform = LiveTransform(actor);
    CoSkeleton* skeleton = owner ? owner->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    // A joint index of 255 counts as not found. The rig is tested before it is asked, as a pose
    // may come without one.
    if (!transform || !pose || !pose->GetRig() || pose->GetRig()->FindJoint(JointToAttachTo) == 255)
        return;
    Transform joint;
    if (!pose->GetJointTransformByName(JointToAttachTo, joint))
        return; // beyond the pose's level of detail
    // Only y survives: a joint at (10, 90, 5) degrees gives the actor (0, 90, 0), so a tilted
    // joint does not tip it over. AttachmentOffset is added along the world axes, not the joint's.
    Euler heading = quat::ToEuler(joint.rotation);
    heading.x = 0.0f;
    heading.z = 0.0f;
    transform->SetWorldPositionRotation(joint.position + AttachmentOffset, Euler::ToQuat(heading));
}

// Undoes the attachment from Start(). Both actors are looked up again by name, since no reference
// is kept; if either is gone, nothing is detached.
CcActorAttachToJoint::~CcActorAttachToJoint()
{
    if (!IsStarted() || KeepAttachedAfterCutscene)
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    CoTransform* transform = LiveTransform(actor);
    if (!transform || !CutsceneHelpers::FindActor(ActorToAttachTo))
        return;
    // Applied at once, not queued: the actor is unparented where it stands.
    DetachAction detach{Name()};
    // The action is a local object that dies with this scope, so it has to get its owner and run
    // its one step right here.
    detach.SetOwner(transform);
    (void)detach.Think(0.0f);
}

// Both actors must be found before the action is built, because it is given the target itself and
// not its name.
void CcActorAttachToJoint::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    Entity* target = CutsceneHelpers::FindActor(ActorToAttachTo);
    if (!actor || !target)
        return;
    (void)QueueActorAction(
        *this, actor, new AttachAction(target, JointToAttachTo, AttachmentOffset, EulerOf(AttachmentRotation)), true);
}

// Goes through the actor's action queue, unlike the destructor of the attach command, which runs
// its detach on the spot.
void CcActorDetachFromJoint::Start()
{
    if (Entity* actor = CutsceneHelpers::FindActor(ActorName))
        (void)QueueActorAction(*this, actor, new DetachAction(Name()), true);
}

// Applies the pose that Start() worked out. m_actor is set only when Start() succeeds, so after a
// failed start there is no actor here and the stored default pose is not used.
CcActorSetEndLocation::~CcActorSetEndLocation()
{
    Entity* actor = m_actor.Get();
    // An entity already waiting to be destroyed is left alone.
    CoPhysics* physics = actor && !actor->IsDestroyPending() ? CoPhysics::FindOnEntity(actor) : nullptr;
    if (!IsStarted() || !physics)
        return;
    RaiseActorSettleCounter(actor, 2);
    physics->SetWorldPositionRotation(m_endPosition, m_endRotation);
}

// Works out the end pose while the actor is still where the command found it; later moves in the
// cutscene do not affect the result.
void CcActorSetEndLocation::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    CoPhysics* physics = actor ? CoPhysics::FindOnEntity(actor) : nullptr;
    if (!physics)
        return;
    if (RelativeToStart)
    {
        // Without a locator the actor's own physics component is the base. Locator is read in this
        // branch only.
        CoTransform* base = Locator.IsEmpty() ? physics : LiveTransform(FindLocator(actor, Locator));
        if (!base)
            return;
        // Angles are added axis by axis, not composed as rotations: a base heading of 90 and an
        // Orientation of (0, 45, 0) give 135. Position is added along the world axes.
        const Euler angles = quat::ToEuler(base->GetWorldRotation());
        m_endPosition = base->GetWorldPosition() + Position;
        m_endRotation =
            Euler::ToQuat(Euler(angles.x + Orientation.x, angles.y + Orientation.y, angles.z + Orientation.z));
    }
    else
    {
        m_endPosition = CutsceneHelpers::CutsceneToWorldPoint(Position);
        m_endRotation = CutsceneHelpers::CutsceneToWorldRotation(Euler::ToQuat(EulerOf(Orientation)));
    }
    // Comes last on purpose: a set reference tells the destructor that the end pose is valid.
    EntityRef::FromObject(actor, m_actor);
}

// Expands to two arguments, the member's name as text and its position, so renaming a member also
// renames its attribute.
#define QUILL_ATTR(Class, m) #m, QUILL_MEMBER_POSITION(Class, m)

// Declares the authored fields only; the m_ members are run-time state that Start() fills.
void CcActorSetTransform::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Transform", "Moves the named actor to a new position in one frame.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetTransform, ActorName),
                                  "The name of the actor that is being moved.", "ControllingActor:Name");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorSetTransform, Orientation),
                                  "The orientation that the actor faces.", "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorSetTransform, Position),
                                  "The position in the world that the actor is placed at.", "Vector3:vec3");
    DeclareCommandAttribute<float>(list, QUILL_ATTR(CcActorSetTransform, Duration),
                                   "The length of time (seconds) over which the actor will be moved", "Numeric:float");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorSetTransform, Relative),
                                  "If the transform should be relative to the actor's initial position",
                                  "Boolean:bool");
    // Empty means that Position and Orientation give the target. A name that cannot be found means
    // that the actor does not move at all.
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetTransform, Locator),
                                  "The locator that the actor will move and orient to.", "String:Name");
}

void CcActorSetTransformToJoint::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Warp To Joint", "Warps the controlling actor to another actor's joint", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetTransformToJoint, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetTransformToJoint, ActorToAttachTo),
                                  "The actor that the joint belongs to.", "String:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetTransformToJoint, JointToAttachTo),
                                  "The name of the joint to warp the actor to.", "String:Name");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorSetTransformToJoint, AttachmentOffset),
                                  "The amount by which to offset the actor from the warped joint's translation.",
                                  "Vector3:vec3");
}

void CcActorAttachToJoint::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Attach To Joint", "Attaches the controlling actor to another actor's joint", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorAttachToJoint, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorAttachToJoint, ActorToAttachTo), "The actor to attach to.",
                                  "String:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorAttachToJoint, JointToAttachTo),
                                  "The name of the joint to attach the actor to.", "String:Name");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorAttachToJoint, AttachmentOffset),
                                  "The amount by which to offset the actor from the attached joint.", "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorAttachToJoint, AttachmentRotation),
                                  "The amount by which to offset the orientation of actor from the attached joint.",
                                  "Vector3:vec3");
    // True keeps the attachment, as the destructor then returns before it detaches.
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorAttachToJoint, KeepAttachedAfterCutscene),
                                  "Whether or not the actor is detached from the joint when the cutscene ends.",
                                  "Boolean:bool");
}

void CcActorDetachFromJoint::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Detach From Joint", "Detaches the controlling actor from its parent", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorDetachFromJoint, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
}

void CcActorSetEndLocation::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set End Location", "Sets the location of the actor at the end of a cutscene.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetEndLocation, ActorName),
                                  "The name of the actor to set the position of.", "ControllingActor:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorSetEndLocation, RelativeToStart),
                                  "If true, the location will be taken as an offset from the start position of the "
                                  "actor.",
                                  "Boolean:bool:false");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorSetEndLocation, Orientation),
                                  "The direction the created actor will face.", "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorSetEndLocation, Position),
                                  "The position in world space of the actor.", "Vector3:vec3");
    // Takes the actor's place as the base of the offset, and only when RelativeToStart is set.
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetEndLocation, Locator),
                                  "The locator to place the actor at.", "String:Name");
}

#undef QUILL_ATTR

// All five name CutsceneCommand as their base here, also the three that derive through
// InstantCutsceneCommand.
QUILL_RTTI_DEFINE(CcActorSetTransform, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorSetTransform>,
                  &CcActorSetTransform::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorSetTransformToJoint, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcActorSetTransformToJoint>, &CcActorSetTransformToJoint::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorAttachToJoint, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorAttachToJoint>,
                  &CcActorAttachToJoint::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorDetachFromJoint, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorDetachFromJoint>,
                  &CcActorDetachFromJoint::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorSetEndLocation, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorSetEndLocation>,
                  &CcActorSetEndLocation::DeclareAttributes, nullptr)
