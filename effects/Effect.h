#pragma once

#include "core/Array.h"
#include "core/Quat.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "world/EffectManager.h"

class Effect;
class HermitePath;
class EffectInstance;
class EventInstance;

enum EffectLevel : s32
{
    kEL_Low = 0,
    kEL_High = 1,
};

// The kind bits a spawn's mask must hold for an event kind to make an instance.
enum EffectEventKind : u32
{
    kEventCameraShake = 0x1,
    kEventDecal = 0x2,
    kEventEffect = 0x4,
    kEventLight = 0x8,
    kEventMesh = 0x10,
    kEventMetaparticle = 0x20,
    kEventParticle = 0x40,
    kEventPost = 0x80,
    kEventProjectedLight = 0x100,
    kEventRigidBody = 0x200,
    kEventSound = 0x400,
    kEventMaterial = 0x800,
    kEventTime = 0x1000,
};

// The effect's world transform handed to its events.
struct EffectTransform
{
    vec3 position{0.0f, 0.0f, 0.0f};
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

namespace fx
{
// One entry of an effect's timeline: what happens, where relative to the effect, and when. (In a
// namespace of its own: the wait handles of core are called Event too.)
class Event : public RTTIObject
{
    QUILL_RTTI(Event)
public:
    vec3 Position{0.0f, 0.0f, 0.0f};
    quat Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    bool Enabled = true;
    bool Looping = false;
    bool GoreOnly = false;
    bool NoGoreOnly = false;
    EffectLevel MinEffectLevel = kEL_Low;
    float StartTime = 0.0f;

    // A new instance for the owner, or null when the kind's bit is not in kindMask.
    virtual ::EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                            const EffectTransform& parent, float scale, s32 worldIndex, s32 target) = 0;

    // The event's world transform under the effect's.
    EffectTransform Place(const EffectTransform& effect) const;

    Euler GetOrientationAngles() const;
    void SetOrientationAngles(const Euler& angles);

    static void DeclareAttributes(AttributeArray& list);
};
} // namespace fx

// The game's options that filter events; the game registers where they come from.
struct EffectOptions
{
    bool gore = true;
    s32 maxEffectLevel = kEL_High;
};
// Fills the options and answers true, or answers false when the application has none.
using EffectOptionsSource = bool (*)(EffectOptions& out);
void SetEffectOptionsSource(EffectOptionsSource source);
// True when the gore and effect-level filter rejects the event.
bool IsEventFiltered(const fx::Event& event);

// Instance states of an event.
enum EventState : s32
{
    kEventRunning = 0,
    kEventStopped = 1,
    kEventFinishing = 2,
    kEventWaiting = 3,
    kEventFinished = 5,
};

// One event of one playing effect: started when the effect's clock reaches the event's start.
// Each kind is a reflected class, registered by name with the effect layer.
class EventInstance : public RTTIObject
{
public:
    // Holds the target's handle (a use of its slot) while the instance lives, so that it never
    // comes to name another entity; a target already gone is none.
    EventInstance(const EffectTransform& parent, s32 target, EffectInstance& owner, s32 eventIndex, s32 worldIndex);
    virtual ~EventInstance();
    EventInstance(const EventInstance&) = delete;
    EventInstance& operator=(const EventInstance&) = delete;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Finish() = 0;
    virtual void UnloadResources() {}
    virtual void SetTransform(const EffectTransform& transform) = 0;
    virtual bool IsLive() { return true; }
    virtual s32 Update(float dt) = 0;
    virtual s32 UpdateMoved(float dt, const EffectTransform& moved)
    {
        SetTransform(moved);
        return Update(dt);
    }
    virtual void SetSourceEntity(s32 entity, const vec3& offset)
    {
        (void)entity;
        (void)offset;
    }
    virtual void SetColor(const vec3& color) { (void)color; }
    // The spline of the entity's CoSpline (borrowed: the component clears it before the spline
    // goes); null clears it. Used from the next update.
    virtual void SetSpline(const HermitePath* spline) { (void)spline; }
    virtual void SetTint(const vec4& tint) { (void)tint; }
    virtual void SetFade(float fade) { (void)fade; }
    // A negative bound keeps the current one.
    virtual void SetFadeDistances(const Range<float>& distances) { (void)distances; }
    virtual void SetPhase(float phase) { (void)phase; }
    // True for the kinds that run particle systems.
    virtual bool DrivesParticles() const { return false; }

    // The timeline entry this instance plays; null when the effect is not resident.
    const fx::Event* GetEvent() const;

    EffectTransform transform;
    RsHandle effect;
    s32 eventIndex;
    s32 target;
    s32 worldIndex;
    EffectInstance* owner;
};

// A loaded effect: a timeline of events ordered by start time. Holds no run-time state.
class Effect final : public RTTIObject
{
    QUILL_RTTI(Effect)
public:
    Effect() = default;
    ~Effect() override;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    Array<fx::Event*> events{MemoryTag::Effect};
    bool AtomicSorting = false;
    bool SimTicking = false;
    float SortBias = 0.0f;
    float DurationScale = 1.0f;

    Array<fx::Event*> GetTimeline() const;
    // Takes every event: drops the disabled ones and orders the rest by start time.
    void SetTimeline(const Array<fx::Event*>& timeline);
    void ReadExtra(InputDataStream& stream) override;

    static void DeclareAttributes(AttributeArray& list);
    // Enumerations, event kinds and the resource type ("Effect", "Effct"), once.
    static void RegisterTypes();
    // How effect handles resolve: the resident effect or null. Tests point it at their own table.
    using Resolver = const Effect* (*)(RsHandle handle);
    static void SetResolver(Resolver resolver);
    static const Effect* Resolve(RsHandle handle);
    // Resolve without waiting: the resident effect, or null with its load asked for at the
    // priority (a test's own resolver answers instead).
    static const Effect* Request(RsHandle handle, u32 priority);

    // Spawns the effect on the global effect manager at the placement, in the world, following
    // `parent` when it is set and owned by the `target` entity, with the other options at their
    // defaults: scale 1, every event kind, duration multiplier 1, started at once. `out` is the
    // handle, empty without a manager or when nothing was spawned; it is also the answer.
    static EffectHandle SpawnWithDefaults(RsHandle effect, const EffectTransform& placement, s32 worldIndex,
                                          CoTransform* parent, s32 target, EffectHandle& out);

private:
    // Drops empty entries and disabled events and orders the rest by start time.
    void TidyTimeline();
};
