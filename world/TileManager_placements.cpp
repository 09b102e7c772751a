#include "world/TileManager.h"

#include "core/RadixSort.h"
#include "core/SortedPairs.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Level.h"
#include "world/ObjectData.h"

namespace
{
// Creations that wait for the end of world 0's tick; linked so that a domain's destructor can
// drop its own.
struct PendingCreation
{
    Array<PrototypePlacement*> placements{MemoryTag::Level};
    Domain* domain = nullptr;
    vec3 offset;
    bool domainDeleted = false;
    PendingCreation* next = nullptr;
};

PendingCreation* s_pendingCreations = nullptr;

void UnlinkPendingCreation(PendingCreation* record)
{
    for (PendingCreation** link = &s_pendingCreations; *link != nullptr; link = &(*link)->next)
    {
        if (*link == record)
        {
            *link = record->next;
            return;
        }
    }
}

void CreateAfterTick(void* context)
{
    auto* record = static_cast<PendingCreation*>(context);
    UnlinkPendingCreation(record);
    if (!record->domainDeleted)
        Level::CreatePlacedEntities(record->placements, record->offset, record->domain, 0, nullptr);
    delete record;
}

u32 CountPlacements(const Array<const ObjectData*>& lists)
{
    u32 count = 0;
    for (const ObjectData* list : lists)
        count += list->prototypes.Count();
    return count;
}

// Keys with the positions they were added at, sorted by key (equal keys keep their order), so
// that a set of ids is matched against the old ids in one merge rather than a search per id.
class SortedPositions
{
public:
    explicit SortedPositions(u32 capacity) : m_capacity(capacity) { m_words.Resize(4 * capacity); }

    void Add(u32 key, u32 position)
    {
        m_words[m_count] = key;
        m_words[m_capacity + m_count] = position;
        ++m_count;
    }
    // Calls match(old pair, position) for each key that `old` (sorted, unique keys) holds.
    template <class Match>
    void MatchAgainst(Array<SortedPair>& old, Match&& match)
    {
        u32* keys = m_words.Data() + 2 * m_capacity;
        u32* positions = keys + m_capacity;
        RadixSort(m_words.Data(), m_words.Data() + m_capacity, keys, positions, m_count);
        u32 j = 0;
        for (u32 i = 0; i < m_count && j < old.Count(); ++i)
        {
            while (j < old.Count() && old[j].key < keys[i])
                ++j;
            if (j < old.Count() && old[j].key == keys[i])
                match(old[j], positions[i]);
        }
    }

private:
    Array<u32> m_words{MemoryTag::Level}; // keys and positions as added, then sorted
    u32 m_capacity;
    u32 m_count = 0;
};

// The value of an old id that a new entry shares; 0 marks the ids only the old lists hold.
constexpr u32 kSharedId = 1;
} // namespace

