#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class Texture;

// The parameters every local light has. The fields up to shadowCast are the block that the light
// records of world tiles supply; a light component copies them whole.
struct LightParams
{
    vec3 Position{0.0f, 0.0f, 0.0f}; // offset from the entity's transform, in its rotated frame
    vec3 Color{1.0f, 1.0f, 1.0f};
    vec3 colourMultiplier{1.0f, 1.0f, 1.0f}; // set by world-tile light records; not reflected
    float Brightness = 1.0f;
    float BeamBrightness = 0.0f;
    float FlickerRate = 0.0f; // 0 or less: no flicker
    float FlickerScale = 0.0f;
    float ShadowAttenuation = 1.0f;
    float LODScale = 1.0f;
    bool AllowSubtractiveBlend = false;
    bool AffectStaticOnly = false;
    bool ShadowCast = false;
};

// The sphere of influence of a point light and its inner core.
struct PointLightParams
{
    vec3 InnerColor{1.0f, 1.0f, 1.0f};
    float InnerBrightness = 1.0f;
    float InnerRadius = 0.0f; // 0 or less: no core
    float OuterRadius = 1.0f; // also the culling sphere
    float Fresnel = 0.0f;
};

struct ShaderId;

// What a projected light projects, and how far.
struct ProjectedLightParams
{
    RsRef<Texture> Texture_;
    vec3 ProjectionVector{0.0f, -1.0f, 0.0f}; // in the entity's frame
    vec3 UpVector{0.0f, 0.0f, -1.0f};
    float Diameter = 1.0f;
    float FarDistance = 1000.0f;
    float NearDistance = 1000.0f;
    float FadeInDistance = 1.0f;
    float FieldOfView = 0.0f; // degrees; below 0.00001 the projection is orthographic
    const ShaderId* shader = nullptr;
};
