/*
 * Owns the particle systems and spreads their updates over a thread pool. An update pass waits for
 * the one before it, prepares each system on the calling thread, and hands batches to tasks that
 * share the random table, noise table and environment read-only. A pass may be left running, so
 * code that changes systems or the shared data has to wait first. Systems that can run late are
 * set aside by the main pass and updated by the deferred one. Maintenance commits transforms,
 * frees released systems and orders the list for the next pass.
 */
#include "effects/particles/ParticleManager.h"

#include "core/ThreadPool.h"
#include "render/SceneGraph.h"
#include "resources/Rs_InstanceMgr.h"

#include <cmath>
#include <new>

namespace
{
ParticleManager* s_particleManager = nullptr;

// Gives null for an invalid handle or when the instance manager does not exist, and CreateSystem
// then makes no system.
const ParticleSystemData* RequestParticleData(RsHandle handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    const RsTypeDescriptor* descriptor = ParticleSystemData::GetResourceType();
    return static_cast<const ParticleSystemData*>(rows->Request(handle.GetRow(), descriptor, 1000, false, true, false));
}
// Never null: clearing the resolver puts this default back, so ResolveData can call it unchecked.
ParticleManager::DataResolver s_particleDataResolver = &RequestParticleData;

// Marks a system as a member of m_simTicked. It guards against adding one twice and decides which
// kind of pass updates the system.
constexpr u32 kSimTicked = kParticleListed;
constexpr u32 kMayDefer = kParticleFreeSource;
// The pool queue of the update tasks, the lowest.
constexpr u32 kUpdateQueue = 0;
} // namespace

// One batch of systems updated on a worker. The block comes from the manager's pool and goes
// back to it at the end of Run.
class ParticleManager::UpdateTask final : public ThreadPool::Runnable
{
public:
    UpdateTask(ParticleManager& manager, float dt) : m_manager(&manager), m_dt(dt) {}

    void Run(ThreadPool* pool) override
    {
        (void)pool;
        // Each task starts at a spot of the random table taken from the cycle counter, so parallel
        // tasks are unlikely to draw the same run. The mask works only while the table size is a
        // power of two.
        ParticleRandomCursor cursor{m_manager->m_random, kRandomTableSize,
                                    u32(ReadParticleCycleCounter()) & (kRandomTableSize - 1)};
        for (u32 i = 0; i < m_count; ++i)
            UpdateParticleSystem(m_systems[i]->data, *m_systems[i], m_dt, cursor, m_manager->m_noise,
                                 m_manager->m_environment);
        // The group's completion count, which the manager waits on, publishes the systems' writes.
        ParticleManager* manager = m_manager;
        this->~UpdateTask();
        manager->m_taskPool.Free(this);
    }

    ParticleManager* m_manager;
    float m_dt;
    u32 m_count = 0;
    // Not initialised; only the first m_count entries are valid. The capacity must cover the
    // largest batch limit in UpdateSystems, which is 20.
    ParticleSystemInstance* m_systems[kTaskCapacity];
};

void ParticleManager::Initialize(ThreadPool* pool, u32 group, RandomGenerator& generator)
{
    // A second call is ignored, and its pool, group and generator with it, until Shutdown.
    if (!s_particleManager)
        s_particleManager = new ParticleManager(pool, group, generator);
}

void ParticleManager::Shutdown()
{
    delete s_particleManager;
    s_particleManager = nullptr;
}

ParticleManager* ParticleManager::Get()
{
    return s_particleManager;
}

void ParticleManager::SetDataResolver(DataResolver resolver)
{
    s_particleDataResolver = resolver ? resolver : &RequestParticleData;
}

const ParticleSystemData* ParticleManager::ResolveData(RsHandle handle)
{
    return handle.IsValid() ? s_particleDataResolver(handle) : nullptr;
}

