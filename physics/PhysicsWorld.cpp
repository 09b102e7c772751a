/*
 * Owns a Bullet world and its parts, steps it under a lock, and deals with objects whose boxes
 * leave the world's bounds. The broadphase reports such a box through LWBroadphaseCallback to the
 * PhysicsWorld's queue. During a step the queue only collects and StepSimulation flushes it
 * afterwards; outside a step it is flushed at once. Handling an object may destroy its entity or
 * pass it to the tile manager for deactivation. A world made without simulation has no Bullet set,
 * and stepping, adding and removing do nothing there.
 */
#include "physics/PhysicsWorld.h"

#include "physics/PhysicsListener.h"

#include "core/Memory.h"
#include "physics/BulletMath.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicsObjects.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <new>

namespace
{
void EmptyTickCallback(btDynamicsWorld*, btScalar)
{
}

// Builds an object in tagged memory. It must be released with DeleteTagged, which runs the
// destructor and returns the block to the same allocator.
template <class T, class... Args>
T* NewTagged(MemoryTag tag, Args&&... args)
{
    // At least 16 bytes, the alignment Bullet's SIMD vectors need when they are members of T.
    void* block = Memory::AllocAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), tag);
    if (block == nullptr)
        Memory::OutOfMemory(sizeof(T), tag);
    return new (block) T(static_cast<Args&&>(args)...);
}

template <class T>
void DeleteTagged(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    Memory::Free(object);
}

// Computed from the shape and transform, not read from the broadphase, so a ghost's margins are
// not in it.
Box3 ObjectWorldBox(btCollisionObject* object)
{
    btVector3 minimum;
    btVector3 maximum;
    object->getCollisionShape()->getAabb(object->getWorldTransform(), minimum, maximum);
    return Box3(FromBt(minimum), FromBt(maximum));
}
} // namespace

// Given no pair cache, Bullet's broadphase creates and owns one, which BulletWorldSet::Create then
// sets up.
btBoundedDbvtBroadphase::btBoundedDbvtBroadphase(const btVector3& minimum, const btVector3& maximum)
    : btDbvtBroadphase(nullptr), boundsMin(minimum), boundsMax(maximum)
{
}

void btBoundedDbvtBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                                      btDispatcher* dispatcher)
{
    btVector3 low = aabbMin;
    btVector3 high = aabbMax;
    btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (object != nullptr && Physics::IsGhost(object))
    {
        // Every ghost in a physics world is made by LWGhostObject::Create.
        const LWGhostObject* ghost = static_cast<const LWGhostObject*>(object);
        const btVector3 widen(ghost->horizontalMargin, 0.0f, ghost->horizontalMargin);
        // A ghost box from y 0 to 2 with downMargin 0.5 and upMargin 1 is entered as -0.5 to 3; x
        // and z grow by horizontalMargin on both sides.
        low -= widen + btVector3(0.0f, ghost->downMargin, 0.0f);
        high += widen + btVector3(0.0f, ghost->upMargin, 0.0f);
    }
    btDbvtBroadphase::setAabb(proxy, low, high, dispatcher);
    // Tests the box as passed in, before widening, so margins alone cannot put a ghost out of
    // bounds. A box that just touches a bound is still inside.
    const bool inside = aabbMin.x() >= boundsMin.x() && aabbMin.z() >= boundsMin.z() && aabbMin.y() >= boundsMin.y() &&
                        aabbMax.x() <= boundsMax.x() && aabbMax.z() <= boundsMax.z() && aabbMax.y() <= boundsMax.y();
    if (!inside && callback != nullptr)
        callback->OutOfBounds(proxy);
}

void LWBroadphaseCallback::OutOfBounds(btBroadphaseProxy* proxy)
{
    m_owner->QueueOutOfBounds(static_cast<btCollisionObject*>(proxy->m_clientObject));
}

