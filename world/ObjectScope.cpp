/*
 * Turns one block of object data, placed at a scope's position, into live things: effect and light
 * entities, sounds, static meshes, static collision, and a domain of placed entities and
 * occluders. Each group is made on request and guarded by its own flag, so a repeated call does
 * nothing until the matching teardown clears that flag. The object data is acquired on first use
 * and shared by the groups; the collision bundle is a second acquisition whose row is read from
 * that data. Teardown therefore runs backwards: made parts first, then the bundle, then the data.
 */
#include "world/ObjectScope.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/Name.h"
#include "physics/CoDummyPhysics.h"
#include "physics/PhysicsWorld.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/CollisionShapeBundle.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"
#include "world/TileData.h"

#include <LinearMath/btTransform.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>

QUILL_RTTI_DEFINE(ObjectScope, RTTIObject, MemoryTag::Level, RTTICreate<ObjectScope>, nullptr, nullptr)

namespace
{
// Effect entities live in the effects world, light entities in the game world.
constexpr u32 kEffectsWorld = 1;
constexpr u32 kLightsWorld = 0;
// The longest entity name a scope makes: a prefix, a placement identifier and the scope's name.
constexpr u32 kPlacedNameSize = ObjectScope::kMaxNameLength + 32;

RsTypeDescriptor* ScopeObjectDataType()
{
    return &Rs_BuiltinType(RsBuiltinType::ObjectData);
}

SimWorld* ScopeWorld(u32 index)
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(index) : nullptr;
}

SimWorld* ScopeMainWorld()
{
    return ScopeWorld(0);
}

// Placements are stored relative to the scope: with the origin at (512, 0, 0), a stored (3, 1, 2)
// lands at (515, 1, 2).
vec3 PlacementPosition(const vec3& origin, const PlacementHeader& header)
{
    return origin + vec3(header.position[0], header.position[1], header.position[2]);
}

quat PlacementRotation(const PlacementHeader& header)
{
    return quat(header.rotation[0], header.rotation[1], header.rotation[2], header.rotation[3]);
}

// A named entity of the world in the Terrain domain with a transform at the placement; null
// without a world.
Entity* CreatePlacedVisual(const char* name, u32 worldIndex, const vec3& origin, const PlacementHeader& header)
{
    SimWorld* world = ScopeWorld(worldIndex);
    Entity* entity = world != nullptr ? Entity::Create(Name::Intern(name), nullptr, nullptr) : nullptr;
    if (entity == nullptr)
        return nullptr;
    entity->SetWorld(world);
    // A missing Terrain domain does not stop the creation; the entity is still placed in its world
    // and returned.
    if (Domain* terrain = DomainManager::GetKnownDomain(kKD_Terrain))
        terrain->AddEntity(entity);
    entity->SetLevelObjectId(s32(header.placementId));
    auto* transform = new CoTransform();
    entity->AddComponent(transform);
    transform->SetWorldTransform(PlacementPosition(origin, header), PlacementRotation(header));
    entity->SetName(Name::Intern(name));
    return entity;
}

void DestroyScopeEntity(EntityRef& ref)
{
    // The entity may have gone already, in which case only the reference is dropped.
    if (Entity* entity = ref.Get())
        entity->Destroy();
    ref.Release();
}

class TileScopeOwner final : public IObjectScopeOwner
{
public:
    // Refuses the request: the scope stays alive, and the false result tells DestroyOnRequest's
    // caller so.
    bool ReleaseScope(ObjectScope* scope) override
    {
        Log::Get().Printf(kLogTile, kLogWarning, "DestroyObjectScope: %s belongs to the tile manager, kept",
                          scope->GetName());
        return false;
    }
};

// (scope): deletes the scope, or has its owner take it down; a scope its owner keeps stays.
int ScriptDestroyObjectScope(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    auto* scope = static_cast<ObjectScope*>(Lua::GetRTTIObjectArg(state, 1, ObjectScope::StaticType(), true));
    (void)ObjectScope::DestroyOnRequest(scope);
    return 0;
}
} // namespace