ParticleManager::ParticleManager(ThreadPool* pool, u32 group, RandomGenerator& generator) : m_pool(pool), m_group(group)
{
    // The tables draw from one generator in a fixed order, so changing the order changes every
    // value for a given seed.
    ParticleNoiseTable::Build(m_noise, generator);
    m_random = static_cast<float*>(Memory::Alloc(kRandomTableSize * sizeof(float), MemoryTag::Particle));
    for (u32 i = 0; i < kRandomTableSize; ++i)
    {
        float v = float(generator.NextUInt32()) * kRandomScale;
        m_random[i] = v < 1.0f ? v : 0.99999994f; // the top draws round up to 1
    }
    InitParticleRandomTable(generator);
    // Copied after the tables are filled, so new systems continue the sequence instead of
    // repeating the tables' draws.
    m_generator = generator;
    m_taskPool.Init(kPooledTasks, sizeof(UpdateTask), 16, true, true, MemoryTag::Particle);
}

ParticleManager::~ParticleManager()
{
    // Waits for running tasks and destroys the systems before the random table that the tasks read
    // is freed.
    ClearAll();
    Memory::Free(m_random);
}

ThreadPool* ParticleManager::GetPool() const
{
    if (m_pool)
        return m_pool;
    // The scene graph's workers while they exist; without them the caller does the work.
    const SceneGraph* graph = SceneGraph::Get();
    return graph ? graph->MadeRenderPool() : nullptr;
}

Array<ParticleSystemInstance*>& ParticleManager::ListOf(List list)
{
    switch (list)
    {
    case List::SimTicked:
        return m_simTicked;
    case List::Deferred:
        return m_deferred;
    default:
        return m_systems;
    }
}

// The manager owns the new block until DestroySystem frees it; the caller gets only a handle.
// Adding to the list does not disturb a running pass, since tasks hold their own system pointers.
// Missing data or a failed allocation gives an empty handle.
ParticleSystemHandle ParticleManager::CreateSystem(RsRef<ParticleSystemData> system, const ParticlePlacement& placement)
{
    const ParticleSystemData* data = ResolveData(system);
    if (!data)
        return {};
    void* block = Memory::AllocAligned(sizeof(ParticleSystemInstance), 16, MemoryTag::Particle);
    if (!block)
        return {};
    auto* instance = static_cast<ParticleSystemInstance*>(block);
    ConstructParticleSystem(*instance);
    m_systems.Add(instance);
    const FreeListArray<ParticleSystemInstance>::Handle slot = m_handles.Add(instance);
    InitParticleSystem(*instance, system, data, placement, m_generator);
    // The system remembers its slot so that DestroySystem can remove the handle entry, after which
    // old handles no longer match.
    instance->handleIndex = slot.index;
    instance->handleGeneration = u32(slot.generation);
    return {s32(slot.index), slot.generation};
}

// May block until the running tasks are done, so it is costly in the middle of a pass. A negative
// index returns before the wait.
ParticleSystemInstance* ParticleManager::Resolve(const ParticleSystemHandle& handle) const
{
    if (handle.index < 0)
        return nullptr;
    // What the caller does with the system must not meet a pass that was started without waiting.
    if (ThreadPool* pool = GetPool())
        pool->WaitForPriority(m_group, kUpdateQueue);
    return m_handles.Resolve(
        {const_cast<FreeListArray<ParticleSystemInstance>*>(&m_handles), u32(handle.index), handle.generation});
}

// Makes a the predecessor of b. Linking A to B and then B to C gives the chain A, B, C with A as
// its head, the one Maintain merges bounds from.
void ParticleManager::LinkSystems(const ParticleSystemHandle& a, const ParticleSystemHandle& b)
{
    ParticleSystemInstance* first = Resolve(a);
    ParticleSystemInstance* second = Resolve(b);
    if (!first || !second)
        return;
    first->flags |= kParticleLinked;
    second->flags |= kParticleLinked;
    first->nextLinked = second;
    second->prevLinked = first;
}

void ParticleManager::RegisterSimTicked(const ParticleSystemHandle& handle)
{
    ParticleSystemInstance* system = Resolve(handle);
    if (!system || (system->flags & kSimTicked) != 0)
        return;
    m_simTicked.Add(system);
    system->flags |= kSimTicked;
}

