#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/EntityRef.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "sim/IPhysicsWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

class btCollisionDispatcher;
class btCollisionObject;
class btConvexShape;
class btDefaultCollisionConfiguration;
class btGhostPairCallback;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class Entity;
class IPhysicsTileManager;
class PhysicsListener;
class PhysicsWorld;

// A Dbvt broadphase with world bounds: a proxy whose new box leaves them is reported to the
// callback. Ghost boxes are widened by the ghost's margins first.
class btBoundedDbvtBroadphase final : public btDbvtBroadphase
{
public:
    class BroadphaseCallback
    {
    public:
        virtual ~BroadphaseCallback() = default;
        virtual void OutOfBounds(btBroadphaseProxy* proxy) = 0;
    };

    btBoundedDbvtBroadphase(const btVector3& boundsMin, const btVector3& boundsMax);
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;

    btVector3 boundsMin;
    btVector3 boundsMax;
    BroadphaseCallback* callback = nullptr;
};

// The dynamics world of a physics world. It keeps the list of non-static rigid bodies (kinematic
// ones included) in step when a body's static or kinematic flag changes in place.
class LWDynamicsWorld final : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    // Stores the flags. A rigid body in the broadphase whose static bit changes leaves or joins the
    // non-static list (a body made static stops being integrated; one made dynamic is stepped again).
    virtual void setCollisionObjectFlags(btCollisionObject* object, int flags);
    bool IsListedNonStatic(const btRigidBody* body) const;
};

// The out-of-bounds handler of a physics world. While Bullet steps, the objects are only queued;
// the world applies them right after the step, when removing bodies is safe.
class LWBroadphaseCallback final : public btBoundedDbvtBroadphase::BroadphaseCallback
{
public:
    explicit LWBroadphaseCallback(PhysicsWorld* owner) : m_owner(owner) {}
    void OutOfBounds(btBroadphaseProxy* proxy) override;

private:
    PhysicsWorld* m_owner;
};

// The Bullet objects of one physics world, all owned.
struct BulletWorldSet
{
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btGhostPairCallback* ghostPairCallback = nullptr;
    btBoundedDbvtBroadphase* broadphase = nullptr;
    LWBroadphaseCallback* broadphaseCallback = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    LWDynamicsWorld* dynamicsWorld = nullptr;
    btVector3 boundsMin;
    btVector3 boundsMax;

    static BulletWorldSet* Create(const vec3& size, const vec3& gravity, PhysicsWorld* owner);
    static void Destroy(BulletWorldSet* set);
};

// What a ray or linear cast hands back.
struct PhysicsHitResult
{
    float fraction = 1.0f;
    vec3 position;
    vec3 normal;
    vec3 direction;
    u32 material = 0;
    EntityRef entity;
    s32 id = -1;
};

// An entity as contact tests, ghost regions and trigger volumes report it: the entity, the touching
// object's identifier and collision word, and its velocity and mass (trigger volumes that test
// points fill only the entity and leave the rest zero).
struct OverlapHit
{
    EntityRef entity;
    s32 id = -1;
    u32 word = 0;
    vec3 velocity;
    float mass = 0.0f;
};

namespace Physics
{
// Does a touch b: the pair's algorithm run once into a manifold that must hold a point at or
// inside contact distance (a manifold alone proves nothing). The caller holds the world's lock.
bool ObjectsTouch(btDiscreteDynamicsWorld* world, btCollisionObject* a, btCollisionObject* b);
// The overlap record of an object: owner entity, object id, collision word, velocity and mass.
void FillOverlapHit(const btCollisionObject* object, OverlapHit& result);
// From the entry at `first` on, one entry per entity; all entries without an entity count as one.
void RemoveDuplicateEntities(Array<OverlapHit>& results, u32 first);
} // namespace Physics

// The physics world of a simulation world: the Bullet world (none for a world without simulation),
// its bounded broadphase, the attached tile manager and a lock. The simulation thread steps it;
// queries may come from any thread and are serialised with the step and with each other by the
// lock, because Bullet's broadphase ray test shares one traversal stack between callers.
class PhysicsWorld final : public IPhysicsWorld
{
public:
    PhysicsWorld(const vec3& boundsMin, const vec3& boundsMax, bool noSimulation);
    ~PhysicsWorld() override;
    // Tagged "Physics Runtime"; the simulation world deletes its physics world with delete.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The simulation manager's factory: worlds 0 and 3 get one, and only world 0 simulates.
    static IPhysicsWorld* CreateForSimWorld(s32 index, const vec3& boundsMin, const vec3& boundsMax);

