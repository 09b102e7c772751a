#pragma once

#include "core/Vector.h"

class Entity;
class SimWorld;

// Where the simulations find the ground: the physics subsystem registers the character contact and
// the static ray at start-up. Without a source nothing is found (as in a world without physics).
class SimulationGround
{
public:
    virtual ~SimulationGround() = default;

    // The entity's character contact: 0 or 1 on ground (normal written), 2 none; -1 when the
    // entity has no character physics component.
    virtual int GetCharacterContact(Entity* entity, vec3& normal) = 0;
    // A ray against static geometry of the world's physics world (the query word of static
    // shapes), passing by the body of `self` (may be null), the entity whose ground is sought. On
    // a hit: the hit normal and the distance from `from` to it.
    virtual bool CastStaticRay(SimWorld& world, const vec3& from, const vec3& to, Entity* self, vec3& normal,
                               float& distance) = 0;

    static void Set(SimulationGround* source) { s_source = source; }
    static SimulationGround* Get() { return s_source; }

private:
    static inline SimulationGround* s_source = nullptr;
};
