#include "programs/ProgramCameraPhysics.h"

#include "input/camera/CameraCollision.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "physics/CollisionFilter.h"
#include "physics/LinearCastShape.h"
#include "physics/PhysicsWorld.h"
#include "render/CoRenderMesh.h"
#include "render/SceneGraph.h"
#include "sim/Entity.h"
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
        Array<OverlapHit> results(MemoryTag::Temp1);
        return physics && physics->OverlapSphere(centre, radius, results, kQUERY_StaticCamera) != 0;
    }
    // The probe of the game camera's size sweeps through the world's cast shape, made at the first
    // sweep and kept by the physics world until it goes; any other size sweeps a sphere of its own.
    bool SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction) override
    {
        PhysicsWorld* physics = Physics();
        if (!physics)
            return false;
        PhysicsHitResult hit;
        if (radius == CoGameCameraController::kProbeRadius)
        {
            if (!CastShape(*physics, from).Cast(from, to, hit))
                return false;
        }
        else
        {
            btSphereShape sphere(radius);
            if (!physics->LinearCast(kQUERY_StaticCamera, &sphere, from, quat(), to, quat(), hit))
                return false;
        }
        fraction = hit.fraction;
        return true;
    }
    bool GroundPoint(const vec3& from, vec3& normal, float& height) override
    {
        PhysicsWorld* physics = Physics();
        return physics && physics->GetGroundPoint(from, normal, height);
    }

private:
    LinearCastShape& CastShape(PhysicsWorld& physics, const vec3& at)
    {
        if (LinearCastShape* cast = static_cast<LinearCastShape*>(physics.FindKeptListener(this)))
            return *cast;
        auto* cast = new LinearCastShape(kQUERY_StaticCamera,
                                         LinearCastShape::CreateSphere(CoGameCameraController::kProbeRadius), &physics, at);
        physics.KeepListener(this, cast);
        return *cast;
    }

    PhysicsWorld* Physics() const
    {
        return m_world ? static_cast<PhysicsWorld*>(m_world->GetPhysicsWorld()) : nullptr;
    }

    SimWorld* m_world = nullptr;
};

constexpr s32 kCameraWorlds = 8;
WorldCameraCollision s_cameraCollisions[kCameraWorlds];

} // namespace

ICameraCollision* FindCameraCollision(SimWorld* world)
{
    const s32 index = world->GetIndex();
    if (index < 0 || index >= kCameraWorlds || world->GetPhysicsWorld() == nullptr)
        return nullptr;
    s_cameraCollisions[index].SetWorld(world);
    return &s_cameraCollisions[index];
}

namespace
{
// A camera's line of sight, through the physics world of the camera's world: blocked only by
// collision that belongs to a live entity.
bool LineOfSightBlocked(Entity* camera, const vec3& from, const vec3& to)
{
    SimWorld* world = camera != nullptr ? camera->GetWorld() : nullptr;
    PhysicsWorld* physics = world != nullptr ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    PhysicsHitResult hit;
    return physics != nullptr && physics->RayCast(from, to, hit, kQUERY_StaticCamera) && hit.entity.Get() != nullptr;
}

// The world sphere of the entity's render mesh, as the frame's update last placed it; none before
// its mesh set has given it bounds.
bool RenderMeshSphere(const Entity* entity, Sphere& sphere)
{
    const CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>();
    if (mesh == nullptr || (mesh->flags & MeshInstance::kBoundsValid) == 0)
        return false;
    sphere = mesh->sphere;
    return true;
}

// The height the chase camera keeps above: the top of the level's water waves, so the camera
// never sinks to where the sea is not drawn; none while the level has no water.
bool WaterTopHeight(SimWorld*, float& height)
{
    SceneGraph* graph = SceneGraph::Get();
    return graph != nullptr && graph->GetWaterTopHeight(height);
}
} // namespace

void RegisterCameraPhysics()
{
    CoGameCameraController::SetReferenceHeightLookup(&WaterTopHeight);
    CoGameCameraController::SetCollisionLookup(&FindCameraCollision);
    CoCamera::SetLineOfSightQuery(&LineOfSightBlocked);
    CameraManager::SetEntitySphereLookup(&RenderMeshSphere);
}