// Bullet sorts a body into its non-static list when the body is added. Changing the static or
// kinematic bits of a body already in the world must therefore update that list too, or the step
// would keep moving a static body or skip a dynamic one.
void LWDynamicsWorld::setCollisionObjectFlags(btCollisionObject* object, int flags)
{
    constexpr int kMotionBits = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    const int old = object->getCollisionFlags();
    // An object outside the world is sorted when it is added, and unchanged motion bits leave the
    // list right, so both cases just store the flags.
    if (object->getBroadphaseHandle() == nullptr || ((old ^ flags) & kMotionBits) == 0)
    {
        object->setCollisionFlags(flags);
        return;
    }
    btRigidBody* body = btRigidBody::upcast(object);
    if (body != nullptr && (old & btCollisionObject::CF_STATIC_OBJECT) == 0)
    {
        // The search returns the list's size when the body is not found. Removal swaps with the
        // last entry, so the list's order is not kept.
        const int at = m_nonStaticRigidBodies.findLinearSearch(body);
        if (at < m_nonStaticRigidBodies.size())
        {
            m_nonStaticRigidBodies.swap(at, m_nonStaticRigidBodies.size() - 1);
            m_nonStaticRigidBodies.pop_back();
        }
    }
    object->setCollisionFlags(flags);
    // A body going from dynamic to kinematic was taken out above and is entered again here, so it
    // stays listed once.
    if (body != nullptr && (flags & btCollisionObject::CF_STATIC_OBJECT) == 0)
        m_nonStaticRigidBodies.push_back(body);
    // Adding a body gives gravity only to a dynamic one: a body added static or kinematic takes it
    // when it becomes dynamic.
    if (body != nullptr && (flags & kMotionBits) == 0 && (body->getFlags() & BT_DISABLE_WORLD_GRAVITY) == 0)
        body->setGravity(m_gravity);
}

bool LWDynamicsWorld::IsListedNonStatic(const btRigidBody* body) const
{
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        if (m_nonStaticRigidBodies[i] == body)
            return true;
    return false;
}

// Builds the parts from the bottom up, as the dispatcher needs the configuration and the world
// needs all of them. Destroy is the matching release.
BulletWorldSet* BulletWorldSet::Create(const vec3& size, const vec3& gravity, PhysicsWorld* owner)
{
    BulletWorldSet* set = NewTagged<BulletWorldSet>(MemoryTag::TitleMisc);
    btDefaultCollisionConstructionInfo info;
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    set->configuration = new btDefaultCollisionConfiguration(info);
    set->dispatcher = new btCollisionDispatcher(set->configuration);
    set->ghostPairCallback = new btGhostPairCallback();
    // The bounds are centred on the origin whatever the level's own corners were: a level from x 0
    // to 400 gives -200 to 200.
    set->boundsMin = ToBt(size * -0.5f);
    set->boundsMax = ToBt(size * 0.5f);
    set->broadphase = new btBoundedDbvtBroadphase(set->boundsMin, set->boundsMax);
    btOverlappingPairCache* pairs = set->broadphase->getOverlappingPairCache();
    // Bullet tells ghost objects about their overlaps through this callback; without it their pair
    // lists would stay empty.
    pairs->setInternalGhostPairCallback(set->ghostPairCallback);
    if (LWbtOverlapFilterCallback* filter = Physics::GetGlobalOverlapFilter())
        pairs->setOverlapFilterCallback(filter);
    // Without an owner there is nobody to queue for, so no callback is attached.
    if (owner != nullptr)
    {
        set->broadphaseCallback = NewTagged<LWBroadphaseCallback>(MemoryTag::PhysicsRuntime, owner);
        set->broadphase->callback = set->broadphaseCallback;
    }
    set->solver = new btSequentialImpulseConstraintSolver();
    set->dynamicsWorld = new LWDynamicsWorld(set->dispatcher, set->broadphase, set->solver, set->configuration);
    set->dynamicsWorld->setGravity(ToBt(gravity));
    set->dynamicsWorld->setWorldUserInfo(set);
    set->dynamicsWorld->setInternalTickCallback(&EmptyTickCallback, set);
    return set;
}

void BulletWorldSet::Destroy(BulletWorldSet* set)
{
    if (set == nullptr)
        return;
    // The world goes first: its destructor still uses the broadphase and dispatcher to clear the
    // proxies of objects left in it. The remaining parts follow in the reverse of their creation.
    delete set->dynamicsWorld;
    delete set->solver;
    delete set->broadphase;
    delete set->ghostPairCallback;
    delete set->dispatcher;
    delete set->configuration;
    DeleteTagged(set->broadphaseCallback);
    DeleteTagged(set);
}

PhysicsWorld::PhysicsWorld(const vec3& boundsMin, const vec3& boundsMax, bool noSimulation)
    : m_levelHeight(boundsMin.y)
{
    if (!noSimulation)
        m_bullet = BulletWorldSet::Create(boundsMax - boundsMin, vec3(0.0f, -7.0f, 0.0f), this);
}

PhysicsWorld::~PhysicsWorld()
{
    Shutdown();
}

