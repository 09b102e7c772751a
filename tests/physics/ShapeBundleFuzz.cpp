// Loads a collision-shape bundle entry from the input; a bundle it accepts is cast against with
// rays (when no height field in it waits for samples) and released.

#include "physics/BulletCollisionShape.h"
#include "physics/CollisionShape.h"
#include "physics/ShapeBundle.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstddef>
#include <cstdint>

namespace
{
// The found argument is the address of a bool carried as an integer. It is only ever set to true,
// so one height field anywhere in the tree is enough to rule out the rays, which would need
// samples that nobody has attached.
void NoteHeightfield(btCollisionShape* shape, uptr found)
{
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE)
        *reinterpret_cast<bool*>(found) = true;
}

struct AnyHit final : btCollisionWorld::RayResultCallback
{
    AnyHit() { m_flags |= btTriangleRaycastCallback::kF_DisableHeightfieldAccelerator; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool) override
    {
        // Narrowing the closest fraction makes Bullet drop later hits that lie farther along the
        // ray.
        m_closestHitFraction = hit.m_hitFraction;
        return hit.m_hitFraction;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ShapeBundle::RegisterShapeTypes();
    BulletCollisionShape* root = BulletCollisionShape::Load("fuzz.btcol", data, u32(size));
    if (root == nullptr)
        return 0;
    bool heightfield = false;
    CollisionShape::VisitShapes(root->shape, &NoteHeightfield, nullptr, reinterpret_cast<uptr>(&heightfield));
    // An accepted bundle may still hold a null root shape.
    if (root->shape != nullptr && !heightfield)
    {
        btCollisionObject object;
        object.setCollisionShape(root->shape);
        for (int i = 0; i < 16; ++i)
        {
            // Starts form a 4 x 4 grid at height 10, and each ray ends at the negated start, so
            // all pass through the origin: i = 6 goes from (0.5, 10, -0.5) to (-0.5, -10, 0.5).
            const btVector3 from(float(i % 4) - 1.5f, 10.0f, float(i / 4) - 1.5f);
            AnyHit hit;
            btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                            btTransform(btQuaternion::getIdentity(), -from), &object, root->shape,
                                            btTransform::getIdentity(), hit);
        }
    }
    BulletCollisionShape::Release(root);
    return 0;
}
