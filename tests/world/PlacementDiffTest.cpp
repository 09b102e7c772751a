/*
 * Checks how TileManager compares old and new placements against live entities, and how it then
 * carries out the resulting destructions and creations. The fixture builds one simulation world, a
 * prototype named Crate and a domain; List makes placements and Live makes entities that carry a
 * placement id. The diff tests look at the computed lists, while the later tests apply hand-made
 * lists outside and inside a tick of the world. To get inside a tick, a test leaves a function in
 * a static that a ticking component picks up, so it must be set before World()->Tick() is called.
 */
#include "world/TileManager.h"

#include "core/EntityHandleTable.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/ObjectData.h"
#include "world/WorldSimPart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// Runs a function once from inside its tick, as a script of the main world's tick would.
class CoTickProbe final : public Component
{
    QUILL_RTTI(CoTickProbe)
public:
    void Tick(float) override
    {
        // The function is moved out and the static cleared before the call, so it runs once
        // however often probes tick, and a function that stores a new one does not destroy itself
        // while running.
        std::function<void()> run = std::move(s_onTick);
        s_onTick = nullptr;
        if (run)
            run();
    }
    // Shared by all probes, so the first to tick takes it. The tests store lambdas that capture
    // their locals by reference; one left behind would refer to variables that no longer exist.
    static inline std::function<void()> s_onTick;
};
QUILL_RTTI_DEFINE(CoTickProbe, Component, MemoryTag::Entity, RTTICreate<CoTickProbe>, nullptr, nullptr)

class OneWorldManager final : public SimulationManager
{
public:
    void CreateWorlds() override
    {
        auto* world = new SimWorld(0, nullptr);
        world->Initialize();
        AddWorld(world);
    }
};

class DomainSystems final : public ISimSystems
{
public:
    bool InitDomains() override { return m_world.InitDomains(); }
    void ShutdownDomains() override { m_world.ShutdownDomains(); }
    void DeleteQueuedDomains() override { m_world.DeleteQueuedDomains(); }

private:
    WorldSimPart m_world;
};

// CoTransform lets a test read back where a created entity stands. The name Crate has to match the
// one List writes into its placements.
const char* const kCratePrototype = "Prototype Crate : BaseEntity { Add CoTransform {}; };";

// Simulation world 0 with the domains, and placements of the prototype "Crate".
class PlacementDiffTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoTickProbe::StaticType();
        CoTransform::StaticType();
        // The hook points at a member of the fixture. It is set before the manager starts and
        // cleared in TearDown after Shutdown, because the next test has a fixture of its own.
        SimHooks::SetSystems(&m_systems);
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kCratePrototype)), m_defined, kCratePrototype, false,
                                             "crate.proto"));
        m_manager.Initialize();
        m_manager.CreateWorlds();
        m_domain = new Domain(Name::Intern("Placed"));
    }
    void TearDown() override
    {
        CoTickProbe::s_onTick = nullptr;
        // The domain goes before the manager shuts down, the reverse of the order in SetUp.
        delete m_domain;
        m_manager.Shutdown();
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        SimHooks::SetSystems(nullptr);
    }

    // A list of placements of those ids, at x = id.
    ObjectData& List(const std::vector<u32>& ids)
    {
        ObjectData& list = m_lists.emplace_back();
        for (u32 id : ids)
        {
            // Repeated ids are kept: {4, 2, 4} gives three placements, two of them with id 4.
            auto* placement = new PrototypePlacement();
            placement->prototype = String("Crate");
            placement->header.placementId = id;
            placement->header.position[0] = float(id);
            list.prototypes.Add(placement);
        }
        return list;
    }
    // A live entity of the domain made from the placement of that id.
    Entity* Live(s32 id)
    {
        // Only the id links the entity to a placement, so ids that occur in no list, such as 7 or
        // -1, can be used too.
        Entity* entity = Entity::Create(Name::Intern("Crate"), World(), m_domain);
        entity->SetLevelObjectId(id);
        return entity;
    }
    SimWorld* World() { return m_manager.GetWorld(0); }
    static std::vector<u32> IdsOf(const Array<PrototypePlacement*>& placements)
    {
        std::vector<u32> ids;
        for (const PrototypePlacement* placement : placements)
            ids.push_back(placement->header.placementId);
        return ids;
    }
    static std::vector<s32> IdsOf(Array<EntityRef>& handles)
    {
        std::vector<s32> ids;
        // -2 marks a handle without an entity and is kept apart from -1, which one case uses as an
        // entity's id.
        for (EntityRef& handle : handles)
            ids.push_back(handle.Get() != nullptr ? handle.Get()->GetLevelObjectId() : -2);
        return ids;
    }
    // The placement ids of the domain's live entities, sorted.
    std::vector<s32> DomainIds()
    {
        std::vector<s32> ids;
        for (EntityRef& handle : m_domain->GetEntities())
            if (Entity* entity = handle.Get())
                ids.push_back(entity->GetLevelObjectId());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    DomainSystems m_systems;
    OneWorldManager m_manager;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    std::deque<ObjectData> m_lists; // stable addresses
    Domain* m_domain = nullptr;
};

