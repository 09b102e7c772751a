#pragma once

#include "core/Matrix.h"
#include "core/Types.h"

// A decal that the effects place in the world: a unit box projected onto what lies inside it.
// Its visible strength fades in and out over its life.
struct DecalProjector
{
    mat4 projection;
    s32 material = -16;
    float lifetime = 0.0f;
    float inverseFadeIn = -1.0f;  // -1 when the fade-in time is below 0.00001
    float inverseFadeOut = -1.0f; // the same rule
    float age = 0.0f;
    float opacity = 1.0f;

    // The box transform T(-0.5, -0.5, 0) S(width, height, 1) Rz(roll) Rx(90) A T(position), where
    // A turns +Y onto the direction; the roll is applied only when it is not 0.
    static mat4 BuildMatrix(const vec3& position, const vec3& direction, float width, float height, float roll);
};

// The decal's opacity factor for its age: the intensity times the smaller of the fade-in and
// fade-out factors (1 for a missing fade), within [0, 1]; 0 for anything not above 0, a result
// that is no number included.
float DecalFade(const DecalProjector& decal);
