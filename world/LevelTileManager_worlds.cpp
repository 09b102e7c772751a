/*
 * Moves the cached tiles from one world state to another, reloads flagged tiles, and requests or
 * unloads the resources that tile descriptions name. A world switch runs in two passes: the first
 * gives changed tiles their new description, clumps and path data while holding on to the old
 * placements, the second makes the entities follow the difference between old and new. Removed
 * entities are flushed between such steps, before replacements are made. The sweep and the unload
 * functions work from handles alone and leave resources in use to the unload-if-unused checks.
 */
#include "world/LevelTileManager.h"

#include "core/Log.h"
#include "core/ThreadPool.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/DomainManager.h"
#include "world/Domain.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"
#include "world/TerrainTile.h"

namespace
{
// The sweep of stale descriptions runs at most once in this many main-world steps plus one.
constexpr s32 kSweepInterval = 30;

// World 0 of the simulation manager, or null while there is no manager, so callers must test the
// result.
SimWorld* WorldsMainWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(0) : nullptr;
}

// Loaded and acquired by nobody: unloaded.
void UnloadWhenUnused(RsHandle handle)
{
    if (handle.IsValid() && RsHandleWord::IsLoaded(handle.GetWord()))
        RsHandleWord::UnloadIfUnused(handle.GetWord(), RsHandleWord::GetDescriptor(handle.GetWord()));
}

// Loaded and wanted by nobody: unloaded.
void UnloadWhenUnreferenced(RsHandle handle)
{
    if (handle.IsValid() && RsHandleWord::IsLoaded(handle.GetWord()))
        RsHandleWord::UnloadIfUnreferenced(handle.GetWord());
}

// Descriptions may lack placed or visual objects; the test for an invalid handle here spares the
// callers one.
void RequestObjects(Rs_InstanceMgr& rows, RsHandle handle)
{
    if (handle.IsValid())
        (void)rows.Request(handle.GetRow(), rows.GetDescriptor(handle.GetRow()), 500, false, false, false);
}

// The object data of a handle, acquired (waiting for it); null for none. Release with
// ReleaseObjects.
const ObjectData* AcquireObjects(RsHandle handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    // A failed acquire is released right here because ReleaseObjects ignores null data. Every path
    // therefore releases once, and callers may pass a null result on without checking it.
    const auto* data = static_cast<const ObjectData*>(rows->AcquireBlocking(handle.GetRow(), rows->GetDescriptor(handle.GetRow())));
    if (data == nullptr)
        rows->Release(handle.GetRow(), rows->GetDescriptor(handle.GetRow()));
    return data;
}

// Takes the pointer only to learn whether the acquire succeeded; the release itself goes by the
// handle, which must be the one that was acquired.
void ReleaseObjects(RsHandle handle, const ObjectData* data)
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get(); rows != nullptr && data != nullptr)
        rows->Release(handle.GetRow(), rows->GetDescriptor(handle.GetRow()));
}

// The domain's entities follow their placements from the old object data to the new: what only
// the old places goes, what only the new places is made at the offset.
void ApplyObjectsDifference(const ObjectData* before, const ObjectData* after, Domain* domain, const vec3& offset)
{
    // The list of placements to create holds bare pointers, and placements are deleted with the
    // ObjectData that owns them. Callers must therefore keep both sides acquired until this
    // returns.
    Array<EntityRef> toDestroy(MemoryTag::Level);
    Array<PrototypePlacement*> toCreate(MemoryTag::Level);
    TileManager::DiffPlacements(before, after, toDestroy, toCreate, domain->GetEntities());
    TileManager::ApplyPlacementDiff(toDestroy, toCreate, domain, offset);
}

// Domains removed meanwhile are deleted and the main world's destroy list is flushed.
void FlushRemovedEntities()
{
    (void)DomainManager::FlushDeletedDomains();
    if (SimWorld* main = WorldsMainWorld())
        main->FlushPendingDestroys();
}
} // namespace

