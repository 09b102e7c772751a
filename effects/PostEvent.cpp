/*
 * Runs two timed effects: one blends a set of post-processing and fog modifiers into the scene,
 * the other changes the time scale of the game worlds. An event holds the authored values, and its
 * CreateInstance makes an instance that copies them and is then driven through Start, Update and
 * Stop or Finish. Both instances turn elapsed time into a fade factor and multiply it by a weight
 * taken from the render camera. The post instance owns a modifier set in the scene and must remove
 * it. The time instance writes a layer shared with other effects, so it restores that layer only
 * while it is running.
 */
#include "effects/PostEvent.h"

#include "effects/EffectInstance.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "reflection/AttributeModifier.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"

#include <cmath>

namespace
{
// The render camera's transform, or null when nothing renders.
CoCamera* ActiveRenderCamera()
{
    Entity* entity = CameraManager::Get().GetRenderCamera();
    return entity ? entity->GetComponent<CoCamera>() : nullptr;
}

// t / in while fading in; then 1, or the fade-out's share of what is left once a limited
// duration comes within the fade-out of its end.
float FadeFactor(float t, float duration, float in, float out, bool limited)
{
    // With no fade-in this test fails from time 0 on, so the division never sees a zero. For a
    // duration of 4, a fade-in of 1 and a fade-out of 2, time 0.5 gives 0.5, time 2 gives 1 and
    // time 3 gives (4 - 3) / 2 = 0.5.
    if (t < in)
        return t / in;
    // A fade-out of practically zero skips the division and gives 0 once the duration has passed.
    if (limited && t > duration - out)
        return out >= 0.00001f ? (duration - t) / out : 0.0f;
    return 1.0f;
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// 1 at the range's minimum distance from the camera, falling to 0 at its maximum.
float DistanceWeight(const vec3& camera, const vec3& at, const Range<float>& range)
{
    const float d = vec3::Distance(camera, at);
    // The small constant keeps the divisor above zero when both ends of the range are equal. With
    // a range of 10 to 30, a distance of 15 gives about 1 - 5 / 20 = 0.75.
    return 1.0f - Clamp01((d - range.min) / (range.max - range.min + 0.00001f));
}

// Whether the camera is at least the range's maximum away (compared squared).
bool BeyondRange(const vec3& camera, const vec3& at, const Range<float>& range)
{
    const vec3 d = at - camera;
    return Dot(d, d) >= range.max * range.max;
}

// Layer 0 of the game worlds' time scale.
void SetTimeScaleLayer(float value)
{
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetWorldTimeParameter(0, value);
}

void RestoreTimeScale()
{
    // The layer goes back to the manager's base time scale, which need not be 1.
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetWorldTimeParameter(0, manager->GetBaseTimeScale());
}
} // namespace

// ---- PostEvent ----

PostEvent::~PostEvent()
{
    // The arrays hold raw pointers that belong to this event, so they are freed here; copying is
    // deleted in the class so that no two events free the same modifiers.
    for (AttributeModifier* modifier : PostModifiers)
        delete modifier;
    for (AttributeModifier* modifier : FogModifiers)
        delete modifier;
}

void PostEvent::DeclareAttributes(AttributeArray& list)
{
#define POST_AT(member) QUILL_MEMBER_POSITION(PostEvent, member)
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("PostModifiers", false, POST_AT(PostModifiers)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("FogModifiers", false, POST_AT(FogModifiers)));
    list.Add(new ReferenceAttribute<float>("Duration", false, POST_AT(Duration)));
    list.Add(new ReferenceAttribute<float>("FadeInTime", false, POST_AT(FadeInTime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, POST_AT(FadeOutTime)));
    list.Add(new ReferenceAttribute<Range<float>>("Distance", false, POST_AT(Distance)));
    list.Add(new ReferenceAttribute<Range<float>>("FacingRange", false, POST_AT(FacingRange)));
#undef POST_AT
}
QUILL_RTTI_DEFINE(PostEvent, fx::Event, MemoryTag::Effect, RTTICreate<PostEvent>, &PostEvent::DeclareAttributes,
                  nullptr)

EventInstance* PostEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                         const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    // The mask selects which kinds of event the caller wants; null means this one was left out,
    // not that creation failed.
    if ((kindMask & kEventPost) == 0)
        return nullptr;
    auto* instance = new PostEventInstance(*this, Place(parent), target, owner, eventIndex, worldIndex);
    // An unlimited event keeps its negative duration unscaled. For the others only the total
    // length stretches and the fades stay as authored: 3 seconds at a duration scale of 2 become
    // 6.
    if (!instance->unlimited)
        instance->duration *= owner.durationScale;
    return instance;
}

// The flags are fixed here from the authored values. A negative duration marks the unlimited case,
// and the default ranges leave both camera tests off.
PostEventInstance::PostEventInstance(const PostEvent& event, const EffectTransform& parent, s32 target_,
                                     EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), duration(event.Duration),
      fadeIn(event.FadeInTime), fadeOut(event.FadeOutTime), distance(event.Distance), facing(event.FacingRange),
      unlimited(event.Duration < 0.0f), distanceTest(event.Distance.min > 0.0f),
      facingTest(event.FacingRange.max > -1.0f)
{
}

PostEventInstance::~PostEventInstance()
{
    DestroyObject();
}

void PostEventInstance::DestroyObject()
{
    // The scene graph may already be gone at teardown. Clearing the handle afterwards makes a
    // second call, such as the destructor's after Stop, work on an empty handle.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RemoveModifierSet(object);
    object = ModifierSetHandle();
}

void PostEventInstance::Start()
{
    const auto* event = static_cast<const PostEvent*>(GetEvent());
    SceneGraph* scene = SceneGraph::Get();
    if (!event || !scene || IsEventFiltered(*event))
    {
        state = kEventFinished;
        return;
    }
    // A limited event that starts out of range or out of view is dropped for good, even if the
    // camera turns to it later. An unlimited one is kept, because Update weighs it again on each
    // call. Without a render camera the tests are passed over.
    if (!unlimited && (distanceTest || facingTest))
        if (CoCamera* camera = ActiveRenderCamera())
        {
            if (distanceTest && BeyondRange(camera->GetWorldPosition(), transform.position, distance))
            {
                state = kEventFinished;
                return;
            }
            if (facingTest)
            {
                CameraViewInfo view;
                // The start test asks whether a sphere of radius 1 around the event touches the
                // camera's view; the facing range itself is used only in Update.
                if (!Frustum::TestSphere(camera->GetViewInfo(view).worldFrustum->planes, transform.position, 1.0f))
                {
                    state = kEventFinished;
                    return;
                }
            }
        }
    const Array<AttributeModifier*> none(MemoryTag::Effect);
    // With a fade-in the set enters at weight 0, so it does not flash at full strength before the
    // first Update. Without one it enters at 1.
    scene->AddModifierSet(event->PostModifiers, object, event->FogModifiers, none, fadeIn > 0.0f ? 0.0f : 1.0f,
                          false);
    // Success is read back from the scene: if the handle has no set, the event ends here.
    state = scene->HasModifierSet(object) ? kEventRunning : kEventFinished;
}

s32 PostEventInstance::Update(float dt)
{
    if (state != kEventRunning)
        return state;
    SceneGraph* scene = SceneGraph::Get();
    // The unlimited flag has to be tested as well, because such an event has a negative duration
    // that elapsed time exceeds from the start.
    if (scene && scene->HasModifierSet(object) && (elapsed <= duration || unlimited))
    {
        const float d = FadeFactor(elapsed, duration, fadeIn, fadeOut, !unlimited);
        // Both camera weights stay at 1 when their test is off or no camera renders, leaving the
        // fade alone to decide.
        float f = 1.0f;
        float e = 1.0f;
        if (CoCamera* camera = (distanceTest || facingTest) ? ActiveRenderCamera() : nullptr)
        {
            const vec3 eye = camera->GetWorldPosition();
            if (distanceTest)
                f = DistanceWeight(eye, transform.position, distance);
            if (facingTest)
            {
                const vec3 toCamera = vec3::GetNormalized(eye - transform.position);
                const float facingDot = Dot(camera->GetWorldZAxis(), toCamera);
                // The dot product is 1 when the camera's Z axis runs along the line from the event
                // to the camera, and -1 when it runs the opposite way. With a facing range of 0.5
                // to 1, a dot of 0.75 gives a weight of about 0.5.
                e = Clamp01((facingDot - facing.min) / (facing.max - facing.min + 0.00001f));
            }
        }
        scene->SetModifierSetWeight(object, f * d * e);
        // Time advances after the weight is set, so the first Update samples the fade at 0.
        elapsed += dt;
        return kEventRunning;
    }
    DestroyObject();
    state = kEventFinished;
    elapsed += dt;
    return state;
}

void PostEventInstance::Stop()
{
    DestroyObject();
    state = kEventFinished;
}

void PostEventInstance::Finish()
{
    // An unlimited event has no end to fade towards, so it becomes a limited one whose end lies
    // one fade-out away. With a fade-in of 1 and a fade-out of 2, the duration becomes 3 and
    // elapsed 1: the weight starts at full and is 0.5 one second later.
    if (unlimited)
    {
        unlimited = false;
        duration = fadeOut + fadeIn;
    }
    elapsed = duration - fadeOut;
}

void PostEventInstance::SetTransform(const EffectTransform& moved)
{
    const fx::Event* event = GetEvent();
    // The event's own placement is applied on top of the new transform, as CreateInstance did for
    // the first one.
    transform = event ? event->Place(moved) : moved;
}

// ---- TimeEvent ----

void TimeEvent::DeclareAttributes(AttributeArray& list)
{
#define TIME_AT(member) QUILL_MEMBER_POSITION(TimeEvent, member)
    list.Add(new ReferenceAttribute<float>("Duration", false, TIME_AT(Duration)));
    list.Add(new ReferenceAttribute<float>("FadeInTime", false, TIME_AT(FadeInTime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, TIME_AT(FadeOutTime)));
    list.Add(new ReferenceAttribute<float>("TimeScale", false, TIME_AT(TimeScale)));
    list.Add(new ReferenceAttribute<Range<float>>("Distance", false, TIME_AT(Distance)));
#undef TIME_AT
}
QUILL_RTTI_DEFINE(TimeEvent, fx::Event, MemoryTag::Effect, RTTICreate<TimeEvent>, &TimeEvent::DeclareAttributes,
                  nullptr)

EventInstance* TimeEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                         const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    if ((kindMask & kEventTime) == 0)
        return nullptr;
    auto* instance = new TimeEventInstance(*this, Place(parent), target, owner, eventIndex, worldIndex);
    // A time event has no unlimited form, so its duration is scaled without a test.
    instance->duration *= owner.durationScale;
    return instance;
}

TimeEventInstance::TimeEventInstance(const TimeEvent& event, const EffectTransform& parent, s32 target_,
                                     EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), duration(event.Duration),
      fadeIn(event.FadeInTime), fadeOut(event.FadeOutTime), timeScale(event.TimeScale), distance(event.Distance),
      distanceTest(event.Distance.min > 0.0f)
{
}

TimeEventInstance::~TimeEventInstance()
{
    if (state == kEventRunning)
        RestoreTimeScale();
}

void TimeEventInstance::Start()
{
    if (distanceTest)
        if (CoCamera* camera = ActiveRenderCamera(); camera && BeyondRange(camera->GetWorldPosition(), transform.position, distance))
        {
            // Ending here leaves the shared layer untouched, and the finished state keeps Stop and
            // the destructor from restoring it.
            state = kEventFinished;
            return;
        }
    // The state must be set before the call, because Update returns at once in any other state.
    // The call samples the fade at time 0 and then advances the clock.
    state = kEventRunning;
    (void)Update(0.75f * duration);
}

s32 TimeEventInstance::Update(float dt)
{
    if (state != kEventRunning)
        return state;
    if (elapsed > duration)
    {
        // The layer is restored before the state leaves running; afterwards nothing in this
        // instance would do it.
        RestoreTimeScale();
        state = kEventFinished;
        elapsed += dt;
        return state;
    }
    float g = FadeFactor(elapsed, duration, fadeIn, fadeOut, true);
    if (distanceTest)
        if (CoCamera* camera = ActiveRenderCamera())
            g *= DistanceWeight(camera->GetWorldPosition(), transform.position, distance);
    // Blends from normal speed to the event's scale: a scale of 0.2 at a weight of 0.5 gives 0.1 +
    // 0.5 = 0.6, and a weight of 0 gives 1.
    SetTimeScaleLayer(timeScale * g + (1.0f - g));
    elapsed += dt;
    return state;
}

void TimeEventInstance::Stop()
{
    // Only a running event holds the layer: one that never started or already ended would undo
    // another effect's time scale.
    if (state == kEventRunning)
        RestoreTimeScale();
    // Leaving the running state also stops the destructor from restoring the layer a second time.
    state = kEventFinished;
}

void TimeEventInstance::SetTransform(const EffectTransform& moved)
{
    const fx::Event* event = GetEvent();
    transform = event ? event->Place(moved) : moved;
}
