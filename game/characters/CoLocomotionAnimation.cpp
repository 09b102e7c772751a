/*
 * Layers breathing, movement, idle and head-look nodes on the root blend stack of the owner's
 * skeleton, driven by the current stance. Stance requests are only recorded until OnEntityReady
 * finds a skeleton; from then on SetOverrideStance leads to ChangeStance, which lets go of the old
 * nodes and starts the new breathing clip. The simple variant's tick moves the transform first,
 * then refreshes movement, idle and head look in turn. The node pointers kept here are borrowed:
 * OnNodeDeleted clears them when a node dies, and a node being let go of has its deleteListener
 * reset first.
 */
#include "game/characters/CoLocomotionAnimation.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResolver.h"
#include "anim/data/Rig.h"
#include "anim/ik/BlendNode_LookAt.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/Log.h"
#include "core/Random.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CoLocomotionSimple.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "game/characters/PrototypeReports.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

// The base type is registered without a create function, so RTTI can only make the derived ones.
// The simple type has a creator but declares no further attributes.
QUILL_RTTI_DEFINE(CoLocomotionAnimation, CoLocomotion, MemoryTag::Object, nullptr,
                  &CoLocomotionAnimation::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoLocomotionSimpleAnimation, CoLocomotionAnimation, MemoryTag::Object,
                  RTTICreate<CoLocomotionSimpleAnimation>, nullptr, nullptr)

namespace
{
constexpr float kMovementBlend = 0.2f;
// The head's fastest turn, radians per processed step (4.5 degrees).
constexpr float kHeadMaxTurn = 0.07853982f;
// How far ahead of the head the facing target lies.
constexpr float kFacingDistance = 10.0f;

// Held at file scope, so all characters ask the same object before the zero-axis warning is
// logged.
PrototypeReports s_zeroHeadAxes;
} // namespace

CoLocomotionAnimation::CoLocomotionAnimation(float maxAngularVelocity) : CoLocomotion(maxAngularVelocity)
{
}

// Only listeners that still point here are cleared, so one set by somebody else survives. The cast
// gives the braced list a single element type.
CoLocomotionAnimation::~CoLocomotionAnimation()
{
    // The nodes belong to the skeleton; they must not call back into a deleted component.
    for (BlendNode* node : {m_currentNode, m_movementNode, m_idleNode, static_cast<BlendNode*>(m_headLook)})
        if (node != nullptr && node->deleteListener == this)
            node->deleteListener = nullptr;
}

void CoLocomotionAnimation::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Stance>>("BaseStance", false,
                                                   QUILL_MEMBER_POSITION(CoLocomotionAnimation, BaseStance)));
    // Serves twice: as the gap after an idle or after moving, and as the span of the random delay
    // added when a stance starts.
    list.Add(new ReferenceAttribute<float>("MinTimeBetweenIdles", false,
                                           QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_minTimeBetweenIdles)));
    list.Add(new ReferenceAttribute<float>("MinInitialIdleTime", false,
                                           QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_minInitialIdleTime)));
    list.Add(new ReferenceAttribute<float>("HeadAngleBlendDuration", false,
                                           QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headAngleBlendDuration)));
    // Left empty, this turns head look off: UpdateHeadLook returns before it reads the focus or
    // builds a node.
    list.Add(
        new ReferenceAttribute<Name>("HeadJoint", false, QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headJoint)));
    // Both axes are handed to the look-at node's constructor, so a change after the node exists
    // does not reach it.
    list.Add(new ReferenceAttribute<vec3>("HeadForwardAxis", false,
                                          QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headForwardAxis)));
    list.Add(
        new ReferenceAttribute<vec3>("HeadUpAxis", false, QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headUpAxis)));
    // One limit feeds the yaw limit, the yaw range and the pitch range alike; the pitch limit
    // takes it too unless HeadYawOnly is set.
    list.Add(new ReferenceAttribute<float>("HeadAngleLimit", false,
                                           QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headAngleLimit)));
    list.Add(
        new ReferenceAttribute<bool>("HeadYawOnly", false, QUILL_MEMBER_POSITION(CoLocomotionAnimation, m_headYawOnly)));
}

