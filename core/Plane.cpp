/*
 * Carries planes through a matrix and projects four-component vectors onto a plane; UpDirection is
 * that projection applied to +Y.
 */
#include "core/Plane.h"

#include "core/Matrix.h"

Plane Plane::Transform(const Plane& plane, const mat4& m)
{
    vec3 n = mat4::TransformVector(plane.n, m);
    const float scale = n.Length();
    n = n / scale;
    // Under a uniform scale of 2, plane.d doubles before the translation along the new normal is
    // subtracted.
    return {n, scale * plane.d - Dot(n, m.Row(3))};
}

vec4 Plane::ProjectVector(const Plane& plane, const vec4& v)
{
    vec3 a = v.xyz();
    float w = v.w;
    if (std::fabs(Dot(plane.n, a)) >= 1.0f - 0.0031622776f)
    {
        a = std::fabs(a.x) < 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f);
        w = 0.0f;
    }
    const float along = Dot(plane.n, a);
    const vec3 p = a - plane.n * along;
    const float wPerp = w - plane.d * along;
    const float lengthSquared = p.LengthSquared();
    if (lengthSquared == 0.0f)
        return {};
    float inv = 1.0f / std::sqrt(lengthSquared);
    inv = inv * (1.5f - 0.5f * lengthSquared * inv * inv);
    return vec4(p, wPerp) * inv;
}

vec4 Plane::UpDirection(const Plane& plane)
{
    vec4 out = ProjectVector(plane, vec4(0.0f, 1.0f, 0.0f, 0.0f));
    // The projection leaves a share of plane.d in w, which a pure direction must not carry.
    out.w = 0.0f;
    return out;
}