    void StepSimulation(float dt, s32 maxSubSteps, float fixedStep) override;
    void Release() override { Shutdown(); }
    void RecentreTiles() override { UpdateTiles(); }

    // Destroys the tile manager (with the render thread's device borrowed) and the Bullet world.
    void Shutdown();
    void UpdateTiles();

    BulletWorldSet* GetBulletWorld() const { return m_bullet; }
    LWDynamicsWorld* GetDynamicsWorld() const;
    bool IsShutDown() const { return m_shutDown; }
    // True only while Bullet is inside its step.
    bool IsInsideStep() const { return m_stepping; }
    CriticalSection& GetLock() { return m_lock; }

    // Borrowed; the shutdown deletes it.
    IPhysicsTileManager* GetTileManager() const { return m_tileManager; }
    void SetTileManager(IPhysicsTileManager* manager) { m_tileManager = manager; }

    // The floor of the world's bounds: nothing stands below it, so the navigation blocks the
    // ground that lies lower.
    float GetLevelHeight() const { return m_levelHeight; }

    vec3 ToPhysicsSpace(const vec3& worldPosition) const;
    vec3 ToWorldSpace(const vec3& physicsPosition) const;

    // Adding objects with their collision words (split into filter group and mask).
    void AddCollisionObject(btCollisionObject* object, u32 word);
    void AddRigidBody(btRigidBody* body, u32 word);
    void RemoveCollisionObject(btCollisionObject* object);
    // After the filter group or mask of an object in the world changed: its broadphase entry is
    // made anew, so its pairs go (through the dispatcher) and those the new filter allows are found
    // again at once. Bullet filters a pair only when it is made, so a pair kept from the old filter
    // would go on colliding, and a ghost's pair cache would keep it for its contacts.
    void RefreshBroadphaseEntry(btCollisionObject* object);

    // Queries; positions in world space. A world without Bullet finds nothing.
    bool RayCast(const vec3& start, const vec3& end, PhysicsHitResult& result, u32 word, Entity* ignore = nullptr);
    bool LinearCast(u32 word, const btConvexShape* shape, const vec3& start, const quat& startRotation, const vec3& end,
                    const quat& endRotation, PhysicsHitResult& result);
    u32 ContactTest(u32 word, const vec3& position, const btConvexShape* shape, Array<OverlapHit>& results);
    u32 OverlapSphere(const vec3& centre, float radius, Array<OverlapHit>& results, u32 word);
    bool GetGroundHeight(const vec3& position, float& height, bool skipRay, u32 word);
    bool GetGroundPoint(const vec3& position, vec3& normal, float& height);
    u32 GetTerrainMaterial(const vec3& position);

    // Listeners the world keeps for a user of it (the game camera's cast shape), one per key; the
    // world deletes them when it shuts down, before its Bullet world goes. Null for an unknown key.
    PhysicsListener* FindKeptListener(const void* key) const;
    void KeepListener(const void* key, PhysicsListener* listener);

    // The out-of-bounds handler's work for one object (queued while Bullet steps).
    void HandleOutOfBounds(btCollisionObject* object);
    void QueueOutOfBounds(btCollisionObject* object);

    // The scene side of the shutdown: release finished frames and borrow the device around the
    // tile manager's destruction, then drop the scene graph's pending list. The render layer
    // registers it; without it the tile manager is simply deleted.
    struct RenderHandOver
    {
        void (*begin)();
        void (*end)();
    };
    static void SetRenderHandOver(const RenderHandOver& handOver) { s_handOver = handOver; }
    // The local player's entity for the tile streaming focus; without it the focus stays.
    static void SetPlayerLocator(Entity* (*locator)()) { s_playerLocator = locator; }
    // The entity the tiles stream around (the local player), or null.
    static Entity* FindFocusEntity() { return s_playerLocator != nullptr ? s_playerLocator() : nullptr; }

private:
    void FlushOutOfBounds();

    float m_levelHeight;
    BulletWorldSet* m_bullet = nullptr;
    CriticalSection m_lock;
    bool m_stepping = false;
    bool m_shutDown = false;
    IPhysicsTileManager* m_tileManager = nullptr;
    u32 m_counters[2] = {0, 0};
    Array<btCollisionObject*> m_outOfBounds{MemoryTag::PhysicsRuntime};
    struct KeptListener
    {
        const void* key;
        PhysicsListener* listener;
    };
    Array<KeptListener> m_keptListeners{MemoryTag::PhysicsRuntime};

    static inline RenderHandOver s_handOver = {nullptr, nullptr};
    static inline Entity* (*s_playerLocator)() = nullptr;
};
