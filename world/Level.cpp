/*
 * Brings a level up, takes it down again and makes the entities its data places. Load acquires the
 * level data, derives the physics bounds, has the worlds created, starts tile streaming and the
 * optional services, and chooses the start position before it makes the global entities.
 * Placements are made in batches: a file-wide table of names lets ResolveEntityName, the hook that
 * RegisterTypes installs, build a waiting entity at the moment another one refers to it. That
 * table and the path-finding switch are plain statics without locking.
 */
#include "world/Level.h"

#include "core/HashTable.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "physics/CollisionFilter.h"
#include "physics/Heightfield.h"
#include "physics/PhysicsWorld.h"
#include "reflection/EntityLookup.h"
#include "reflection/RTTIPrototype.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/LevelTileManager.h"
#include "world/ObjectData.h"

#include <cstring>

QUILL_RTTI_DEFINE(Level, RTTIObject, MemoryTag::Level, RTTICreate<Level>, nullptr, nullptr)

namespace
{
constexpr u32 kSharedSampleSide = 512;
constexpr u32 kLargestSampleSide = 4096;

// One placement of a batch while its entities are made.
struct PendingPlacement
{
    // Together with `entity` this gives the state: false and null is waiting, false with an entity
    // is being built, true with an entity is made, and true with null was skipped or failed.
    bool done = false;
    vec3 offset;
    Entity* entity = nullptr;
    Domain* domain = nullptr;
    const PrototypePlacement* placement = nullptr;
    s32 worldIndex = 0;
};

using PendingTable = HashTable<Name, PendingPlacement*>;

// The name table of the batch being made; null outside a batch and inside a nested one.
PendingTable* s_activePending = nullptr;
bool s_pathFindingDisabled = false;

RsTypeDescriptor* LevelDataType()
{
    return &Rs_BuiltinType(RsBuiltinType::LevelData);
}

RsTypeDescriptor* LevelObjectType()
{
    return &Rs_BuiltinType(RsBuiltinType::ObjectData);
}

// The prototype a placement names, or null; the stored text may carry the reference's "@".
RTTIPrototype* PlacementPrototype(const PrototypePlacement& placement)
{
    if (!placement.HasPrototype())
        return nullptr;
    const char* text = placement.prototype.CStr();
    if (*text == '@')
        ++text;
    return RTTIPrototype::FindByName(text);
}

bool IsNavigationName(const Name& name)
{
    return !name.IsEmpty() && std::strncmp(name.Text(), "NAV_", 4) == 0;
}

// The side of the shared sample buffer for a level's tile size: a side no height field can have
// (none, or more than 4,096 samples) keeps the usual buffer.
u32 SharedSampleSideFor(const LevelData& data)
{
    const float side = data.TileSize.x;
    // Both comparisons fail for a NaN size, which therefore keeps 512 too. A fraction is cut off:
    // 256.5 gives 256, while 0.5 and 5000 give 512.
    return side >= 1.0f && side <= float(kLargestSampleSide) ? u32(side) : kSharedSampleSide;
}

void ResizeSharedSamples(u32 side)
{
    Heightfield::FreeSharedSamples();
    (void)Heightfield::AllocSharedSamples(side);
}

// Makes the entity of one waiting placement, in its turn from CreatePlacedEntities or early from
// ResolveEntityName. It can be re-entered for other placements: when the data being applied refers
// to a waiting entity by name, the look-up builds that one before this call goes on.
void CreatePendingEntity(PendingPlacement& pending)
{
    const PrototypePlacement& placement = *pending.placement;
    RTTIPrototype* prototype = PlacementPrototype(placement);
    const LevelServices& services = LevelServicesRegistry::Get();
    const bool gone = pending.worldIndex == 0 && services.isPlacementGone != nullptr &&
                      services.isPlacementGone(s32(placement.header.placementId));
    if (prototype == nullptr || gone)
    {
        // Done without an entity: the batch does not try again, and ResolveEntityName goes on to
        // look for a live entity of that name.
        pending.done = true;
        return;
    }
    char context[Log::kContextSize];
    Log::FormatContext(context, "Create level entity %s", placement.entityName.Text());
    SimWorld* world = Prototype::ResolveWorld(pending.worldIndex, placement.entityName);
    Entity* entity = Entity::Create(placement.entityName, world, pending.domain);
    // Set before the prototype applies, so that references back to this entity resolve while it
    // is being built.
    pending.entity = entity;
    if (entity != nullptr)
    {
        entity->SetLevelObjectId(s32(placement.header.placementId));
        const PlacementHeader& h = placement.header;
        const vec3 position = pending.offset + vec3(h.position[0], h.position[1], h.position[2]);
        const quat rotation(h.rotation[0], h.rotation[1], h.rotation[2], h.rotation[3]);
        (void)prototype->Instantiate(entity, true, position, rotation, h.scale);
        entity->SetPersistent((h.flags & PlacementHeader::kPersistent) != 0);
        if (!placement.entityName.IsEmpty())
            entity->SetName(placement.entityName);
    }
    pending.done = true;
    Log::PopContext();
}
} // namespace

