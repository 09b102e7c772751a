/*
 * Plays one spawned effect: it turns the timeline into event instances, runs the clock, and
 * starts, updates and finishes the events. Init fills the instance, Start sets it running, Update
 * advances it until it answers true, and Release frees what it holds. The events array runs
 * parallel to the effect's timeline, with null where the mask leaves a kind out, and the loops
 * that compare start times rely on equal indexes. Movement is noticed by comparing a requested
 * stamp with the applied one. The functions at the end form the factory that the effect manager is
 * given to create and query effects.
 */
#include "effects/EffectInstance.h"

#include "effects/EventInstanceTypes.h"
#include "effects/EventSupport.h"
#include "effects/CoEffect.h"
#include "effects/EffectEvent.h"
#include "effects/ParticleEvent.h"
#include "effects/particles/ParticleManager.h"
#include "nav/CoSpline.h"
#include "render/RenderResourceCache.h"
#include "resources/Clumps.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"

EffectInstance::~EffectInstance()
{
    // Events go first, while the clump still holds the resources of the effect they play.
    for (EventInstance* event : events)
        delete event;
    DropAttachment();
    DropClump();
}

void EffectInstance::DropAttachment()
{
    if (m_attachment != nullptr)
        Component::Destroy(m_attachment);
    m_attachment = nullptr;
}

// Undoes Init: the count added there is taken back, then the reference object itself is destroyed.
void EffectInstance::DropClump()
{
    if (m_clump == nullptr)
        return;
    (void)m_clump->AddRef(-1);
    m_clump->Destroy();
    m_clump = nullptr;
}

void EffectInstance::Init(RsHandle effectHandle, const Effect& played, u32 mask, const vec3& worldPosition,
                          const quat& worldRotation, float spawnScale, s32 world, s32 targetEntity,
                          float durationMultiplier)
{
    // The effect and durationScale must be set before the events are made: the EventInstance
    // constructor copies the owner's effect, and event kinds scale their durations by the owner's
    // durationScale.
    effect = effectHandle;
    kindMask = mask;
    position = worldPosition;
    rotation = worldRotation;
    scale = spawnScale;
    worldIndex = world;
    target = targetEntity;
    // An effect with a DurationScale of 2, spawned with a multiplier of 0.5, plays at 1.
    durationScale = played.DurationScale * durationMultiplier;
    // The effect's clump, or one of its own naming the effect, holds its resources while it plays;
    // without a resource system there is nothing to hold.
    if (m_clump == nullptr && effectHandle.IsValid())
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        {
            m_clump = ClumpRef::Create(effectHandle.GetWord());
            if (m_clump == nullptr)
            {
                m_clump = ClumpRef::InitNamed(rows->GetResourceName(effectHandle.GetRow()));
                (void)m_clump->AddResource(effectHandle.GetWord());
            }
            (void)m_clump->AddRef(1);
        }
    const EffectTransform parent{position, rotation};
    events.Resize(0);
    // Null results are added too, which keeps index i equal to the timeline's. The entries
    // themselves are not tested, since TidyTimeline has removed the null ones.
    for (u32 i = 0; i < played.events.Count(); ++i)
        events.Add(played.events[i]->CreateInstance(*this, s32(i), mask, parent, spawnScale, world, targetEntity));
    // -1 means that no event at the front has finished, so Update begins at index 0.
    finishedPrefix = -1;
    state = kCreated;
    if (played.AtomicSorting && events.Count() >= 2)
        ParticleEventInstance::ChainSystems(events);
}

void EffectInstance::Start()
{
    // A stopped effect can be started again; a finishing or released one cannot.
    if (state != kCreated && state != kStopped)
        return;
    state = kRunning;
    finishedPrefix = -1;
    // Events already due start at once; their first update sees the effect as moved.
    const Effect* played = Effect::Resolve(effect);
    // The clock is not reset, so a restart begins again with what is already due. At time 2, an
    // event at 1.5 starts here, while one at 3 is left to Update. Nothing starts when the effect
    // does not resolve.
    for (u32 i = 0; i < events.Count(); ++i)
        if (events[i] && played && i < played->events.Count() && played->events[i]->StartTime <= time)
            events[i]->Start();
}

