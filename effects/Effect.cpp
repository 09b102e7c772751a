/*
 * Keeps an effect as an owned list of timeline events and provides what loads, filters and spawns
 * it. Reading or setting a timeline ends in TidyTimeline, after which the list has no null or
 * disabled entry and its start times ascend. Handles turn into effects through one replaceable
 * resolver, kept in file state next to the options source that the event filter asks. Event
 * instances hold a handle and an index into the list instead of a pointer, and look their event up
 * again when they need it.
 */
#include "effects/Effect.h"

#include "core/EntityHandleTable.h"
#include "core/Enum.h"
#include "core/Matrix.h"
#include "effects/EffectInstance.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

namespace
{
// Null until the game sets a source; IsEventFiltered then lets every event through.
EffectOptionsSource s_effectOptionsSource = nullptr;
RsObjectManager<Effect> s_effectManagerType(MemoryTag::Effect);
// In the graphics category (1), as the built-in table has it: the resource system's shut-down
// and the graphics manager's unload only free rows of a category.
RsTypeDescriptor s_effectType = {"Effect", "Effct", "Effect", u32(sizeof(Effect)), 0x1, 0, 1, 0, &s_effectManagerType};

// The default resolver. It asks for the row at the fixed priority 1000 and differs from the lookup
// in Effect::Request by that and by the fifth argument. An invalid handle or an absent resource
// system gives null.
const Effect* RequestEffectResource(RsHandle handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    return static_cast<const Effect*>(rows->Request(handle.GetRow(), &s_effectType, 1000, false, true, false));
}
Effect::Resolver s_effectResolver = &RequestEffectResource;
} // namespace

// ---- fx::Event ----

EffectTransform fx::Event::Place(const EffectTransform& effect) const
{
    // The offset is turned by the effect's rotation before it is added; no scale takes part. For
    // an effect at (10, 0, 0) whose rotation takes x to y, a Position of (1, 0, 0) lands at (10,
    // 1, 0).
    return {effect.position + quat::Rotate(effect.rotation, Position), quat::Multiply(effect.rotation, Orientation)};
}

// The angles are derived from the quaternion on each call, so they can differ from the ones set
// while describing the same rotation.
Euler fx::Event::GetOrientationAngles() const
{
    return Euler::FromMatrix(quat::ToMatrix(Orientation));
}

void fx::Event::SetOrientationAngles(const Euler& angles)
{
    Orientation = Euler::ToQuat(angles);
}

void fx::Event::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(fx::Event, Position)));
    list.Add(new AccessorAttribute<Euler, fx::Event>("Orientation", false, &fx::Event::GetOrientationAngles,
                                                     &fx::Event::SetOrientationAngles));
    auto* enabled = new ReferenceAttribute<bool>("Enabled", false, QUILL_MEMBER_POSITION(fx::Event, Enabled));
    // Has to match the member's initializer: the default is omitted, so an event read without the
    // attribute keeps what its construction gave it.
    enabled->SetDefault(true);
    enabled->AddFlags(kAttrOmitDefault);
    list.Add(enabled);
    list.Add(new ReferenceAttribute<bool>("Looping", false, QUILL_MEMBER_POSITION(fx::Event, Looping)));
    list.Add(new ReferenceAttribute<bool>("GoreOnly", false, QUILL_MEMBER_POSITION(fx::Event, GoreOnly)));
    list.Add(new ReferenceAttribute<bool>("NoGoreOnly", false, QUILL_MEMBER_POSITION(fx::Event, NoGoreOnly)));
    list.Add(
        new ReferenceAttribute<EffectLevel>("MinEffectLevel", false, QUILL_MEMBER_POSITION(fx::Event, MinEffectLevel)));
    list.Add(new ReferenceAttribute<float>("StartTime", false, QUILL_MEMBER_POSITION(fx::Event, StartTime)));
}
namespace fx
{
QUILL_RTTI_DEFINE(Event, RTTIObject, MemoryTag::Effect, nullptr, &Event::DeclareAttributes, nullptr)
} // namespace fx

void SetEffectOptionsSource(EffectOptionsSource source)
{
    s_effectOptionsSource = source;
}

// An event passes when its level is not above the option: with maxEffectLevel 0, a kEL_High event
// (1) is rejected because 0 < 1. An event with both gore flags set is rejected under either gore
// setting.
bool IsEventFiltered(const fx::Event& event)
{
    EffectOptions options;
    if (!s_effectOptionsSource || !s_effectOptionsSource(options))
        return false;
    if (event.GoreOnly && !options.gore)
        return true;
    if (event.NoGoreOnly && options.gore)
        return true;
    return options.maxEffectLevel < s32(event.MinEffectLevel);
}

// ---- EventInstance ----

EventInstance::EventInstance(const EffectTransform& parent, s32 target_, EffectInstance& owner_, s32 eventIndex_,
                             s32 worldIndex_)
    : transform(parent), effect(owner_.effect), eventIndex(eventIndex_), target(target_), worldIndex(worldIndex_),
      owner(&owner_)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    // A use is taken only for a slot that is in range and occupied. Otherwise target becomes -1,
    // which tells the destructor that there is no use to drop.
    if (table && target >= 0 && u32(target) < table->Capacity() && table->GetEntity(target) != nullptr)
        table->AddUse(target);
    else
        target = -1;
}

EventInstance::~EventInstance()
{
    if (target >= 0)
        if (EntityHandleTable* table = EntityHandleTable::Get())
            table->DropUse(target);
}

// ---- Effect ----

Effect::~Effect()
{
    for (fx::Event* event : events)
        delete event;
}

