/*
 * Copies light components into plain entries and updates those entries for a view. Init fills an
 * entry from its component; Update then works out distance, sort key and fade, and returns false
 * when the light has faded out and can be dropped. Point lights fold the fade into their
 * intensities, while projected lights keep it apart for the code that sets the shader variables.
 * PointLightGrid uses the same fixed-point distances to test positions against a square around the
 * camera.
 */
#include "render/LightEntry.h"

#include "core/MathUtil.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"

#include <cmath>

namespace
{
// Fixed point with 16384 steps per unit, so 1.5 becomes 24576. Values too large for the integer
// saturate instead of overflowing.
s64 DistanceKey(float d)
{
    return SaturatingCast<s64>(double(d) * 16384.0);
}

// (x - lo) / (hi - lo) with a denominator below 2^-23 in magnitude giving +-1e9 by the
// numerator's sign.
float FadeRatio(float numerator, float denominator)
{
    if (std::fabs(denominator) < 1.1920929e-7f)
        return numerator >= 0.0f ? 1e9f : -1e9f;
    return numerator / denominator;
}

// NaN clamps to 0, so an undefined fade removes the light.
float ClampLightFade(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace

void LightEntry::Init(const CoLight& light, LightEntry& entry)
{
    // Placeholders until Update runs: farthest possible distance, and a key below any that a
    // non-negative distance yields.
    entry.distance = FLT_MAX;
    entry.sortKey = -1;
    EntityRef::FromObject(light.GetOwner(), entry.owner);
    entry.colour = vec3(light.Color.x * light.colourMultiplier.x, light.Color.y * light.colourMultiplier.y,
                        light.Color.z * light.colourMultiplier.z);
    entry.intensity = light.GetIntensity();
    entry.beams = light.BeamBrightness;
    entry.shadowing = light.ShadowAttenuation;
    entry.fadeScale = light.LODScale;
    entry.allowNegative = light.AllowSubtractiveBlend ? 1 : 0;
    entry.staticOnly = light.AffectStaticOnly ? 1 : 0;
    entry.zero = 0;
    entry.castsShadows = light.ShadowCast ? 1 : 0;
}

void PointLightEntry::Init(PointLightEntry& entry, const CoPointLight& light)
{
    // Has to run first, because the branch below copies the colour and intensity it sets.
    LightEntry::Init(light, entry);
    entry.innerRadius = light.InnerRadius;
    entry.outerRadius = light.OuterRadius;
    entry.fresnel = light.Fresnel;
    // Without an inner radius the inner values repeat the outer ones.
    if (light.InnerRadius <= 0.0f)
    {
        entry.innerColour = entry.colour;
        entry.innerIntensity = entry.intensity;
    }
    else
    {
        entry.innerColour = light.InnerColor;
        entry.innerIntensity = light.IntensityOf(light.InnerBrightness);
    }
    entry.position = light.GetWorldPosition();
    entry.bounds = Box3::FromSphere(entry.position, light.OuterRadius);
    entry.transform = light.GetVolumeMatrix();
    entry.fade = 0.0f;
    entry.one = 1.0f;
}

// Scales the intensities in place, so an entry needs a fresh Init before each Update: two calls
// with a fade of 0.5 would leave a quarter.
bool PointLightEntry::Update(PointLightEntry& entry, const SceneFrame& frame, const SceneView& view)
{
    (void)frame;
    const float r = entry.outerRadius;
    float d = (view.eye - entry.position).Length() - r;
    d = d > 0.0f ? d : 0.0f;
    entry.distance = d;
    entry.sortKey = DistanceKey(d);

    const float d2 = d * d - r * r;
    float z = r * view.projectionScale * FastInvSqrt(d2 > FLT_MIN ? d2 : FLT_MIN);
    z = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
    const float q = d - r > 0.0f ? d - r : 0.0f;

    // Rises from 0 at a scaled size of 0.01 to 1 at 0.02.
    const float sizeFade = FadeRatio(entry.fadeScale * z - 0.01f, 0.02f - 0.01f);
    // Falls from 1 at 125 to 0 at 150, so 137.5 gives 0.5. A fadeScale of 2 doubles both limits;
    // the smaller of the two fades wins.
    const float distanceFade = FadeRatio(q / entry.fadeScale - 150.0f, 125.0f - 150.0f);
    const float fade = ClampLightFade(sizeFade < distanceFade ? sizeFade : distanceFade);
    entry.fade = fade;
    entry.one = 1.0f;
    entry.intensity *= fade;
    entry.innerIntensity *= fade;
    return fade > 0.0f;
}

// The texture is kept as a word and resolved to a loaded texture only when the light is set for
// drawing.
void ProjectedLightEntry::Init(ProjectedLightEntry& entry, const CoProjectedLight& light)
{
    LightEntry::Init(light, entry);
    entry.fade = 0.0f;
    entry.texture = light.Texture_.GetWord();
    entry.projectionVector = light.ProjectionVector;
    entry.upVector = light.UpVector;
    entry.diameter = light.Diameter;
    entry.farDistance = light.FarDistance;
    entry.nearDistance = light.NearDistance;
    entry.fadeInDistance = light.FadeInDistance;
    entry.fieldOfView = light.FieldOfView;
    entry.shader = light.shader;
    entry.position = light.GetWorldPosition();
    entry.direction = light.GetWorldDirection();
    entry.projection = light.GetViewProjection();
    entry.volume = light.GetVolumeMatrix();
    entry.frustum = light.GetFrustum();
    entry.bounds = light.GetBounds();
    entry.worldUp = light.GetWorldUp();
}

bool ProjectedLightEntry::Update(const SceneView& view, ProjectedLightEntry& entry)
{
    const float d = std::sqrt(Box3::DistanceSquaredToPoint(view.eye, entry.bounds));
    entry.distance = d;
    entry.sortKey = DistanceKey(d);
    // Full up to 200 units from the bounds and gone at 220: a distance of 210 gives 0.5. Unlike
    // point lights, fadeScale plays no part, and repeated calls do not accumulate.
    entry.fade = ClampLightFade(1.0f - (d - 200.0f) / (220.0f - 200.0f));
    return entry.fade > 0.0f;
}

// Stores the low x and z corner of a square centred on the camera; height is ignored.
void PointLightGrid::MoveTo(const vec3& camera)
{
    cornerX = DistanceKey(camera.x - kSize * 0.5f);
    cornerZ = DistanceKey(camera.z - kSize * 0.5f);
    built = true;
}

bool PointLightGrid::Contains(const vec3& position) const
{
    // Before the first MoveTo there is no square yet, so every position is accepted.
    if (!built)
        return true;
    constexpr s64 kExtent = s64(kSize) * 16384;
    const s64 x = DistanceKey(position.x) - cornerX;
    const s64 z = DistanceKey(position.z) - cornerZ;
    // The low edges belong to the square and the high edges do not, so squares laid side by side
    // would not share a position.
    return x >= 0 && x < kExtent && z >= 0 && z < kExtent;
}
