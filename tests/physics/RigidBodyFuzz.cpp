// Loads a rigid-body entry from the input, in either byte order; an entry it accepts has valid
// params, and its shape's bounds are taken before it is released.

#include "physics/PhysicsRigidBody.h"
#include "physics/ShapeBundle.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ShapeBundle::RegisterShapeTypes();
    for (bool swapped : {false, true})
    {
        PhysicsRigidBody* body = PhysicsRigidBody::Load("fuzz.RgBdy", data, u32(size), swapped);
        if (body == nullptr)
            continue;
        if (!body->m_params.IsValid())
            std::abort();
        if (body->m_pBtShape != nullptr)
        {
            btVector3 low;
            btVector3 high;
            body->m_pBtShape->getAabb(btTransform::getIdentity(), low, high);
        }
        PhysicsRigidBody::Release(body);
    }
    return 0;
}
