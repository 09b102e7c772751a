#pragma once

#include "anim/ik/FootGround.h"
#include "anim/verlet/SimulationGround.h"

class CoPhysicsCharacter;

// The ground that foot placement and the secondary-motion simulations ask for, answered from the
// entity's character physics and the physics worlds' static geometry. InitPhysics registers one
// of each; both are stateless, so one instance serves every world. Simulation thread only.
namespace PhysicsGround
{
// The entity's character physics component, or null.
CoPhysicsCharacter* FindCharacter(Entity* entity);
// Registers both sources (start-up) or clears them (shut-down).
void Register();
void Unregister();
} // namespace PhysicsGround

// Foot placement: the character's state and ground plane, and rays against the main world's
// static geometry.
class PhysicsFootGround final : public FootGround
{
public:
    bool GetCharacter(Entity* entity, Character& out) override;
    bool CastStaticRay(const vec3& from, const vec3& to, Entity* self, float& fraction, vec3& normal) override;
};

// Secondary motion: the character's contact, and rays against the static geometry of the entity's
// own world.
class PhysicsSimulationGround final : public SimulationGround
{
public:
    int GetCharacterContact(Entity* entity, vec3& normal) override;
    bool CastStaticRay(SimWorld& world, const vec3& from, const vec3& to, Entity* self, vec3& normal,
                       float& distance) override;
};