void LevelTileManager::SetWorld(const Name& world)
{
    // Held by value because SetWorldName replaces the current name further down, while the old one
    // is still needed to look up the previous descriptions and global objects.
    const Name old = m_tiles.GetWorldName();
    if (world == old)
        return;
    // When neither state has tiles of its own, both resolve to the level's own descriptions
    // everywhere, and the pass over the cache is skipped.
    const bool oldHasTiles = !old.IsEmpty() && m_level.AggregateOverrideTiles.Find(old) != nullptr;
    const bool newHasTiles = !world.IsEmpty() && m_level.AggregateOverrideTiles.Find(world) != nullptr;
    // A state from a script or a save that the level does not know shows the level's own tiles.
    if (!world.IsEmpty() && !newHasTiles)
        Log::Get().Printf(kLogTile, kLogWarning, "world state \"%s\": the level has no tiles of its own for it",
                          world.Text());
    // The name changes before RegisterTerrainTiles runs, since that hands out the descriptions in
    // effect for the current name. Outstanding tasks are finished before any record gets a
    // different description.
    m_tiles.SetWorldName(world);
    FinishPendingTasks();
    RegisterTerrainTiles();
    m_tiles.SetWorldStateDomain(world.IsEmpty() ? nullptr : DomainManager::GetKnownDomain(kKD_WorldState));

    // This array, oldDescriptions and oldObjects run in parallel: each changed tile adds one entry
    // to all three, a null one where nothing was acquired, so that one index serves them in the
    // second pass.
    Array<TileRecord*> changed(MemoryTag::Level);
    Array<const TileData*> oldDescriptions(MemoryTag::Level);
    // The placements an active tile had, held until its entities have followed the new ones.
    Array<const ObjectData*> oldObjects(MemoryTag::Level);
    if (oldHasTiles || newHasTiles)
    {
        Array<TileRecord*> relink(MemoryTag::Level);
        for (const auto& entry : m_tiles.GetCache())
        {
            TileRecord& record = *entry.value;
            if (record.description == nullptr)
                continue;
            const TileData* before = FindTileDescription(old, record.column, record.row);
            const TileData* after = FindTileDescription(world, record.column, record.row);
            // Descriptions are compared by address, so a tile that falls back to the level's own
            // in both states is left alone. A tile without a description in the new state keeps
            // the one it has.
            if (before == after || after == nullptr)
                continue;
            changed.Add(&record);
            oldDescriptions.Add(before);
            // Path data and placed objects are compared separately: an override that swaps only
            // the path data relinks navigation but leaves the tile's placed entities standing.
            const bool pathChanged = before == nullptr || !(before->PathTileData_ == after->PathTileData_);
            const bool objectsChanged = before == nullptr || !(before->PlacedObjects == after->PlacedObjects);
            auto* terrain = static_cast<TerrainTile*>(record.object);
            const bool active = record.IsActive() && terrain != nullptr;
            // A tile the old world does not describe (its record kept a description from an
            // earlier state) has no old placements to follow: its entities are made anew.
            if (before == nullptr && active)
                Log::Get().Printf(kLogTile, kLogWarning,
                                  "world state \"%s\": tile (%d,%d) has no description in \"%s\", its objects are made anew",
                                  world.Text(), record.column, record.row, old.Text());
            // Acquired before MakeTileClumps drops the record's old clumps and their references;
            // otherwise the old placements could be gone by the time the second pass compares
            // them.
            oldObjects.Add(objectsChanged && active && before != nullptr ? AcquireObjects(before->PlacedObjects)
                                                                         : nullptr);
            // The old path tile leaves navigation before the record takes its new description; the
            // new one is entered only after the loop.
            if (pathChanged && active)
                DetachPathTile(record);

            record.description = after;
            MakeTileClumps(record);
            // Active tiles are requested at level 2. An inactive tile that asked for its visuals
            // earlier keeps that mark and gets 2 as well, any other gets 1.
            record.visualRequested |= active ? 1 : 0;
            RequestTileClumps(record, record.visualRequested != 0 ? 2 : 1);
            // The tile takes the new placed objects: its collision and visual objects go down
            // with the old ones.
            if (terrain != nullptr)
                terrain->SetDescription(after);
            if (pathChanged && active)
                relink.Add(&record);
            if (objectsChanged && active)
                (void)terrain->CreateObjects();
        }
        // One lock spans all the new path tiles, so navigation is locked and released once and not
        // for each tile.
        LockNavigation(true);
        for (TileRecord* record : relink)
            AttachPathTile(*record);
        LockNavigation(false);
    }
    // The scope triggers re-evaluate what they stream for the new world.
    TileManager::NotifyWorldSwitched();

    // The world-state objects follow the new world's placements.
    const RsRef<ObjectData>* newGlobals = m_level.WorldStateGlobalObjects.Find(world);
    // Without a valid entry for the new state, no difference is applied to the global objects
    // here.
    if (newGlobals != nullptr && newGlobals->IsValid())
    {
        const RsRef<ObjectData>* oldGlobals = m_level.WorldStateGlobalObjects.Find(old);
        // If the old state had no entry, the handle is invalid, the old data is null and only the
        // new placements go into the comparison.
        const RsHandle oldHandle = oldGlobals != nullptr ? RsHandle(*oldGlobals) : RsHandle();
        const ObjectData* before = AcquireObjects(oldHandle);
        const ObjectData* after = AcquireObjects(*newGlobals);
        if (Domain* domain = DomainManager::GetKnownDomain(kKD_WorldState))
            ApplyObjectsDifference(before, after, domain, vec3());
        ReleaseObjects(oldHandle, before);
        ReleaseObjects(*newGlobals, after);
    }
    FlushRemovedEntities();

    // The placed entities of every changed active tile follow its new placements; a tile whose
    // entities were never made makes them now.
    u32 rebuilt = 0;
    for (u32 i = 0; i < changed.Count(); ++i)
    {
        TileRecord& record = *changed[i];
        auto* terrain = static_cast<TerrainTile*>(record.object);
        const TileData* before = oldDescriptions[i];
        // Repeats the first pass's test for changed objects; the record's description is by now
        // the new one, so the old side comes from the parallel array.
        if (record.IsActive() && terrain != nullptr &&
            (before == nullptr || !(before->PlacedObjects == record.description->PlacedObjects)))
        {
            ObjectScope& scope = terrain->GetScope();
            if (before == nullptr && scope.GetDomain() != nullptr)
            {
                // Without old placements there is nothing to compare against, so the existing
                // entities are killed and flushed before the domain is looked up again. What that
                // lookup finds decides between applying a difference and creating everything.
                scope.KillEntities();
                FlushRemovedEntities();
            }
            if (Domain* domain = scope.GetDomain())
                ApplyObjectsDifference(oldObjects[i], scope.GetObjectData(), domain, scope.GetPosition());
            else
                (void)scope.CreateEntities();
            // The entities are now up to date, so SpawnPendingTileObjects must not take this tile
            // for one that still waits for them.
            record.flags &= ~TileRecord::kObjectsPending;
            ++rebuilt;
        }
        // Stands outside the condition so that every acquire of the first pass is matched, even
        // for a tile that was not rebuilt; null entries are ignored.
        ReleaseObjects(before != nullptr ? RsHandle(before->PlacedObjects) : RsHandle(), oldObjects[i]);
    }
    FlushRemovedEntities();
    Log::Get().Printf(kLogAlways, kLogTrace, "world state \"%s\": %u tiles changed, %u rebuilt", world.Text(),
                      changed.Count(), rebuilt);
}