ParticleManager::UpdateTask* ParticleManager::NewTask(float dt)
{
    void* block = m_taskPool.Alloc();
    return block ? new (block) UpdateTask(*this, dt) : nullptr;
}

void ParticleManager::Submit(UpdateTask* task)
{
    task->m_group = u8(m_group);
    task->m_queue = kUpdateQueue;
    // The count is read before the task is queued, because a worker may run and free the task as
    // soon as Enqueue has it.
    m_lastBatches.Add(task->m_count);
    ++m_tasksSubmitted;
    if (ThreadPool* pool = GetPool())
        pool->Enqueue(task);
    else
        task->Run(nullptr);
}

void ParticleManager::SetEnvironment(const ParticleEnvironment& environment)
{
    WaitForUpdates(); // the tasks of a pass that did not wait read it
    // UpdateSystems fills the collision part on each pass, so the caller's copy of it is not taken
    // over.
    const ParticleCollisionTiles collision = m_environment.collision;
    m_environment = environment;
    m_environment.collision = collision;
}

void ParticleManager::UpdateSystems(List which, float dt, bool simTickedPass, bool wait, const vec3& camera)
{
    // A pass started without waiting may still run: its systems and the environment its tasks
    // read are this pass's to prepare.
    WaitForUpdates();
    RefreshHeightfieldTiles();
    ParticleCollisionTiles& collision = m_environment.collision;
    // Starts empty on each pass, so losing the grid or its last tile also ends collisions instead
    // of leaving old tiles in place.
    collision = ParticleCollisionTiles{};
    if (m_terrainGrid && m_heightfieldTileCount != 0)
    {
        const float size = std::round(m_terrainGrid->GetTileSize());
        // The size is clamped to what a u16 can hold before the conversion, and a NaN becomes 0.
        collision.tileSize = u16(size > 0.0f ? (size < 65535.0f ? size : 65535.0f) : 0.0f);
        collision.tileCount = u16(m_heightfieldTileCount);
        collision.gridOrigin = m_terrainGrid->GetOrigin();
        collision.tiles = m_heightfieldTiles;
    }
    Array<ParticleSystemInstance*>& list = ListOf(which);
    m_lastBatches.Resize(0);
    UpdateTask* task = NewTask(dt);
    // Batches grow from 4 by 4 up to 20, so workers get their first work early while later tasks
    // cost less overhead. Thirty systems become batches of 4, 8, 12 and a last one of 6.
    u32 limit = 4;
    for (u32 i = 0; i < list.Count(); ++i)
    {
        ParticleSystemInstance* system = list[i];
        if (((system->flags & kSimTicked) != 0) != simTickedPass)
            continue;
        // Sets aside a system that may run late, provided no new transform waits to be committed
        // and its state is not past finished. Only the main pass does so; the deferred pass must
        // update what it finds, or nothing would.
        if (!simTickedPass && which != List::Deferred && system->worldIndex <= 1 && (system->flags & kMayDefer) != 0 &&
            system->transformSerial == system->committedSerial && system->state <= kParticleFinished)
        {
            m_deferred.Add(system);
            continue;
        }
        // Preparation runs on this thread, before the system joins a batch. A system that declines
        // takes no place in one.
        if (!PrepareParticleSystem(*system, dt, camera, m_environment))
            continue;
        // Once NewTask has failed, task stays null, so the remaining systems of this pass are
        // updated here as well.
        if (!task)
        {
            // No task block at all: the system is updated here rather than skipped.
            ParticleRandomCursor cursor{m_random, kRandomTableSize, m_randomStart};
            UpdateParticleSystem(system->data, *system, dt, cursor, m_noise, m_environment);
            continue;
        }
        task->m_systems[task->m_count++] = system;
        if (task->m_count == limit)
        {
            limit = limit + 4 < 20 ? limit + 4 : 20;
            Submit(task);
            task = NewTask(dt);
        }
    }
    if (task && task->m_count != 0)
        Submit(task);
    else if (task)
    {
        // The task was built in a pool block and never queued, so Run will not clean it up; it is
        // destroyed and returned by hand.
        task->~UpdateTask();
        m_taskPool.Free(task);
    }
    // The list can be cleared while tasks still run, because they hold copies of the pointers.
    if (which == List::Deferred)
        m_deferred.Resize(0);
    else if (!simTickedPass)
        m_deferredDt = dt;
    if (wait)
        WaitForUpdates();
    // Moves the start for systems updated on this thread, so that successive passes do not repeat
    // the same numbers. The mask wraps it at the table's end.
    m_randomStart = (m_randomStart + 1024) & (kRandomTableSize - 1);
}

