#pragma once

#include "core/Vector.h"

class Entity;

// Where foot placement finds the ground. The physics subsystem registers a source at start-up; tests
// register their own. Without a source there is no character physics and no ray hits, as in a world
// without physics. The calls come from the procedural pass, on the simulation thread.
class FootGround
{
public:
    struct Character
    {
        // Rooted or static characters do not move their feet: the solve must then match exactly.
        bool rootOnlyOrStatic = false;
        // On walkable ground: the ground plane below is known.
        bool onGround = false;
        vec3 groundNormal{0.0f, 1.0f, 0.0f};
        vec3 groundPoint;
    };

    virtual ~FootGround() = default;

    // False when the entity has no character physics component.
    virtual bool GetCharacter(Entity* entity, Character& out) = 0;
    // The closest hit of a ray against static geometry of the main world's physics world: the
    // fraction of the way from `from` to `to`, and the hit normal. `self` (may be null) is the
    // entity whose feet are probed: its own character body, which every ray may hit, is passed by.
    virtual bool CastStaticRay(const vec3& from, const vec3& to, Entity* self, float& fraction, vec3& normal) = 0;

    static void Set(FootGround* source) { s_source = source; }
    static FootGround* Get() { return s_source; }

private:
    static inline FootGround* s_source = nullptr;
};