void LevelTileManager::FlagTilesForReload()
{
    // Visits the square of active grid places: a radius of 1 gives offsets -1 to 1 both ways, nine
    // places. Places without a record or without a tile object are passed over.
    const s32 radius = m_tiles.GetActiveRadius();
    for (s32 i = -radius; i <= radius; ++i)
        for (s32 j = -radius; j <= radius; ++j)
            if (TileRecord* record = m_tiles.GetGridRecord(i, j); record != nullptr && record->object != nullptr)
                record->flags |= TileRecord::kFlaggedForReload;
}

void LevelTileManager::ReloadFlaggedTiles()
{
    Array<TerrainTile*> reloaded(MemoryTag::Level);
    const s32 radius = m_tiles.GetActiveRadius();
    for (s32 i = -radius; i <= radius; ++i)
    {
        for (s32 j = -radius; j <= radius; ++j)
        {
            TileRecord* record = m_tiles.GetGridRecord(i, j);
            if (record == nullptr || record->object == nullptr || (record->flags & TileRecord::kFlaggedForReload) == 0)
                continue;
            auto* terrain = static_cast<TerrainTile*>(record->object);
            // All flagged tiles are killed first, then flushed together, and only then are new
            // entities made, so that old and new ones do not overlap. The list remembers which
            // terrains to refill.
            terrain->GetScope().KillEntities();
            reloaded.Add(terrain);
        }
    }
    // The scope triggers' loaded scopes go down with the tiles and come back in new domains.
    const u32 scopes = TileManager::KillTriggerScopes();
    if (!reloaded.IsEmpty() || scopes != 0)
        FlushRemovedEntities();
    for (TerrainTile* terrain : reloaded)
        (void)terrain->GetScope().CreateEntities();
    if (scopes != 0)
        TileManager::RemakeTriggerScopes();
    // Clears the flag over the whole cache and not just the active window, so a tile that left the
    // window after being flagged does not carry the flag into a later reload.
    for (const auto& entry : m_tiles.GetCache())
        entry.value->flags &= ~TileRecord::kFlaggedForReload;
    Log::Get().Printf(kLogAlways, kLogTrace, "tiles reloaded: %u, scopes reloaded: %u", reloaded.Count(), scopes);
}