ObjectScope::ObjectScope()
{
    m_tileId[0] = u32(kNoSceneId);
    m_tileId[1] = u32(kNoSceneId);
}

ObjectScope::ObjectScope(RsHandle objectData) : m_objectDataHandle(objectData)
{
}

ObjectScope::ObjectScope(RsHandle objectData, const char* name) : m_objectDataHandle(objectData)
{
    SetName(name);
    // A named scope is identified by kPodSceneColumn and the row of its object data; with a null
    // or empty name the first word is kNoSceneId instead. SetName has to run first, since the test
    // reads the stored name.
    m_tileId[0] = u32(m_name[0] != '\0' ? kPodSceneColumn : kNoSceneId);
    m_tileId[1] = objectData.GetRow();
}

bool ObjectScope::DestroyOnRequest(ObjectScope* scope)
{
    if (scope == nullptr)
        return false;
    // An owner decides alone, and its answer is passed on. After a true result the scope pointer
    // must be taken as dead, whichever branch ran.
    if (scope->m_owner != nullptr)
        return scope->m_owner->ReleaseScope(scope);
    delete scope;
    return true;
}

IObjectScopeOwner& ObjectScope::TileOwner()
{
    static TileScopeOwner s_owner;
    return s_owner;
}

Domain* ObjectScope::DetachDomain()
{
    // The link is cut on both sides and the domain handed to the caller, who must dispose of it.
    // With m_domain cleared first, a ForgetDomain call for this domain no longer matches and
    // leaves m_entitiesMade as it is.
    Domain* domain = m_domain;
    m_domain = nullptr;
    if (domain != nullptr)
        domain->SetScope(nullptr);
    return domain;
}

void ObjectScope::ForgetDomain(Domain* domain)
{
    // A domain that is not the current one is ignored. Otherwise the pointer is dropped without
    // touching the domain, and CreateEntities may build a new one.
    if (domain != m_domain)
        return;
    m_domain = nullptr;
    m_entitiesMade = false;
}

Entity* ObjectScope::FindEffectEntity(s32 id)
{
    // Effects and lights share one pair of parallel arrays, told apart by the top bit of the
    // identity. An id with that bit set finds nothing here, and neither does a slot whose entity
    // was carried away, as it holds ~0u.
    for (u32 i = 0; i < m_visualIds.Count(); ++i)
        if (m_visualIds[i] == u32(id) && (m_visualIds[i] & 0x80000000u) == 0)
            return m_visualEntities[i].Get();
    return nullptr;
}

Entity* ObjectScope::FindLightEntity(s32 id)
{
    // The key is the id with its top bit forced on, so 5 and 0x80000005 both look for 0x80000005.
    const u32 key = (u32(id) & ~0x80000000u) | 0x80000000u;
    for (u32 i = 0; i < m_visualIds.Count(); ++i)
        if (m_visualIds[i] == key)
            return m_visualEntities[i].Get();
    return nullptr;
}

void ObjectScope::RegisterScriptFunctions()
{
    // The flag lasts for the whole process, so the function is appended to the script table once
    // however often this is called.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Debug, "DestroyObjectScope", &ScriptDestroyObjectScope);
}

ObjectScope::~ObjectScope()
{
    // Entities, sounds and collision objects go while the object data and the bundle they were
    // made from are still held; ReleaseObjectData must stay last.
    ReleaseMadeParts();
    // Its entities are queued for destruction with it.
    delete DetachDomain();
    ReleaseObjectData();
}