Level::Level() = default;

Level::Level(RsRef<LevelData> handle, const vec3* start) : m_pendingHandle(handle)
{
    if (start != nullptr)
    {
        m_pendingStart = *start;
        m_hasPendingStart = true;
    }
}

Level::~Level()
{
    if (m_loaded)
        Unload();
}

Level* Level::GetCurrent()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? dynamic_cast<Level*>(manager->GetLevel()) : nullptr;
}

void Level::SetGameState(const Name& state)
{
    if (state == m_gameState)
        return;
    // Stored before the tiles switch, so code that runs during SetWorld already reads the new
    // state. Without a tile manager the state is still kept.
    m_gameState = state;
    if (LevelTileManager* tiles = GetTileManager())
        tiles->SetWorld(state);
}

LevelTileManager* Level::GetTileManager() const
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    auto* physics = world != nullptr ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    return physics != nullptr ? dynamic_cast<LevelTileManager*>(physics->GetTileManager()) : nullptr;
}

bool Level::Load(SimulationManager& manager)
{
    (void)manager;
    return Load(m_pendingHandle, m_hasPendingStart ? &m_pendingStart : nullptr);
}

// The steps depend on one another: the bounds need the level data, the tiles need the worlds, the
// start position needs the global objects, and the tile focus needs the start position. Both
// returns of false come before the first member is set; from there on missing parts are skipped
// and the answer is true.
bool Level::Load(RsRef<LevelData> handle, const vec3* start)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    SimulationManager* manager = SimulationManager::Get();
    if (!handle.IsValid() || rows == nullptr || manager == nullptr)
        return false;
    auto* data = static_cast<LevelData*>(rows->AcquireBlocking(handle.GetRow(), LevelDataType()));
    if (data == nullptr)
    {
        rows->Release(handle.GetRow(), LevelDataType());
        return false;
    }
    m_handle = handle;
    m_data = data;
    m_loaded = true;
    const LevelServices& services = LevelServicesRegistry::Get();

    const u32 side = SharedSampleSideFor(*data);
    // Tests the range itself because a side of 512 does not tell the fallback from a true 512
    // tile. Written as a negation so that NaN is reported too.
    if (!(data->TileSize.x >= 1.0f && data->TileSize.x <= float(kLargestSampleSide)))
        Log::Get().Printf(kLogTile, kLogError, "Level tile size %g has no height field: the sample buffer keeps %u",
                          double(data->TileSize.x), kSharedSampleSide);
    if (side != kSharedSampleSide)
        ResizeSharedSamples(side);

    // Later readers see the clamped window.
    if (data->ActiveWindowSize > 1)
        data->ActiveWindowSize = 1;
    if (data->ActiveWindowSize < 0)
        data->ActiveWindowSize = 0;
    const s32 window = data->ActiveWindowSize;

    // Half the width in tiles: the middle tile reaches half a tile each way and the window adds
    // whole ones. With 512-unit tiles and the margin `g`, window 1 gives 1.5 * 512 + 1 = 769 to
    // each side, and window 0 gives 0.5 * 512 + 30 = 286.
    const float w = float(window) + 0.5f;
    const float h = data->Scale.y > 1000.0f ? data->Scale.y : 1000.0f;
    const float g = window == 0 ? 30.0f : 1.0f;
    manager->SetBounds(vec3(-w * data->TileSize.x - g, -h - g, -w * data->TileSize.y - g),
                       vec3(w * data->TileSize.x + g, h + g, w * data->TileSize.y + g));
    manager->CreateWorlds();

    if (services.prepareScene != nullptr)
        services.prepareScene(data->WaterPlaneHeight);

    SimWorld* world0 = manager->GetWorld(0);
    auto* physics = world0 != nullptr ? dynamic_cast<PhysicsWorld*>(world0->GetPhysicsWorld()) : nullptr;
    LevelTileManager* tiles = nullptr;
    if (physics != nullptr)
    {
        // The second size is one more than the window, 2 for a window of 1, but stays 0 for a
        // window of 0. Level keeps no pointer to the manager; GetTileManager gets it back from the
        // physics world.
        tiles = new LevelTileManager(*data, window, window > 0 ? window + 1 : 0, physics);
        physics->SetTileManager(tiles);
    }

    if (services.setNavigationGrid != nullptr)
    {
        const vec3 origin = LevelTileManager::NavigationGridOrigin(*data);
        // A level without tiles has no navigation grid (an empty range), not one tile at (0, 0).
        const bool tiled = data->Tiles.Count() != 0 || data->AggregateTiles.Count() != 0;
        // GatherTiles leaves {0, 0} for a level without tiles, so the grid then gets 0 to -1 on
        // both axes.
        services.setNavigationGrid(origin, vec3(data->TileSize.x, 0.0f, data->TileSize.y), data->XRange.min,
                                   tiled ? data->XRange.max : data->XRange.min - 1, data->ZRange.min,
                                   tiled ? data->ZRange.max : data->ZRange.min - 1);
    }
    if (services.beginScene != nullptr)
        services.beginScene(tiles != nullptr ? &tiles->GetTiles() : nullptr);
    if (services.beginTerrain != nullptr)
        services.beginTerrain(*data);
    if (services.beginNavigation != nullptr)
        services.beginNavigation();

    if (data->GlobalObjects.IsValid())
    {
        // The clump's first reference acquires its resources for the level's life.
        m_globalClump = ClumpRef::Create(data->GlobalObjects.GetWord());
        if (m_globalClump != nullptr)
            (void)m_globalClump->AddRef(1);
    }
    if (data->GlobalObjects.IsValid())
        m_globalObjects =
            static_cast<const ObjectData*>(rows->AcquireBlocking(data->GlobalObjects.GetRow(), LevelObjectType()));
    // Unload releases this row only when m_globalObjects is set, so a failed acquire has to be
    // paired with its release here.
    if (data->GlobalObjects.IsValid() && m_globalObjects == nullptr)
        rows->Release(data->GlobalObjects.GetRow(), LevelObjectType());

    FindStartPosition(start);

    if (tiles != nullptr)
    {
        tiles->GetTiles().SetStartFocus(m_startPosition);
        tiles->RegisterTerrainTiles();
        tiles->SetFocus(m_startPosition, false);
    }

    if (m_globalObjects != nullptr)
    {
        m_globalDomain = new Domain(Name::Intern("GlobalObjects"));
        m_globalDomain->SetContainsPersistentEntities(true);
        if (m_globalObjects->prototypes.Count() != 0)
            CreatePlacedEntities(m_globalObjects->prototypes, vec3(), m_globalDomain, 0, nullptr);
    }

    // Falling back to the contact means no PlayerStart was found, so one is made beside it. This
    // also happens when the caller gave a start; the entity then goes beside that position, which
    // has replaced the contact's.
    if (!m_startFound && m_startContact)
        CreateContactPlayerStart();

    if (tiles != nullptr)
        tiles->SpawnPendingTileObjects();

    const float tx = data->TileSize.x;
    const float tz = data->TileSize.y;
    // Tiles are centred on multiples of the tile size, hence the half tile at either end: a range
    // of -2 to 1 with 512-unit tiles gives -1280 to 768, which is four tiles wide.
    m_worldRect[0] = float(data->XRange.min) * tx - tx / 2.0f;
    m_worldRect[1] = float(data->ZRange.min) * tz - tz / 2.0f;
    m_worldRect[2] = float(data->XRange.max) * tx + tx / 2.0f;
    m_worldRect[3] = float(data->ZRange.max) * tz + tz / 2.0f;

    if (world0 != nullptr)
        world0->FlushPendingDestroys();
    return true;
}

