#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

// Small vector helpers shared by the solver's sources. Four-lane values carry their fourth lane
// along; the dot products read only x, y and z.
namespace VerletMath
{
inline float Dot3(const vec4& a, const vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline vec4 Xyz(const vec4& v)
{
    return {v.x, v.y, v.z, 0.0f};
}
inline vec3 Mul(const vec3& a, const vec3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// p.x * row 0 + p.y * row 1 + p.z * row 2 of m, plus row 3 when translate; fourth lane 0.
inline vec4 Apply(const vec3& p, const mat4& m, bool translate)
{
    vec4 r(m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z, m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z,
           m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z, 0.0f);
    if (translate)
        r = r + vec4(m.m[3][0], m.m[3][1], m.m[3][2], 0.0f);
    return r;
}
} // namespace VerletMath