void ObjectScope::ReleaseMadeParts()
{
    const LevelServices& services = LevelServicesRegistry::Get();
    for (EntityRef& entity : m_visualEntities)
        DestroyScopeEntity(entity);
    m_visualEntities.Free();
    m_visualIds.Free();
    if (services.stopPlacedSound != nullptr)
        for (void* sound : m_sounds)
            services.stopPlacedSound(sound);
    m_sounds.Free();
    m_soundIds.Free();
    // The meshes are removed by tile identity and world, not by handle, so m_tileId and the world
    // must still be what they were when CreateVisualObjects added them.
    if (m_staticMeshesAdded && services.removeStaticMeshes != nullptr)
        services.removeStaticMeshes(m_tileId, WorldOr(0u));
    m_staticMeshesAdded = false;
    m_visualObjectsMade = false;

    // The owner entity lets go of the collision objects before they are destroyed; in the other
    // order its component would still list dead ones.
    DestroyStaticOwner(m_staticEntity);
    CollisionShapeBundle::DestroyStaticCollision(m_physics, m_staticObjects);
    m_staticCollisionMade = false;
}

void ObjectScope::ReleaseObjectData()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // The bundle's row number is stored in the object data, so the bundle must be released before
    // the data. A set m_staticBundle implies a set m_objectData, because CreateStaticCollision
    // obtains the data first.
    if (rows != nullptr && m_staticBundle != nullptr)
        rows->Release(m_objectData->collision.GetRow(), CollisionShapeBundle::GetDescriptor());
    if (rows != nullptr && m_objectData != nullptr)
        rows->Release(m_objectDataHandle.GetRow(), ScopeObjectDataType());
    m_staticBundle = nullptr;
    m_objectData = nullptr;
    m_objectDataTried = false;
}

void ObjectScope::KillEntities()
{
    // Unlike the destructor, this leaves the scope usable: the domain's entities are killed, and
    // the cleared flag lets CreateEntities fill a fresh domain.
    if (Domain* domain = DetachDomain())
    {
        domain->KillAllEntities();
        domain->Destroy();
    }
    m_entitiesMade = false;
}

void ObjectScope::SetObjectData(RsHandle objectData)
{
    // Both releases work on the old handle, so they come before the assignment. The domain and its
    // entities are not touched; KillEntities is the call for those.
    ReleaseMadeParts();
    ReleaseObjectData();
    m_objectDataHandle = objectData;
}

void ObjectScope::SetName(const char* name)
{
    // A null name is stored as empty, and a name longer than the buffer is cut to fit.
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
}

void ObjectScope::SetTileCoord(s32 column, s32 row)
{
    m_tileId[0] = u32(column);
    m_tileId[1] = u32(row);
}

const ObjectData* ObjectScope::GetObjectData()
{
    if (m_objectDataTried)
        return m_objectData;
    // Set before the attempt, so a failed load is remembered as null and not repeated on each
    // call. ReleaseObjectData clears it.
    m_objectDataTried = true;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (m_objectDataHandle.IsValid() && rows != nullptr)
    {
        m_objectData =
            static_cast<const ObjectData*>(rows->AcquireBlocking(m_objectDataHandle.GetRow(), ScopeObjectDataType()));
        // A refused load still took an acquisition: give it back now, nothing will later.
        if (m_objectData == nullptr)
            rows->Release(m_objectDataHandle.GetRow(), ScopeObjectDataType());
    }
    return m_objectData;
}

