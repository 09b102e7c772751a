/*
 * Files entities in a quadtree by ground position and extent, and answers sphere queries from it.
 * Insert places an entity at once when it can; after that Update compares the stamp sum of each
 * entry with the stored one and re-files those that changed. With enough entries, tasks only look
 * nodes up and Apply then changes the tree on the calling thread; otherwise SequentialUpdate does
 * both entry by entry. Remove just empties an entry, and the next update returns it to the pool
 * with its old node still noted. World transforms have to be current before a node is looked up.
 */
#include "sim/SpatialGrid.h"

#include "core/Memory.h"
#include "core/QuadTree.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>
#include <new>

namespace
{
constexpr u32 kTreeDepth = 6;

// The sum, with wrap-around, of the low words of the stamps along the transform chain.
u32 StampSum(const CoTransform* physics)
{
    // Walks up to the root, so a moved ancestor changes the sum even when the entity's own stamp
    // stays the same.
    u32 sum = 0;
    for (const CoTransform* node = physics; node != nullptr; node = node->GetParent())
        sum += u32(node->GetChangeStamp());
    return sum;
}

s32 ClampToS32(s64 value)
{
    if (value > 0x7fffffffLL)
        return 0x7fffffff;
    // The lower limit is the negated upper one, not the lowest 32-bit value, so a result can be
    // negated without overflow.
    if (value < -0x7fffffffLL)
        return -0x7fffffff;
    return s32(value);
}
} // namespace

s32 SpatialGrid::ToFixed(float value)
{
    // value * 16384 leaves the 32-bit range from 131072 units on; NaN counts as 0. Plain
    // comparisons clamp (NaN is out of the way), so the queries call no library function.
    if (!(value == value))
        return 0;
    // A double holds each 32-bit integer exactly, which keeps the limit tests exact. The cast cuts
    // toward zero: 1.5 becomes 24576, and 0.0001 (1.6384) becomes 1.
    double scaled = double(value) * 16384.0;
    if (scaled > 2147483647.0)
        scaled = 2147483647.0;
    else if (scaled < -2147483647.0)
        scaled = -2147483647.0;
    return s32(scaled);
}

void* SpatialGrid::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::TitleMisc);
}

void SpatialGrid::operator delete(void* block)
{
    Memory::SafeFree(block);
}

SpatialGrid* SpatialGrid::Create(SimWorld* world, const vec3& centre, u32 cells, float cellSize)
{
    (void)world;
    // The cell count applies to each side of a middle cell: 4 cells of size 10 give a side of 90,
    // reaching 45 from the centre.
    return new SpatialGrid(centre.x, centre.z, float(2 * cells + 1) * cellSize);
}

SpatialGrid::SpatialGrid(float centreX, float centreZ, float side)
    : m_entries(MemoryTag::PhysicsRuntime), m_table(MemoryTag::PhysicsRuntime), m_chunks(MemoryTag::PhysicsRuntime),
      m_side(side)
{
    NewTree(vec3(centreX, 0.0f, centreZ));
    m_chunks.Add(static_cast<SpatialGridEntry*>(
        Memory::Alloc(sizeof(SpatialGridEntry) * kPoolChunk, MemoryTag::PhysicsRuntime)));
    for (u32 i = 0; i < 3; ++i)
    {
        // Each task keeps a pointer to its range inside this object, so Update only rewrites the
        // ranges and reuses the tasks.
        m_ranges[i] = {this, 0, 0};
        m_tasks[i] = new TaskInstance<TaskRange>(&m_ranges[i], &TaskRange::Run);
    }
}

SpatialGrid::~SpatialGrid()
{
    delete m_tree;
    for (TaskInstance<TaskRange>* task : m_tasks)
        delete task;
    for (SpatialGridEntry* chunk : m_chunks)
        Memory::Free(chunk);
}

void SpatialGrid::NewTree(const vec3& centre)
{
    // Everything filed goes with the old tree, so entries that still name its nodes must have them
    // reset, as Recentre does.
    delete m_tree;
    m_origin[0] = centre.x - m_side / 2.0f;
    m_origin[1] = centre.z - m_side / 2.0f;
    m_originFixed[0] = ToFixed(m_origin[0]);
    m_originFixed[1] = ToFixed(m_origin[1]);
    m_tree = new QuadTree(m_origin[0], m_origin[1], m_side, kTreeDepth, MemoryTag::PhysicsRuntime);
}

