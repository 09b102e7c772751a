/*
 * Plays an animation clip on a cutscene actor through its root blend stack and leaves the actor
 * where the clip's root motion ends. OnLoaded() derives the playing time and total root motion
 * from the clip, and Preload() holds a reference on it until the shot ends or the command is
 * destroyed. Start() puts a blend node on the stack, Update() fades it out if asked to, and
 * Finish() applies the root motion that is still due. The stack can delete the node earlier; the
 * command listens for that, saves the remaining motion and drops its node pointers.
 */
#include "cutscene/commands/CcActorPlayAnim.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendNode_Blend.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/data/JointTransform.h"
#include "anim/pose/Skeleton.h"
#include "core/CriticalSection.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/ActorCommandSupport.h"
#include "cutscene/commands/CommandMeta.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>

namespace
{
RsTypeDescriptor* AnimType()
{
    return &Rs_BuiltinType(RsBuiltinType::AnimResource);
}

// The loaded instance of the row, or null (nothing is requested).
AnimResource* LoadedAnimation(RsRef<AnimResource> animation)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !animation.IsValid())
        return nullptr;
    // Flag and instance pointer are read under one lock so that they belong to the same state of
    // the row.
    ScopedLock hold(rows->GetLock());
    Rs_Row* row = rows->GetRow(animation.GetRow());
    return row && row->HasRealInstance() ? reinterpret_cast<AnimResource*>(row->instance) : nullptr;
}

// The animation, loaded at once when it is not (priority 1000, waiting); null when it cannot be had.
AnimResource* RequestNow(RsRef<AnimResource> animation)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !animation.IsValid())
        return nullptr;
    return static_cast<AnimResource*>(rows->Request(animation.GetRow(), AnimType(), 1000, false, true, false));
}

// Adds delta to the row's reference count; each +1 needs its -1, which m_preloadHeld keeps track
// of.
void AddAnimationReference(RsRef<AnimResource> animation, s32 delta)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return;
    const u32 word = animation.GetWord();
    ScopedLock hold(rows->GetLock());
    (void)rows->AddRefRows(&word, 1, delta);
}

// The root's motion from t0 to t1, no whole loops; identity without clip data.
Transform RootMotion(const AnimResource& clip, float t0, float t1)
{
    // The identity is a usable answer: multiplied onto a placement, it leaves the actor where it
    // is.
    Transform motion{vec3(0.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)};
    if (!clip.animation)
        return motion;
    JointTransform delta;
    clip.animation->GetRootMotionDelta(delta, t0, t1, 0);
    motion.position = delta.position.xyz();
    motion.rotation = delta.rotation;
    return motion;
}

// Takes null, so the result of an expired reference can be passed straight in.
CoSkeleton* SkeletonOf(Entity* actor)
{
    return actor ? actor->GetComponent<CoSkeleton>() : nullptr;
}

BlendStack* RootStackOf(Entity* actor)
{
    CoSkeleton* skeleton = SkeletonOf(actor);
    return skeleton ? skeleton->GetRootBlendStack() : nullptr;
}
} // namespace

// Deals with the node first, since both ways of doing so need m_actor, which is released last.
CcActorPlayAnim::~CcActorPlayAnim()
{
    if (IsStarted())
    {
        if (HoldLastFrame)
        {
            // The held node stays on the stack after this command is gone, so it must not keep a
            // pointer to it as its listener. With the actor gone, the node is not touched.
            if (m_topNode && m_actor.Get())
                m_topNode->deleteListener = nullptr;
            m_topNode = nullptr;
            m_bodyNode = nullptr;
        }
        else
            RemoveNode();
    }
    // Covers a command destroyed without OnShotEnd(); after one, the call does nothing.
    DropPreloadReference();
    m_actor.Release();
}

