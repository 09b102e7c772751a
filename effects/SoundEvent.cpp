/*
 * Plays one positioned sound cue for as long as the sound lasts. Start stores a handle to the
 * sound, and Stop, Update and the destructor resolve it again each time, since the sound can end
 * by itself. Update moves the sound with the event, or along a path to the point nearest the
 * listener, and ends a running event once its sound has gone.
 */
#include "effects/SoundEvent.h"

#include "core/HermitePath.h"
#include "core/Shapes.h"
#include "effects/EffectInstance.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

void SoundEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<SoundCue>("SoundCue", false, QUILL_MEMBER_POSITION(SoundEvent, Cue)));
}
QUILL_RTTI_DEFINE(SoundEvent, fx::Event, MemoryTag::Effect, RTTICreate<SoundEvent>, &SoundEvent::DeclareAttributes,
                  nullptr)

EventInstance* SoundEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                          const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    if ((kindMask & kEventSound) == 0)
        return nullptr;
    // The instance receives no cue here; it reads the cue from its event when it needs it.
    return new SoundEventInstance(Place(parent), target, owner, eventIndex, worldIndex);
}

SoundEventInstance::SoundEventInstance(const EffectTransform& parent, s32 target_, EffectInstance& owner_,
                                       s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_)
{
}

SoundEventInstance::~SoundEventInstance()
{
    // The sound must not outlive the instance, which is what positions it.
    if (SoundInstance* playing = sound.Resolve())
        playing->Stop(true);
}

bool SoundEventInstance::CueResolves() const
{
    const auto* event = static_cast<const SoundEvent*>(GetEvent());
    // The lookup needs somewhere to write the system id, but only its success matters here.
    s32 systemId = -1;
    return event && Audio::ResolveCue(event->Cue, systemId);
}

void SoundEventInstance::Start()
{
    const auto* event = static_cast<const SoundEvent*>(GetEvent());
    if (!event || IsEventFiltered(*event))
    {
        state = kEventFinished;
        return;
    }
    // A cue that does not start leaves the handle empty: the next update ends the event.
    sound = Audio::PlaySound3D(event->Cue, worldIndex, transform.position, false, nullptr);
    state = kEventRunning;
}

void SoundEventInstance::Stop()
{
    if (SoundInstance* playing = sound.Resolve())
        playing->Stop(true);
    state = kEventStopped;
}

void SoundEventInstance::Finish()
{
    if (state == kEventFinishing || state == kEventFinished)
        return;
    // Dropping the path first means later updates no longer move the position along it.
    spline = nullptr;
    Stop();
    // Stop leaves the state at stopped, so finished has to be written after it.
    state = kEventFinished;
}

void SoundEventInstance::SetTransform(const EffectTransform& moved)
{
    const fx::Event* event = GetEvent();
    // While a path is set, the next Update replaces this position with the nearest point on the
    // path.
    transform = event ? event->Place(moved) : moved;
}

bool SoundEventInstance::IsLive()
{
    return CueResolves();
}

s32 SoundEventInstance::Update(float dt)
{
    (void)dt;
    if (spline)
    {
        // The spline's control points as a line strip.
        const Array<HermitePath::Point>& points = spline->GetPoints();
        Array<vec3> strip(MemoryTag::Effect);
        strip.Reserve(points.Count());
        for (const HermitePath::Point& point : points)
            strip.Add(point.position);
        vec3 nearest;
        // The search runs along straight segments between the control points, not the curve
        // itself. With points (0, 0, 0) and (10, 0, 0) and a listener at (4, 3, 0), the sound
        // moves to (4, 0, 0). If nothing is found, the position stays as it was.
        if (Geometry::ClosestPointOnMesh(strip.Data(), strip.Count(), Geometry::MeshKind::LineStrip,
                                         Audio::GetListenerPosition(), nearest))
            transform.position = nearest;
    }
    SoundInstance* playing = sound.Resolve();
    if (playing)
        playing->SetPosition(transform.position);
    // A running event lives as long as its sound. A waiting or stopped one has none to go by, so
    // it keeps its state while the cue still resolves.
    if (state == kEventRunning)
        state = playing ? kEventRunning : kEventFinished;
    else if (state == kEventStopped || state == kEventWaiting)
        state = CueResolves() ? state : kEventFinished;
    return state;
}