void ParticleManager::UpdateDeferred(const vec3& camera)
{
    // Does not wait for its tasks; the next WaitForUpdates or Resolve does.
    if (m_deferred.Count() != 0)
        UpdateSystems(List::Deferred, m_deferredDt, false, false, camera);
}

// Systems hold a bare pointer to the path, so this has to be called before the path is destroyed.
// The wait keeps workers from reading the pointer while it is cleared.
void ParticleManager::ForgetSpline(const HermitePath* spline)
{
    if (!spline)
        return;
    WaitForUpdates();
    for (ParticleSystemInstance* system : m_systems)
        if (system->spline == spline)
        {
            system->spline = nullptr;
            system->splineLength = 0.0f;
        }
}

void ParticleManager::WaitForUpdates()
{
    // The waiting thread runs queued tasks meanwhile rather than leave its core idle.
    if (ThreadPool* pool = GetPool())
        pool->WaitForPriority(m_group, kUpdateQueue);
    m_taskPool.DrainOverflow();
}

// Does not wait by itself, so a pass left running must be waited for first: this frees systems and
// changes their transforms.
void ParticleManager::Maintain()
{
    u32 j = 0;
    while (j < m_systems.Count())
    {
        ParticleSystemInstance* system = m_systems[j];
        CommitParticleTransform(*system);
        if (system->state == kParticleReleased)
        {
            DestroySystem(system); // moves the last system into j
            // j stays, so that the system moved into this place is looked at too.
            continue;
        }
        // One bubble step per call drifts the systems that took the most cycles to the front,
        // where they are batched first. Cycles of 1, 2, 3 become 2, 3, 1 in one call and 3, 2, 1
        // in the next. Handles are unaffected, as the systems themselves do not move.
        if (j > 0 && m_systems[j - 1]->updateCycles < system->updateCycles)
        {
            m_systems[j] = m_systems[j - 1];
            m_systems[j - 1] = system;
        }
        // Only the head of a chain passes this test, so each chain is merged once.
        if ((system->flags & kParticleLinked) != 0 && system->nextLinked && !system->prevLinked)
            MergeChainBounds(system);
        ++j;
    }
}

void ParticleManager::MergeChainBounds(ParticleSystemInstance* head)
{
    // An inverted box, so the first merge yields exactly that system's bounds. If no system in the
    // chain counts, all of them receive this inverted box.
    Box3 merged(vec3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                vec3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f});
    for (ParticleSystemInstance* s = head; s; s = s->nextLinked)
        if (s->state <= kParticleFinished && s->count != 0 && (s->flags & kParticleCulled) == 0)
            Box3::Merge(merged, s->bounds);
    // Every member gets the same box, even those left out of the merge, so the chain sorts as one.
    for (ParticleSystemInstance* s = head; s; s = s->nextLinked)
        s->sortBounds = merged;
}

// Removes every pointer to the system before its memory goes: neighbours are joined to each other,
// then the lists and the handle entry are cleared. No task may still be using it.
void ParticleManager::DestroySystem(ParticleSystemInstance* system)
{
    if (system->prevLinked)
        system->prevLinked->nextLinked = system->nextLinked;
    if (system->nextLinked)
        system->nextLinked->prevLinked = system->prevLinked;
    system->prevLinked = nullptr;
    system->nextLinked = nullptr;
    system->flags &= ~u32(kParticleLinked);
    if ((system->flags & kSimTicked) != 0)
    {
        const s32 at = m_simTicked.Find(system);
        if (at >= 0)
            m_simTicked.RemoveAtSwap(u32(at));
    }
    // No flag records membership of the deferred list, so it is searched every time.
    const s32 deferred = m_deferred.Find(system);
    if (deferred >= 0)
        m_deferred.RemoveAtSwap(u32(deferred));
    m_handles.Remove({&m_handles, system->handleIndex, s32(system->handleGeneration)});
    const s32 at = m_systems.Find(system);
    if (at >= 0)
        m_systems.RemoveAtSwap(u32(at));
    DestroyParticleSystem(*system);
    Memory::Free(system);
}

