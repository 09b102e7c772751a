#pragma once

#include "core/Array.h"
#include "core/Random.h"
#include "core/Vector.h"
#include "reflection/WorldType.h"
#include "sim/EntityNames.h"

class Component;
class Entity;
class IPhysicsWorld;
class RTTIType;
class SpatialGrid;
class TaskDispatcher;
class ThreadPool;

// One simulation world: the tick lists of the components of its entities, its clock (real time
// accumulated into whole ticks), its random generator, its name table, its pending destructions,
// the spatial grid (main world only), its physics world (owned, may be absent) and the pool and
// dispatchers for work its components hand out during a tick. Main thread only.
class SimWorld
{
public:
    static constexpr u32 kKeyClassCount = 30;

    // The world takes ownership of the physics world.
    SimWorld(s32 index, IPhysicsWorld* physicsWorld);
    virtual ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    void* operator new(size_t size);
    void operator delete(void* block);

    // Creates the pool and the dispatchers and registers the tick lists of the key classes
    // (looked up by name; a class not registered yet matches nothing).
    virtual void Initialize();
    // Kills the named entities and flushes, while any remain (5 rounds at most); then releases the
    // physics world.
    virtual void Reset();
    virtual void Advance(float dt);
    virtual bool InputReady();
    virtual bool NeedsTick();
    // How many ticks NeedsTick would let this frame take from here, with the input as ready as it
    // is now (each tick takes one period off the accumulator, and needs its own row of input).
    u32 CountDueTicks();
    virtual void Tick();
    virtual void FlushPendingDestroys();
    virtual void KillAllNamedEntities();
    // Re-centres the grid when there is one, else creates it: a side of (2 * cells + 1) * cell size.
    virtual void CreateGrid(const vec3& centre, u32 cells, float cellSize);
    virtual void AddComponent(Component* component);
    virtual void RemoveComponent(Component* component);
    virtual void TickComponents(float dt);

    // Applies the requested step scale and speed (at the start of each tick, when changed).
    void ApplyTimeSettings();
    void SetTimeParameter(u32 which, float value);
    // The components of the class (and of its descendants), walking the tick lists in order.
    void GetComponentsOfClass(const RTTIType* type, Array<Component*>& out) const;
    // Queues the entity for deletion at the next flush (Entity::Destroy).
    void QueueDestroy(Entity* entity) { m_pendingDestroy.Add(entity); }

    // The tick list of key class `list` (0-based), or the rest list for kKeyClassCount.
    const Array<Component*>& GetTickList(u32 list) const;
    const RTTIType* GetKeyClass(u32 list) const { return list < m_keyClasses.Count() ? m_keyClasses[list] : nullptr; }
    // The list a component of the type is filed in: a key class index or kKeyClassCount (rest).
    u32 ListOf(const RTTIType* type) const;

    s32 GetIndex() const { return m_index; }
    bool IsMainWorld() const { return m_index == s32(WorldType::WORLD_Game); }
    RandomGenerator& GetRandomGenerator() { return m_random; }
    const RandomGenerator& GetRandomGenerator() const { return m_random; }
    EntityNames& GetNames() { return m_names; }
    const EntityNames& GetNames() const { return m_names; }
    IPhysicsWorld* GetPhysicsWorld() const { return m_physicsWorld; }
    SpatialGrid* GetGrid() const { return m_grid; }
    TaskDispatcher* GetListDispatcher() const { return m_listDispatcher; }
    TaskDispatcher* GetBackgroundDispatcher() const { return m_backgroundDispatcher; }
    ThreadPool* GetPool() const { return m_pool; }
    u32 GetPendingDestroyCount() const { return m_pendingDestroy.Count(); }

