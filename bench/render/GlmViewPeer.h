#pragma once

#include "render/SceneView.h"
#include "render/VisualTypes.h"

#include <glm/glm.hpp>

#include <cmath>

// What the GLM peers of the render benchmarks take of a view: its world planes, eye and projection
// scale.
struct GlmView
{
    glm::vec4 planes[6];
    glm::vec3 eye;
    float projectionScale = 0.0f;
};

inline GlmView ToGlmView(const SceneView& view)
{
    GlmView out;
    for (u32 k = 0; k < 6; ++k)
    {
        const Plane& p = view.worldPlanes.planes[k];
        out.planes[k] = glm::vec4(p.n.x, p.n.y, p.n.z, p.d);
    }
    out.eye = glm::vec3(view.eye.x, view.eye.y, view.eye.z);
    out.projectionScale = view.projectionScale;
    return out;
}

// The visual type the mesh benchmarks classify by: levels at 10, 25 and 60 units, a detail fade
// over sizes 0.002 to 0.001 and distances 150 to 200.
inline VisualTypeDefinition& SetBenchVisualType(VisualTypeDefinitions& types, u32 visualType)
{
    VisualTypeDefinition& type = types.VisualTypeDefs[visualType];
    const float thresholds[4] = {10.0f, 25.0f, 60.0f, 10000.0f};
    for (u32 i = 0; i < 4; ++i)
    {
        type.DistanceLODThresholds[i] = thresholds[i];
        type.DiagonalLODThresholds[i] = 0.0001f;
    }
    type.DiagonalCullingRange = vec2{0.002f, 0.001f};
    type.DistanceCullingRange = vec2{150.0f, 200.0f};
    return type;
}

// The fades' guarded ratio and clamp, written out for the peers.
inline float GlmSafeRatio(float a, float b)
{
    return std::fabs(b) < 1.1920929e-7f ? (a < 0.0f ? -1e9f : 1e9f) : a / b;
}
inline float GlmClamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
