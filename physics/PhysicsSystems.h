#pragma once

#include "core/Types.h"

class Component;
class SimWorld;

// The physics part of the simulation's hooks: the executables' composite forwards the physics
// hooks of ISimSystems here, and tests build a composite of it alone.
namespace PhysicsSystems
{
// The program's type registration: the stored shape types, the collision-shape and physics-material
// resources and the physics component classes.
void RegisterTypes();
// The collision filter (hook, global overlap filter, mask table, Bullet's allocators), the names
// of the layer, query and material enumerations, the worlds' physics factory, and the ground that
// foot placement and secondary motion find, and the player controllers' interaction regions.
void InitPhysics();
// The player controllers' interaction regions become RegionListener boxes (InitPhysics does it).
void RegisterInteractionRegions();
void ShutdownPhysics();
// The pre-step of one physics component.
void ApplyPendingPhysics(Component* physics);
void PhysicsListenersStepUpdate(SimWorld& world);
bool IsPhysicsCharacter(const Component* physics);
void PreUpdateCharacter(Component* character, float dt);
void PhysicsPostStep(SimWorld& world);
// A level was destroyed: system groups start again at 4.
void ResetCollisionFilter();
} // namespace PhysicsSystems