// Needs the clip only while it runs: the blocking acquire is paired with the release at the end,
// and a failed acquire returns with the derived values unchanged.
void CcActorPlayAnim::OnLoaded()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!Animation.IsValid() || !rows)
        return;
    const auto* clip = static_cast<const AnimResource*>(rows->AcquireBlocking(Animation.GetRow(), AnimType()));
    if (!clip)
        return;
    const float len = clip->duration;
    // A position in the clip, in seconds. It stays 0 for an endless loop, which therefore gets no
    // total root motion.
    float endTime = 0.0f;
    if (IsLoopForever())
        TotalDuration = 0.0f;
    else if (IsTimedLoop())
    {
        TotalDuration = LoopingPlaybackDuration * kCutsceneFrameSeconds;
        // A clip of length 0 has no place to end in: end time 0, so no root motion.
        if (len > 0.0f)
        {
            // Finds where in the clip a timed loop stops. 75 frames at speed 1 are 2.5 s; with a 1
            // s clip, two whole loops drop out and endTime is 0.5. The root motion below then
            // covers 0 to 0.5 s, without the whole loops.
            const float a = TotalDuration * Speed();
            endTime = std::clamp(a - len * std::floor(a / len), 0.0f, len);
            // Whole loops land on the first frame; the float product of frames and the frame
            // factor leaves a few ulps over (90 frames of a 1 s clip: 2.4e-7 s).
            if (endTime < 0.00001f)
                endTime = 0.0f;
        }
    }
    else
    {
        // The playing time depends on the speed, the end position does not: a 2 s clip at speed
        // 0.5 takes 4 s and still ends at 2.
        TotalDuration = len / Speed();
        endTime = len;
    }
    // The easing test has to agree with the root flags in Start(): where the node plays without
    // root motion, Finish() must not add any.
    if (FacialAnimation || EaseInTime + EaseOutTime > 0.0f || endTime == 0.0f)
    {
        TotalRootTranslation = vec3(0.0f, 0.0f, 0.0f);
        TotalRootRotation = quat(0.0f, 0.0f, 0.0f, 1.0f);
    }
    else
    {
        const Transform motion = RootMotion(*clip, 0.0f, endTime);
        TotalRootTranslation = motion.position;
        TotalRootRotation = motion.rotation;
    }
    rows->Release(Animation.GetRow(), AnimType());
}

// Can be called repeatedly until it answers true. Without an animation there is nothing to wait
// for, so that counts as ready.
bool CcActorPlayAnim::Preload(float timeUntilStart, bool blocking)
{
    (void)timeUntilStart;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!Animation.IsValid())
        return true;
    if (!rows)
        return false;
    // The flag limits repeated calls to one reference, and the reference is taken before the load
    // is requested.
    if (!m_preloadHeld)
    {
        AddAnimationReference(Animation, +1);
        m_preloadHeld = true;
    }
    // Blocking only raises the priority from 100 to 1000; the answer below is the row's state
    // right after the request.
    if (!LoadedAnimation(Animation))
        (void)rows->Request(Animation.GetRow(), AnimType(), blocking ? 1000 : 100, false, false, false);
    ScopedLock hold(rows->GetLock());
    Rs_Row* row = rows->GetRow(Animation.GetRow());
    return row && row->HasRealInstance() && row->Has(Rs_Row::kInUse);
}

// Catches a clip that preloading has not brought in yet. It asks at high priority but leaves the
// waiting to RequestNow() in Start().
void CcActorPlayAnim::OnShotBegin()
{
    if (IsSkipped() || !Animation.IsValid() || LoadedAnimation(Animation))
        return;
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        (void)rows->Request(Animation.GetRow(), AnimType(), 1000, false, false, false);
}

void CcActorPlayAnim::OnShotEnd()
{
    DropPreloadReference();
}

// Called from OnShotEnd() and from the destructor; clearing the flag makes sure that the reference
// is given back once.
void CcActorPlayAnim::DropPreloadReference()
{
    if (!m_preloadHeld)
        return;
    AddAnimationReference(Animation, -1);
    m_preloadHeld = false;
}

s32 CcActorPlayAnim::GetLayer() const
{
    if (FacialAnimation)
        return kAP_CinematicLipsync;
    // PriorityIndex counts only with a start joint: 0 gives the overlay layer and 1 the one above
    // it. Facial animation has been decided before this.
    return PriorityAnimStartJoint.IsEmpty() ? kAP_Cinematic : kAP_CinematicOverlay + PriorityIndex;
}

