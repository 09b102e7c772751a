/*
 * Plays one clip: keeps its time, claims weight joint by joint and starts the clip's events. Bind
 * first splits the driven joints into those the clip has a track for and those it lacks, with
 * counts for each level of detail. Update then moves the time and registers the node with the
 * skeleton, TakeJointWeights turns the weight into sample and root motion requests, and
 * UpdateEvents starts what the step passed. The last two read the times and loop count that Update
 * left, so they come after it. Followers and mirrors are further nodes of this kind that copy
 * another's play state.
 */
#include "anim/blend/BlendNode_Control.h"

#include "anim/data/AnimEventList.h"
#include "anim/data/AnimMap.h"
#include "anim/data/AnimResource.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "core/Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
class NodeIterator_Control final : public BlendNode::NodeIterator
{
public:
    explicit NodeIterator_Control(AnimResource* anim) : m_anim(anim) {}
    AnimResource* Next(AnimResource** out) override
    {
        AnimResource* next = m_anim;
        m_anim = nullptr;
        if (out)
            *out = next;
        return next;
    }

private:
    AnimResource* m_anim;
};

template <class T>
T* AllocControlArray(u32 count)
{
    T* p = static_cast<T*>(Memory::AllocAligned(count * sizeof(T), 16, MemoryTag::AnimRuntime));
    if (p)
        std::memset(static_cast<void*>(p), 0, count * sizeof(T));
    return p;
}

void FreeControlArray(void* p)
{
    if (p)
        Memory::Free(p);
}
} // namespace

BlendNode_Control::BlendNode_Control(AnimResource* anim, bool loopArg, const Name& jointRoot, u32 rootFlags,
                                     bool skipFirst)
    : BlendNode(kPlayback), rootMotionFlags(rootFlags), skipFirstAdvance(skipFirst ? 1 : 0), loop(loopArg ? 1 : 0),
      m_anim(anim), m_jointRoot(jointRoot)
{
    if (anim)
    {
        m_animData = anim->animation;
        m_animDataKind = m_animData ? m_animData->GetType() : 0;
        if (const AnimResource::LoopWindow* window = anim->GetLoopWindow())
        {
            loopStart = window->start;
            loopEnd = window->end;
            hasLoopWindow = 1;
        }
        else
            loopEnd = anim->duration;
        // Only a compressed animation with root motion provides root data; without it
        // TakeJointWeights makes no root motion request.
        if (m_animData && m_animData->HasRootMotion() && m_animDataKind == SkeletalAnimation::kCompressed)
        {
            m_rootData = static_cast<const CompressedSkeletalAnimation*>(m_animData)->GetData();
            m_rootHeaderWord = CompressedAnim::ReadU16(m_rootData + CompressedAnim::kOffFixedSize);
        }
    }
}

BlendNode_Control::~BlendNode_Control()
{
    ReleaseBinding();
}

BlendNode::NodeIterator* BlendNode_Control::CreateIterator() const
{
    return new NodeIterator_Control(m_anim);
}

float BlendNode_Control::GetDuration() const
{
    return m_anim ? m_anim->duration : 0.0f;
}

float BlendNode_Control::GetPhase() const
{
    return m_anim ? time * m_anim->inverseDuration : 0.0f;
}

void BlendNode_Control::SetPhase(float phase)
{
    const float duration = GetDuration();
    const float t = std::clamp(duration * phase, 0.0f, duration);
    // Both times are set alike, so the jump itself crosses no events and counts no loop. Clearing
    // seekReady holds a pending seek back from the next Update.
    time = previousTime = t;
    loopsCrossed = 0;
    seekReady = 0;
}

void BlendNode_Control::SetNormalizedTime(float phase)
{
    // The seek is only noted here. Update carries it out once seekReady is set, which a step at
    // negligible weight does, so that the jump does not show.
    seekTime = GetDuration() * std::clamp(phase, 0.0f, 1.0f);
    seekPending = 1;
    seekRequested = 1;
}

void BlendNode_Control::SetJointNames(const Name* names, u32 count)
{
    // The names take effect at the next Bind, in place of the subtree below the joint root; an
    // empty list then drives no joint.
    m_jointNames.Resize(0);
    for (u32 i = 0; i < count; ++i)
        m_jointNames.Add(names[i]);
    m_useJointNames = true;
}