IPhysicsWorld* PhysicsWorld::CreateForSimWorld(s32 index, const vec3& boundsMin, const vec3& boundsMax)
{
    // World 0 is simulated, world 3 gets a PhysicsWorld without a Bullet set, and other indices
    // get none.
    if (index != 0 && index != 3)
        return nullptr;
    return new PhysicsWorld(boundsMin, boundsMax, index != 0);
}

void* PhysicsWorld::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::PhysicsRuntime);
}

void PhysicsWorld::operator delete(void* block)
{
    Memory::SafeFree(block);
}

LWDynamicsWorld* PhysicsWorld::GetDynamicsWorld() const
{
    return m_bullet != nullptr ? m_bullet->dynamicsWorld : nullptr;
}

PhysicsListener* PhysicsWorld::FindKeptListener(const void* key) const
{
    for (const KeptListener& kept : m_keptListeners)
        if (kept.key == key)
            return kept.listener;
    return nullptr;
}

// The world takes ownership and deletes the listener in Shutdown. Keys are not checked for
// duplicates: FindKeptListener returns the first match, so a second listener under the same key
// would be hidden.
void PhysicsWorld::KeepListener(const void* key, PhysicsListener* listener)
{
    m_keptListeners.Add(KeptListener{key, listener});
}

// Also called by the destructor; a second run finds empty lists and null pointers and changes
// nothing.
void PhysicsWorld::Shutdown()
{
    // The kept listeners take their objects out of this world as they go.
    while (!m_keptListeners.IsEmpty())
    {
        PhysicsListener* listener = m_keptListeners.Last().listener;
        // The entry leaves the list before the listener is deleted, so a lookup made during its
        // destructor cannot return it.
        m_keptListeners.RemoveAtSwap(m_keptListeners.Count() - 1);
        delete listener;
    }
    m_keptListeners.Free();
    if (m_tileManager != nullptr)
    {
        // The tile manager is deleted between the two optional hand-over hooks, while the Bullet
        // world still exists.
        if (s_handOver.begin != nullptr)
            s_handOver.begin();
        delete m_tileManager;
        m_tileManager = nullptr;
        if (s_handOver.end != nullptr)
            s_handOver.end();
    }
    m_outOfBounds.Free();
    BulletWorldSet::Destroy(m_bullet);
    m_bullet = nullptr;
    m_shutDown = true;
}

void PhysicsWorld::StepSimulation(float dt, s32 maxSubSteps, float fixedStep)
{
    if (m_bullet == nullptr)
        return;
    {
        ScopedLock lock(m_lock);
        m_stepping = true;
        // Bullet drops time beyond maxSubSteps * fixedStep: with 4 substeps of 1/60 s, a dt of 0.1
        // s advances only about 0.067 s.
        m_bullet->dynamicsWorld->stepSimulation(dt, maxSubSteps, fixedStep);
        m_stepping = false;
    }
    // Objects that left the bounds wait until here, because handling them can take objects out of
    // the world, which must not happen in the middle of a Bullet step.
    FlushOutOfBounds();
}

void PhysicsWorld::UpdateTiles()
{
    if (m_tileManager == nullptr || s_playerLocator == nullptr)
        return;
    Entity* player = s_playerLocator();
    CoTransform* transform = player != nullptr ? player->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    // The focus moves to the player before pending objects are spawned; unloading comes last and
    // only in origin mode 0.
    m_tileManager->SetFocus(transform->GetWorldPosition(), true);
    m_tileManager->SpawnPendingTileObjects();
    if (m_tileManager->GetOriginMode() == 0)
        m_tileManager->UnloadUnusedTileObjects();
}

// The inverse of ToWorldSpace. In origin modes 0 and 1 an origin at x 1000 turns world x 1010 into
// physics x 10; in higher modes, or with no tile manager, the two spaces are the same.
vec3 PhysicsWorld::ToPhysicsSpace(const vec3& position) const
{
    if (m_tileManager != nullptr && m_tileManager->GetOriginMode() <= 1)
        return position - m_tileManager->GetOrigin();
    return position;
}

vec3 PhysicsWorld::ToWorldSpace(const vec3& position) const
{
    if (m_tileManager != nullptr && m_tileManager->GetOriginMode() <= 1)
        return position + m_tileManager->GetOrigin();
    return position;
}

void PhysicsWorld::AddCollisionObject(btCollisionObject* object, u32 word)
{
    if (m_bullet == nullptr)
        return;
    ScopedLock lock(m_lock);
    m_bullet->dynamicsWorld->addCollisionObject(object, CollisionWord::FilterGroup(word),
                                                CollisionWord::FilterMask(word));
}