bool ObjectScope::CreateStaticCollision(PhysicsWorld* physics)
{
    if (m_staticCollisionMade)
        return false;
    // Marked even if the steps below fail, so a scope without usable collision is tried once;
    // ReleaseMadeParts allows another attempt.
    m_staticCollisionMade = true;
    const ObjectData* data = GetObjectData();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (data == nullptr || !data->collision.IsValid() || rows == nullptr)
        return false;
    m_staticBundle = static_cast<CollisionShapeBundle*>(
        rows->AcquireBlocking(data->collision.GetRow(), CollisionShapeBundle::GetDescriptor()));
    if (m_staticBundle == nullptr)
    {
        // The failed acquisition is given back here because ReleaseObjectData releases this row
        // only when m_staticBundle is set.
        rows->Release(data->collision.GetRow(), CollisionShapeBundle::GetDescriptor());
        return false;
    }
    m_physics = physics;
    // The scope's position, in the physics world's frame, with no rotation.
    const vec3 local = physics != nullptr ? physics->ToPhysicsSpace(m_position) : m_position;
    btTransform place = btTransform::getIdentity();
    place.setOrigin(btVector3(local.x, local.y, local.z));
    (void)m_staticBundle->CreateStaticCollision(physics, place, m_staticObjects);
    char name[kPlacedNameSize];
    std::snprintf(name, sizeof(name), "StaticObjs_%s", m_name);
    // The owner entity takes the scope's world position, while the collision objects were placed
    // in the physics frame.
    CreateStaticOwner(name, m_position, m_staticObjects.Data(), m_staticObjects.Count(), m_staticEntity);
    return true;
}

bool ObjectScope::CreateVisualObjects(ObjectScope* carryFrom, bool farView)
{
    if (m_visualObjectsMade)
        return false;
    // Set before the data is known, so a scope without data also counts as made and returns true.
    // False means only that the visuals were made earlier.
    m_visualObjectsMade = true;
    const ObjectData* data = GetObjectData();
    if (data == nullptr)
        return true;
    const LevelServices& services = LevelServicesRegistry::Get();
    // Takes over the previous scope's live entity of that identity, if it has one.
    auto carry = [&](u32 id) {
        if (carryFrom == nullptr)
            return false;
        for (u32 i = 0; i < carryFrom->m_visualIds.Count(); ++i)
        {
            if (carryFrom->m_visualIds[i] != id || carryFrom->m_visualEntities[i].Get() == nullptr)
                continue;
            (void)m_visualEntities.Add(carryFrom->m_visualEntities[i]);
            (void)m_visualIds.Add(id);
            // The old scope gives up its reference and its slot gets an id that matches no effect,
            // so tearing that scope down later does not destroy the entity. The carry therefore
            // has to happen before the old scope releases its parts.
            carryFrom->m_visualEntities[i].Release();
            carryFrom->m_visualIds[i] = ~0u;
            return true;
        }
        return false;
    };
    auto keep = [&](Entity* entity, u32 id) {
        (void)m_visualEntities.Add(EntityRef());
        EntityRef::FromObject(entity, m_visualEntities.Last());
        (void)m_visualIds.Add(id);
    };
    // One entity per placement, named by the format from the placement id and the scope's name,
    // with what the owning subsystem attaches; a light's identity has the top bit set.
    constexpr u32 kLightId = 0x80000000u;
    // A placement whose identifier already has a live entity of this scope keeps that entity.
    auto held = [&](u32 id) {
        for (u32 i = 0; i < m_visualIds.Count(); ++i)
            if (m_visualIds[i] == id && m_visualEntities[i].Get() != nullptr)
                return true;
        return false;
    };
    auto make = [&](const auto& placements, const char* format, u32 idBits, u32 worldIndex, auto attach) {
        char name[kPlacedNameSize];
        for (const auto& placement : placements)
        {
            // Effect 7 gets identity 7 and light 7 gets 0x80000007, so equal placement ids of the
            // two kinds do not collide. Entities already held win over carried ones, and a new
            // entity is made only when both fail.
            const u32 id = (placement.header.placementId & ~kLightId) | idBits;
            if (held(id) || carry(id))
                continue;
            // The longest addition to the scope's name is "Light", up to 11 characters of signed
            // number and "_", 17 in all, which fits the 32 spare characters.
            std::snprintf(name, sizeof(name), format, s32(placement.header.placementId), m_name);
            Entity* entity = CreatePlacedVisual(name, worldIndex, m_position, placement.header);
            if (entity == nullptr)
                continue;
            if (attach != nullptr)
                attach(entity, placement);
            keep(entity, id);
        }
    };
    make(data->effects, "FX%i_%s", 0u, WorldOr(kEffectsWorld), services.attachPlacedEffect);
    make(data->lights, "Light%i_%s", kLightId, WorldOr(kLightsWorld), services.attachPlacedLight);
    // A far view stops at effects and lights. The made flag is already set, so a later call does
    // not add the sounds and static meshes until the parts are released.
    if (farView)
        return true;
    // One sound per placement id: a second record of an id already playing starts nothing.
    if (services.playPlacedSound != nullptr)
        for (const SoundPlacement& sound : data->sounds)
        {
            const u32 id = sound.header.placementId;
            if (m_soundIds.Find(id) >= 0)
                continue;
            // A sound that fails to start is not recorded, which leaves a later record with the
            // same id free to try.
            if (void* playing = services.playPlacedSound(sound, PlacementPosition(m_position, sound.header)))
            {
                m_sounds.Add(playing);
                m_soundIds.Add(id);
            }
        }
    if (services.addStaticMeshes != nullptr)
    {
        services.addStaticMeshes(m_objectDataHandle, m_tileId, m_position, WorldOr(0u));
        m_staticMeshesAdded = true;
    }
    return true;
}

