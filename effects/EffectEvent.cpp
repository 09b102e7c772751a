/*
 * Plays effects inside effects and fires camera shakes, both as timeline events. Creating an
 * effect event's instance spawns the children through the global manager without starting them,
 * and the instance keeps just their handles. Later calls, from starting to fading, resolve those
 * handles again and forward to the children that still exist. Updates drop dead handles and report
 * the event finished when none is left. A camera shake needs no such tracking, since it fires at
 * its start and is finished with that.
 */
#include "effects/EffectEvent.h"

#include "core/Random.h"
#include "effects/DebugShapes.h"
#include "effects/EffectInstance.h"
#include "effects/EffectTables.h"
#include "effects/PostEvent.h"
#include "effects/SoundEvent.h"
#include "input/camera/CameraManager.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace
{
// The random generator of the event's world; the process-wide one without that world.
RandomGenerator& EventWorldRandom(s32 worldIndex)
{
    SimulationManager* manager = SimulationManager::Get();
    // The sign is tested before the cast, since -1 would become a huge unsigned index.
    SimWorld* world = manager && worldIndex >= 0 ? manager->GetWorld(u32(worldIndex)) : nullptr;
    return world ? world->GetRandomGenerator() : Component::GetRandomGenerator(nullptr);
}
} // namespace

// ---- EffectEvent ----

void EffectEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<RsRef<Effect>>>("Effects", false, QUILL_MEMBER_POSITION(EffectEvent, Effects)));
    list.Add(new ReferenceAttribute<float>("DurationScale", false, QUILL_MEMBER_POSITION(EffectEvent, DurationScale)));
    list.Add(new ReferenceAttribute<bool>("ChooseOne", false, QUILL_MEMBER_POSITION(EffectEvent, ChooseOne)));
}
QUILL_RTTI_DEFINE(EffectEvent, fx::Event, MemoryTag::Effect, RTTICreate<EffectEvent>, &EffectEvent::DeclareAttributes,
                  nullptr)

EventInstance* EffectEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                           const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    // A null answer is normal: the effect keeps the empty slot, so its events stay in step with
    // the timeline.
    if ((kindMask & kEventEffect) == 0)
        return nullptr;
    auto* instance = new EffectEventInstance(Place(parent), target, owner, eventIndex, worldIndex);
    EffectManager* manager = EffectManager::Get();
    u32 first = 0;
    u32 end = Effects.Count();
    // The count test keeps the modulo away from an empty list. With three effects and a random
    // number of 7, 7 % 3 makes first 1 and end 2, so only the second effect is spawned.
    if (ChooseOne && end > 0)
    {
        first = EventWorldRandom(worldIndex).NextUInt32() % end;
        end = first + 1;
    }
    for (u32 i = first; i < end; ++i)
    {
        EffectHandle child;
        if (manager)
        {
            EffectSpawn spawn;
            spawn.effect = Effects[i];
            // The instance's transform already includes the event's own offset, which must not be
            // applied a second time here.
            spawn.position = instance->transform.position;
            spawn.rotation = instance->transform.rotation;
            spawn.scale = scale;
            spawn.worldIndex = worldIndex;
            spawn.target = target;
            // Handed down so that nested effects leave out the same event kinds.
            spawn.kindMask = kindMask;
            // Scales multiply along the nesting. A DurationScale of 0.5 under an owner at 3 gives
            // 1.5, which the child's Init multiplies by its own effect's DurationScale.
            spawn.durationMultiplier = DurationScale * owner.durationScale;
            // The children wait for this event's Start, which comes only when the owner's clock
            // reaches StartTime.
            spawn.start = false;
            child = manager->SpawnEffect(spawn);
        }
        instance->children.Add(child);
    }
    return instance;
}

EffectEventInstance::EffectEventInstance(const EffectTransform& parent, s32 target_, EffectInstance& owner_,
                                         s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_)
{
}

// Asks the children to end but does not delete them, as they are instances of the manager.
// Children whose event never started are ended this way too.
EffectEventInstance::~EffectEventInstance()
{
    Finish();
}

// A child can go away while its handle is still held, so the pointer is looked up for each use and
// not kept. The cast also gives null for an instance of another class.
EffectInstance* EffectEventInstance::Child(const EffectHandle& handle)
{
    EffectManager* manager = EffectManager::Get();
    return manager ? dynamic_cast<EffectInstance*>(manager->GetInstance(handle)) : nullptr;
}

// The call must not add or remove handles, since the loop runs over `children` itself. Dead
// handles are skipped here and removed only by Prune.
template <class Call>
void EffectEventInstance::ForEachChild(Call call)
{
    for (const EffectHandle& handle : children)
        if (EffectInstance* child = Child(handle))
            call(*child);
}

void EffectEventInstance::Start()
{
    ForEachChild([](EffectInstance& child) { child.Start(); });
    state = kEventRunning;
}

void EffectEventInstance::Stop()
{
    state = kEventStopped;
    ForEachChild([](EffectInstance& child) { child.Stop(); });
}

void EffectEventInstance::Finish()
{
    // Keeps the children from being asked twice, as when the destructor follows an explicit
    // Finish. Waiting and stopped events pass and end their children.
    if (state == kEventFinishing || state == kEventFinished)
        return;
    state = kEventFinishing;
    ForEachChild([](EffectInstance& child) { child.Finish(); });
}

