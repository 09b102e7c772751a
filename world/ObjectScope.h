#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class btCollisionObject;
class CollisionShapeBundle;
class Domain;
class Entity;
class ObjectData;
class ObjectScope;
class PhysicsWorld;

// Whoever holds a scope and must hear of a request to delete it ("DestroyObjectScope"): it takes
// the scope down its own way, or refuses.
class IObjectScopeOwner
{
public:
    virtual ~IObjectScopeOwner() = default;
    // False when the owner keeps the scope.
    virtual bool ReleaseScope(ObjectScope* scope) = 0;
};

// What one object data makes at a place (a tile's placed objects, later a mission's or an arena's):
// its static collision, the "StaticObjs_%s" entity of the Terrain domain whose dummy physics owns
// the chunks of the data's collision bundle; its visual objects, the effect entities "FX%i_%s" and
// light entities "Light%i_%s" (placement id, scope name), its sounds and the static meshes and
// foliage the scene graph enters; and its entities, a domain named after the scope holding the
// prototype placements and the occluders. Each part is made once. The destructor takes down what
// the scope made, in that order, and lets go of the data. Positions in the data are relative to the
// scope's position. Effect and light entities are kept one per placement identifier. Main thread
// only.
class ObjectScope : public RTTIObject
{
    QUILL_RTTI(ObjectScope)
public:
    static constexpr u32 kMaxNameLength = 259;
    // The scene ids of a scope that is not a tile: (kPodSceneColumn, row of its object data) for
    // a named scope, kNoSceneId in both for the factory's.
    static constexpr s32 kPodSceneColumn = -12;
    static constexpr s32 kNoSceneId = -128;

    // The factory's: no name, no object data.
    ObjectScope();
    // The object data may be none; it is acquired when a part is first made.
    explicit ObjectScope(RsHandle objectData);
    // A named scope (cut to kMaxNameLength characters) of an object data placed on its own.
    ObjectScope(RsHandle objectData, const char* name);
    ~ObjectScope() override;
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

    // Cut to kMaxNameLength characters.
    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    void SetPosition(const vec3& position) { m_position = position; }
    const vec3& GetPosition() const { return m_position; }
    // The tile coordinate names the scope's static meshes in the scene graph.
    void SetTileCoord(s32 column, s32 row);
    // One simulation world for everything the scope makes from now on but its static collision's
    // owner (the battle arena's content lives in world 3), instead of the worlds named below.
    void SetWorldIndex(u32 world) { m_world = s32(world); }
    s32 GetSceneColumn() const { return s32(m_tileId[0]); }
    s32 GetSceneRow() const { return s32(m_tileId[1]); }
    RsHandle GetObjectDataHandle() const { return m_objectDataHandle; }
    // Who is asked before the scope is deleted on request; none: it is deleted at once.
    void SetOwner(IObjectScopeOwner* owner) { m_owner = owner; }
    IObjectScopeOwner* GetOwner() const { return m_owner; }
    // The request of "DestroyObjectScope": the owner takes it down, or the scope is deleted when it
    // has none; false when the owner keeps it.
    static bool DestroyOnRequest(ObjectScope* scope);
    // The owner of the tiles' scopes, which the tile manager alone takes down: it refuses with a
    // log line.
    static IObjectScopeOwner& TileOwner();
    // Hands the scope's domain to the caller, which then deletes it; the scope forgets it.
    Domain* DetachDomain();
    // The domain ended under the scope (a script destroyed or deleted it): the scope forgets it,
    // and CreateEntities makes the entities again in a new one.
    void ForgetDomain(Domain* domain);
    // Kills the entities of the scope's domain and removes the domain (deleted at the domain
    // manager's next flush); CreateEntities then makes them again in a new domain.
    void KillEntities();
    // Takes down the static collision and the visual objects and lets go of the object data; the
    // scope then makes them from the new data. The domain and its entities stay.
    void SetObjectData(RsHandle objectData);
    // The live effect or light entity of a placement identifier, or null.
    Entity* FindEffectEntity(s32 id);
    Entity* FindLightEntity(s32 id);
    static void RegisterScriptFunctions();

    // The scope's object data (acquired once, waiting for it), or null when it has none or it does
    // not load.
    const ObjectData* GetObjectData();

    // The static collision of the data's collision bundle in `physics` (at the scope's position in
    // its frame) under the owner entity of simulation world 0; false when there is nothing to make
    // or it was made before.
    bool CreateStaticCollision(PhysicsWorld* physics);
    // Effect entities in simulation world 1 and light entities in world 0 (Terrain domain) with what the later
    // subsystems attach to them, the sounds and the static meshes; false when made before. Effect
    // and light entities of `carryFrom` whose placement ids this scope's data places as well move
    // over to this scope instead of being made again. The far view makes effects and lights only.
    bool CreateVisualObjects(ObjectScope* carryFrom = nullptr, bool farView = false);
    // A named scope's entry among the scene graph's terrain tiles (an empty tile of scale
    // (512, 1, 512) with no resources, at the scope's position under its scene ids), then its
    // visual objects; false when those were made before.
    bool Register();
    // The scope's domain, then the prototype placements (NAV_ ones on demand) and the occluders in
    // it, in simulation world 0; false when there is no data or they were made before.
    bool CreateEntities();

    Domain* GetDomain() const { return m_domain; }
    EntityRef& GetStaticEntity() { return m_staticEntity; }
    const Array<btCollisionObject*>& GetStaticObjects() const { return m_staticObjects; }
    u32 GetVisualEntityCount() const { return m_visualEntities.Count(); }
    EntityRef& GetVisualEntity(u32 i) { return m_visualEntities[i]; }

    // An entity of simulation world 0 in the Terrain domain at a position whose transform places it
    // and whose dummy physics names it as the owner of the objects; none without a world.
    static void CreateStaticOwner(const char* name, const vec3& position, btCollisionObject* const* objects, u32 count,
                                  EntityRef& out);
    // Destroys an entity made by CreateStaticOwner after its dummy physics let go of its objects.
    static void DestroyStaticOwner(EntityRef& owner);

private:
    // Static collision, visual objects, sounds and static meshes: destroyed, made again on demand.
    void ReleaseMadeParts();
    void ReleaseObjectData();
    // The scope's own world when it names one, else the usual one.
    u32 WorldOr(u32 usual) const { return m_world >= 0 ? u32(m_world) : usual; }

    RsHandle m_objectDataHandle;
    const ObjectData* m_objectData = nullptr;
    bool m_objectDataTried = false;
    char m_name[kMaxNameLength + 1] = {};
    vec3 m_position;
    u32 m_tileId[2] = {0, 0};
    s32 m_world = -1; // -1: the usual worlds

    PhysicsWorld* m_physics = nullptr;
    CollisionShapeBundle* m_staticBundle = nullptr;
    Array<btCollisionObject*> m_staticObjects{MemoryTag::PhysicsRuntime};
    EntityRef m_staticEntity;
    bool m_staticCollisionMade = false;

    Array<EntityRef> m_visualEntities{MemoryTag::Level};
    // Per visual entity: its placement id, with the top bit set for a light.
    Array<u32> m_visualIds{MemoryTag::Level};
    Array<void*> m_sounds{MemoryTag::Level};
    // Per started sound: its placement id.
    Array<u32> m_soundIds{MemoryTag::Level};
    bool m_staticMeshesAdded = false;
    bool m_visualObjectsMade = false;

    Domain* m_domain = nullptr;
    bool m_entitiesMade = false;
    IObjectScopeOwner* m_owner = nullptr;
};