// The copy is shallow: the events still belong to the effect, so the caller must not delete them,
// and the pointers dangle once SetTimeline runs.
Array<fx::Event*> Effect::GetTimeline() const
{
    Array<fx::Event*> copy(MemoryTag::Effect);
    copy.Assign(events);
    return copy;
}

// Takes ownership of the passed events. The old ones are deleted first, so the new list must not
// contain any of them. Disabled entries of the new list are deleted too and must not be used by
// the caller afterwards.
void Effect::SetTimeline(const Array<fx::Event*>& timeline)
{
    for (fx::Event* event : events)
        delete event;
    events.Resize(0);
    for (fx::Event* event : timeline)
        events.Add(event);
    TidyTimeline();
}

void Effect::ReadExtra(InputDataStream& stream)
{
    // The stored timeline is read into the list directly: entries that read as no object and
    // hand-written disabled or unsorted events are put right as a set timeline is.
    RTTIObject::ReadExtra(stream);
    TidyTimeline();
}

void Effect::TidyTimeline()
{
    // Kept events slide down over dropped ones. Since kept never passes i, no entry is overwritten
    // before it is looked at.
    u32 kept = 0;
    for (u32 i = 0; i < events.Count(); ++i)
    {
        fx::Event* event = events[i];
        if (event && event->Enabled)
            events[kept++] = event;
        else
            delete event;
    }
    events.Resize(kept);
    // Exchange sort: every later event that starts strictly earlier swaps into place p. Equal start
    // times are not swapped directly, yet the order among them is not kept.
    for (u32 p = 0; p < events.Count(); ++p)
        for (u32 q = p + 1; q < events.Count(); ++q)
            if (events[q]->StartTime < events[p]->StartTime)
            {
                // With start times 2a, 2b, 1, swapping 2a with 1 gives 1, 2b, 2a, so the two equal
                // events end up reversed.
                fx::Event* held = events[p];
                events[p] = events[q];
                events[q] = held;
            }
}

void Effect::DeclareAttributes(AttributeArray& list)
{
    Attribute* timeline =
        new AccessorAttribute<Array<fx::Event*>, Effect>("Timeline", false, &Effect::GetTimeline, &Effect::SetTimeline);
    // Timeline can be read and set through its accessors but is not written. SortedTimeline, which
    // names the member directly, is the stored form that ReadExtra tidies.
    timeline->ClearFlags(kAttrWritten);
    list.Add(timeline);
    list.Add(new ReferenceAttribute<bool>("AtomicSorting", false, QUILL_MEMBER_POSITION(Effect, AtomicSorting)));
    list.Add(new ReferenceAttribute<bool>("SimTicking", false, QUILL_MEMBER_POSITION(Effect, SimTicking)));
    list.Add(new ReferenceAttribute<float>("SortBias", false, QUILL_MEMBER_POSITION(Effect, SortBias)));
    list.Add(new ReferenceAttribute<float>("DurationScale", false, QUILL_MEMBER_POSITION(Effect, DurationScale)));
    list.Add(new ReferenceAttribute<Array<fx::Event*>>("SortedTimeline", false, QUILL_MEMBER_POSITION(Effect, events)));
}
QUILL_RTTI_DEFINE(Effect, RTTIObject, MemoryTag::Effect, RTTICreate<Effect>, &Effect::DeclareAttributes, nullptr)

void Effect::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the registrations, so a nested call returns at once.
    s_registered = true;
    (void)fx::Event::StaticType();
    (void)Effect::StaticType();
    Enum::AddValue(typeid(EffectLevel), "kEL_Low", kEL_Low);
    Enum::AddValue(typeid(EffectLevel), "kEL_High", kEL_High);
    RsHandleWord::BindHandleTypes<Effect>(&s_effectType);
    Rs_DescriptorRegistry::Register(&s_effectType, &Effect::GetAttributes, &RsWriteObject<Effect>,
                                    &RsReadObject<Effect>);
}

// Null puts the default resolver back, so Resolve can call the pointer without testing it.
void Effect::SetResolver(Resolver resolver)
{
    s_effectResolver = resolver ? resolver : &RequestEffectResource;
}

const Effect* Effect::Resolve(RsHandle handle)
{
    return handle.IsValid() ? s_effectResolver(handle) : nullptr;
}

const Effect* Effect::Request(RsHandle handle, u32 priority)
{
    if (!handle.IsValid())
        return nullptr;
    // A replaced resolver answers alone: the priority is dropped and the resource system is not
    // asked.
    if (s_effectResolver != &RequestEffectResource)
        return s_effectResolver(handle);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows != nullptr ? static_cast<const Effect*>(rows->Request(handle.GetRow(), &s_effectType, priority, false,
                                                                      false, false))
                           : nullptr;
}

const fx::Event* EventInstance::GetEvent() const
{
    const Effect* played = Effect::Resolve(effect);
    return played && eventIndex >= 0 && u32(eventIndex) < played->events.Count() ? played->events[u32(eventIndex)]
                                                                                 : nullptr;
}

EffectHandle Effect::SpawnWithDefaults(RsHandle effect, const EffectTransform& placement, s32 worldIndex,
                                       CoTransform* parent, s32 target, EffectHandle& out)
{
    // Cleared first, so that an older handle in `out` is not returned when there is no manager.
    out = {};
    EffectManager* manager = EffectManager::Get();
    if (!manager)
        return out;
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = placement.position;
    spawn.rotation = placement.rotation;
    spawn.scale = 1.0f;
    spawn.worldIndex = worldIndex;
    // With a parent, the placement holds only until the first update after the start, which takes
    // position and rotation from the attachment.
    spawn.parent = parent;
    spawn.target = target;
    spawn.kindMask = ~0u;
    spawn.durationMultiplier = 1.0f;
    spawn.start = true;
    out = manager->SpawnEffect(spawn);
    return out;
}