SpatialGridEntry* SpatialGrid::AllocEntry()
{
    if (m_freeHead >= 0)
    {
        // A reused entry keeps its poolIndex and staleCell; MoveEntry needs the latter to take it
        // out of the node it was left in.
        SpatialGridEntry* entry = &PoolAt(m_freeHead);
        m_freeHead = entry->nextFree;
        return entry;
    }
    // A new chunk when the last one is full: entries in use never move.
    if (m_poolUsed == m_chunks.Count() * kPoolChunk)
        m_chunks.Add(static_cast<SpatialGridEntry*>(
            Memory::Alloc(sizeof(SpatialGridEntry) * kPoolChunk, MemoryTag::PhysicsRuntime)));
    // Indices run on across chunks: 3072 is slot 0 of the second chunk.
    const s32 index = s32(m_poolUsed++);
    SpatialGridEntry* entry = &PoolAt(index);
    entry->poolIndex = index;
    entry->staleCell = -1;
    return entry;
}

void SpatialGrid::FreeEntry(SpatialGridEntry* entry)
{
    entry->nextFree = m_freeHead;
    m_freeHead = entry->poolIndex;
}

// With no accessor or no physics component the bounds read as zero. Without withOffset the entry
// keeps the vertical offset it had.
void SpatialGrid::ReadBounds(SpatialGridEntry& entry, bool withOffset)
{
    float bounds[3] = {0.0f, 0.0f, 0.0f};
    if (s_access.getBounds != nullptr && entry.physics != nullptr)
        s_access.getBounds(entry.physics, bounds);
    entry.extent = ToFixed(bounds[0]);
    entry.radius = ToFixed(bounds[1]);
    if (withOffset)
        entry.verticalOffset = ToFixed(bounds[2]);
}

s32 SpatialGrid::FindNode(const SpatialGridEntry& entry, bool create) const
{
    const vec3& p = entry.physics->GetCleanWorldTransform().position;
    // The difference of two 32-bit values can need 33 bits, so it is taken in 64 and clamped
    // afterwards.
    const s32 x = ClampToS32(s64(ToFixed(p.x)) - m_originFixed[0]);
    const s32 z = ClampToS32(s64(ToFixed(p.z)) - m_originFixed[1]);
    // A lookup that may not create nodes can come back with -1; the callers then retry through
    // Relocate.
    const u16 node = m_tree->FindCell(x, z, entry.extent, !create);
    return node == QuadTree::kNoNode ? -1 : s32(node);
}

void SpatialGrid::MoveEntry(SpatialGridEntry& entry, s32 node)
{
    // The current cell comes first, then the node a removed entry was left in. With neither, the
    // tree is told there is no node to leave.
    const s32 from = entry.cell >= 0 ? entry.cell : entry.staleCell;
    m_tree->MoveToCell(from < 0 ? QuadTree::kNoNode : u16(from), uptr(&entry), u16(node));
    entry.staleCell = -1;
}

// Answers the node without storing it; the caller writes it to cell, which must still hold the old
// node during the move.
s32 SpatialGrid::Relocate(SpatialGridEntry& entry)
{
    const s32 node = FindNode(entry, true);
    if (node != entry.cell)
        MoveEntry(entry, node);
    return node;
}

void SpatialGrid::Insert(Entity* entity)
{
    SpatialGridEntry* entry = AllocEntry();
    entry->entity = entity;
    entry->physics = static_cast<CoTransform*>(entity->GetCached(CachedComponent::Physics));
    ReadBounds(*entry, true);
    entry->cell = -1;
    entry->newCell = -1;
    entry->stampSum = 0;
    // An entity that can't be placed now keeps newCell at -1, which makes a later update try
    // again.
    if (!m_disabled && m_tree != nullptr && entry->physics != nullptr)
    {
        entry->physics->GetWorldTransform(); // brings a dirty transform up to date
        const s32 node = FindNode(*entry, true);
        if (node >= 0)
            MoveEntry(*entry, node);
        entry->cell = node;
        entry->newCell = node;
        entry->stampSum = StampSum(entry->physics);
    }
    m_entries.Add(entry);
    m_table.Set(entity, entry);
}

void SpatialGrid::Remove(Entity* entity)
{
    SpatialGridEntry** found = m_table.Find(entity);
    if (found == nullptr)
        return;
    SpatialGridEntry* entry = *found;
    m_table.Remove(entity);
    // An entry that was never filed since its reuse has no cell, and its older staleCell must
    // survive.
    if (entry->cell >= 0)
        entry->staleCell = entry->cell;
    // The null entity marks the entry as removed. It stays in the entry array until an update
    // drops it, so array positions don't shift here.
    entry->entity = nullptr;
    entry->physics = nullptr;
    entry->cell = -1;
    entry->newCell = -1;
}