bool BlendNode_Control::Update(float w, float dt)
{
    // The flag is used up by the first step that has time to skip; a step with dt 0 leaves it set.
    if (skipFirstAdvance && dt > 0.0f)
    {
        dt = 0.0f;
        skipFirstAdvance = 0;
    }
    if (seekPending && seekReady)
    {
        time = seekTime;
        // A seek past loopEnd leaves the window loop, which would otherwise pull the time back
        // below.
        if (loopInWindow && seekTime > loopEnd)
            loopInWindow = 0;
    }
    weight = w;
    if (w > JointTransform::kWeightEpsilon)
    {
        if (m_skeleton)
            m_skeleton->AddActiveNode(this, priority, w, m_rootData && rootMotionFlags);
        seekReady = 0;
    }
    else
        seekReady = 1;
    const float rate = playing ? playRate : 0.0f;
    const bool wrap = (loop || loopInWindow) && rate > 0.0f;
    // The time may already lie past loopEnd; cutting it keeps previousTime at or before loopEnd,
    // as the event ranges need.
    if (wrap)
        time = std::min(time, loopEnd);
    const float prev = time;
    float t = time + rate * dt;
    s32 loops = 0;
    // A loop window of no length would never let the time past its end: that step does not wrap.
    const float window = loopEnd - loopStart;
    if (wrap && window > 0.0f)
    {
        // With a window from 0.5 to 2, a time of 1.9 and a step of 0.3, t is 2.2 and wraps to 0.7
        // with one loop counted. A long step can go round several times.
        while (t >= loopEnd)
        {
            // The listener gets the time left over after the loop point, in seconds before the
            // play rate is applied. If it refuses, both loops end and t is kept, so the clip runs
            // on towards its end.
            if (loopListener && !loopListener->OnLoop(this, (t - loopEnd) / playRate, loopInWindow != 0))
            {
                loop = 0;
                loopInWindow = 0;
                break;
            }
            ++loops;
            // A time so far past the end (or infinite) that taking the window off leaves it
            // unchanged would wrap for ever: it starts the window again.
            const float back = t - window;
            if (!(back < t))
            {
                t = loopStart;
                break;
            }
            t = back;
        }
    }
    const float duration = GetDuration();
    // Time stops at the clip's end. A node that no longer loops then stops playing, and holdAtEnd
    // keeps it from being reported as finished.
    time = std::min(t, duration);
    loopsCrossed = loops;
    previousTime = prev;
    if (!loop && !loopInWindow && t >= duration)
        playing = 0;
    return playing || holdAtEnd;
}

