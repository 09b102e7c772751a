#pragma once

#include "core/Array.h"
#include "sim/Component.h"

class btCollisionObject;

// The owner that bare static collision objects (terrain, placed objects) name through their user
// pointer, so that queries and the out-of-bounds handler find an entity for them. It does not put
// the objects into the world or take them out, and does not own them.
class CoDummyPhysics final : public Component
{
    QUILL_RTTI(CoDummyPhysics)
public:
    CoDummyPhysics() = default;
    // Clears the user pointer of every object still held.
    ~CoDummyPhysics() override;

    void AddCollisionObject(btCollisionObject* object);
    void AddCollisionObjects(btCollisionObject* const* objects, u32 count);
    void ReleaseObjects();
    const Array<btCollisionObject*>& GetObjects() const { return m_objects; }

private:
    Array<btCollisionObject*> m_objects{MemoryTag::PhysicsRuntime};
};