void SpatialGrid::UpdateExtents(Entity* entity)
{
    SpatialGridEntry** found = m_table.Find(entity);
    if (found == nullptr)
        return;
    SpatialGridEntry& entry = **found;
    // Read again, since the cached component may differ from the one seen at insertion.
    entry.physics = static_cast<CoTransform*>(entity->GetCached(CachedComponent::Physics));
    ReadBounds(entry, false);
    if (m_disabled || m_tree == nullptr || entry.physics == nullptr)
    {
        entry.stampSum = 0;
        return;
    }
    entry.physics->GetWorldTransform();
    entry.cell = Relocate(entry);
    entry.newCell = entry.cell;
    entry.stampSum = StampSum(entry.physics);
}

const SpatialGridEntry* SpatialGrid::FindEntry(Entity* entity) const
{
    SpatialGridEntry** found = m_table.Find(entity);
    return found != nullptr ? *found : nullptr;
}

s32 SpatialGrid::GetCell(Entity* entity) const
{
    const SpatialGridEntry* entry = FindEntry(entity);
    return entry != nullptr ? entry->cell : -1;
}

// The last entry lands at this index, so callers look at the same index again before moving on.
void SpatialGrid::DropEntryAt(u32 index)
{
    FreeEntry(m_entries[index]);
    m_entries.RemoveAtSwap(index);
}

void SpatialGrid::TaskRange::Run(TaskInstance<TaskRange>*)
{
    // Reads transforms (already clean), stamps and the tree; writes only this range's new cells.
    for (u32 i = first; i < first + count; ++i)
    {
        SpatialGridEntry& entry = *grid->m_entries[i];
        if (entry.entity == nullptr || entry.physics == nullptr)
            continue;
        // Lookup only, because creating a node would change the tree under the other tasks. A -1
        // left here is resolved by Apply.
        if (StampSum(entry.physics) != entry.stampSum)
            entry.newCell = grid->FindNode(entry, false);
    }
}

void SpatialGrid::Apply()
{
    for (u32 i = 0; i < m_entries.Count();)
    {
        SpatialGridEntry& entry = *m_entries[i];
        if (entry.entity == nullptr)
        {
            DropEntryAt(i);
            continue;
        }
        if (entry.physics != nullptr)
        {
            // An entry going from cell 7 to newCell 12 is moved directly; -1 means no fitting node
            // was found, and Relocate may create one now that the tasks are done.
            if (entry.newCell == -1)
                entry.newCell = Relocate(entry);
            else if (entry.newCell != entry.cell)
                MoveEntry(entry, entry.newCell);
            entry.cell = entry.newCell;
            entry.stampSum = StampSum(entry.physics);
        }
        ++i;
    }
    m_entries.Compact();
}

void SpatialGrid::SequentialUpdate()
{
    for (u32 i = 0; i < m_entries.Count();)
    {
        SpatialGridEntry& entry = *m_entries[i];
        if (entry.entity == nullptr)
        {
            DropEntryAt(i);
            continue;
        }
        // Advanced right after the drop test, so the skips below need not do it.
        ++i;
        if (entry.physics == nullptr)
            continue;
        const u32 sum = StampSum(entry.physics);
        // An unchanged sum is not enough: entries with newCell -1, such as those inserted while
        // the grid was off, still need placing.
        if (sum == entry.stampSum && entry.newCell != -1)
            continue;
        entry.physics->GetWorldTransform();
        entry.newCell = FindNode(entry, false);
        if (entry.newCell == -1)
            entry.newCell = Relocate(entry);
        else if (entry.newCell != entry.cell)
            MoveEntry(entry, entry.newCell);
        entry.cell = entry.newCell;
        // Stores the sum taken before the transform was refreshed, so any stamp the refresh
        // changes shows up as a difference next time.
        entry.stampSum = sum;
    }
    m_entries.Compact();
}

void SpatialGrid::Prune()
{
    // Counts calls, so one call in 30 prunes the tree.
    if (--m_pruneCountdown <= 0)
    {
        m_tree->CountAndPrune(0);
        m_pruneCountdown = kPruneInterval;
    }
}