bool ObjectScope::Register()
{
    const LevelServices& services = LevelServicesRegistry::Get();
    if (services.addTerrainTile != nullptr)
    {
        TileData empty;
        // The terrain side gets a tile with only its scale filled in, 512 by 512 across and 1 in
        // height.
        empty.Scale = vec3(512.0f, 1.0f, 512.0f);
        services.addTerrainTile(m_position, m_tileId, empty);
    }
    return CreateVisualObjects();
}

bool ObjectScope::CreateEntities()
{
    if (m_entitiesMade)
        return false;
    const ObjectData* data = GetObjectData();
    if (data == nullptr)
        return false;
    // Set only once data exists, so a call without data leaves no empty domain behind. The domain
    // is linked to the scope before anything is placed in it.
    m_entitiesMade = true;
    m_domain = new Domain(Name::Intern(m_name));
    m_domain->SetScope(this);
    if (data->prototypes.Count() != 0)
        Level::CreatePlacedEntities(data->prototypes, m_position, m_domain, s32(WorldOr(0u)), nullptr);
    if (data->occluders.Count() != 0)
        (void)Level::CreateOccluders(s32(WorldOr(0u)), data->occluders, m_position, m_domain, nullptr);
    return true;
}

void ObjectScope::CreateStaticOwner(const char* name, const vec3& position, btCollisionObject* const* objects,
                                    u32 count, EntityRef& out)
{
    SimWorld* world = ScopeMainWorld();
    Entity* entity = world != nullptr ? Entity::Create(Name::Intern(name), nullptr, nullptr) : nullptr;
    // Without a world the collision objects stay in place with no owner entity, and the reference
    // passed in is left unchanged.
    if (entity == nullptr)
        return;
    entity->SetWorld(world);
    if (Domain* terrain = DomainManager::GetKnownDomain(kKD_Terrain))
        terrain->AddEntity(entity);
    auto* transform = new CoTransform();
    entity->AddComponent(transform);
    transform->SetWorldPosition(position);
    auto* dummy = new CoDummyPhysics();
    entity->AddComponent(dummy);
    dummy->AddCollisionObjects(objects, count);
    entity->SetName(Name::Intern(name));
    EntityRef::FromObject(entity, out);
}

void ObjectScope::DestroyStaticOwner(EntityRef& owner)
{
    if (Entity* entity = owner.Get())
    {
        // The component gives up its collision objects before the entity is destroyed, since their
        // destruction belongs to CollisionShapeBundle::DestroyStaticCollision.
        if (auto* dummy = entity->GetComponent<CoDummyPhysics>())
            dummy->ReleaseObjects();
        entity->Destroy();
    }
    owner.Release();
}
