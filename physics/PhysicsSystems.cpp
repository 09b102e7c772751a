/*
 * Connects the physics layer to the simulation: type registration, start-up, shutdown and the
 * hooks called around a step. InitPhysics brings up collision first, then the enumerations, the
 * world factory, the ground and the controllers' region hooks; ShutdownPhysics ends with
 * collision. The step hooks take plain components or worlds and forward to CoPhysics,
 * CoPhysicsCharacter or the listeners.
 */
#include "physics/PhysicsSystems.h"

#include "input/control/CoController.h"
#include "physics/BulletCollisionShape.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/CollisionFilter.h"
#include "physics/ImpactEffectsData.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsGround.h"
#include "physics/PhysicsListener.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsRigidBody.h"
#include "physics/PhysicsWorld.h"
#include "physics/RegionListener.h"
#include "physics/ShapeBundle.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"

namespace
{
RegionListener* CreateInteractionRegion(Entity* owner, const Box3& box)
{
    // Without an owner (a controller on no entity) the region is in no world and follows nothing.
    auto* region = new RegionListener(owner != nullptr ? owner->GetWorld() : nullptr, box);
    region->SetOwner(owner);
    return region;
}

void DestroyInteractionRegion(RegionListener* region)
{
    delete region;
}
} // namespace

namespace PhysicsSystems
{
void RegisterInteractionRegions()
{
    CoControllerPlayer::RegionHooks hooks;
    hooks.create = &CreateInteractionRegion;
    hooks.destroy = &DestroyInteractionRegion;
    CoControllerPlayer::SetRegionHooks(hooks);
}

void RegisterTypes()
{
    ShapeBundle::RegisterShapeTypes();
    BulletCollisionShape::RegisterType();
    PhysicsRigidBody::RegisterType();
    (void)ImpactEffectsData::GetAttributes();
    PhysicsMaterial::RegisterResourceType();
    CoPhysics::RegisterTypes();
    (void)CoPhysicsRigidBody::StaticType();
    (void)CoPhysicsFixedRigidBody::StaticType();
    CoPhysicsCharacter::RegisterTypes();
    (void)CoDummyPhysics::StaticType();
    CoPhysicsRigidBody::RegisterPrototypeScaling();
}

void InitPhysics()
{
    // Comes before the world factory is set, because a physics world and a ghost look up the
    // global overlap filter when they are made and install it only if it exists then.
    Physics::InitCollision(nullptr);
    Physics::RegisterCollisionEnums();
    Physics::RegisterMaterialEnums();
    CoPhysics::InstallGridAccess();
    SimulationManager::SetPhysicsWorldFactory(&PhysicsWorld::CreateForSimWorld);
    PhysicsGround::Register();
    RegisterInteractionRegions();
}

void ShutdownPhysics()
{
    // Regions made until now are still destroyed through the hooks; no new ones are made.
    CoControllerPlayer::RegionHooks hooks;
    hooks.destroy = &DestroyInteractionRegion;
    CoControllerPlayer::SetRegionHooks(hooks);
    PhysicsGround::Unregister();
    Physics::ShutdownCollision();
}

// Accepts whatever component sits in the physics slot: null, or one whose class is not CoPhysics
// or derived from it, is left alone.
void ApplyPendingPhysics(Component* physics)
{
    if (physics != nullptr && RTTIType::IsKindOf(physics->GetType(), CoPhysics::StaticType()))
        static_cast<CoPhysics*>(physics)->ApplyPendingChanges();
}

void PhysicsListenersStepUpdate(SimWorld& world)
{
    (void)world;
    PhysicsListener::StepUpdateAll();
}

bool IsPhysicsCharacter(const Component* physics)
{
    // An exact type match, unlike the kind test in ApplyPendingPhysics: a class derived from
    // CoPhysicsCharacter does not count.
    return physics != nullptr && physics->GetType() == CoPhysicsCharacter::StaticType();
}

void PreUpdateCharacter(Component* character, float dt)
{
    // The cast is unchecked, so the caller must pass a non-null component for which
    // IsPhysicsCharacter holds.
    static_cast<CoPhysicsCharacter*>(character)->MoveCharacter(dt);
}

void PhysicsPostStep(SimWorld& world)
{
    (void)world;
    PhysicsListener::ProcessOverlapsAll();
}

void ResetCollisionFilter()
{
    Physics::ResetSystemGroups();
}
} // namespace PhysicsSystems