void CoLocomotionAnimation::SetAnimResolver(AnimResource* (*resolver)(AnimRef anim)) { AnimResolver::Set(resolver); }

AnimResource* CoLocomotionAnimation::ResolveAnim(AnimRef anim) { return AnimResolver::Resolve(anim); }

// Looked up afresh on each call rather than cached, so there is no pointer here to go stale. A
// non-null result also proves that there is an owner, which later code relies on.
CoSkeleton* CoLocomotionAnimation::FindSkeleton() const
{
    Entity* entity = GetOwner();
    return entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
}

// Falls back to 0 without an owner or a world, so callers may compare times without testing for
// either.
double CoLocomotionAnimation::WorldTime() const
{
    Entity* entity = GetOwner();
    return entity != nullptr && entity->GetWorld() != nullptr ? entity->GetWorld()->GetTime() : 0.0;
}

bool CoLocomotionAnimation::OnNodeDeleted(BlendNode* node)
{
    if (node == m_currentNode)
        m_currentNode = nullptr;
    if (node == m_movementNode)
        m_movementNode = nullptr;
    if (node == m_headLook)
        m_headLook = nullptr;
    if (node == m_idleNode)
    {
        // The idle played out: the next one waits its time.
        m_idleNode = nullptr;
        // This replaces the time set when the idle began, so the gap counts from the end of the
        // clip and not from its start.
        m_nextIdleTime = WorldTime() + m_minTimeBetweenIdles;
    }
    return true;
}

void CoLocomotionAnimation::OnEntityReady()
{
    if (m_stancePending && FindSkeleton() != nullptr)
    {
        // The flag has to drop first: SetOverrideStance returns early while it is set, and the
        // recorded stance would never be applied.
        m_stancePending = false;
        SetOverrideStance(m_overrideStance, 0.0f);
    }
}

void CoLocomotionAnimation::SetOverrideStance(Stance* stance, float blendTime)
{
    // A disabled entity keeps the stance it had.
    if (!CharacterHooks::IsEntityEnabled(GetOwner()))
        return;
    // Recorded before the pending test, so a request that comes too early is kept for
    // OnEntityReady, and before ReselectStanceSet, whose overrides may read it.
    m_overrideStance = stance;
    if (m_stancePending)
        return;
    if (stance != nullptr)
        ChangeStance(stance, blendTime);
    else
        ReselectStanceSet(blendTime);
}

void CoLocomotionAnimation::ChangeStance(Stance* stance, float blendTime)
{
    CoSkeleton* skeleton = FindSkeleton();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    Entity* entity = GetOwner();
    // An entity on its way out gets no new stance; its breathing is faded and the rest is left for
    // the destructor.
    if (entity == nullptr || entity->IsDestroyPending())
    {
        if (stack != nullptr && m_currentNode != nullptr)
            stack->FadeOutBlendNode(m_currentNode, 0.1f);
        return;
    }
    // Without a skeleton m_currentStance is not touched, so asking for the same stance again later
    // still takes effect.
    if (stance == m_currentStance || skeleton == nullptr)
        return;
    // The clips fade out on their own: they are let go of, so that their deletion, which may come
    // after this component is gone, calls nothing back.
    for (BlendNode* node : {m_currentNode, m_movementNode})
    {
        if (node == nullptr)
            continue;
        if (node->deleteListener == this)
            node->deleteListener = nullptr;
        if (stack != nullptr)
            stack->FadeOutBlendNode(node, blendTime);
    }
    m_currentNode = nullptr;
    m_movementNode = nullptr;
    // Forgetting the clip makes the next UpdateMovementAnimation see a difference and start the
    // new stance's movement, even if both stances share one clip.
    m_movementAnim = AnimRef();
    ResetIdle();
    // Set even when there is no stack or no breathing clip, since movement and idles read their
    // clips from it.
    m_currentStance = stance;
    RandomGenerator& random = Component::GetRandomGenerator(this);
    if (stance != nullptr && stack != nullptr)
    {
        if (AnimResource* breathe = AnimResolver::Resolve(stance->BreatheAnim))
        {
            BlendNode_Control* node = new BlendNode_Control(breathe, true, Name::Intern("Root"), 0, false);
            // The random rate and start time keep characters in one stance from breathing in step.
            // With a BreatheScale of 0.1 the rate falls between 0.9 and 1.1.
            node->playRate = 1.0f + random.NextFloatRange(-stance->BreatheScale, stance->BreatheScale);
            node->time = random.NextFloatRange(0.0f, stance->BreatheOffset);
            node->deleteListener = this;
            stack->AddBlendNode(kAP_Breathe, node, blendTime, 0.1f, -1.0f);
            m_currentNode = node;
        }
    }
    // Overrides whatever ResetIdle scheduled above. With the default 5 and 4, the first idle comes
    // due 5 to 9 seconds from now.
    m_nextIdleTime = WorldTime() + m_minInitialIdleTime + random.NextFloatRange(0.0f, m_minTimeBetweenIdles);
}