    s32 GetTickCounter() const { return m_tickCounter; }
    double GetTime() const { return m_time; }
    s32 GetTickLimit() const { return m_tickLimit; }
    // The script function SetMaxTicks stores -1 for 0: no limit.
    void SetTickLimit(s32 limit) { m_tickLimit = limit; }
    s32 GetTicksThisFrame() const { return m_ticksThisFrame; }
    float GetPeriod() const { return m_period; }
    float GetRate() const { return m_rate; }
    float GetTimeScale() const { return m_timeScale; }
    // The fixed step of the debug library: the period and its rate 1 / period at once, kept until
    // the time settings next change (ApplyTimeSettings). The caller keeps the period above 0.
    void SetFixedStep(float period)
    {
        m_period = period;
        m_rate = 1.0f / period;
    }
    float GetAccumulator() const { return m_accumulator; }
    void SetAccumulator(float accumulator) { m_accumulator = accumulator; }
    bool IsSimulating() const { return m_simulating; }
    void SetSimulating(bool simulating) { m_simulating = simulating; }
    bool IsSingleTick() const { return m_singleTick; }
    void SetSingleTick(bool singleTick) { m_singleTick = singleTick; }
    bool IsLongFrame() const { return m_longFrame; }

    // The process-wide simulation period and rate (1/60 s, 60 a second) and the switch that
    // allows one tick per frame.
    static float GetDefaultPeriod() { return s_period; }
    static float GetDefaultRate() { return s_rate; }
    static void SetDefaultRate(float ticksPerSecond);
    static void SetOneTickPerFrame(bool on) { s_oneTickPerFrame = on; }
    // The start value of every world's random generator.
    static void SetRandomStart(u32 start) { s_randomStart = start; }
    static u32 GetRandomStart() { return s_randomStart; }
    // Set while the components of a tick have finished (cleared at the start of the component
    // tick, set again after step 12).
    static bool HaveComponentsTicked() { return s_componentsTicked; }
    // While one of the world's component lists ticks.
    bool IsTickingComponents() const { return m_tickingList != kNotTicking; }
    // From the start of Tick to its last flush of pending destructions.
    bool IsInsideTick() const { return m_insideTick; }

    // Work that must wait until the tick in progress has deleted what it queued: work(context)
    // runs right after the tick's last flush, in the order queued; outside a tick it runs at once.
    using TickEndWork = void (*)(void* context);
    void RunAfterTick(TickEndWork work, void* context);

private:
    // The ticks one frame may take: 1 for a single-tick world, a long frame or the one-tick switch.
    s32 FrameTickLimit() const;
    static constexpr u32 kNotTicking = ~0u;

    // Runs one tick list over a snapshot, then hands out the dispatchers. The snapshot is the
    // list's own storage until the list changes during the pass (see ListForChange).
    void TickList(u32 list, float dt, void (*before)(SimWorld&) = nullptr, void (*after)(SimWorld&) = nullptr);
    void FlushDispatchers();
    void PhysicsPreStep();
    void ReorderPhysicsList();
    // The list of index `list` (kKeyClassCount: the rest list), ready to change: when it is the
    // list being ticked and still the pass's snapshot, the pass keeps the old storage and the
    // list continues in a copy.
    Array<Component*>& ListForChange(u32 list);

    static inline float s_period = 1.0f / 60.0f;
    static inline float s_rate = 60.0f;
    static inline bool s_oneTickPerFrame = false;
    static inline u32 s_randomStart = 1;
    static inline bool s_componentsTicked = false;

    RandomGenerator m_random;
    s32 m_index;
    struct TickEndEntry
    {
        TickEndWork work;
        void* context;
    };

    Array<Entity*> m_pendingDestroy;
    Array<TickEndEntry> m_tickEndWork;
    EntityNames m_names;
    Array<Component*> m_rest;
    Array<Array<Component*>> m_tickLists;
    Array<const RTTIType*> m_keyClasses;
    // Storage a ticking list left to its pass when it changed; reused from pass to pass.
    Array<Component*> m_snapshot;
    u32 m_tickingList = kNotTicking;
    IPhysicsWorld* m_physicsWorld;
    s32 m_tickCounter = 0;
    double m_time = 0.0;
    s32 m_tickLimit = 2;
    s32 m_ticksThisFrame = 0;
    float m_period;
    float m_rate;
    float m_timeScale = 1.0f;
    float m_accumulator = 0.0f;
    float m_stepScale = 1.0f;
    float m_speed = 1.0f;
    bool m_settingsChanged = false;
    bool m_simulating = true;
    SpatialGrid* m_grid = nullptr;
    TaskDispatcher* m_listDispatcher = nullptr;
    TaskDispatcher* m_backgroundDispatcher = nullptr;
    ThreadPool* m_pool = nullptr;
    bool m_singleTick = false;
    bool m_longFrame = false;
    bool m_insideTick = false;
};
