/*
 * Makes this component the user pointer of collision objects and takes it back; an object must
 * stay alive until ReleaseObjects or the destructor has run.
 */
#include "physics/CoDummyPhysics.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

QUILL_RTTI_DEFINE(CoDummyPhysics, Component, MemoryTag::Entity, RTTICreate<CoDummyPhysics>, nullptr, nullptr)

CoDummyPhysics::~CoDummyPhysics()
{
    ReleaseObjects();
}

void CoDummyPhysics::AddCollisionObject(btCollisionObject* object)
{
    // Stored as Component* because a void* must be read back as the type it was stored as.
    object->setUserPointer(static_cast<Component*>(this));
    m_objects.Add(object);
}

void CoDummyPhysics::AddCollisionObjects(btCollisionObject* const* objects, u32 count)
{
    m_objects.Reserve(m_objects.Count() + count);
    for (u32 i = 0; i < count; ++i)
        AddCollisionObject(objects[i]);
}

void CoDummyPhysics::ReleaseObjects()
{
    for (btCollisionObject* object : m_objects)
        object->setUserPointer(nullptr);
    m_objects.Free();
}