void PhysicsWorld::AddRigidBody(btRigidBody* body, u32 word)
{
    if (m_bullet == nullptr)
        return;
    ScopedLock lock(m_lock);
    // Bodies take this route and not addCollisionObject, because it also gives them gravity and
    // enters them in the non-static list.
    m_bullet->dynamicsWorld->addRigidBody(body, CollisionWord::FilterGroup(word), CollisionWord::FilterMask(word));
}

void PhysicsWorld::RefreshBroadphaseEntry(btCollisionObject* object)
{
    if (m_bullet == nullptr || object->getBroadphaseHandle() == nullptr)
        return;
    ScopedLock lock(m_lock);
    m_bullet->dynamicsWorld->refreshBroadphaseProxy(object);
    // The new entry is the shape's bare box; this gives a ghost its margins and checks the bounds.
    m_bullet->dynamicsWorld->updateSingleAabb(object);
}

void PhysicsWorld::RemoveCollisionObject(btCollisionObject* object)
{
    if (m_bullet == nullptr || object->getBroadphaseHandle() == nullptr)
        return;
    ScopedLock lock(m_lock);
    // A removed object must leave the queue as well, or a later flush would handle a pointer whose
    // object may be gone.
    const s32 queued = m_outOfBounds.Find(object);
    if (queued >= 0)
        m_outOfBounds.RemoveAt(u32(queued));
    if (btRigidBody* body = btRigidBody::upcast(object))
        m_bullet->dynamicsWorld->removeRigidBody(body);
    else
        m_bullet->dynamicsWorld->removeCollisionObject(object);
}

void PhysicsWorld::QueueOutOfBounds(btCollisionObject* object)
{
    // An object can be reported in several substeps of one step; the search keeps it queued once.
    if (object != nullptr && m_outOfBounds.Find(object) < 0)
        m_outOfBounds.Add(object);
    if (!m_stepping)
        FlushOutOfBounds();
}

void PhysicsWorld::FlushOutOfBounds()
{
    // Handling one object may remove others from the world (and from this queue).
    while (!m_outOfBounds.IsEmpty())
    {
        btCollisionObject* object = m_outOfBounds[0];
        m_outOfBounds.RemoveAt(0);
        HandleOutOfBounds(object);
    }
}

// Decides in order: exempt objects and non-bodies are ignored, an ordinary entity is destroyed,
// and what remains (bare bodies and persistent entities) is deactivated through the tile manager,
// if there is one.
void PhysicsWorld::HandleOutOfBounds(btCollisionObject* object)
{
    const int flags = object->getCollisionFlags();
    const bool staticOrKinematic = (flags & (btCollisionObject::CF_STATIC_OBJECT |
                                             btCollisionObject::CF_KINEMATIC_OBJECT)) != 0;
    // The flag exempts only static and kinematic objects; a dynamic body that carries it is still
    // handled.
    if (Physics::HasExtraFlag(object, PhysicsFlags::kAllowOutsideBroadphase) && staticOrKinematic)
        return;
    Entity* entity = Physics::GetOwnerEntity(object);
    btRigidBody* body = btRigidBody::upcast(object);
    if (body == nullptr)
        return;
    if (entity != nullptr)
    {
        // Static collision held by a dummy owner (terrain, placed objects) stays where it is.
        if (entity->IsDestroyPending() || entity->GetComponent<CoDummyPhysics>() != nullptr)
            return;
        if (!entity->IsPersistent())
        {
            entity->Destroy();
            return;
        }
    }
    // Here the entity is either null or persistent. Without an entity, or with the bare flag, only
    // the collision object is deactivated, not the entity's physics.
    if (Physics::HasExtraFlag(object, PhysicsFlags::kSuspendBare) || entity == nullptr)
    {
        if (m_tileManager == nullptr)
            return;
        const Box3 box = ObjectWorldBox(object);
        if (!object->isStaticObject())
            body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        m_tileManager->DeactivateCollisionObject(object, box, this);
        return;
    }
    CoTransform* transform = entity->GetTransform();
    // Brings the world transform up to date before the bounds are computed and the entity is
    // handed over.
    if (transform != nullptr)
        transform->UpdateWorldTransform();
    CoPhysics* physics = CoPhysics::FromObject(object);
    if (m_tileManager == nullptr)
        return;
    Box3 box = physics != nullptr ? physics->ComputeWorldBounds() : ObjectWorldBox(object);
    // The velocity is cleared through the component as well as on the body, so neither keeps the
    // speed it left the bounds with.
    if (physics != nullptr)
        physics->SetBodyVelocity(vec3());
    body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
    m_tileManager->DeactivateEntityPhysics(entity, object, box, this);
}