void CoLocomotionAnimation::ReselectStanceSet(float blendTime)
{
    if (!BaseStance.IsValid())
        return;
    // A reference that is set but gives no stance also leaves the current one playing.
    if (Stance* stance = Stance::Get(BaseStance))
        ChangeStance(stance, blendTime);
}

void CoLocomotionAnimation::ResetIdle()
{
    CoSkeleton* skeleton = FindSkeleton();
    // With no idle playing, the scheduled time is left alone.
    if (GetOwner() == nullptr || skeleton == nullptr || m_idleNode == nullptr)
        return;
    // Detached before the stop, so that the node's deletion cannot come back through
    // OnNodeDeleted.
    m_idleNode->deleteListener = nullptr;
    if (BlendStack* stack = skeleton->GetRootBlendStack())
        stack->StopBlendNode(m_idleNode);
    m_idleNode = nullptr;
    m_nextIdleTime = WorldTime() + m_minTimeBetweenIdles;
}

void CoLocomotionAnimation::UpdateMovementAnimation(float speedFraction)
{
    // The tiny threshold treats rounding residue in the move vector as standing still.
    const bool moving = speedFraction > 0.00001f;
    const AnimRef wanted = moving && m_currentStance != nullptr && m_currentStance->ForwardAnims.Count() != 0
                               ? m_currentStance->ForwardAnims[0]
                               : AnimRef();
    // Called every tick, so this exit is the usual path; the clip is switched only when the wanted
    // one changes.
    if (wanted == m_movementAnim)
        return;
    CoSkeleton* skeleton = FindSkeleton();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    if (m_movementNode != nullptr && stack != nullptr)
    {
        m_movementNode->deleteListener = nullptr;
        stack->FadeOutBlendNode(m_movementNode, kMovementBlend);
    }
    m_movementNode = nullptr;
    // Kept even if the clip fails to resolve below, so a missing clip is not asked for again on
    // every tick.
    m_movementAnim = wanted;
    if (!wanted.IsValid() || stack == nullptr)
        return;
    if (AnimResource* clip = AnimResolver::Resolve(wanted))
    {
        BlendNode_Control* node = new BlendNode_Control(clip, true, Name::Intern("Root"), 0, false);
        node->deleteListener = this;
        stack->AddBlendNode(kAP_Movement, node, kMovementBlend, kMovementBlend, -1.0f);
        m_movementNode = node;
    }
}