void BlendNode_Control::Bind(Skeleton* skeleton)
{
    ReleaseBinding();
    BlendNode::Bind(skeleton);
    const Rig* rig = skeleton->GetRig();
    m_coarsestLod = u8(rig->levelCount - 1);
    m_coarsestJointCount = u16(rig->GetLastLevelJointCount());

    Array<u8> driven(MemoryTag::AnimRuntime);
    if (m_useJointNames)
    {
        for (const Name& n : m_jointNames)
        {
            const u8 j = rig->FindJoint(n, 0);
            // A name the rig lacks is ignored. A joint named twice is kept once, or it would claim
            // weight twice and upset the joint count in UpdateEvents.
            if (j != Rig::kNoJoint && driven.Find(j) < 0)
                driven.Add(j);
        }
        // Names come in any order, but the merge below needs ascending joints.
        std::sort(driven.begin(), driven.end());
    }
    else
    {
        const u8 root = rig->FindJoint(m_jointRoot, 0);
        if (root != Rig::kNoJoint)
            rig->CollectSubtreeJoints(root, driven);
    }

    const u32 trackCount = m_anim ? m_anim->jointChannelCount : 0;
    const u8* tracks = m_anim ? m_anim->jointChannelMap : nullptr;
    Array<u8> pairs(MemoryTag::AnimRuntime);
    Array<u8> unanimated(MemoryTag::AnimRuntime);
    u32 c = 0, m = 0;
    s32 k = s32(rig->levelCount) - 1;
    // Joints and tracks are merged in one pass. A level holds the joints below its count, so the
    // first joint past it closes the level, coarsest first. With level counts 10 and 4, driven
    // joints 0, 2 and 5 and tracks for 0 and 5, joint 5 closes level 1 at one pair and one
    // unanimated joint; level 0 ends with two pairs and one.
    for (u8 j : driven)
    {
        while (k >= 0 && j >= rig->levelJointCounts[k])
        {
            tracksAtLod[k] = u8(c);
            pairsAtLod[k] = u8(pairs.Count() / 2);
            unanimatedAtLod[k] = u8(unanimated.Count());
            --k;
        }
        if (k < 0)
            break; // beyond every level of detail
        while (c < trackCount && tracks[c] < j)
            ++c;
        if (c < trackCount && tracks[c] == j)
        {
            pairs.Add(u8(c));
            pairs.Add(j);
            m = c;
        }
        else
            unanimated.Add(j);
    }
    for (; k >= 0; --k)
    {
        tracksAtLod[k] = u8(std::min(trackCount, m + 1));
        pairsAtLod[k] = u8(pairs.Count() / 2);
        unanimatedAtLod[k] = u8(unanimated.Count());
    }
    m_jointTrackCount = u8(trackCount);
    m_floatTrackCount = m_anim ? m_anim->floatChannelCount : 0;
    m_floatTargets = m_anim ? m_anim->floatChannelMap : nullptr;
    const u32 pairCount = pairs.Count() / 2;
    if (pairCount)
    {
        // Sizes are rounded up to 8 pairs and 4 weights: 5 pairs get 16 bytes and 8 floats.
        m_jointPairs = AllocControlArray<u8>(2 * ((pairCount + 7) & ~7u));
        m_jointWeights = AllocControlArray<float>((pairCount + 3) & ~3u);
        std::memcpy(m_jointPairs, pairs.Data(), pairs.Count());
    }
    if (unanimated.Count())
    {
        m_unanimated = AllocControlArray<u8>(unanimated.Count());
        std::memcpy(m_unanimated, unanimated.Data(), unanimated.Count());
    }
}

void BlendNode_Control::ReleaseBinding()
{
    FreeControlArray(m_jointPairs);
    FreeControlArray(m_jointWeights);
    FreeControlArray(m_unanimated);
    m_jointPairs = m_unanimated = nullptr;
    m_jointWeights = nullptr;
    // With the counts at 0, later calls loop over none of the freed arrays.
    std::memset(tracksAtLod, 0, sizeof(tracksAtLod));
    std::memset(pairsAtLod, 0, sizeof(pairsAtLod));
    std::memset(unanimatedAtLod, 0, sizeof(unanimatedAtLod));
}

void BlendNode_Control::Unbind()
{
    // Ending the events needs m_skeleton, so it goes before BlendNode::Unbind, which clears it.
    EndEvents();
    ReleaseBinding();
    BlendNode::Unbind();
}