void TileManager::DiffPlacementSets(Array<PrototypePlacement*>& toCreate, const Array<const ObjectData*>& oldLists,
                                    const Array<const ObjectData*>& newLists, Array<EntityRef>& toDestroy,
                                    Array<EntityRef>& live)
{
    const u32 newCount = CountPlacements(newLists);
    if (toCreate.Capacity() < newCount)
        toCreate.SetCapacity(newCount);
    if (oldLists.IsEmpty())
    {
        for (const ObjectData* list : newLists)
            toCreate.AppendRange(list->prototypes.Data(), list->prototypes.Count());
        return;
    }

    const u32 oldCount = CountPlacements(oldLists);
    Array<SortedPair> oldIds(MemoryTag::Level);
    {
        Array<SortedPair> pairs(MemoryTag::Level);
        pairs.SetCapacity(oldCount);
        for (const ObjectData* list : oldLists)
            for (const PrototypePlacement* placement : list->prototypes)
                pairs.Add({placement->header.placementId, 0});
        SortedPairs::Build(pairs.Count(), oldIds, pairs.Data());
    }

    // The old ids a new entry shares are marked in place: the marked ones are the ids in both
    // lists, the unmarked ones the ids gone.
    u32 shared = 0;
    Array<u8> isShared(MemoryTag::Level);
    isShared.AddZeroed(newCount);
    {
        SortedPositions newIds(newCount);
        u32 position = 0;
        for (const ObjectData* list : newLists)
            for (const PrototypePlacement* placement : list->prototypes)
                newIds.Add(placement->header.placementId, position++);
        newIds.MatchAgainst(oldIds,
                            [&](SortedPair& old, u32 at)
                            {
                                shared += old.value != kSharedId ? 1 : 0;
                                old.value = kSharedId;
                                isShared[at] = 1;
                            });
    }
    u32 position = 0;
    for (const ObjectData* list : newLists)
        for (PrototypePlacement* placement : list->prototypes)
            if (isShared[position++] == 0)
                toCreate.Add(placement);
    if (shared == oldIds.Count())
        return;

    Array<u8> isGone(MemoryTag::Level);
    isGone.AddZeroed(live.Count());
    {
        SortedPositions liveIds(live.Count());
        for (u32 i = 0; i < live.Count(); ++i)
        {
            const Entity* entity = live[i].Get();
            // -1 is an entity made from no placement, whatever an old list holds.
            if (entity != nullptr && entity->GetLevelObjectId() != -1)
                liveIds.Add(u32(entity->GetLevelObjectId()), i);
        }
        liveIds.MatchAgainst(oldIds, [&](const SortedPair& old, u32 at) { isGone[at] = old.value != kSharedId; });
    }
    for (u32 i = 0; i < live.Count(); ++i)
        if (isGone[i] != 0)
            toDestroy.Add(live[i]);
}

void TileManager::DiffPlacements(const ObjectData* oldList, const ObjectData* newList, Array<EntityRef>& toDestroy,
                                 Array<PrototypePlacement*>& toCreate, Array<EntityRef>& live)
{
    const ObjectData* oldStorage[1] = {oldList};
    const ObjectData* newStorage[1] = {newList};
    Array<const ObjectData*> oldLists(oldStorage, 1, MemoryTag::Level);
    Array<const ObjectData*> newLists(newStorage, 1, MemoryTag::Level);
    if (oldList != nullptr)
        oldLists.Add(oldList);
    if (newList != nullptr)
        newLists.Add(newList);
    DiffPlacementSets(toCreate, oldLists, newLists, toDestroy, live);
}

void TileManager::ApplyPlacementDiff(Array<EntityRef>& toDestroy, const Array<PrototypePlacement*>& toCreate,
                                     Domain* domain, const vec3& offset)
{
    for (EntityRef& handle : toDestroy)
    {
        if (Entity* entity = handle.Get())
        {
            entity->SetDomain(nullptr);
            entity->Destroy(); // once: an entity already queued stays queued
        }
    }

    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world != nullptr && world->IsInsideTick())
    {
        // A script inside the tick: flushing now would delete entities of the lists being
        // ticked, and the new ones must not meet the old ones they replace.
        if (toCreate.IsEmpty())
            return;
        auto* record = new PendingCreation();
        record->placements.AppendRange(toCreate.Data(), toCreate.Count());
        record->domain = domain;
        record->offset = offset;
        record->next = s_pendingCreations;
        s_pendingCreations = record;
        world->RunAfterTick(&CreateAfterTick, record);
        return;
    }
    if (world != nullptr)
        world->FlushPendingDestroys();
    if (!toCreate.IsEmpty())
        Level::CreatePlacedEntities(toCreate, offset, domain, 0, nullptr);
}

void TileManager::ForgetDomain(Domain* domain)
{
    for (PendingCreation* record = s_pendingCreations; record != nullptr; record = record->next)
    {
        if (record->domain == domain)
            record->domainDeleted = true;
    }
}
