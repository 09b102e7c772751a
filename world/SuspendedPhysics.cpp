/*
 * Parks entities and bare collision objects outside the physics world and brings them back.
 * Suspending records what a return needs (the held objects, their collision filter, their bounds
 * and the world they left) in an entry of the table. Each way out, whether by key, by object, by
 * box or by clearing, ends in Finish, which optionally puts the objects back, restarts the entity
 * and deletes the entry. Because Finish changes the table, loops that end several entries collect
 * the keys first. Shift keeps the parked transforms in step with the local frame in the meantime.
 */
#include "world/SuspendedPhysics.h"

#include "physics/CoPhysics.h"
#include "physics/PhysicsWorld.h"
#include "physics/RegionListener.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"

#include <btBulletDynamicsCommon.h>

namespace
{
// Delivered as every message is: a receiver may keep it past the call.
void TellSimulationStatus(Entity* entity, s32 status)
{
    auto* message = new SimulationStatusMessage();
    message->status = status;
    Message::Deliver(message, *entity);
}

// The fallback serves only an entity without a simulation world. An entity whose world has no
// PhysicsWorld gets null, even when a fallback was given.
PhysicsWorld* EntityPhysicsWorld(Entity* entity, PhysicsWorld* fallback)
{
    SimWorld* world = entity->GetWorld();
    if (world == nullptr)
        return fallback;
    return dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld());
}
} // namespace

SuspendedPhysics::~SuspendedPhysics()
{
    Clear();
}

