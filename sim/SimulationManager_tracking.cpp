/*
 * Keeps a process-wide list of records that tie an entity to a debugging object made by the
 * installed factory. TrackEntity fills a record, and releasing its handle frees the record for
 * reuse while its object lives on until the reuse or DeleteTrackedObjects. Entities that are not
 * forced are admitted by the predicate for the categories whose bits are set in the mask, and
 * SetTrackCategory keeps the records in step when a bit changes.
 */
#include "sim/SimulationManager.h"

#include "core/EntityRef.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"


namespace
{
// A record whose handle resolves to null is free, whether the entity was untracked or is gone.
struct TrackedRecord
{
    EntityRef handle;
    bool forced = false;
    SimulationManager::TrackedObject* object = nullptr;
};

Array<TrackedRecord*>& Records()
{
    static Array<TrackedRecord*> s_records(MemoryTag::DebugUI);
    return s_records;
}

SimulationManager::TrackHooks g_hooks = {nullptr, nullptr};
// Bit n stands for category n, so 2 enables category 1 alone.
u32 g_categoryMask = 2;

// Calls the predicate unchecked, so callers test it for null first. Passing ~0u as the exception
// leaves no category out.
bool MatchesEnabled(Entity* entity, u32 except)
{
    for (u32 category = 0; category < 9; ++category)
    {
        if (category != except && (g_categoryMask & (1u << category)) != 0 && g_hooks.predicate(entity, category))
            return true;
    }
    return false;
}

TrackedRecord* RecordOf(Entity* entity)
{
    for (TrackedRecord* record : Records())
    {
        if (record->handle.Get() == entity)
            return record;
    }
    return nullptr;
}
} // namespace

void SimulationManager::SetTrackHooks(const TrackHooks& hooks)
{
    g_hooks = hooks;
}

u32 SimulationManager::GetTrackCategoryMask()
{
    return g_categoryMask;
}

void SimulationManager::TrackEntity(Entity* entity, bool forced)
{
    if (g_hooks.factory == nullptr || entity == nullptr)
        return;
    // Without a predicate every entity passes.
    if (!forced && g_hooks.predicate != nullptr && !MatchesEnabled(entity, ~0u))
        return;
    // One record per entity: a second call changes nothing, not even the forced flag.
    if (RecordOf(entity) != nullptr)
        return;
    TrackedRecord* slot = nullptr;
    for (TrackedRecord* record : Records())
    {
        if (record->handle.Get() == nullptr)
        {
            slot = record;
            delete slot->object;
            slot->object = nullptr;
            break;
        }
    }
    if (slot == nullptr)
    {
        slot = new TrackedRecord;
        Records().Add(slot);
    }
    slot->object = g_hooks.factory();
    EntityRef::FromObject(entity, slot->handle);
    if (slot->object != nullptr)
        slot->object->Init(entity);
    slot->forced = forced;
}

void SimulationManager::UntrackEntity(Entity* entity)
{
    if (TrackedRecord* record = RecordOf(entity))
        record->handle.Release();
}

void SimulationManager::SetTrackCategory(u32 category, bool enabled)
{
    if (category >= 9)
        return;
    if (enabled)
    {
        g_categoryMask |= 1u << category;
        SimulationManager* manager = Get();
        SimWorld* main = manager != nullptr ? manager->GetWorld(0) : nullptr;
        if (g_hooks.predicate == nullptr || main == nullptr)
            return;
        Array<Entity*> named(MemoryTag::DebugUI);
        // Enabling a category picks up only live named entities of world 0.
        main->GetNames().CollectLive(named);
        for (Entity* entity : named)
        {
            if (g_hooks.predicate(entity, category))
                TrackEntity(entity, false);
        }
        return;
    }
    g_categoryMask &= ~(1u << category);
    if (g_hooks.predicate == nullptr)
        return;
    for (TrackedRecord* record : Records())
    {
        Entity* entity = record->handle.Get();
        if (entity == nullptr || record->forced)
            continue;
        // An entity that also matches another enabled category stays: with categories 1 and 2 on,
        // switching 2 off keeps one that matches 1.
        if (g_hooks.predicate(entity, category) && !MatchesEnabled(entity, category))
            record->handle.Release();
    }
}

void SimulationManager::DeleteTrackedObjects()
{
    for (TrackedRecord* record : Records())
    {
        delete record->object;
        delete record;
    }
    Records().Free();
}
