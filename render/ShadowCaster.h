#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class MeshSnapshot;

// A mesh snapshot's shadow for one frame, in the frame's arena: the snapshot's bounding sphere
// swept along the sun, and the keys the caster test gives it. The snapshot and its record point at
// each other; a copy of the snapshot in another frame gets its own record.
struct ShadowCaster
{
    // Projected-size key (size x 16384) below which a snapshot casts no shadow.
    static constexpr s64 kMinimumSizeKey = 458;

    MeshSnapshot* snapshot = nullptr;
    vec3 start{0.0f, 0.0f, 0.0f};
    vec3 end{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    // Distances along the culling frustum's near plane, x 16384.
    s64 farKey = 0;
    s64 nearKey = 0;
    // Depth in the overview cascade's clip space of the sphere's end nearest the sun, and that
    // depth x 1000000: the atlas draws its casters front to back by this key.
    float lightDepth = 0.0f;
    s64 depthKey = 0;
    // Per cascade: the fraction of the cascade map the sphere's diameter covers, x 16384.
    s64 sizeKeys[4] = {};
    // Cast even while the snapshot is fading or blended.
    u8 castAlways = 0;
    // The instance's shadow was visible when the record was made.
    u8 shadowVisible = 0;
    // The swept sphere met the culling frustum in the caster test.
    u8 inFrustum = 0;
};