// Later sources replace earlier ones: the default, then a PlayerStart placement, then the first
// CoPlayerStart component in world 0. The mission contact is tried only when neither gave a start,
// and the caller's start replaces whatever was found. The two flags record what the search found,
// not whether the caller's start won.
void Level::FindStartPosition(const vec3* start)
{
    m_startPosition = vec3(kDefaultStart[0], kDefaultStart[1], kDefaultStart[2]);
    m_startFound = false;
    m_startContact = false;
    const Name playerStart = Name::Intern("PlayerStart");
    if (m_globalObjects != nullptr)
    {
        RTTIPrototype* named = RTTIPrototype::FindByName(playerStart);
        for (const PrototypePlacement* placement : m_globalObjects->prototypes)
        {
            RTTIPrototype* prototype = PlacementPrototype(*placement);
            // The null test matters: when no PlayerStart prototype exists `named` is null, and a
            // placement without a prototype would otherwise match it.
            const bool matches = (prototype != nullptr && (prototype == named || prototype->GetPrototypeName() == playerStart)) ||
                                 placement->entityName == playerStart;
            if (matches)
            {
                const float* p = placement->header.position;
                m_startPosition = vec3(p[0], p[1], p[2]);
                m_startFound = true;
                break;
            }
        }
    }
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world0 = manager != nullptr ? manager->GetWorld(0) : nullptr;
    const RTTIType* startType = RTTIType::FindByName(Name::Intern("CoPlayerStart"));
    if (world0 != nullptr && startType != nullptr)
    {
        Array<Component*> starts(MemoryTag::Level);
        world0->GetComponentsOfClass(startType, starts);
        if (starts.Count() != 0 && starts[0]->GetOwner() != nullptr)
        {
            if (CoTransform* transform = starts[0]->GetOwner()->GetTransform())
            {
                m_startPosition = transform->GetWorldPosition();
                m_startFound = true;
            }
        }
    }
    if (!m_startFound && m_globalObjects != nullptr)
    {
        const Name contact = Name::Intern("MissionContactP_101");
        for (const PrototypePlacement* placement : m_globalObjects->prototypes)
        {
            if (placement->entityName == contact)
            {
                const float* p = placement->header.position;
                m_startPosition = vec3(p[0], p[1], p[2]);
                m_startContact = true;
                break;
            }
        }
    }
    if (start != nullptr)
        m_startPosition = *start;
}

