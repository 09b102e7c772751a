#include "programs/ProgramCameraPhysics.h"

#include "input/camera/CameraCollision.h"
#include "input/camera/CoGameCameraController.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/SimWorld.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

namespace
{
// The camera's queries over one simulation world's physics world, looked up at each call so that
// a world made again under the same index is the one asked.
class WorldCameraCollision final : public ICameraCollision
{
public:
    void SetWorld(SimWorld* world) { m_world = world; }

    bool OverlapSphere(const vec3& centre, float radius) override
    {
        PhysicsWorld* physics = Physics();
        Array<OverlapResult> results(MemoryTag::Temp1);
        return physics && physics->OverlapSphere(centre, radius, results, kQUERY_StaticCamera) != 0;
    }
    bool SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction) override
    {
        PhysicsWorld* physics = Physics();
        if (!physics)
            return false;
        btSphereShape sphere(radius);
        PhysicsHitResult hit;
        if (!physics->LinearCast(kQUERY_StaticCamera, &sphere, from, quat(), to, quat(), hit))
            return false;
        fraction = hit.fraction;
        return true;
    }
    bool GroundPoint(const vec3& from, vec3& normal, float& height) override
    {
        PhysicsWorld* physics = Physics();
        return physics && physics->GetGroundPoint(from, normal, height);
    }

private:
    PhysicsWorld* Physics() const
    {
        return m_world ? static_cast<PhysicsWorld*>(m_world->GetPhysicsWorld()) : nullptr;
    }

    SimWorld* m_world = nullptr;
};

constexpr s32 kCameraWorlds = 8;
WorldCameraCollision s_cameraCollisions[kCameraWorlds];

ICameraCollision* CameraCollisionOf(SimWorld* world)
{
    const s32 index = world->GetIndex();
    if (index < 0 || index >= kCameraWorlds || world->GetPhysicsWorld() == nullptr)
        return nullptr;
    s_cameraCollisions[index].SetWorld(world);
    return &s_cameraCollisions[index];
}
} // namespace

void RegisterCameraPhysics()
{
    CoGameCameraController::SetCollisionLookup(&CameraCollisionOf);
}