struct DiffCase
{
    const char* what;
    // An absent value becomes a null list pointer in the call, which is a different input from an
    // empty list.
    std::optional<std::vector<u32>> oldIds;
    std::optional<std::vector<u32>> newIds;
    std::vector<s32> liveIds;
    // Order counts in both results: created follows the new list and destroyed follows liveIds, so
    // with live ids {3, 1, 7, -1} the expected result is {3, 1}, not {1, 3}.
    std::vector<u32> created;
    std::vector<s32> destroyed;
};

TEST_F(PlacementDiffTest, TheDiffCreatesWhatOnlyTheNewListHoldsAndDestroysWhatOnlyTheOldOneHolds)
{
    // In the mixed case 1 and 2 are only in the old list and go, 3 is in both and stays, and 4 is
    // only in the new list and is created. The live entity with id 4 neither blocks that creation
    // nor is destroyed, since the old list does not name it.
    const DiffCase cases[] = {
        {"no old list", std::nullopt, std::vector<u32>{4, 2, 4}, {2, 9}, {4, 2, 4}, {}},
        {"no new list", std::vector<u32>{1, 2, 3}, std::nullopt, {3, 1, 7, -1}, {}, {3, 1}},
        {"ids in both", std::vector<u32>{1, 2}, std::vector<u32>{2, 1}, {1, 2}, {}, {}},
        {"a new id twice", std::vector<u32>{1}, std::vector<u32>{5, 1, 5}, {1}, {5, 5}, {}},
        {"mixed", std::vector<u32>{1, 2, 3, 3}, std::vector<u32>{3, 4}, {1, 2, 3, 4}, {4}, {1, 2}},
        {"empty old list", std::vector<u32>{}, std::vector<u32>{6}, {6}, {6}, {}},
    };
    for (const DiffCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Array<EntityRef> live(MemoryTag::Entity);
        std::vector<Entity*> made;
        for (s32 id : c.liveIds)
        {
            made.push_back(Live(id));
            EntityRef handle;
            EntityRef::FromObject(made.back(), handle);
            live.Add(handle);
        }
        Array<PrototypePlacement*> toCreate(MemoryTag::Level);
        Array<EntityRef> toDestroy(MemoryTag::Entity);
        TileManager::DiffPlacements(c.oldIds ? &List(*c.oldIds) : nullptr, c.newIds ? &List(*c.newIds) : nullptr,
                                    toDestroy, toCreate, live);
        EXPECT_EQ(IdsOf(toCreate), c.created);
        EXPECT_EQ(IdsOf(toDestroy), c.destroyed);
        // Room for the whole new list is expected even when little comes out: at least two in the
        // case with ids in both, where nothing is created.
        EXPECT_GE(toCreate.Capacity(), c.newIds ? u32(c.newIds->size()) : 0u);
        // Destroy only queues the entity, so the flush is needed for the next case to start
        // without these.
        for (Entity* entity : made)
            entity->Destroy();
        World()->FlushPendingDestroys();
    }
}

TEST_F(PlacementDiffTest, SeveralListsAreComparedAsOneSetAndGoneHandlesAreReset)
{
    ObjectData& oldA = List({1, 2});
    ObjectData& oldB = List({3});
    ObjectData& newA = List({3, 8});
    ObjectData& newB = List({9});
    Array<const ObjectData*> oldLists(MemoryTag::Level);
    oldLists.Add(&oldA);
    oldLists.Add(&oldB);
    Array<const ObjectData*> newLists(MemoryTag::Level);
    newLists.Add(&newA);
    newLists.Add(&newB);

    Array<EntityRef> live(MemoryTag::Entity);
    for (s32 id : {1, 2, 3})
    {
        EntityRef handle;
        EntityRef::FromObject(Live(id), handle);
        live.Add(handle);
    }
    // Id 2 is only in the old lists and would be destroyed, but its entity is already gone when
    // the diff runs, which leaves 1 as the single result.
    live[1].Get()->Destroy();
    World()->FlushPendingDestroys();

    Array<PrototypePlacement*> toCreate(MemoryTag::Level);
    Array<EntityRef> toDestroy(MemoryTag::Entity);
    // The lists are pooled, not paired by position: 3 moves from the second old list to the first
    // new one and is still kept. The output arguments come in a different order than in
    // DiffPlacements.
    TileManager::DiffPlacementSets(toCreate, oldLists, newLists, toDestroy, live);
    EXPECT_EQ(IdsOf(toCreate), (std::vector<u32>{8, 9}));
    EXPECT_EQ(IdsOf(toDestroy), std::vector<s32>{1});
    EXPECT_EQ(live[1].Index(), -1) << "the handle of the gone entity";
    // Two plus one placements in the new lists, though only 8 and 9 are to be created.
    EXPECT_EQ(toCreate.Capacity(), 3u);
}