void Level::CreateContactPlayerStart()
{
    RTTIPrototype* prototype = RTTIPrototype::FindByName("PlayerStart");
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world0 = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (prototype == nullptr || world0 == nullptr)
        return;
    // Two units along x from the contact: (100, 5, 40) becomes (102, 5, 40). The height then
    // follows the static ground, or stays at 5 when none is found.
    vec3 at(m_startPosition.x + 2.0f, m_startPosition.y, m_startPosition.z);
    if (auto* physics = dynamic_cast<PhysicsWorld*>(world0->GetPhysicsWorld()))
    {
        float ground = at.y;
        if (physics->GetGroundHeight(at, ground, false, u32(kQUERY_Static)))
            at.y = ground;
    }
    (void)Prototype::CreateEntity(world0, prototype, DomainManager::GetKnownDomain(kKD_Player), true, at,
                                  quat(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
}

// The order matters: the level data is still read for the row of the global objects and for the
// sample side, so its own row is released only after both.
void Level::Unload()
{
    if (!m_loaded)
        return;
    // Cleared first, so that a second call, the destructor's included, returns at once.
    m_loaded = false;
    delete m_globalDomain;
    m_globalDomain = nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (m_globalObjects != nullptr && rows != nullptr)
        rows->Release(m_data->GlobalObjects.GetRow(), LevelObjectType());
    m_globalObjects = nullptr;
    if (m_globalClump != nullptr)
    {
        (void)m_globalClump->AddRef(-1);
        m_globalClump->Destroy();
        m_globalClump = nullptr;
    }

    if (SimulationManager* manager = SimulationManager::Get())
        manager->ResetWorlds();

    const LevelServices& services = LevelServicesRegistry::Get();
    if (services.endTerrain != nullptr)
        services.endTerrain();
    if (services.endScene != nullptr)
        services.endScene();
    if (services.endNavigation != nullptr)
        services.endNavigation();
    if (services.clearNavigationGrid != nullptr)
        services.clearNavigationGrid();

    const u32 side = m_data != nullptr ? SharedSampleSideFor(*m_data) : kSharedSampleSide;
    if (m_data != nullptr && rows != nullptr)
        rows->Release(m_handle.GetRow(), LevelDataType());
    m_handle = RsRef<LevelData>();
    m_data = nullptr;
    if (side != kSharedSampleSide)
        ResizeSharedSamples(kSharedSampleSide);
    Prototype::FreeCompiledPrototypes();
}

// Works in two passes: first the names are entered in the table, then the entities are made in
// order. An entity can thus refer to one later in the list: if placement 0 asks for placement 3 by
// name, ResolveEntityName makes 3 at once and the loop later finds it done.
void Level::CreatePlacedEntities(const Array<PrototypePlacement*>& placements, const vec3& offset, Domain* domain,
                                 s32 worldIndex, Array<EntityRef>* created)
{
    const u32 count = placements.Count();
    Array<PendingPlacement> pending(MemoryTag::Level);
    // The table keeps pointers to these elements, so the array must not be resized once they are
    // entered.
    pending.Resize(count);
    PendingTable names(MemoryTag::Level);
    // Sized before any insertion so that entering the names never grows the table.
    u32 slots = 8;
    // Doubles until the count is below seven eighths of the slots: 6 names fit in 8 slots, 7 need
    // 16 because 8 * 7 is not above 7 * 8, and 100 need 128.
    while (slots * 7 <= count * 8)
        slots *= 2;
    names.Resize(slots);
    for (u32 i = 0; i < count; ++i)
    {
        PendingPlacement& p = pending[i];
        p.offset = offset;
        p.domain = domain;
        p.placement = placements[i];
        p.worldIndex = worldIndex;
        if (!placements[i]->entityName.IsEmpty())
            names.Set(placements[i]->entityName, &p);
    }

    // The table lives in this call's stack frame, so the pointer has to be cleared before the
    // function returns.
    s_activePending = &names;
    for (PendingPlacement& p : pending)
    {
        if (!p.done && !IsNavigationName(p.placement->entityName))
            CreatePendingEntity(p);
    }
    if (created != nullptr)
    {
        // Gathered after the loop, so the list follows the placement order, not the order of
        // creation, and includes the "NAV_" entities made on request.
        for (PendingPlacement& p : pending)
        {
            if (p.entity == nullptr)
                continue;
            EntityRef ref;
            EntityRef::FromObject(p.entity, ref);
            created->Add(ref);
        }
    }
    if (LevelServicesRegistry::Get().onLevelObjectsCreated != nullptr)
        LevelServicesRegistry::Get().onLevelObjectsCreated();
    // A nested batch leaves the outer one without a table.
    s_activePending = nullptr;
}

s32 Level::CreateOccluders(s32 worldIndex, const Array<OccluderPlacement>& placements, const vec3& offset,
                           Domain* domain, Array<EntityRef>* created)
{
    const Name occluderName = Name::Intern("Occluder");
    const RTTIType* occluderType = RTTIType::FindByName(Name::Intern("CoOccluder"));
    SimWorld* world = Prototype::ResolveWorld(worldIndex, occluderName);
    s32 made = 0;
    for (const OccluderPlacement& placement : placements)
    {
        // Made without a world or domain; these are given below, before the components are added.
        Entity* entity = Entity::Create(occluderName, nullptr, nullptr);
        ++made;
        if (entity == nullptr)
            continue;
        entity->SetWorld(world);
        if (domain != nullptr)
            domain->AddEntity(entity);
        entity->SetLevelObjectId(s32(placement.header.placementId));
        const PlacementHeader& h = placement.header;
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldTransform(offset + vec3(h.position[0], h.position[1], h.position[2]),
                                     quat(h.rotation[0], h.rotation[1], h.rotation[2], h.rotation[3]));
        // The occluder component belongs to the renderer; without its class the entity keeps
        // only its place.
        RTTIObject* occluder = occluderType != nullptr ? occluderType->CreateInstance() : nullptr;
        // The cast gives null both for a missing object and for one that is not a component;
        // deleting null does nothing, so both cases share the else branch.
        if (Component* component = DynamicCast<Component>(occluder))
            entity->AddComponent(component);
        else
            delete occluder;
        if (created != nullptr)
        {
            EntityRef ref;
            EntityRef::FromObject(entity, ref);
            created->Add(ref);
        }
    }
    return made;
}

// For the empty name `out` is left untouched. An entity still under construction is returned as it
// stands, which lets two placements refer to each other: A asks for B, B is built and asks for A,
// and gets the unfinished A instead of a second one.
bool Level::ResolveEntityName(const Name& name, Entity*& out)
{
    if (name.IsEmpty())
        return false;
    if (s_activePending != nullptr)
    {
        if (PendingPlacement** found = s_activePending->Find(name))
        {
            PendingPlacement& p = **found;
            if (!p.done && p.entity == nullptr)
                CreatePendingEntity(p);
            if (p.entity != nullptr)
            {
                out = p.entity;
                return true;
            }
        }
    }
    SimulationManager* manager = SimulationManager::Get();
    out = manager != nullptr ? manager->GetEntityNamed(name) : nullptr;
    return true;
}

void Level::SetPathFindingDisabled(bool disabled)
{
    s_pathFindingDisabled = disabled;
}

bool Level::IsPathFindingDisabled()
{
    return s_pathFindingDisabled;
}

void Level::RegisterTypes()
{
    Level::StaticType();
    EntityLookup::Hooks hooks;
    hooks.findByName = &Level::ResolveEntityName;
    EntityLookup::SetHooks(hooks);
}
