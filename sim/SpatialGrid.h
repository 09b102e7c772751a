#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/TaskDispatcher.h"
#include "core/Vector.h"

class Component;
class CoTransform;
class Entity;
class QuadTree;
class SimWorld;

// One entity in the grid. Entries never move while in use: the entry array, the entity table and
// the tree's node lists hold their addresses. The tree has no removal of its own, so a removed
// entry stays filed in its node as an empty entry until it is reused, when moving it to its new
// node takes it out of the old one.
struct SpatialGridEntry
{
    Entity* entity;      // null once removed; freed by the next update
    CoTransform* physics; // the entity's physics component, whose position is the entity's
    s32 extent;          // fixed point: the half-size that must fit in a node
    s32 radius;          // fixed point: the radius of the sphere test
    s32 verticalOffset;  // fixed point: added to the position's y in the sphere test
    s32 cell;            // the node holding the entity, -1 none
    s32 newCell;         // the node the last update computed, -1 none
    u32 stampSum;        // change stamps of the physics component and its ancestors; 0 forces placement
    s32 nextFree;        // in a free entry: the next free entry's index
    s32 staleCell;       // a removed entry stays filed here (queries skip it) until it is reused
    s32 poolIndex;       // the entry's own index in the pool
};

// The main world's index of the entities that have a physics component: a loose quadtree over the
// ground plane in fixed point (1/16384 unit), filed by the entity's position and horizontal extent
// and re-filed when the change stamps along its transform chain move. Updated once per tick, in
// three tasks when it holds 17 entries or more. Main thread, apart from those tasks.
class SpatialGrid final
{
public:
    // How the grid reads physics components, which a later subsystem defines. Without it bounds are
    // zero, collision words zero and every pair collides.
    struct PhysicsAccess
    {
        // horizontal extent, radius, vertical offset (world units)
        void (*getBounds)(const Component* physics, float out[3]);
        u32 (*getCollisionWord)(const Component* physics);
        bool (*shouldCollide)(u32 queryWord, u32 bodyWord);
    };
    static void SetPhysicsAccess(const PhysicsAccess& access) { s_access = access; }

    static constexpr u32 kParallelThreshold = 17;
    static constexpr u32 kPoolChunk = 3072;
    static constexpr s32 kPruneInterval = 30;

    SpatialGrid(float centreX, float centreZ, float side);
    ~SpatialGrid();
    SpatialGrid(const SpatialGrid&) = delete;
    SpatialGrid& operator=(const SpatialGrid&) = delete;

    // The grid of a world: centred on the point with a side of (2 * cells + 1) * cell size.
    static SpatialGrid* Create(SimWorld* world, const vec3& centre, u32 cells, float cellSize);

    void* operator new(size_t size);
    void operator delete(void* block);

    void Insert(Entity* entity);
    void Remove(Entity* entity);
    void UpdateExtents(Entity* entity);
    // Re-files what moved: in three tasks on the dispatcher with 17 entries or more, else here.
    void Update(TaskDispatcher* dispatcher);
    // A new tree around the point; every entity is placed again by the next update.
    void Recentre(const vec3& centre);
    // The entities within the sphere (centre x, y, z, radius) that the collision word admits, in
    // candidate order; answers their count.
    u32 QuerySphere(const float sphere[4], u32 collisionWord, Array<Entity*>& result);

    // The tile streaming switches the grid off while it makes or removes tile objects; switching
    // it on again runs the sequential update.
    void SetDisabled(bool disabled);
    bool IsDisabled() const { return m_disabled; }

    u32 GetEntryCount() const { return m_entries.Count(); }
    float GetSide() const { return m_side; }
    // The point the tree is centred on (y 0).
    vec3 GetCentre() const { return vec3(m_origin[0] + m_side / 2.0f, 0.0f, m_origin[1] + m_side / 2.0f); }
    const SpatialGridEntry* FindEntry(Entity* entity) const;
    // The node that holds the entity, -1 when none.
    s32 GetCell(Entity* entity) const;
    // Converts world units to fixed point, clamping to the 32-bit range first.
    static s32 ToFixed(float value);

private:
    struct TaskRange
    {
        SpatialGrid* grid;
        u32 first;
        u32 count;
        void Run(TaskInstance<TaskRange>* task);
    };

    SpatialGridEntry* AllocEntry();
    SpatialGridEntry& PoolAt(s32 index) { return m_chunks[u32(index) / kPoolChunk][u32(index) % kPoolChunk]; }
    void FreeEntry(SpatialGridEntry* entry);
    // Fills the bounds from the physics component.
    void ReadBounds(SpatialGridEntry& entry, bool withOffset);
    // Node for the entry's position and extent: lookup only, or creating nodes.
    s32 FindNode(const SpatialGridEntry& entry, bool create) const;
    s32 Relocate(SpatialGridEntry& entry);
    // Files the entry in the node, taking it out of its cell (or the node it was left in).
    void MoveEntry(SpatialGridEntry& entry, s32 node);
    void SequentialUpdate();
    void Apply();
    // Frees the entry at `index` (null entity) by moving the last one into its place.
    void DropEntryAt(u32 index);
    void Prune();
    void NewTree(const vec3& centre);

    static inline PhysicsAccess s_access = {nullptr, nullptr, nullptr};

    QuadTree* m_tree = nullptr;
    bool m_disabled = false;
    bool m_updating = false;
    s32 m_pruneCountdown = kPruneInterval;
    Array<SpatialGridEntry*> m_entries;
    HashTable<Entity*, SpatialGridEntry*> m_table;
    Array<SpatialGridEntry*> m_chunks; // fixed chunks of kPoolChunk entries; never moved
    u32 m_poolUsed = 0;
    s32 m_freeHead = -1;
    float m_side;
    float m_origin[2] = {0.0f, 0.0f};
    s64 m_originFixed[2] = {0, 0};
    TaskRange m_ranges[3];
    TaskInstance<TaskRange>* m_tasks[3] = {};
};
