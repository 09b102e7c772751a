#include "render/ShadowCascade.h"

#include "render/SceneView.h"

#include <cfloat>
#include <cmath>

namespace
{
// How far the light box reaches toward the sun beyond the slice, so that casters between the sun
// and the slice are inside it.
constexpr float kCasterReach = 250.0f;

vec4 ToClipSpace(const Plane& plane, const mat4& clipToWorld)
{
    // A clip-space point c lies at c x clipToWorld in world space: the plane's equation in clip
    // space is clipToWorld applied to the plane's four coefficients.
    const float p[4] = {plane.n.x, plane.n.y, plane.n.z, plane.d};
    float out[4];
    for (u32 i = 0; i < 4; ++i)
        out[i] = clipToWorld.m[i][0] * p[0] + clipToWorld.m[i][1] * p[1] + clipToWorld.m[i][2] * p[2] +
                 clipToWorld.m[i][3] * p[3];
    return vec4{out[0], out[1], out[2], out[3]};
}

// The silhouette of the slice seen along the light, then the faces turned away from the light: a
// shadow cast into the slice comes from inside all of them.
u32 CasterPlanes(const Frustum& slice, const vec3& light, Plane (&out)[ShadowCascade::kMaxCasterPlanes])
{
    Plane silhouette[12];
    const int edges = Frustum::BuildCasterPlanes(slice, silhouette, light);
    u32 count = 0;
    for (int k = 0; k < edges && count < ShadowCascade::kMaxCasterPlanes; ++k)
        out[count++] = silhouette[k];
    for (u32 k = 0; k < 6 && count < ShadowCascade::kMaxCasterPlanes; ++k)
        if (Dot(slice.planes[k].n, light) > 0.0f)
            out[count++] = slice.planes[k];
    return count;
}
} // namespace

void ShadowCascade::Build(ShadowCascade& out, const SceneView& view, const Input& input)
{
    const float start = input.nearDistance - view.nearDistance > 0.0f ? input.nearDistance - view.nearDistance : 0.0f;
    const float length = input.farDistance - input.nearDistance > 1.0f ? input.farDistance - input.nearDistance : 1.0f;
    const Frustum slice = Frustum::Slice(view.worldPlanes, start, length);

    const vec3 light = vec3::GetNormalized(input.sunDirection);
    vec3 up = input.sunReference;
    if (vec3::Cross(light, up).Length() < 0.00001f)
        up = std::fabs(light.x) < 0.9f ? vec3{1.0f, 0.0f, 0.0f} : vec3{0.0f, 0.0f, 1.0f};
    vec3 centre{0.0f, 0.0f, 0.0f};
    for (const vec3& corner : slice.corners)
        centre += corner;
    centre = centre * 0.125f;

    // The light basis around the centre: x across, y up, z back toward the sun.
    const mat4 basis = mat4::LookAt(centre, centre + light, up);
    vec3 low{FLT_MAX, FLT_MAX, FLT_MAX};
    vec3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const vec3& corner : slice.corners)
    {
        const vec3 p = mat4::TransformPoint(corner, basis);
        low = vec3{p.x < low.x ? p.x : low.x, p.y < low.y ? p.y : low.y, p.z < low.z ? p.z : low.z};
        high = vec3{p.x > high.x ? p.x : high.x, p.y > high.y ? p.y : high.y, p.z > high.z ? p.z : high.z};
    }
    high.z += kCasterReach;
    const float width = high.x - low.x;
    const float height = high.y - low.y;
    const float depth = high.z - low.z;
    const vec3 boxCentre = (low + high) * 0.5f;
    const mat4 basisToWorld = mat4::InverseRigid(basis);
    const vec3 worldCentre = mat4::TransformPoint(boxCentre, basisToWorld);

    out.lightPosition = worldCentre - light * (depth * 0.5f);
    const mat4 lightView = mat4::LookAt(out.lightPosition, out.lightPosition + light, up);
    const float d = -depth < -0.00001f ? -depth : -0.00001f;
    mat4 projection;
    projection.m[0][0] = width > 0.0f ? 2.0f / width : 0.0f;
    projection.m[1][1] = height > 0.0f ? 2.0f / height : 0.0f;
    projection.m[2][2] = 1.0f / d;
    mat4 viewProjection = lightView * projection;
    if (input.snap && input.mapWidth > 0.0f)
    {
        // The world origin lands on a texel corner, so the texel grid moves only in whole texels.
        const vec3 origin = mat4::TransformPoint(vec3{0.0f, 0.0f, 0.0f}, viewProjection);
        const float half = input.mapWidth * 0.5f;
        viewProjection.m[3][0] += std::floor(origin.x * half + 0.5f) / half - origin.x;
        viewProjection.m[3][1] += std::floor(origin.y * half + 0.5f) / half - origin.y;
    }
    out.lightViewProjection = viewProjection;
    const mat4 clipToWorld = mat4::InverseOrIdentity(viewProjection);
    out.lightFrustum = Frustum::FromMatrix(clipToWorld);
    out.depthExtent = depth;
    const float smaller = width < height ? width : height;
    out.inverseExtent = smaller > 0.0f ? 1.0f / smaller : 0.0f;

    out.casterPlaneCount = CasterPlanes(slice, light, out.casterPlanes);
    for (u32 k = out.casterPlaneCount; k < kMaxCasterPlanes; ++k)
        out.casterPlanes[k] = out.lightFrustum.planes[k];
    for (u32 k = 0; k < kMaxCasterPlanes; ++k)
        out.casterClipPlanes[k] = ToClipSpace(out.casterPlanes[k], clipToWorld);
}