TEST_F(PlacementDiffTest, ApplyingFlushesWorldZeroThenCreatesAtTheOffset)
{
    Entity* kept = Live(1);
    Entity* gone = Live(2);
    Entity* marked = Live(3);
    marked->Destroy();
    // Taken before the diff is applied, because that call flushes the queue and leaves 0.
    const u32 queuedBefore = World()->GetPendingDestroyCount();

    Array<EntityRef> toDestroy(MemoryTag::Entity);
    for (Entity* entity : {gone, marked})
    {
        EntityRef handle;
        EntityRef::FromObject(entity, handle);
        toDestroy.Add(handle);
    }
    toDestroy.AddDefault(); // -1 is skipped
    ObjectData& created = List({4});
    // The offset is added to the placement's own position: x = 4 from List plus (0, 5, 10) gives
    // (4, 5, 10). The world is not ticking, so the flush and the creation are both done when the
    // call returns.
    TileManager::ApplyPlacementDiff(toDestroy, created.prototypes, m_domain, vec3(0.0f, 5.0f, 10.0f));
    EXPECT_EQ(queuedBefore, 1u); // queued a second time, it would be deleted twice
    EXPECT_EQ(World()->GetPendingDestroyCount(), 0u);
    EXPECT_EQ(toDestroy[0].Get(), nullptr);
    EXPECT_EQ(toDestroy[1].Get(), nullptr);
    EXPECT_EQ(kept->GetDomain(), m_domain);
    EXPECT_EQ(DomainIds(), (std::vector<s32>{1, 4}));
    Entity* made = nullptr;
    for (EntityRef& handle : m_domain->GetEntities())
        if (Entity* entity = handle.Get(); entity != nullptr && entity->GetLevelObjectId() == 4)
            made = entity;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWorld(), World());
    EXPECT_EQ(made->GetTransform()->GetWorldPosition(), vec3(4.0f, 5.0f, 10.0f));
}

TEST_F(PlacementDiffTest, InsideTheMainWorldsTickDestructionsWaitForItsFlushAndCreationsFollow)
{
    // The ticker has no domain, so it does not show up in DomainIds.
    Entity* ticker = Entity::Create(Name::Intern("Ticker"), World(), nullptr);
    ticker->AddComponent(new CoTickProbe());
    Entity* old = Live(2);
    Entity* marked = Live(3);
    ObjectData& replacement = List({5});

    bool ran = false;
    CoTickProbe::s_onTick = [&]
    {
        marked->Destroy(); // marked before the diff, from inside the tick
        // This list is gone before the tick ends, whereas the placements belong to the fixture and
        // outlast it.
        Array<EntityRef> toDestroy(MemoryTag::Entity);
        for (Entity* entity : {old, marked})
        {
            EntityRef handle;
            EntityRef::FromObject(entity, handle);
            toDestroy.Add(handle);
        }
        TileManager::ApplyPlacementDiff(toDestroy, replacement.prototypes, m_domain, vec3());
        EXPECT_NE(toDestroy[0].Get(), nullptr) << "deleted while its world ticks";
        // Both entities already report no domain, yet the domain's own list still resolves to them
        // until the flush, which is why DomainIds gives {2, 3} below.
        EXPECT_EQ(old->GetDomain(), nullptr);
        EXPECT_EQ(marked->GetDomain(), nullptr);
        // One for each entity: the marked one was queued before the diff and is not counted again.
        EXPECT_EQ(World()->GetPendingDestroyCount(), 2u);
        EXPECT_TRUE(DomainIds() == (std::vector<s32>{2, 3})) << "created before the old ones went";
        ran = true;
    };
    World()->Tick();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(World()->IsInsideTick());
    EXPECT_EQ(World()->GetPendingDestroyCount(), 0u);
    // When Tick returns, the flush has removed 2 and 3 and the creation of 5 has followed.
    EXPECT_EQ(DomainIds(), std::vector<s32>{5});
}

TEST_F(PlacementDiffTest, CreationsWaitingForTheTicksEndAreDroppedWithTheirDomain)
{
    Entity* ticker = Entity::Create(Name::Intern("Ticker"), World(), nullptr);
    ticker->AddComponent(new CoTickProbe());
    auto* doomed = new Domain(Name::Intern("Doomed"));
    ObjectData& placements = List({6});
    CoTickProbe::s_onTick = [&]
    {
        Array<EntityRef> none(MemoryTag::Entity);
        // Nothing is to be destroyed, yet the creation waits because the world is ticking.
        // Deleting the domain must drop it, or the entity would later be made in a domain that no
        // longer exists.
        TileManager::ApplyPlacementDiff(none, placements.prototypes, doomed, vec3());
        delete doomed;
    };
    // Counted once the ticker exists, so an entity made from placement 6 would show up as one
    // more.
    const u32 liveBefore = EntityHandleTable::Get()->LiveCount();
    World()->Tick();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), liveBefore);
}
} // namespace