void EffectInstance::Stop()
{
    if (state == kStopped || state == kFinishing || state == kReleased)
        return;
    state = kStopped;
    finishedPrefix = -1;
    for (EventInstance* event : events)
        if (event)
            event->Stop();
}

void EffectInstance::Finish()
{
    if (state == kFinishing || state == kReleased)
        return;
    state = kFinishing;
    finishedPrefix = -1;
    for (EventInstance* event : events)
        if (event)
            event->Finish();
}

void EffectInstance::Release()
{
    for (EventInstance* event : events)
        delete event;
    // Emptied so that the destructor does not delete the events again. The released state below
    // turns Start, Stop and Finish into no-ops and makes Update answer true.
    events.Resize(0);
    DropClump();
    DropAttachment();
    state = kReleased;
}

// Adds up the stamps of the attachment and its ancestors, so a change in one link shows in the
// sum: 3 + 5 = 8 becomes 9 when the parent's stamp goes from 5 to 6.
u64 EffectInstance::AttachmentStamp() const
{
    u64 stamp = 0;
    for (const CoTransform* t = m_attachment; t; t = t->GetParent())
        stamp += t->GetChangeStamp();
    return stamp;
}

void EffectInstance::AttachToTransform(CoTransform* parent, const EffectTransform& local)
{
    if (parent == nullptr)
    {
        // Position and rotation keep the last values read from the attachment.
        DropAttachment();
        return;
    }
    if (m_attachment == nullptr)
        m_attachment = new CoTransform();
    const Transform placed = Transform::Set(local.position, local.rotation);
    m_attachment->SetParent(parent, &placed);
    // The stamp of an attached instance is the chain's stamp plus a bias that makes the next
    // update see a change, so the attachment is read at once.
    m_attachBias = appliedStamp + 1 - AttachmentStamp();
}

void EffectInstance::AttachToTransformAt(CoTransform* parent, const vec3& offset)
{
    AttachToTransform(parent, EffectTransform{offset, quat{0.0f, 0.0f, 0.0f, 1.0f}});
}

bool EffectInstance::Update(float dt)
{
    // True tells the caller that the effect is over. One that is created but not started answers
    // false below, and its clock stands still.
    if (state == kReleased)
        return true;
    if (state == kCreated)
        return false;
    if (m_attachment)
    {
        // With appliedStamp 7 and a chain stamp of 40 when attaching, the bias is 8 - 40, which
        // wraps in u64, and the sum here is 8. That differs from 7, so the first update reads the
        // transform. While the chain rests the sum stays 8 and no move is seen.
        const u64 stamp = AttachmentStamp() + m_attachBias;
        if (stamp != appliedStamp)
        {
            position = m_attachment->GetWorldPosition();
            rotation = m_attachment->GetWorldRotation();
        }
        requestedStamp = stamp;
    }
    time += dt;
    const bool moved = requestedStamp != appliedStamp;
    const EffectTransform now{position, rotation};
    const Effect* played = Effect::Resolve(effect);
    bool allFinished = true;
    bool mayStart = true;
    // finishedPrefix is the last index of the unbroken run of finished events at the front.
    // Results of finished, finished, running set it to 1, and the next update begins at 2. A
    // finished event behind an unfinished one is still updated.
    for (u32 i = u32(finishedPrefix + 1); i < events.Count(); ++i)
    {
        EventInstance* event = events[i];
        if (!event)
        {
            if (allFinished)
                finishedPrefix = s32(i);
            continue;
        }
        const s32 result = moved ? event->UpdateMoved(dt, now) : event->Update(dt);
        allFinished = allFinished && result == kEventFinished;
        if (allFinished)
            finishedPrefix = s32(i);
        // The timeline is in start order, so the first waiting event that is not due rules out the
        // later ones. An event started here gets its next update in the following call, so the
        // effect cannot end in this one.
        if (mayStart && result == kEventWaiting)
        {
            const bool due = played && i < played->events.Count() && time >= played->events[i]->StartTime;
            if (due)
                event->Start();
            else
                mayStart = false;
            allFinished = false;
        }
    }
    // Marks the move as delivered: events get plain Update calls until the stamp changes again.
    appliedStamp = requestedStamp;
    return allFinished;
}

template <class Call>
void EffectInstance::ForEachLiveEvent(Call call)
{
    for (EventInstance* event : events)
        if (event && event->IsLive())
            call(*event);
}