void LevelTileManager::SweepStaleTileResources(bool force)
{
    SimWorld* main = WorldsMainWorld();
    const u64 step = main != nullptr ? u64(s64(main->GetTickCounter())) : 0;
    // With a sweep at step 100, steps up to 130 return here and 131 sweeps again. The subtraction
    // is unsigned, so a counter that has gone back gives a huge difference and lets the sweep run.
    // The force argument does not shorten the wait.
    if (m_sweptOnce && step - m_lastSweepStep <= u64(kSweepInterval))
        return;
    m_sweptOnce = true;
    m_lastSweepStep = step;

    const Name& current = m_tiles.GetWorldName();
    const s32 outer = m_tiles.GetOuterRadius();
    const s64 centreColumn = m_tiles.GetCentreColumn();
    const s64 centreRow = m_tiles.GetCentreRow();
    for (LevelData::TileIterator it(m_level); !it.IsDone(); it.Next())
    {
        const s32 column = it.GetKey().first;
        const s32 row = it.GetKey().second;
        // The differences are taken in 64 bits so that extreme tile or centre values cannot
        // overflow.
        const s64 dc = s64(column) - centreColumn;
        const s64 dr = s64(row) - centreRow;
        const bool outside = dc < -outer || dc > outer || dr < -outer || dr > outer;
        const bool otherWorld = !(it.GetGameState() == current);
        if (!force && !otherWorld && !outside)
            continue;
        const TileData& stale = it.GetTileData();
        const TileData* inEffect = FindTileDescription(current, column, row);
        // A stale description may share a resource with the one in effect for the same tile, for
        // example when an override replaces only the terrain shape. Inside the outer radius, such
        // a shared resource stays loaded unless the sweep is forced.
        const auto wanted = [&](const RsHandle& handle, const RsHandle& effect)
        { return force || outside || inEffect == nullptr || !(handle == effect); };
        if (wanted(stale.PathTileData_, inEffect != nullptr ? RsHandle(inEffect->PathTileData_) : RsHandle()))
            UnloadWhenUnused(stale.PathTileData_);
        if (wanted(stale.TerrainShape, inEffect != nullptr ? RsHandle(inEffect->TerrainShape) : RsHandle()))
            UnloadWhenUnused(stale.TerrainShape);
    }
}

void LevelTileManager::RequestCachedTileObjects()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return;
    for (const auto& entry : m_tiles.GetCache())
    {
        if (const TileData* description = entry.value->description)
        {
            RequestObjects(*rows, description->PlacedObjects);
            RequestObjects(*rows, description->VisualObjects);
        }
    }
    RequestObjects(*rows, m_level.GlobalObjects);
}

void LevelTileManager::UnloadUnusedTileObjects()
{
    for (const auto& entry : m_tiles.GetCache())
    {
        if (const TileData* description = entry.value->description)
        {
            UnloadWhenUnreferenced(description->PlacedObjects);
            UnloadWhenUnreferenced(description->VisualObjects);
        }
    }
    UnloadWhenUnreferenced(m_level.GlobalObjects);
}
