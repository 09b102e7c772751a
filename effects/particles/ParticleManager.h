#pragma once

#include "core/Array.h"
#include "core/BlockPool.h"
#include "core/FreeListArray.h"
#include "core/GradientNoise.h"
#include "core/Vector.h"
#include "effects/particles/ParticleSystemInstance.h"

class LWSampledHeightFieldShape;
class ThreadPool;

// One cell of the main world's terrain grid as the particles see it: the tile there, its centre,
// its size and sample spacing on x and z, and its collision height field (null when it has none).
struct ParticleTerrainTile
{
    s32 column = 0;
    s32 row = 0;
    float value = 0.0f; // the tile's highest ground
    vec3 centre{0.0f, 0.0f, 0.0f};
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    float spacingX = 0.0f;
    float spacingZ = 0.0f;
    const LWSampledHeightFieldShape* heightfield = nullptr;
};

// The main world's terrain grid: its centre tile, its streaming radius r, and the tiles of the
// (2r + 1) x (2r + 1) cells around the centre.
class ParticleTerrainGrid
{
public:
    virtual ~ParticleTerrainGrid() = default;
    // False while the main world has no grid.
    virtual bool GetCentre(s32& column, s32& row) const = 0;
    virtual s32 GetRadius() const = 0;
    // The tile at offset (i, j) from the centre, -r..r each; false for an empty cell.
    virtual bool GetTile(s32 i, s32 j, ParticleTerrainTile& tile) const = 0;
    // The grid's origin and the size of one tile along x.
    virtual vec3 GetOrigin() const = 0;
    virtual float GetTileSize() const = 0;
};

// An entry of the table particles collide with: a tile that has a height field.
struct ParticleHeightfieldTile
{
    s32 column;
    s32 row;
    float value;
    float minX;
    float minZ;
    float maxX;
    float maxZ;
    vec3 centre;
    const LWSampledHeightFieldShape* heightfield;
};

// Names a particle system while its slot's generation matches.
struct ParticleSystemHandle
{
    s32 index = -1;
    s32 generation = -1;

    bool IsEmpty() const { return index < 0; }
};

// The owner of every live particle system: creates systems for particle events, hands out
// generational handles, updates the systems on the workers in batches that grow from 4 to 20
// (costliest first), removes the dead ones and keeps a few in step with the simulation tick.
// Simulation thread only, apart from the update tasks it runs.
class ParticleManager
{
public:
    static constexpr u32 kRandomTableSize = 16384;
    static constexpr u32 kTaskCapacity = 32;
    static constexpr u32 kPooledTasks = 100;
    static constexpr u32 kHeightfieldTiles = 9;
    // Both halves of the table's key while it is empty.
    static constexpr s32 kNoHeightfieldTile = -1000;

    enum class List
    {
        Systems,
        SimTicked,
        Deferred,
    };

    // Creates the process-wide manager over a worker pool and its completion group (a pool
    // without workers runs the tasks at once; null makes the manager a pool of two workers of its
    // own); tables are filled from the generator, and the manager keeps a copy of it for the
    // systems it creates.
    static void Initialize(ThreadPool* pool, u32 group, RandomGenerator& generator);
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static ParticleManager* Get();

    // How particle settings handles resolve: the resident settings or null. Null restores the
    // resource system's lookup.
    using DataResolver = const ParticleSystemData* (*)(RsHandle handle);
    static void SetDataResolver(DataResolver resolver);
    static const ParticleSystemData* ResolveData(RsHandle handle);

    // The empty handle when the settings are not loaded. The new system waits in state 3 until
    // its event starts it.
    ParticleSystemHandle CreateSystem(RsRef<ParticleSystemData> system, const ParticlePlacement& placement);
    // Null once the system is gone. The simulation thread reaches a system only through this, so it
    // first waits for the update tasks of a pass that did not wait for them.
    ParticleSystemInstance* Resolve(const ParticleSystemHandle& handle) const;
    void LinkSystems(const ParticleSystemHandle& a, const ParticleSystemHandle& b);
    void RegisterSimTicked(const ParticleSystemHandle& handle);