void EffectInstance::SetSourceEntity(s32 entity, const vec3& offset)
{
    ForEachLiveEvent([&](EventInstance& event) { event.SetSourceEntity(entity, offset); });
}

// Also reaches events that are not live, unlike the tint, fade and phase, so one that has yet to
// start is told of the spline too.
void EffectInstance::SetSpline(const HermitePath* spline)
{
    for (EventInstance* event : events)
        if (event)
            event->SetSpline(spline);
}

void EffectInstance::SetFadeDistances(const Range<float>& distances)
{
    for (EventInstance* event : events)
        if (event)
            event->SetFadeDistances(distances);
}

void EffectInstance::SetTint(const vec4& tint)
{
    ForEachLiveEvent([&](EventInstance& event) { event.SetTint(tint); });
}

void EffectInstance::SetFade(float fade)
{
    ForEachLiveEvent([&](EventInstance& event) { event.SetFade(fade); });
}

void EffectInstance::SetPhase(float phase)
{
    ForEachLiveEvent([&](EventInstance& event) { event.SetPhase(phase); });
}

namespace
{
EffectInstanceBase* CreateEffectInstance(const EffectSpawn& spawn)
{
    const Effect* played = Effect::Resolve(spawn.effect);
    // An effect that is not resident, or one with an empty timeline, makes no instance.
    if (!played || played->events.Count() == 0)
        return nullptr;
    auto* instance = new EffectInstance();
    instance->Init(spawn.effect, *played, spawn.kindMask, spawn.position, spawn.rotation, spawn.scale, spawn.worldIndex,
                   spawn.target, spawn.durationMultiplier);
    // The attachment has an identity rotation, so the first update after the start replaces the
    // spawn's position and rotation with the parent's, moved by the offset.
    if (spawn.parent)
        instance->AttachToTransformAt(spawn.parent, spawn.offset);
    return instance;
}

// The render resource cache holds what the effect's clump draws with (its textures among them)
// from the first live instance of the effect to the release of the last, so that none of it is
// evicted while the effect plays; without a resource system or a clump there is nothing to hold.
void RenderCacheEffectResources(RsHandle effect, bool acquire)
{
    if (Rs_InstanceMgr::Get() == nullptr || !effect.IsValid())
        return;
    ClumpRef* clump = ClumpRef::Create(effect.GetWord());
    if (clump == nullptr)
        return;
    // The handles are collected into a local array, so the clump reference can be destroyed before
    // the cache is called. No count was added to it, so none is taken back.
    Array<u32> handles(MemoryTag::Effect);
    clump->CollectHandles(handles);
    clump->Destroy();
    if (acquire)
        RenderResourceCache::AcquireMeshResources(handles.Data(), handles.Count());
    else
        RenderResourceCache::ReleaseMeshResources(handles.Data(), handles.Count());
}

// A spline going away takes the particles that ride it with it.
void ForgetSplineParticles(const HermitePath* spline)
{
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ForgetSpline(spline);
}
} // namespace

EffectInstanceFactory EffectLayerFactory()
{
    EffectInstanceFactory factory;
    factory.create = &CreateEffectInstance;
    factory.isReady = [](RsHandle effect) { return Effect::Resolve(effect) != nullptr; };
    // Passes the caller's priority on, where isReady goes through the resolver.
    factory.request = [](RsHandle effect, u32 priority) { return Effect::Request(effect, priority) != nullptr; };
    factory.acquireMeshes = [](RsHandle effect) { RenderCacheEffectResources(effect, true); };
    factory.releaseMeshes = [](RsHandle effect) { RenderCacheEffectResources(effect, false); };
    return factory;
}

void RegisterEffectLayer()
{
    Effect::RegisterTypes();
    ParticleSystemData::RegisterTypes();
    (void)ParticleEvent::StaticType();
    RegisterWorldEvents();
    CoEffect::RegisterTypes();
    RegisterNonDrawingEvents();
    RegisterEventInstanceTypes();
    // Installed after the types are entered, so that the event kinds are known by the time the
    // manager can create effects through it.
    EffectManager::SetFactory(EffectLayerFactory());
    CoSpline::SetGoneHook(&ForgetSplineParticles);
}
