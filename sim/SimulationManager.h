#pragma once

#include "core/Array.h"
#include "core/Vector.h"

class Entity;
class IPhysicsWorld;
class ISimLevel;
class Name;
class SimWorld;

// The owner of the simulation worlds, advanced once per frame from the application's update. One
// instance per process, reached through Get. The game's derived manager creates the worlds when
// a level loads. Main thread only.
class SimulationManager
{
public:
    SimulationManager();
    // Clears the process-wide pointer.
    virtual ~SimulationManager();
    SimulationManager(const SimulationManager&) = delete;
    SimulationManager& operator=(const SimulationManager&) = delete;

    static SimulationManager* Get() { return s_instance; }

    // Starts the physics library's global state and the domains (or, without a world layer, sizes
    // the entity handle table itself), and lets prototypes place their entities in the manager's
    // worlds and hand those marked for debugging to TrackEntity.
    virtual void Initialize();
    // Running and initialised cleared; the tracked objects deleted; every live entity queued for
    // destruction and the domains deleted; unreferenced resources of the simulation's types
    // unloaded; every world deleted (deleting the queued entities); the physics state released.
    // A handle table the manager sized itself is destroyed last.
    virtual void Shutdown();
    // Steps the worlds while the simulation is running; see AdvanceWorlds.
    virtual void Update(float dt);
    // Makes the world layer's level object over the data, keeps it as the current level (deleting
    // the previous one) and loads it, which sets the bounds and creates the worlds; the load's
    // answer. Without a world layer there is no level object: the worlds are created at once.
    // A start position, when given, wins over the one the level names.
    [[nodiscard]] bool CreateLevel(const void* levelData, const vec3* start = nullptr);
    // Unloads and deletes the current level and puts the collision filter back in its default mode.
    void DestroyLevel();
    ISimLevel* GetLevel() const { return m_level; }
    // Nothing here: the game's manager creates its worlds.
    virtual void CreateWorlds() {}
    // Clears the lock-step input, resets and deletes every world (last first) and stops running.
    virtual void ResetWorlds();

    // Advances the main world and the worlds that follow its time; answers the main world's ticks.
    u32 AdvanceWorlds(float dt);
    // The first live entity of that name, worlds in index order.
    Entity* GetEntityNamed(const Name& name) const;
    // Step scale (which = 0) or speed (which = 1) of worlds 0, 1 and 3. The step scale is the
    // time-scale layer that time effects write.
    void SetWorldTimeParameter(u32 which, float value);
    // The step scale that time effects restore when they end.
    float GetBaseTimeScale() const { return m_baseTimeScale; }
    void SetBaseTimeScale(float scale) { m_baseTimeScale = scale; }

    // The physics subsystem's maker of a world's physics world (index, the manager's bounds);
    // without one, worlds have no physics.
    using PhysicsWorldFactory = IPhysicsWorld* (*)(s32 index, const vec3& boundsMin, const vec3& boundsMax);
    static void SetPhysicsWorldFactory(PhysicsWorldFactory factory) { s_physicsFactory = factory; }

    // Tracked objects: a debugging registry driven by the debug script library. Nothing in the
    // program installs the hooks; without them only the category mask (9 bits, initially 2)
    // changes.
    class TrackedObject
    {
    public:
        virtual ~TrackedObject() = default;
        virtual void Init(Entity* entity) = 0;
    };
    struct TrackHooks
    {
        TrackedObject* (*factory)();
        bool (*predicate)(Entity* entity, u32 category);
    };
    // The program installs no tracking hooks (only the category mask changes then); tests do.
    static void SetTrackHooks(const TrackHooks& hooks);
    static u32 GetTrackCategoryMask();
    static void TrackEntity(Entity* entity, bool forced);
    static void UntrackEntity(Entity* entity);
    static void SetTrackCategory(u32 category, bool enabled);
    static void DeleteTrackedObjects();

    // Takes ownership; the slot of the world's index is filled (the array grows as needed).
    void AddWorld(SimWorld* world);
    SimWorld* GetWorld(u32 index) const { return index < m_worlds.Count() ? m_worlds[index] : nullptr; }
    u32 GetWorldCount() const { return m_worlds.Count(); }

    bool IsRunning() const { return m_running != 0; }
    void SetRunning(bool running) { m_running = running ? 1 : 0; }
    u64 GetTotalTicks() const { return m_totalTicks; }
    float GetTimeFactor() const { return m_timeFactor; }
    void SetTimeFactor(float factor) { m_timeFactor = factor; }
    s32 GetCoolDown() const { return m_coolDown; }
    bool IsInitialised() const { return m_initialised; }
    const vec3& GetBoundsMin() const { return m_boundsMin; }
    const vec3& GetBoundsMax() const { return m_boundsMax; }
    void SetBounds(const vec3& minimum, const vec3& maximum)
    {
        m_boundsMin = minimum;
        m_boundsMax = maximum;
    }

protected:
    // A physics world for the world of that index, or null without physics.
    IPhysicsWorld* CreatePhysicsWorld(s32 index) const
    {
        return s_physicsFactory != nullptr ? s_physicsFactory(index, m_boundsMin, m_boundsMax) : nullptr;
    }

    Array<SimWorld*> m_worlds;

private:
    // Advance and tick one world while it needs a tick; answers its ticks.
    static u32 RunWorld(SimWorld* world, float dt);
    void DeleteWorlds();

    static inline SimulationManager* s_instance = nullptr;
    static inline PhysicsWorldFactory s_physicsFactory = nullptr;

    SimWorld* m_worldsInline[4];
    ISimLevel* m_level = nullptr;
    vec3 m_boundsMin{-256.0f, -256.0f, -256.0f};
    vec3 m_boundsMax{256.0f, 256.0f, 256.0f};
    s32 m_running = 0;
    u64 m_totalTicks = 0;
    float m_timeFactor = 1.0f;
    float m_baseTimeScale = 1.0f;
    s32 m_coolDown = 0;
    bool m_initialised = false;
    bool m_ownsHandleTable = false;
};