    // One update pass over a list: the systems whose sim-ticked flag equals the pass are
    // prepared here and updated on the workers; with wait, returns after the tasks finished.
    void UpdateSystems(List list, float dt, bool simTickedPass, bool wait, const vec3& camera);
    // The systems the last pass set aside (their emitters did not move), with that pass's dt; does
    // not wait for them: the next pass, the scene's particle requests and the rules' effect update
    // wait first.
    void UpdateDeferred(const vec3& camera);
    // Waits for the tasks of a pass started without waiting (at once when none runs).
    void WaitForUpdates();
    // After the update pass: commits transforms, destroys dead systems, one bubble pass towards
    // descending update cost, and merges the bounds of chained systems.
    void Maintain();
    // Waits for the tasks, empties the height field table, then destroys every system.
    void ClearAll();
    // The path is going: every system that follows it (finishing ones included) lets go of it.
    void ForgetSpline(const HermitePath* spline);

    // Where the height field table comes from; null: no grid, the table stays as it is.
    void SetTerrainGrid(const ParticleTerrainGrid* grid) { m_terrainGrid = grid; }
    // Every update pass starts here: when the grid's centre tile is not the table's key, waits for
    // the tasks and rebuilds the table from the grid's tiles that have a height field (the nine
    // nearest the centre when more have one).
    void RefreshHeightfieldTiles();
    const ParticleHeightfieldTile* GetHeightfieldTiles() const { return m_heightfieldTiles; }
    u32 GetHeightfieldTileCount() const { return m_heightfieldTileCount; }
    s32 GetHeightfieldKeyColumn() const { return m_heightfieldKeyColumn; }
    s32 GetHeightfieldKeyRow() const { return m_heightfieldKeyRow; }

    // The wind and the view test of the next passes; the collision block stays the manager's own,
    // made from its height field table at every pass.
    void SetEnvironment(const ParticleEnvironment& environment);
    const ParticleEnvironment& GetEnvironment() const { return m_environment; }
    const ParticleNoiseTable& GetNoise() const { return m_noise; }
    // The float table the update tasks' random cursors walk (kRandomTableSize entries).
    const float* GetRandomTable() const { return m_random; }
    const Array<ParticleSystemInstance*>& GetSystems() const { return m_systems; }
    u32 GetTasksSubmitted() const { return m_tasksSubmitted; }
    // The workers and completion group all particle work runs on: the pool given at start-up, or
    // without one the scene graph's (none once it has gone: the work then runs on the caller).
    ThreadPool* GetPool() const;
    u32 GetGroup() const { return m_group; }
    // Sizes of the tasks of the last pass, in submission order.
    const Array<u32>& GetLastBatchSizes() const { return m_lastBatches; }

private:
    class UpdateTask;
    friend class UpdateTask;

    ParticleManager(ThreadPool* pool, u32 group, RandomGenerator& generator);
    ~ParticleManager();
    Array<ParticleSystemInstance*>& ListOf(List list);
    UpdateTask* NewTask(float dt);
    void Submit(UpdateTask* task);
    void DestroySystem(ParticleSystemInstance* system);
    void MergeChainBounds(ParticleSystemInstance* head);

    ThreadPool* m_pool;
    u32 m_group;
    float* m_random = nullptr;
    u32 m_randomStart = 0;
    Array<ParticleSystemInstance*> m_systems{MemoryTag::Particle};
    Array<ParticleSystemInstance*> m_simTicked{MemoryTag::Particle};
    Array<ParticleSystemInstance*> m_deferred{MemoryTag::Particle};
    float m_deferredDt = 0.0f;
    FreeListArray<ParticleSystemInstance> m_handles{MemoryTag::Particle};
    ParticleNoiseTable m_noise{};
    ParticleEnvironment m_environment;
    RandomGenerator m_generator; // draws the per-instance random values
    BlockPool m_taskPool;
    u32 m_tasksSubmitted = 0;
    Array<u32> m_lastBatches{MemoryTag::Particle};
    const ParticleTerrainGrid* m_terrainGrid = nullptr;
    ParticleHeightfieldTile m_heightfieldTiles[kHeightfieldTiles]{};
    u32 m_heightfieldTileCount = 0;
    s32 m_heightfieldKeyColumn = kNoHeightfieldTile;
    s32 m_heightfieldKeyRow = kNoHeightfieldTile;
};