bool SuspendedPhysics::Inside(const Box3& inner, const Box3& outer)
{
    // The comparison is inclusive, so a box inside itself counts: 0..10 lies inside 0..10, while
    // 0..10.5 does not.
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

Box3 SuspendedPhysics::ObjectBounds(btCollisionObject* object, const Box3& fallback, const vec3& toWorld)
{
    // The fallback is in world space already and is returned without adding toWorld.
    if (object == nullptr || object->getCollisionShape() == nullptr)
        return fallback;
    btVector3 low;
    btVector3 high;
    // Bullet gives the box in the local frame, so both corners are moved: -1..1 with a toWorld of
    // 512 becomes 511..513.
    object->getCollisionShape()->getAabb(object->getWorldTransform(), low, high);
    return Box3(vec3(low.x(), low.y(), low.z()) + toWorld, vec3(high.x(), high.y(), high.z()) + toWorld);
}

void SuspendedPhysics::SuspendEntity(Entity* entity, btCollisionObject* object, const Box3& bounds,
                                     PhysicsWorld* context, const vec3& toWorld)
{
    if (entity == nullptr || Contains(entity))
        return;
    // Settled before anything is touched, so that an entity without a physics world is neither
    // told nor stopped.
    PhysicsWorld* physics = EntityPhysicsWorld(entity, context);
    if (physics == nullptr)
        return;
    // The status goes out before the components leave; Finish mirrors this and sends 0 after they
    // are back.
    TellSimulationStatus(entity, 1);
    auto* entry = new Entry();
    // A dying entity still gets an entry, but one without objects, and Finish will not restart it.
    if (!entity->IsDestroyPending())
    {
        entity->RemoveComponentsFromWorld();
        entity->SetSimulationSuspended(true);
        // With a component, the filter words stay 0: Finish has the component put its own bodies
        // back and does not use them.
        if (CoPhysics* component = CoPhysics::FindOnEntity(entity))
            component->RemoveFromWorld(&entry->objects);
        else if (object != nullptr)
        {
            // Bullet keeps the filter in the broadphase proxy, which goes when the object leaves
            // the world, so it has to be read before the removal.
            if (btBroadphaseProxy* proxy = object->getBroadphaseHandle())
            {
                entry->group = s16(proxy->m_collisionFilterGroup);
                entry->mask = s16(proxy->m_collisionFilterMask);
            }
            physics->RemoveCollisionObject(object);
            entry->objects.Add(object);
        }
    }
    EntityRef::FromObject(entity, entry->entity);
    entry->bounds = ObjectBounds(object, bounds, toWorld);
    // This is the world the entity's physics came from, which need not be the caller's context.
    entry->context = physics;
    m_entries.Set(Key(entity), entry);
}

void SuspendedPhysics::ResetTriggerOverlaps(btCollisionObject* object, bool reevaluate)
{
    RegionListener* region = RegionListener::FromObject(object);
    if (region == nullptr)
        return;
    if (reevaluate)
        region->OnReadmitted();
    else
        region->OnSuspended();
}

void SuspendedPhysics::SuspendObject(btCollisionObject* object, const Box3& bounds, PhysicsWorld* context,
                                     const vec3& toWorld)
{
    if (object == nullptr || context == nullptr || Contains(object))
        return;
    auto* entry = new Entry();
    if (btBroadphaseProxy* proxy = object->getBroadphaseHandle())
    {
        entry->group = s16(proxy->m_collisionFilterGroup);
        entry->mask = s16(proxy->m_collisionFilterMask);
        // Only an object that is no rigid body can be a region's ghost here; the region is told
        // before the object leaves.
        if (btRigidBody::upcast(object) == nullptr)
            ResetTriggerOverlaps(object, false);
        context->RemoveCollisionObject(object);
    }
    entry->objects.Add(object);
    entry->bounds = ObjectBounds(object, bounds, toWorld);
    entry->context = context;
    m_entries.Set(Key(object), entry);
}

void SuspendedPhysics::Finish(uptr key, Entry* entry, bool putBack)
{
    Entity* entity = entry->entity.Get();
    // A bare object's entry has no entity, so it takes the branch that adds the held objects
    // directly.
    CoPhysics* component = entity != nullptr ? CoPhysics::FindOnEntity(entity) : nullptr;
    if (component != nullptr)
    {
        if (putBack)
            component->AddToWorld(entry->context, nullptr, nullptr);
    }
    else if (putBack && entry->context != nullptr && entry->context->GetDynamicsWorld() != nullptr)
    {
        btDiscreteDynamicsWorld* world = entry->context->GetDynamicsWorld();
        for (btCollisionObject* object : entry->objects)
        {
            if (object->getBroadphaseHandle() != nullptr)
                continue;
            // Rigid bodies need addRigidBody, through which Bullet's dynamics world also takes
            // charge of their gravity and motion; a plain collision object is only added for
            // collision.
            if (btRigidBody* body = btRigidBody::upcast(object))
                world->addRigidBody(body, entry->group, entry->mask);
            else
            {
                ResetTriggerOverlaps(object, true);
                world->addCollisionObject(object, entry->group, entry->mask);
            }
        }
    }
    // The entity runs again whether or not its physics was put back. The steps undo SuspendEntity
    // in reverse order.
    if (entity != nullptr && !entity->IsDestroyPending())
    {
        entity->SetSimulationSuspended(false);
        entity->AddComponentsToWorld();
        TellSimulationStatus(entity, 0);
    }
    // Until this removal Contains still holds for the key. Afterwards neither the entry nor an
    // iteration over the table may be used.
    m_entries.Remove(key);
    delete entry;
}

bool SuspendedPhysics::Resume(const void* key)
{
    // An entity's entry is found by the entity's address, not by that of its body;
    // ReactivateInBounds searches by held object instead.
    Entry** entry = m_entries.Find(Key(key));
    if (entry == nullptr)
        return false;
    Finish(Key(key), *entry, false);
    return true;
}

bool SuspendedPhysics::ReactivateInBounds(btCollisionObject* object, const Box3& worldBounds, const vec3& toWorld)
{
    for (const auto& item : m_entries)
    {
        Entry* entry = item.value;
        if (entry->objects.Find(object) < 0)
            continue;
        const Box3 current = ObjectBounds(object, entry->bounds, toWorld);
        if (!Inside(entry->bounds, worldBounds) && !Inside(current, worldBounds))
            return false;
        // Finish removes the entry being visited, which the loop allows only because it returns at
        // once.
        Finish(item.key, entry, true);
        return true;
    }
    return false;
}

u32 SuspendedPhysics::ResumeInBounds(const Box3& worldBox)
{
    Array<uptr> inside(MemoryTag::PhysicsRuntime);
    for (const auto& item : m_entries)
        if (Inside(item.value->bounds, worldBox))
            inside.Add(item.key);
    // Each key is looked up again, since ending one entry sends messages and may have removed
    // another. The result counts the keys collected above.
    for (uptr key : inside)
        if (Entry** entry = m_entries.Find(key))
            Finish(key, *entry, true);
    return inside.Count();
}

void SuspendedPhysics::Shift(const vec3& shift)
{
    // Stored bounds are in world space and stay as they are. With toWorld going from 500 to 756
    // and a shift of -256, an object at local 10 moves to -246 and remains at world 510.
    const btVector3 by(shift.x, shift.y, shift.z);
    for (const auto& item : m_entries)
    {
        for (btCollisionObject* object : item.value->objects)
        {
            object->getWorldTransform().getOrigin() += by;
            // Bullet's interpolation transform follows, so the jump is not taken for motion.
            object->setInterpolationWorldTransform(object->getWorldTransform());
        }
    }
}

void SuspendedPhysics::Clear()
{
    Array<uptr> keys(MemoryTag::PhysicsRuntime);
    for (const auto& item : m_entries)
        keys.Add(item.key);
    for (uptr key : keys)
    {
        Entry** entry = m_entries.Find(key);
        if (entry == nullptr)
            continue;
        // The level goes: nothing is put back, and entities still alive run again.
        Finish(key, *entry, false);
    }
}
