/*
 * Times TileManager::DiffPlacements beside a hash-set version of the same diff: which new
 * placements to create and which live entities to destroy when one placement list replaces
 * another. Both append to the same two output arrays, which are emptied before each pass. The two
 * results are first compared element by element, order included, and nothing is timed unless they
 * match and have the expected sizes.
 */
#include "world/TileManager.h"

#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "sim/Entity.h"
#include "world/ObjectData.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// The peer: the same answer from hash sets of the old ids and of the ids in both.
void DiffWithHashSets(Array<PrototypePlacement*>& toCreate, const ObjectData& oldList, const ObjectData& newList,
                      Array<EntityRef>& toDestroy, Array<EntityRef>& live)
{
    absl::flat_hash_set<u32> oldIds;
    oldIds.reserve(oldList.prototypes.Count());
    for (const PrototypePlacement* placement : oldList.prototypes)
        oldIds.insert(placement->header.placementId);
    absl::flat_hash_set<u32> both;
    for (PrototypePlacement* placement : newList.prototypes)
    {
        if (oldIds.contains(placement->header.placementId))
            both.insert(placement->header.placementId);
        else
            toCreate.Add(placement);
    }
    // Every old id is also in the new list, so nothing is to be destroyed and the walk over the
    // live entities can be skipped. In this bench 5,000 of 10,000 remain, so the walk runs.
    if (both.size() == oldIds.size())
        return;
    for (EntityRef& handle : live)
    {
        const Entity* entity = handle.Get();
        // Passes over handles whose entity is gone and entities with no level object id, which -1
        // marks.
        if (entity == nullptr || entity->GetLevelObjectId() == -1)
            continue;
        const u32 id = u32(entity->GetLevelObjectId());
        // An id missing from the old list belongs to an entity this diff has no say over, so it is
        // left alone.
        if (oldIds.contains(id) && !both.contains(id))
            toDestroy.Add(handle);
    }
}

// 10,000 old and 10,000 new placements in shuffled id order, half of the ids shared, and a live
// entity for every old placement.
struct DiffInput
{
    static constexpr u32 kCount = 10000;

    ObjectData oldList;
    ObjectData newList;
    Array<EntityRef> live{MemoryTag::Entity};

    DiffInput()
    {
        std::mt19937 random(7);
        // 15,000 ids give two windows that overlap by half: the old list takes 0 to 9,999 and the
        // new list 5,000 to 14,999. That leaves 5,000 placements to create and 5,000 entities to
        // destroy, the sizes checked before timing.
        std::vector<u32> ids(kCount + kCount / 2);
        for (u32 i = 0; i < ids.size(); ++i)
            ids[i] = random() | 1u; // odd: never -1 as an entity's id
        std::vector<u32> oldIds(ids.begin(), ids.begin() + kCount);
        std::vector<u32> newIds(ids.begin() + kCount / 2, ids.end());
        std::shuffle(newIds.begin(), newIds.end(), random);
        for (u32 id : oldIds)
        {
            oldList.prototypes.Add(MakePlacement(id));
            Entity* entity = Entity::Create(Name(), nullptr, nullptr);
            entity->SetLevelObjectId(s32(id));
            EntityRef handle;
            EntityRef::FromObject(entity, handle);
            live.Add(handle);
        }
        for (u32 id : newIds)
            newList.prototypes.Add(MakePlacement(id));
    }

    static PrototypePlacement* MakePlacement(u32 id)
    {
        auto* placement = new PrototypePlacement();
        placement->header.placementId = id;
        return placement;
    }
};

void BM_PlacementDiff(benchmark::State& state)
{
    // The table must exist before the first entity handle is made. The inner scope ends the input
    // and the output arrays, and the handles in them, before the table is destroyed.
    EntityHandleTable::Create(EntityHandleTable::kDefaultCapacity);
    {
        DiffInput input;
        Array<PrototypePlacement*> toCreate(MemoryTag::Level);
        Array<EntityRef> toDestroy(MemoryTag::Entity);
        // Both diffs only append, so without this each pass would add to the last one's results.
        // The placements pointed to belong to the input lists and are not freed here.
        auto reset = [&]
        {
            toCreate.Resize(0);
            toDestroy.Resize(0);
        };
        const PairedSide ours(
            [&] { TileManager::DiffPlacements(&input.oldList, &input.newList, toDestroy, toCreate, input.live); },
            reset, [] {});
        const PairedSide peer([&] { DiffWithHashSets(toCreate, input.oldList, input.newList, toDestroy, input.live); },
                              reset, [] {});

        // Both give the same lists before anything is timed.
        reset();
        TileManager::DiffPlacements(&input.oldList, &input.newList, toDestroy, toCreate, input.live);
        std::vector<PrototypePlacement*> created(toCreate.begin(), toCreate.end());
        std::vector<s32> destroyed;
        // Handles are compared by their table index, which tells live entities apart.
        for (const EntityRef& handle : toDestroy)
            destroyed.push_back(handle.Index());
        reset();
        DiffWithHashSets(toCreate, input.oldList, input.newList, toDestroy, input.live);
        std::vector<s32> peerDestroyed;
        for (const EntityRef& handle : toDestroy)
            peerDestroyed.push_back(handle.Index());
        if (created != std::vector<PrototypePlacement*>(toCreate.begin(), toCreate.end()) ||
            destroyed != peerDestroyed || created.size() != DiffInput::kCount / 2 ||
            destroyed.size() != DiffInput::kCount / 2)
            state.SkipWithError("the two diffs disagree");
        else
            RunPaired(state, ours, peer, double(DiffInput::kCount));
        // Drops the handles in toDestroy before the entities they refer to are deleted.
        reset();
        for (EntityRef& handle : input.live)
            delete handle.Get();
    }
    EntityHandleTable::Destroy();
}
} // namespace

BENCHMARK(BM_PlacementDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