void BlendNode_Control::TakeJointWeights(float factor, u32 lod, float* remaining, float* fill,
                                         Array<SampleRequest>& samples, Array<RootMotionRequest>& roots)
{
    const float w = weight * factor;
    const u32 P = pairsAtLod[lod];
    const u32 U = unanimatedAtLod[lod];
    float largest = 0.0f;
    float root = 0.0f;
    for (u32 i = 0; i < P; ++i)
    {
        const u32 j = m_jointPairs[2 * i + 1];
        // Takes no more than earlier callers left: with 0.3 remaining and w at 0.5 it takes 0.3
        // and leaves 0 for later ones.
        const float take = std::min(remaining[j], w);
        remaining[j] -= take;
        m_jointWeights[i] = take;
        largest = std::max(largest, take);
    }
    // Joints ascend in both lists, so joint 0 can only stand at the front of one. Its share
    // becomes the weight of the root motion.
    if (P > 0 && m_jointPairs[1] == 0)
        root = m_jointWeights[0];
    for (u32 i = 0; i < U; ++i)
    {
        const u32 j = m_unanimated[i];
        const float take = std::min(remaining[j], w);
        remaining[j] -= take;
        fill[j] += take;
        if (j == 0 && i == 0)
            root = std::max(root, take);
    }
    if (P > 0)
    {
        SampleRequest r;
        r.animation = m_animData;
        r.kind = m_animDataKind;
        // The request points at this node's own arrays, so neither a rebind nor another call of
        // this method may come before it is used.
        r.jointPairs = m_jointPairs;
        r.jointWeights = m_jointWeights;
        r.pairsAtLod = u8(P);
        r.pairsAtLastLod = pairsAtLod[m_coarsestLod];
        r.pairsAtAllLods = pairsAtLod[0];
        r.tracksAtLod = tracksAtLod[lod];
        r.jointTrackCount = m_jointTrackCount;
        r.floatTargets = m_floatTargets;
        r.floatTrackCount = m_floatTrackCount;
        r.floatWeight = largest;
        r.time = time;
        samples.Add(r);
    }
    if (m_rootData && rootMotionFlags && root > JointTransform::kWeightEpsilon)
    {
        RootMotionRequest r;
        r.rootData = m_rootData;
        r.rootHeaderWord = m_rootHeaderWord;
        r.weight = root;
        r.translationMask = (rootMotionFlags & kRootTranslation) ? rootTranslationScale : vec3();
        r.rotationFraction = (rootMotionFlags & kRootRotation) ? rootRotationScale : 0.0f;
        r.previousTime = previousTime;
        r.time = time;
        r.loopStart = loopStart;
        r.loopEnd = loopEnd;
        r.loopsCrossed = loopsCrossed;
        roots.Add(r);
    }
}

void BlendNode_Control::CollectEvents(Array<AnimEvent*>& out, float from, float to) const
{
    m_anim->GetEventsInWindow(out, from, to);
    AnimEventList::Table().QueryTable(out, m_anim, from, to);
}

bool BlendNode_Control::UpdateEvents(u8* covered)
{
    const u32 P = pairsAtLod[m_coarsestLod];
    const u32 U = unanimatedAtLod[m_coarsestLod];
    const bool coversAll = P + U == m_coarsestJointCount;
    // Whether the clip has events at all is cached and looked up again only when the registry
    // stamp changes.
    if (m_anim && AnimEventList::GetRegistryStamp() != m_eventStamp)
    {
        m_eventStamp = AnimEventList::GetRegistryStamp();
        Array<AnimEvent*> probe(MemoryTag::AnimRuntime);
        AnimEventList::Table().QueryTable(probe, m_anim, -1e30f, 1e30f);
        m_hasEvents = !m_anim->eventKeys.IsEmpty() || !probe.IsEmpty();
    }
    u8 newly[Skeleton::kMaxJoints + 1] = {};
    for (u32 i = 0; i < P + U; ++i)
    {
        const u32 j = i < P ? m_jointPairs[2 * i + 1] : m_unanimated[i - P];
        // newly marks the joints that no node asked earlier has covered. Marking is done even for
        // a clip without events, since the nodes asked later rely on it.
        newly[j] = covered[j] == 0;
        covered[j] = 1;
    }
    if (!m_hasEvents || !m_skeleton)
        return coversAll;

    // The events the play position crossed in the last update, each range half-open.
    Array<AnimEvent*> events(MemoryTag::AnimRuntime);
    // With a window from 0.5 to 2, previousTime 1.9, time 0.7 and two loops, the ranges are 1.9 to
    // 2, 0.5 to 2 and 0.5 to 0.7.
    if (loopsCrossed >= 1)
    {
        CollectEvents(events, previousTime, loopEnd);
        for (s32 i = 1; i < loopsCrossed; ++i)
            CollectEvents(events, loopStart, loopEnd);
        CollectEvents(events, loopStart, time);
    }
    else
        CollectEvents(events, previousTime, time);

    // Live records of joints that a higher node now shows are ended; dead ones are dropped.
    for (u32 i = 0; i < m_liveEvents.Count();)
    {
        const LiveEvent& live = m_liveEvents[i];
        const bool keep = newly[live.joint] && m_skeleton->IsEventInstanceAlive(live.handle);
        if (!newly[live.joint])
            m_skeleton->EndEventInstance(live.handle);
        // After a removal i stays, as the last record has moved into its place.
        if (keep)
            ++i;
        else
            m_liveEvents.RemoveAtSwap(i);
    }
    const Rig* rig = m_skeleton->GetRig();
    for (AnimEvent* e : events)
    {
        u8 joint = 0;
        const AnimEvent::JointPlace place = e->ResolveJoint(rig, joint);
        if (place == AnimEvent::JointPlace::kPastRig)
        {
            e->ReportPastRig(rig, joint);
            continue;
        }
        if (place == AnimEvent::JointPlace::kEntity)
            joint = 0;
        // The collected event belongs to the clip or the table, so a copy is started and marked
        // with its clip. A failed clone is skipped.
        AnimEvent* instance = e->Clone();
        if (!instance)
            continue;
        instance->SourceAnim = m_anim;
        m_liveEvents.Add({m_skeleton->StartEventInstance(instance), joint});
    }
    return coversAll;
}