// Sets m_remaining and m_actor before anything can fail or be skipped, so Finish() can still move
// the actor by the full root motion when no node was made.
void CcActorPlayAnim::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    CoSkeleton* skeleton = SkeletonOf(actor);
    if (!skeleton || !Animation.IsValid())
        return;
    m_remaining = Transform::Set(TotalRootTranslation, TotalRootRotation);
    EntityRef::FromObject(actor, m_actor);
    m_bodyNode = nullptr;
    m_topNode = nullptr;
    // A skipped cutscene still needs the node if the body pose is to be held afterwards; in all
    // other cases the final placement is enough.
    if (IsSkipped() && !(HoldLastFrame && !FacialAnimation))
        return;
    BlendStack* stack = skeleton->GetRootBlendStack();
    AnimResource* clip = RequestNow(Animation);
    if (!stack || !clip)
        return;
    RaiseActorSettleCounter(actor, 3);

    if (FacialAnimation)
    {
        auto* node = new BlendNode_Control(clip, ShouldLoop, Name::Intern("Head"), 0, false);
        auto* overlap = node ? new BlendNode_Overlap() : nullptr;
        // Either allocation may have failed; deleting a null node does nothing.
        if (!overlap)
        {
            delete node;
            return;
        }
        node->playRate = Speed();
        if (HoldLastFrame && !ShouldLoop)
            node->holdAtEnd = 1;
        const Array<Name>& faceJoints = skeleton->GetFaceJoints();
        // Taking the address of the first element needs at least one joint.
        if (faceJoints.Count() != 0)
            node->SetJointNames(&faceJoints[0], faceJoints.Count());
        // From here the overlap node stands for the pair. m_bodyNode stays null for a face, which
        // keeps it out of the root motion code.
        overlap->AddChild(node);
        m_topNode = overlap;
    }
    else
    {
        // Root motion is on only for a clip that ends and has no easing. A timed loop qualifies,
        // an endless one does not.
        const u32 rootFlags = !IsLoopForever() && EaseInTime + EaseOutTime <= 0.0f
                                  ? BlendNode_Control::kRootRotation | BlendNode_Control::kRootTranslation
                                  : 0u;
        const Name joint = PriorityAnimStartJoint.IsEmpty() ? Name::Intern("Root") : PriorityAnimStartJoint;
        auto* node = new BlendNode_Control(clip, ShouldLoop, joint, rootFlags, false);
        if (!node)
            return;
        node->playRate = Speed();
        // Holds the last frame even without HoldLastFrame, so the pose does not drop out between
        // the clip's end and Finish(). A clip that starts at another joint is not held.
        if (!ShouldLoop && PriorityAnimStartJoint.IsEmpty())
            node->holdAtEnd = 1;
        m_bodyNode = node;
        m_topNode = node;
    }
    // Set before the stack gets the node, so that no deletion goes unnoticed.
    m_topNode->deleteListener = this;
    stack->AddBlendNode(GetLayer(), m_topNode, EaseInTime * kCutsceneFrameSeconds, kFadeOutTime, -1.0f);
}

void CcActorPlayAnim::Update(float dt)
{
    m_elapsed += dt;
    Entity* actor = m_actor.Get();
    if (!m_topNode || !actor || EaseOutTime <= 0.0f || IsSkipped())
        return;
    // Seconds left, while EaseOutTime is in frames, hence the factor 30 below. With a
    // TotalDuration of 2 and 15 frames of easing, the fade starts at 1.5 s; the 0.001 absorbs
    // rounding. Later steps repeat the call with the shorter rest, so the fade ends with the clip.
    const float remaining = TotalDuration - m_elapsed;
    if (EaseOutTime + 0.001f > remaining * 30.0f)
        if (BlendStack* stack = RootStackOf(actor))
            stack->SetBlendNodeWeight(m_topNode, remaining, -1.0f); // fade out over the remaining time
}

// Narrows m_remaining to the part from the node's current time to the clip's end; on an early
// return the earlier value stands. With relative root motion, Finish() works from the stored
// transform and does not use m_remaining.
void CcActorPlayAnim::CaptureRemainingRootMotion()
{
    Entity* actor = m_actor.Get();
    CoSkeleton* skeleton = SkeletonOf(actor);
    if (!m_bodyNode || !skeleton || skeleton->IsRelativeRootMotion() || !m_bodyNode->GetAnimation())
        return;
    m_remaining = RootMotion(*m_bodyNode->GetAnimation(), m_bodyNode->time, m_bodyNode->GetDuration());
}

void CcActorPlayAnim::RemoveNode()
{
    Entity* actor = m_actor.Get();
    if (m_topNode && actor)
    {
        // Cleared before the fade, so that the removal does not come back through OnNodeDeleted().
        m_topNode->deleteListener = nullptr;
        if (BlendStack* stack = RootStackOf(actor))
            stack->FadeOutBlendNode(m_topNode, 0.0f);
    }
    m_bodyNode = nullptr;
    m_topNode = nullptr;
}

