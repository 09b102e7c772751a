#pragma once

#include "core/Vector.h"

struct mat4;

// Points p with n.p + d = 0. Culling volumes point their normals outward, so a positive
// distance means outside.
struct Plane
{
    vec3 n;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const vec3& normal, float distance) : n(normal), d(distance) {}
    constexpr Plane(float x, float y, float z, float distance) : n(x, y, z), d(distance) {}
    bool operator==(const Plane&) const = default;

    float Distance(const vec3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z + d; }

    // Exact for rotation, translation and uniform scale.
    static Plane Transform(const Plane& plane, const mat4& m);
    // The part of v = (a, w) perpendicular to the normal, scaled to a unit direction part; a
    // direction nearly along the normal is replaced by the X axis (or Y) first. All zeros when
    // nothing remains.
    static vec4 ProjectVector(const Plane& plane, const vec4& v);
    // The unit direction in the plane closest to +Y (w = 0).
    static vec4 UpDirection(const Plane& plane);
};