void BlendNode_Control::EndEvents()
{
    if (m_skeleton)
        for (const LiveEvent& live : m_liveEvents)
            m_skeleton->EndEventInstance(live.handle);
    m_liveEvents.Resize(0);
}

AnimResource* BlendNode_Control::CopiedClip(const AnimMap* map) const
{
    if (map == nullptr || m_anim == nullptr)
        return m_anim;
    AnimResource* mapped = nullptr;
    return map->MapClip(m_anim, mapped) ? mapped : nullptr;
}

BlendNode* BlendNode_Control::CreateFollower(Skeleton* skeleton, const AnimMap* map, float blend) const
{
    if (m_useJointNames)
        return nullptr;
    AnimResource* clip = CopiedClip(map);
    if (clip == nullptr)
        return nullptr;
    // Made without looping or root motion, as its time comes from SyncFollower and it is never
    // updated.
    BlendNode_Control* follower = new BlendNode_Control(clip, false, Name::Intern("Root"), 0, false);
    if (follower == nullptr)
        return nullptr;
    // The id goes in before SyncFollower, which refuses a source with another id.
    follower->id = id;
    follower->priority = priority;
    follower->Bind(skeleton);
    follower->SyncFollower(this, blend);
    return follower;
}

bool BlendNode_Control::SyncFollower(const BlendNode* source, float blend)
{
    if (source->id != id || source->kind != kPlayback)
        return false;
    const BlendNode_Control& from = *static_cast<const BlendNode_Control*>(source);
    const float duration = GetDuration();
    // A mapped clip may be shorter, so times are capped: 1.8 in a clip of 1.5 becomes 1.5. The
    // blend, raised to 0 if negative, is capped by the source's weight: 0.4 against 0.7 gives 0.4.
    time = std::min(from.time, duration);
    weight = std::min(std::max(blend, 0.0f), from.weight);
    previousTime = std::min(from.previousTime, duration);
    loopsCrossed = from.loopsCrossed;
    return true;
}

bool BlendNode_Control::FadeFollower(float amount)
{
    weight -= amount;
    return weight < 0.00001f;
}

BlendNode* BlendNode_Control::CreateMirror(const AnimMap* map) const
{
    static const Name root = Name::Intern("Root");
    // Only a node that drives the tree below Root can be mirrored; one with a joint list or
    // another root gives null.
    if (m_useJointNames || m_jointRoot != root)
        return nullptr;
    AnimResource* clip = CopiedClip(map);
    if (clip == nullptr)
        return nullptr;
    return new BlendNode_Control(clip, loop != 0, root, rootMotionFlags, skipFirstAdvance != 0);
}

bool BlendNode_Control::SyncMirror(const AnimMap*, BlendNode* mirror) const
{
    if (mirror->kind != kPlayback)
        return false;
    BlendNode_Control& to = *static_cast<BlendNode_Control*>(mirror);
    // Weight, previousTime and loopsCrossed are left alone, as the mirror's own Update sets them.
    // The clip was chosen in CreateMirror, so the map is not needed here.
    to.time = time;
    to.playRate = playRate;
    to.rootMotionFlags = rootMotionFlags;
    to.rootTranslationScale = rootTranslationScale;
    to.rootRotationScale = rootRotationScale;
    to.skipFirstAdvance = skipFirstAdvance;
    to.loop = loop;
    to.holdAtEnd = holdAtEnd;
    to.loopInWindow = loopInWindow;
    return true;
}