void ParticleManager::ClearAll()
{
    WaitForUpdates();
    m_heightfieldTileCount = 0;
    // Resetting the key makes the next refresh rebuild the table even if the centre has not moved.
    m_heightfieldKeyColumn = kNoHeightfieldTile;
    m_heightfieldKeyRow = kNoHeightfieldTile;
    while (m_systems.Count() != 0)
        DestroySystem(m_systems[m_systems.Count() - 1]);
    m_simTicked.Resize(0);
    m_deferred.Resize(0);
}

void ParticleManager::RefreshHeightfieldTiles()
{
    s32 column = 0;
    s32 row = 0;
    if (!m_terrainGrid || !m_terrainGrid->GetCentre(column, row))
        return;
    // The table is rebuilt only when the centre tile changes, so a change in the grid that leaves
    // the centre alone is not picked up here.
    if (column == m_heightfieldKeyColumn && row == m_heightfieldKeyRow)
        return;
    // The workers read the table while they update.
    WaitForUpdates();
    m_heightfieldTileCount = 0;
    m_heightfieldKeyColumn = column;
    m_heightfieldKeyRow = row;
    const s32 radius = m_terrainGrid->GetRadius() > 0 ? m_terrainGrid->GetRadius() : 0;
    // Past a radius of 1 more than nine tiles may have a height field: a nearer one replaces the
    // farthest entry (the later of equals), so the table keeps the nine nearest in grid order.
    s32 distance[kHeightfieldTiles];
    for (s32 j = -radius; j <= radius; ++j)
        for (s32 i = -radius; i <= radius; ++i)
        {
            ParticleTerrainTile tile;
            if (!m_terrainGrid->GetTile(i, j, tile) || !tile.heightfield)
                continue;
            // Squared distance in tiles from the centre. With a radius of 2 and all 25 tiles
            // filled, those at 0, 1 and 2 remain, which is the inner block of three by three.
            const s32 d = i * i + j * j;
            u32 at = m_heightfieldTileCount;
            if (at == kHeightfieldTiles)
            {
                u32 farthest = 0;
                for (u32 k = 1; k < kHeightfieldTiles; ++k)
                    if (distance[k] >= distance[farthest])
                        farthest = k;
                if (distance[farthest] <= d)
                    continue;
                // Closing the gap and appending at the end, rather than overwriting the farthest
                // entry, is what keeps the grid order. The distances must shift along with the
                // tiles.
                for (u32 k = farthest; k + 1 < kHeightfieldTiles; ++k)
                {
                    m_heightfieldTiles[k] = m_heightfieldTiles[k + 1];
                    distance[k] = distance[k + 1];
                }
                at = kHeightfieldTiles - 1;
            }
            else
                ++m_heightfieldTileCount;
            ParticleHeightfieldTile& entry = m_heightfieldTiles[at];
            entry.column = tile.column;
            entry.row = tile.row;
            entry.value = tile.value;
            entry.minX = tile.centre.x - tile.sizeX / 2.0f + tile.spacingX / 2.0f;
            entry.minZ = tile.centre.z - tile.sizeZ / 2.0f + tile.spacingZ / 2.0f;
            entry.maxX = tile.centre.x - tile.sizeX / 2.0f + tile.spacingX;
            entry.maxZ = tile.centre.z - tile.sizeZ / 2.0f + tile.spacingZ;
            entry.centre = tile.centre;
            entry.heightfield = tile.heightfield;
            distance[at] = d;
        }
}