void EffectEventInstance::SetTransform(const EffectTransform& moved)
{
    const fx::Event* event = GetEvent();
    // `moved` is the effect's transform, so the event's offset is applied again each time. When
    // the event cannot be looked up, the children go to the effect's own place.
    transform = event ? event->Place(moved) : moved;
    ForEachChild([&](EffectInstance& child)
                 { EffectManager::MoveInstance(transform.rotation, transform.position, child); });
}

void EffectEventInstance::Prune(bool move)
{
    // Runs from the back because of the swap. With handles a, b, c and b gone, c moves into slot
    // 1; it was already visited in slot 2, so no handle is missed.
    for (u32 i = children.Count(); i-- > 0;)
    {
        EffectInstance* child = Child(children[i]);
        if (!child)
        {
            children[i] = children[children.Count() - 1];
            children.Resize(children.Count() - 1);
        }
        else if (move)
            EffectManager::MoveInstance(transform.rotation, transform.position, *child);
    }
    // Replaces a stopped or finishing state as well. An event with an empty list gets here on its
    // first update after Start and finishes at once.
    if (children.IsEmpty())
        state = kEventFinished;
}

s32 EffectEventInstance::Update(float dt)
{
    (void)dt;
    // A stopped event keeps its handles here and cannot turn finished. UpdateMoved does not return
    // for this state, so the children of a stopped event still follow the effect.
    if (state == kEventStopped || state == kEventWaiting || state == kEventFinished)
        return state;
    Prune(false);
    return state;
}

// Does the work of the base class's SetTransform and Update in one pass, so each handle is looked
// up only once.
s32 EffectEventInstance::UpdateMoved(float dt, const EffectTransform& moved)
{
    (void)dt;
    if (state == kEventWaiting || state == kEventFinished)
        return state;
    const fx::Event* event = GetEvent();
    transform = event ? event->Place(moved) : moved;
    Prune(true);
    return state;
}

void EffectEventInstance::SetSourceEntity(s32 entity, const vec3& offset)
{
    ForEachChild([&](EffectInstance& child) { child.SetSourceEntity(entity, offset); });
}

void EffectEventInstance::SetTint(const vec4& tint)
{
    // Reaches only the live events of a child, because EffectInstance::SetTint skips the others.
    ForEachChild([&](EffectInstance& child) { child.SetTint(tint); });
}

void EffectEventInstance::SetFade(float fade)
{
    ForEachChild([&](EffectInstance& child) { child.SetFade(fade); });
}

void EffectEventInstance::SetPhase(float phase)
{
    ForEachChild([&](EffectInstance& child) { child.SetPhase(phase); });
}

// Colour, spline and fade distances go to every event of a child, live or not.
void EffectEventInstance::SetColor(const vec3& color)
{
    ForEachChild(
        [&](EffectInstance& child)
        {
            // Slots of kinds left out by the mask are null.
            for (EventInstance* event : child.events)
                if (event)
                    event->SetColor(color);
        });
}

void EffectEventInstance::SetSpline(const HermitePath* spline)
{
    ForEachChild([&](EffectInstance& child) { child.SetSpline(spline); });
}

void EffectEventInstance::SetFadeDistances(const Range<float>& distances)
{
    ForEachChild([&](EffectInstance& child) { child.SetFadeDistances(distances); });
}

// ---- CameraShakeEvent ----

void CameraShakeEvent::DeclareAttributes(AttributeArray& list)
{
    Attribute* shake =
        new ReferenceAttribute<CameraShakeData>("CameraShake", false, QUILL_MEMBER_POSITION(CameraShakeEvent, CameraShake));
    shake->SetDescription("Struct desribing the camera shake");
    list.Add(shake);
}
QUILL_RTTI_DEFINE(CameraShakeEvent, fx::Event, MemoryTag::Effect, RTTICreate<CameraShakeEvent>,
                  &CameraShakeEvent::DeclareAttributes, nullptr)

EventInstance* CameraShakeEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                                const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    if ((kindMask & kEventCameraShake) == 0)
        return nullptr;
    // The shake starts at the effect's own position: the event's offset is not applied.
    auto* instance = new CameraShakeEventInstance(CameraShake, parent, target, owner, eventIndex, worldIndex);
    // The instance has its own copy of the shake, so scaling it leaves the shared event unchanged.
    // A Duration of 2 under a durationScale of 1.5 becomes 3.
    instance->shake.Duration *= owner.durationScale;
    instance->shake.ControllerRumble.Duration *= owner.durationScale;
    return instance;
}

CameraShakeEventInstance::CameraShakeEventInstance(const CameraShakeData& shake_, const EffectTransform& parent,
                                                   s32 target_, EffectInstance& owner_, s32 eventIndex_,
                                                   s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), shake(shake_)
{
}

void CameraShakeEventInstance::Start()
{
    CameraManager::Get().StartCameraShake(transform.position, shake);
    // The effect learns of this from its next Update call.
    state = kEventFinished;
}

void RegisterNonDrawingEvents()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // The StaticType results below are dropped: the calls are made to enter the classes with the
    // reflection system.
    s_registered = true;
    (void)EffectEvent::StaticType();
    (void)CameraShakeEvent::StaticType();
    (void)PostEvent::StaticType();
    (void)TimeEvent::StaticType();
    (void)SoundEvent::StaticType();
    DebugShapes::RegisterScriptFunctions();
    EffectTable::RegisterTypes();
}
