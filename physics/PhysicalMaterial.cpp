/*
 * Decides which surface material a hit reports and registers the material names with the enum
 * reflection. Height fields take their material from the world's tile manager, other shapes from
 * the owner entity's physics component or the part that was hit.
 */
#include "physics/PhysicalMaterial.h"

#include "core/Enum.h"
#include "physics/CoPhysics.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <typeinfo>

namespace
{
// The index of a name is registered as its value, so the order must match PhysicalMaterialType:
// "kPMT_Rock" at index 5 is kPMT_Rock.
const char* const kMaterialNames[] = {
    "kPMT_None",  "kPMT_Rubber",   "kPMT_Dirt",  "kPMT_Flesh", "kPMT_Metal",  "kPMT_Rock",      "kPMT_MetalGrate",
    "kPMT_Ice",   "kPMT_Composite", "kPMT_Wood", "kPMT_MetalThick", "kPMT_Carpet", "kPMT_Concrete", "kPMT_Grass",
    "kPMT_Mud",   "kPMT_Snow",     "kPMT_Cloth", "kPMT_Water", "kPMT_Ocean",  "kPMT_Ink",       "kPMT_Glass",
    "kPMT_Sand",  "kPMT_Web",      "kPMT_BeachSand", "kPMT_NoFX", "kPMT_Sweat", "kPMT_Num",
};
} // namespace

namespace Physics
{
u32 GetHitMaterial(const btCollisionObject* object, u32 partMaterial, const vec3& position, PhysicsWorld* world)
{
    Entity* entity = GetOwnerEntity(object);
    if (object->getCollisionShape() != nullptr && object->getCollisionShape()->getShapeType() == TERRAIN_SHAPE_PROXYTYPE)
    {
        if (entity == nullptr)
            return kPMT_Dirt;
        SimWorld* simWorld = entity->GetWorld();
        PhysicsWorld* own = simWorld != nullptr ? dynamic_cast<PhysicsWorld*>(simWorld->GetPhysicsWorld()) : nullptr;
        // The tiles and the conversion to physics space must come from the same world, so the
        // fallback replaces both.
        if (own == nullptr)
            own = world;
        IPhysicsTileManager* tiles = own != nullptr ? own->GetTileManager() : nullptr;
        if (tiles == nullptr)
            return kPMT_Dirt;
        return tiles->GetSurfaceMaterial(own->ToPhysicsSpace(position));
    }
    CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    if (physics != nullptr && physics->GetMaterial() != kPMT_None)
        return physics->GetMaterial();
    // With no material on the owner, part material 5 gives 5, and 0 gives the owner's fallback.
    // Without a component the part's value is returned even when it is 0.
    if (partMaterial != 0 || physics == nullptr)
        return partMaterial;
    return physics->GetFallbackMaterial();
}

void RegisterMaterialEnums()
{
    for (u32 i = 0; i < sizeof(kMaterialNames) / sizeof(kMaterialNames[0]); ++i)
        Enum::AddValue(typeid(PhysicalMaterialType), kMaterialNames[i], s32(i));
}
} // namespace Physics
