#pragma once

#include "core/Frustum.h"
#include "core/Matrix.h"
#include "core/Plane.h"
#include "core/Types.h"
#include "core/Vector.h"

struct SceneView;

// One cascade of the sun's shadow: the light box that holds a slice of the view, its matrices and
// the planes that bound what can cast a shadow into the slice. Built on the main thread with the
// frame; the atlas pass writes the view-to-atlas matrix on the render thread.
struct ShadowCascade
{
    static constexpr u32 kMaxCasterPlanes = 6;

    // The cascade's part of the view, the sun's travel direction and the light basis's up vector.
    struct Input
    {
        float nearDistance = 0.0f; // from the view's eye
        float farDistance = 0.0f;
        vec3 sunDirection{0.0f, -1.0f, 0.0f};
        vec3 sunReference{0.0f, 1.0f, 0.0f};
        bool snap = false;      // to whole texels of a map `mapWidth` texels wide
        float mapWidth = 1024.0f;
    };

    // World to the cascade's clip space (x, y in -1..1, depth 0 at the face toward the light).
    mat4 lightViewProjection;
    // Camera-view positions to atlas texture coordinates.
    mat4 viewToAtlas;
    Frustum lightFrustum{};
    float depthExtent = 0.0f;
    // 1 / min(box width, box height): a sphere of diameter D covers D times this of the map.
    float inverseExtent = 0.0f;
    vec3 lightPosition{0.0f, 0.0f, 0.0f};
    // In world space and in the cascade's clip space; slots past the count hold light frustum
    // planes, so all six can always be tested.
    Plane casterPlanes[kMaxCasterPlanes];
    vec4 casterClipPlanes[kMaxCasterPlanes];
    u32 casterPlaneCount = 0;

    // The slice of the view from `nearDistance` to `farDistance` (at least 1 unit deep) seen
    // along the sun, its near face moved 250 units toward the light.
    static void Build(ShadowCascade& out, const SceneView& view, const Input& input);
};
