#pragma once

#include "core/Array.h"
#include "core/FreeListArray.h"
#include "core/HashTable.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"

class CoTransform;
class EffectInstanceBase;

// Names a free-standing effect instance while the slot's serial matches.
struct EffectHandle
{
    EffectInstanceBase* instance = nullptr;
    s32 index = -1;
    s32 serial = -1;

    bool IsEmpty() const { return instance == nullptr; }
};

// What the manager needs of a playing effect; the effect layer derives its instances from it.
class EffectInstanceBase
{
public:
    static constexpr s32 kRunning = 0;
    static constexpr s32 kStopped = 1;
    static constexpr s32 kFinishing = 2;
    static constexpr s32 kCreated = 3;
    static constexpr s32 kReleased = 5;

    virtual ~EffectInstanceBase() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Ends gracefully: the events finish on their own.
    virtual void Finish() = 0;
    // Deletes the events and lets the resources go (state 5).
    virtual void Release() = 0;
    // True when the instance is finished and may be deleted.
    virtual bool Update(float dt) = 0;
    // A colour every live event of the instance takes.
    virtual void SetTint(const vec4& tint) { (void)tint; }
    // The events' per-instance value (their sort bias, for the kinds that sort).
    virtual void SetPhase(float phase) { (void)phase; }
    // Follows the transform at that local offset from now on.
    virtual void FollowTransform(CoTransform* parent, const vec3& localOffset, const quat& localRotation)
    {
        (void)parent, (void)localOffset, (void)localRotation;
    }

    s32 state = kCreated;
    EffectHandle handle;
    RsHandle effect;
    vec3 position{0.0f, 0.0f, 0.0f};
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    u64 requestedStamp = 1; // whoever moves the instance adds 1
    u64 appliedStamp = 0;
};

// The arguments of a spawn.
struct EffectSpawn
{
    RsHandle effect;
    vec3 position{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    s32 worldIndex = 0;
    CoTransform* parent = nullptr; // followed when set
    vec3 offset{0.0f, 0.0f, 0.0f}; // where the instance follows the parent, in the parent's frame
    s32 target = -1;               // entity index of the owner, -1 for none
    u32 kindMask = ~0u;
    float durationMultiplier = 1.0f;
    bool start = true;
};

// Filled by the effect layer, which comes later in the build: makes instances of loaded effects
// and keeps an effect's meshes resident while any of its instances lives.
struct EffectInstanceFactory
{
    // Null when the effect is not loaded or has no events.
    EffectInstanceBase* (*create)(const EffectSpawn& spawn) = nullptr;
    // Whether the effect is loaded and can be spawned; asks for it when it is not.
    bool (*isReady)(RsHandle effect) = nullptr;
    // The same, asking for a load at the priority without waiting for it.
    bool (*request)(RsHandle effect, u32 priority) = nullptr;
    void (*acquireMeshes)(RsHandle effect) = nullptr;
    void (*releaseMeshes)(RsHandle effect) = nullptr;
};

// The process-wide owner of free-standing effect instances: hands out handles that stay safe
// when the instance is gone, counts the live instances of each effect, updates every instance
// once per rules tick and deletes the finished ones. Main thread only.
class EffectManager
{
public:
    static void Create();
    static void Destroy();
    // Null before Create and after Destroy.
    static EffectManager* Get();

    static void SetFactory(const EffectInstanceFactory& factory);
    // False for no effect; true when the factory cannot tell (its spawn decides).
    static bool IsEffectReady(RsHandle effect);
    // IsEffectReady without waiting: an effect not loaded yet is asked for at the priority and
    // answers false until it is in.
    static bool RequestEffect(RsHandle effect, u32 priority);

    // The empty handle while ClearAll runs or when the factory makes no instance.
    EffectHandle SpawnEffect(const EffectSpawn& spawn);
    // Null for an empty or stale handle.
    EffectInstanceBase* GetInstance(const EffectHandle& handle) const;
    // Frees the handle at once; graceful lets the instance finish on its own, otherwise it is
    // released now. A stale handle does nothing.
    void StopEffect(const EffectHandle& handle, bool graceful);
    static void MoveInstance(const quat& rotation, const vec3& position, EffectInstanceBase& instance);
    // Updates every instance with dt (already scaled by the effect time factor) and deletes the
    // finished ones; instances spawned meanwhile wait for the next tick.
    void Update(float dt);
    // Releases and deletes every instance (level end, shut-down).
    void ClearAll();

    // The factor the rules tick scales effect time by (1 unless battles change it).
    static float GetTimeFactor();
    static void SetTimeFactor(float factor);

    u32 GetLiveCount() const { return m_live.Count(); }
    u32 GetHandleCount() const { return m_handles.LiveCount(); }
    s32 GetUseCount(RsHandle effect) const;

private:
    EffectManager() = default;
    ~EffectManager();
    void ReleaseInstance(EffectInstanceBase& instance);
    void DeleteInstance(EffectInstanceBase* instance);
    void FreeHandle(const EffectHandle& handle);

    FreeListArray<EffectInstanceBase> m_handles{MemoryTag::Effect};
    Array<EffectInstanceBase*> m_live{MemoryTag::Effect};
    bool m_clearing = false;
    HashTable<u32, s32> m_useCounts{MemoryTag::Effect};
};