void SpatialGrid::Update(TaskDispatcher* dispatcher)
{
    if (m_disabled || m_tree == nullptr)
        return;
    m_updating = true;
    if (dispatcher != nullptr && m_entries.Count() >= kParallelThreshold)
    {
        // World transforms are brought up to date here, so that the tasks only read them: two
        // tasks must never update a shared dirty parent chain at once.
        for (SpatialGridEntry* entry : m_entries)
        {
            if (entry->entity != nullptr && entry->physics != nullptr && entry->physics->IsDirty())
                entry->physics->UpdateWorldTransform();
        }
        const u32 total = m_entries.Count();
        // The added 1 covers the remainder: 17 entries give chunks of 6, so the ranges start at 0,
        // 6 and 12 and the last holds 5.
        const u32 chunk = total / 3 + 1;
        for (u32 i = 0; i < 3; ++i)
        {
            const u32 first = i * chunk < total ? i * chunk : total;
            m_ranges[i].first = first;
            m_ranges[i].count = first + chunk < total ? chunk : total - first;
            ThreadTask::Prepare(m_tasks[i], dispatcher);
            dispatcher->Submit(m_tasks[i]);
        }
        // Apply rewrites the entries and the tree that the tasks read, so all three must have
        // finished before it starts.
        dispatcher->Flush(true);
        Apply();
    }
    else
    {
        SequentialUpdate();
    }
    Prune();
    m_updating = false;
}

void SpatialGrid::SetDisabled(bool disabled)
{
    const bool was = m_disabled;
    m_disabled = disabled;
    // While the grid is off, Update returns at once, so moves and removed entries pile up. Only
    // the change from off to on catches up with them; repeating the same state does nothing more.
    if (was && !disabled && m_tree != nullptr)
    {
        m_updating = true;
        SequentialUpdate();
        Prune();
        m_updating = false;
    }
}

void SpatialGrid::Recentre(const vec3& centre)
{
    NewTree(centre);
    // The -1 in newCell is what makes the next update place an entry again even if it hasn't
    // moved. Until then queries don't find it, since the new tree starts empty.
    for (SpatialGridEntry* entry : m_entries)
    {
        entry->cell = -1;
        entry->newCell = -1;
        entry->stampSum = 0;
    }
    // Nothing is filed in the new tree, free entries included.
    for (u32 i = 0; i < m_poolUsed; ++i)
        PoolAt(s32(i)).staleCell = -1;
}

u32 SpatialGrid::QuerySphere(const float sphere[4], u32 collisionWord, Array<Entity*>& result)
{
    result.Resize(0);
    if (m_tree == nullptr)
        return 0;
    const s32 x = ToFixed(sphere[0]);
    const s32 y = ToFixed(sphere[1]);
    const s32 z = ToFixed(sphere[2]);
    const s32 r = ToFixed(sphere[3]);
    uptr candidatesInline[128];
    Array<uptr> candidates(candidatesInline, 128, MemoryTag::Gameplay);
    m_tree->QueryCircle(r, z, x, candidates);
    // Hits can't outnumber candidates, so the array is sized once and cut down to the hits at the
    // end.
    result.Resize(candidates.Count());
    u32 hits = 0;
    for (uptr candidate : candidates)
    {
        const SpatialGridEntry& entry = *reinterpret_cast<const SpatialGridEntry*>(candidate);
        Entity* entity = entry.entity;
        // Removed entries are still filed in the tree and turn up as candidates.
        if (entity == nullptr || entry.physics == nullptr)
            continue;
        if (s_access.shouldCollide != nullptr)
        {
            const u32 word = s_access.getCollisionWord != nullptr ? s_access.getCollisionWord(entry.physics) : 0;
            if (!s_access.shouldCollide(collisionWord, word))
                continue;
        }
        const vec3 p = entry.physics->GetWorldPosition();
        // Differences of clamped 32-bit values reach 2^32, so their squares are taken in 128 bits.
        const __int128 dx = s64(ToFixed(p.x)) - x;
        const __int128 dy = s64(ToFixed(p.y)) + entry.verticalOffset - y;
        const __int128 dz = s64(ToFixed(p.z)) - z;
        const __int128 reach = s64(entry.radius) + r;
        // Compares squares, so no root is needed, and touching spheres count as a hit. An entry
        // radius of 0.5 and a query radius of 1 reach 8192 + 16384 = 24576.
        if (reach * reach >= dx * dx + dy * dy + dz * dz)
            result[hits++] = entity;
    }
    result.Resize(hits);
    return hits;
}