// Settles the actor at the end of the clip. Endless loops and faces have no end placement, and
// their nodes stay until the destructor.
void CcActorPlayAnim::Finish()
{
    if (IsLoopForever() || FacialAnimation)
        return;
    Entity* actor = m_actor.Get();
    if (m_bodyNode)
    {
        if (!actor)
            return;
        // Must come first: RemoveNode() clears m_bodyNode, and SetPhase(1.0f) moves the node to
        // its end, where no motion would be left to read.
        CaptureRemainingRootMotion();
        if (IsTimedLoop() || EaseOutTime > 0.0f)
            RemoveNode();
        else
            m_bodyNode->SetPhase(1.0f); // show the last frame
    }
    CoSkeleton* skeleton = SkeletonOf(actor);
    CoTransform* transform = actor ? actor->GetTransform() : nullptr;
    if (!skeleton || !transform)
        return;
    if (!skeleton->HasAttachedParent())
    {
        // Brings the pose up to date with the changed stack, without advancing time, before the
        // entity is moved.
        skeleton->ScheduleEvaluation(nullptr, skeleton->GetBlendStack(), 0.0f);
        skeleton->PostAnimationUpdate();
        if (Skeleton* pose = skeleton->GetSkeleton())
            (void)pose->NotifyPoseListeners();
    }
    // Both ways lead to the same place. For a 2 m walk stopped after 1.5 m, the relative case adds
    // the full 2 m to the stored start, the other adds the missing 0.5 m to the current transform.
    const Transform placement = skeleton->IsRelativeRootMotion()
                                    ? Transform::Multiply(skeleton->GetStoredTransform(),
                                                          Transform::Set(TotalRootTranslation, TotalRootRotation))
                                    : Transform::Multiply(transform->GetWorldTransform(), m_remaining);
    transform->ResetMotion();
    transform->SetWorldTransform(placement.position, placement.rotation);
    RaiseActorSettleCounter(actor, 2);
}

// Runs while the node can still be read, so the remaining motion is taken before the pointers are
// cleared. Finish() then sees no body node and uses the saved value.
bool CcActorPlayAnim::OnNodeDeleted(BlendNode* node)
{
    (void)node;
    CaptureRemainingRootMotion();
    m_bodyNode = nullptr;
    m_topNode = nullptr;
    return true;
}

// Takes the member alone, as this file declares attributes for one class.
#define QUILL_ATTR(m) #m, QUILL_MEMBER_POSITION(CcActorPlayAnim, m)

void CcActorPlayAnim::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Animation", "Plays the specified animation on the actor", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(ActorName), "The name of the actor that is being moved.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<RsRef<AnimResource>>(
        list, QUILL_ATTR(Animation), "The animation that will play on the actor.", "AnimFilename:RsRef<AnimResource>");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(ShouldLoop), "True if the animation should loop continuously.",
                                  "Boolean:bool:false");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(HoldLastFrame),
                                  "True if the actor should freeze in its final pose.  NOTE: this persists after the "
                                  "cutscene, except for facial animations.",
                                  "Boolean:bool:false");
    // Used for a timed loop only; OnLoaded() turns the frames into seconds.
    DeclareCommandAttribute<float>(list, QUILL_ATTR(LoopingPlaybackDuration),
                                   "The number of frames the animation will play for if it is looping.",
                                   "Numeric:float:0.0f");
    DeclareCommandAttribute<float>(list, QUILL_ATTR(EaseInTime),
                                   "The number of frames the animation will ease in over.  NOTE: Disables root motion.",
                                   "Numeric:float:0.0f");
    DeclareCommandAttribute<float>(
        list, QUILL_ATTR(EaseOutTime),
        "The number of frames the animation will ease out over.  NOTE: Disables root motion.", "Numeric:float:0.0f");
    DeclareCommandAttribute<float>(list, QUILL_ATTR(PlaybackSpeed), "Playback speed of the animation.",
                                   "Numeric:float:1.0f");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(PriorityAnimStartJoint), "Joint to start priority anim on.",
                                  "String:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(FacialAnimation),
                                  "True if this is a high-priority facial animation.", "Boolean:bool:false");
    DeclareCommandAttribute<s32>(list, QUILL_ATTR(PriorityIndex), "0 or 1 with 1 overriding 0.", "Numeric:int:0");
    // The derived values: no help text, no hint.
    list.Add(
        new ReferenceAttribute<float>("TotalDuration", false, QUILL_MEMBER_POSITION(CcActorPlayAnim, TotalDuration)));
    // OnLoaded() works these out again whenever the clip can be acquired, so a value set by hand
    // does not last.
    list.Add(new ReferenceAttribute<vec3>("TotalRootTranslation", false,
                                          QUILL_MEMBER_POSITION(CcActorPlayAnim, TotalRootTranslation)));
    list.Add(new ReferenceAttribute<quat>("TotalRootRotation", false,
                                          QUILL_MEMBER_POSITION(CcActorPlayAnim, TotalRootRotation)));
}

#undef QUILL_ATTR

QUILL_RTTI_DEFINE(CcActorPlayAnim, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorPlayAnim>,
                  &CcActorPlayAnim::DeclareAttributes, nullptr)