void CoLocomotionAnimation::UpdateIdle(bool moving)
{
    const double now = WorldTime();
    if (moving)
    {
        // While moving, the next idle is pushed ahead but never pulled closer. At time 100 with a
        // gap of 4, a schedule of 102 becomes 104, while one of 107 stays.
        if (m_idleNode != nullptr)
            ResetIdle();
        else if (m_nextIdleTime < now + m_minTimeBetweenIdles)
            m_nextIdleTime = now + m_minTimeBetweenIdles;
        return;
    }
    if (!m_idleEnabled || m_idleNode != nullptr || m_currentStance == nullptr || now < m_nextIdleTime)
        return;
    const Array<StanceIdleTuple>& idles = m_currentStance->IdleAnims;
    // Entries without positive odds or a valid clip are left out of the sum, and the picking loop
    // must skip the same ones.
    float total = 0.0f;
    for (const StanceIdleTuple& idle : idles)
        if (idle.first > 0.0f && idle.second.IsValid())
            total += idle.first;
    CoSkeleton* skeleton = FindSkeleton();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    if (total <= 0.0f || stack == nullptr)
        return;
    // Weighted pick: the draw is reduced by each entry's odds until it goes below zero. With odds
    // 1 and 3 and a draw of 2.5, the first leaves 1.5 and the second -1.5, so the second is
    // chosen. If the draw equals the total, the last usable entry stands.
    float draw = Component::GetRandomGenerator(this).NextFloatRange(0.0f, total);
    AnimRef chosen;
    for (const StanceIdleTuple& idle : idles)
    {
        if (idle.first <= 0.0f || !idle.second.IsValid())
            continue;
        chosen = idle.second;
        draw -= idle.first;
        if (draw < 0.0f)
            break;
    }
    // A clip that does not load is not tried again before the next idle time.
    m_nextIdleTime = now + m_minTimeBetweenIdles;
    AnimResource* clip = AnimResolver::Resolve(chosen);
    if (clip == nullptr)
        return;
    BlendNode_Control* node = new BlendNode_Control(clip, false, Name::Intern("Root"), 0, false);
    node->deleteListener = this;
    stack->AddBlendNode(kAP_Idle, node, kMovementBlend, kMovementBlend, -1.0f);
    m_idleNode = node;
}

void CoLocomotionAnimation::TakeLookTargetFromFocus()
{
    // A negative selection means no focus and is handled as facing forward.
    const s32 selected = GetFocusSelection(kFocusChannelLook);
    FocusEntry* entry = selected >= 0 ? &m_focusEntries[u32(selected)] : nullptr;
    const s32 kind = entry != nullptr ? entry->kind : kFocusForward;
    Entity* target = kind == kFocusEntity ? entry->target.Get() : nullptr;
    if (target != nullptr)
    {
        // The target is rewritten only when something differs, as this runs on every tick.
        if (m_lookTarget != LookTarget::Entity || m_lookEntity.Get() != target || m_lookOffset != entry->vector)
            SetLookTarget(target, entry->vector);
    }
    else if (kind == kFocusForward || kind == kFocusEntity)
    {
        // Forward, or an entity that has gone: the character's own facing.
        if (m_lookTarget != LookTarget::Facing)
            ClearLookTarget();
    }
    else
    {
        const vec3 point = GetFocusPoint();
        if (m_lookTarget != LookTarget::Point || m_lookPoint != point)
            SetLookTarget(point);
    }
}

void CoLocomotionAnimation::SetLookTarget(const vec3& point)
{
    m_lookTarget = LookTarget::Point;
    m_lookPoint = point;
    m_lookEntity.Release();
    WriteLookTarget();
}

void CoLocomotionAnimation::SetLookTarget(Entity* entity, const vec3& offset)
{
    // A null entity means a return to the character's own facing.
    if (entity == nullptr)
    {
        ClearLookTarget();
        return;
    }
    m_lookTarget = LookTarget::Entity;
    EntityRef::FromObject(entity, m_lookEntity);
    m_lookOffset = offset;
    WriteLookTarget();
}

void CoLocomotionAnimation::ClearLookTarget()
{
    m_lookTarget = LookTarget::Facing;
    m_lookEntity.Release();
    WriteLookTarget();
}

