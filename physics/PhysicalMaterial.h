#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class btCollisionObject;
class PhysicsWorld;

// The surface classes that sound, effects, footsteps and the terrain's surface maps key on.
enum PhysicalMaterialType : u32
{
    kPMT_None = 0,
    kPMT_Rubber,
    kPMT_Dirt,
    kPMT_Flesh,
    kPMT_Metal,
    kPMT_Rock,
    kPMT_MetalGrate,
    kPMT_Ice,
    kPMT_Composite,
    kPMT_Wood,
    kPMT_MetalThick,
    kPMT_Carpet,
    kPMT_Concrete,
    kPMT_Grass,
    kPMT_Mud,
    kPMT_Snow,
    kPMT_Cloth,
    kPMT_Water,
    kPMT_Ocean,
    kPMT_Ink,
    kPMT_Glass,
    kPMT_Sand,
    kPMT_Web,
    kPMT_BeachSand,
    kPMT_NoFX,
    kPMT_Sweat,
    kPMT_Num,
};

namespace Physics
{
// The material of a hit on the object at a world position: the terrain tile's surface for height
// fields, else the owner's material, the part's, or the owner's fallback. `world` is the queried
// world, used when the owner has none.
u32 GetHitMaterial(const btCollisionObject* object, u32 partMaterial, const vec3& position, PhysicsWorld* world);
void RegisterMaterialEnums();
} // namespace Physics