// Leaves the point unwritten when it returns false, so the caller must test the result.
bool CoLocomotionAnimation::FindLookPoint(CoSkeleton& skeleton, vec3& point)
{
    if (m_lookTarget == LookTarget::Point)
    {
        point = m_lookPoint;
        return true;
    }
    if (m_lookTarget == LookTarget::Entity)
    {
        Entity* target = m_lookEntity.Get();
        CoTransform* at = target != nullptr ? target->GetTransform() : nullptr;
        if (at == nullptr)
            return false;
        // The offset turns with the target, as the body's turn towards it does.
        point = at->GetWorldPosition() + quat::Rotate(at->GetWorldRotation(), m_lookOffset);
        return true;
    }
    // No target: a point straight ahead of the character at the head's height keeps its facing.
    CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    Skeleton* pose = skeleton.GetRootPose();
    if (transform == nullptr || pose == nullptr || pose->GetPose() == nullptr || m_headLook == nullptr)
        return false;
    vec3 head;
    if (m_headLook->GetJoint() != Rig::kNoJoint)
        head = pose->GetPose()->UpdateWorldTransform(m_headLook->GetJoint()).position.xyz();
    const Transform world = transform->GetWorldTransform();
    // The head position is taken in the character's own space, where +Z is forward. For an
    // unturned character at the origin with its head at (0, 1.6, 0), the point is (0, 1.6, 10).
    point = world.position + quat::Rotate(world.rotation, head + vec3(0.0f, 0.0f, kFacingDistance));
    return true;
}

// Does nothing until the node exists; the chosen target stays in the members and is written once
// UpdateHeadLook has built the node.
void CoLocomotionAnimation::WriteLookTarget()
{
    CoSkeleton* skeleton = FindSkeleton();
    vec3 point;
    if (m_headLook == nullptr || skeleton == nullptr)
        return;
    // If no point is found, the node keeps its previous target.
    if (FindLookPoint(*skeleton, point))
        m_headLook->target = point;
    // The node takes an entity's place of the step itself: this tick comes after the pass that
    // applies it.
    m_headLook->FollowEntity(m_lookTarget == LookTarget::Entity ? m_lookEntity.Get() : nullptr, m_lookOffset);
}

void CoLocomotionAnimation::UpdateHeadLook()
{
    CoSkeleton* skeleton = FindSkeleton();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    if (stack == nullptr || m_headJoint.IsEmpty())
        return;
    TakeLookTargetFromFocus();
    if (m_headLook == nullptr)
    {
        const Rig* rig = skeleton->GetRootRig();
        // Tried again on each tick, so a rig that arrives late still gets its node.
        if (rig == nullptr || rig->FindJoint(m_headJoint) == Rig::kNoJoint)
            return;
        auto* node = new BlendNode_LookAt(m_headJoint, m_headForwardAxis, m_headUpAxis);
        if (!node->HasAxes() && s_zeroHeadAxes.FirstFor(GetOwner()))
            Log::Get().Printf(kLogGame, kLogWarning, "locomotion: \"%s\" has a zero head axis; its head does not turn",
                              GetOwner()->GetPrototypeName().Text());
        node->yawLimit = m_headAngleLimit;
        node->yawRange = m_headAngleLimit;
        node->pitchRange = m_headAngleLimit;
        // A zero pitch limit leaves the head only its sideways turn.
        node->pitchLimit = m_headYawOnly ? 0.0f : m_headAngleLimit;
        node->SetTiming(m_headAngleBlendDuration, kHeadMaxTurn);
        node->targetInWorld = 1;
        node->targetIsDirection = 0;
        node->deleteListener = this;
        stack->AddBlendNode(kAP_HeadLook, node, 0.0f, 0.1f, -1.0f);
        m_headLook = node;
        // The target may have been chosen before there was a node to receive it, so it is written
        // now.
        WriteLookTarget();
        return;
    }
    // A point target stays as written; the others move with their entity.
    if (m_lookTarget != LookTarget::Point)
        WriteLookTarget();
}

void CoLocomotionSimpleAnimation::Tick(float dt)
{
    // The transform moves first, so the facing target worked out by UpdateHeadLook uses this
    // tick's position.
    CoLocomotionSimple::StepTransform(*this, GetMaxSpeed(1.0f), dt);
    UpdateMovementAnimation(m_moveVector.Length());
    UpdateIdle(m_moveVector.LengthSquared() > 0.0f);
    UpdateHeadLook();
}
