#pragma once

#include "core/MathUtil.h"

struct Euler;

// World space is right-handed with +Y up; the horizontal plane is X-Z. Yaw 0 looks along +Z,
// positive yaw turns toward +X, positive pitch toward -Y.

struct vec2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr vec2() = default;
    constexpr vec2(float x_, float y_) : x(x_), y(y_) {}

    vec2 operator+(const vec2& o) const { return {x + o.x, y + o.y}; }
    vec2 operator-(const vec2& o) const { return {x - o.x, y - o.y}; }
    vec2 operator-() const { return {-x, -y}; }
    vec2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const vec2&) const = default;
};

struct vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr vec3() = default;
    constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    vec3 operator+(const vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    vec3 operator-(const vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    vec3 operator-() const { return {-x, -y, -z}; }
    vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    vec3& operator+=(const vec3& o) { return *this = *this + o; }
    vec3& operator-=(const vec3& o) { return *this = *this - o; }
    vec3& operator*=(float s) { return *this = *this * s; }
    float operator[](int i) const { return (&x)[i]; }
    float& operator[](int i) { return (&x)[i]; }
    bool operator==(const vec3&) const = default;

    static vec3 Cross(const vec3& a, const vec3& b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // In place; a vector shorter than 0.00001 is left as it is. Returns the length before.
    static float Normalize(vec3& v);
    // v / |v|, or (0, 0, -1) when |v| < 0.00001.
    static vec3 GetNormalized(const vec3& v);
    static float Distance(const vec3& a, const vec3& b) { return std::sqrt(DistanceSquared(a, b)); }
    static float DistanceSquared(const vec3& a, const vec3& b);
    // The height (y) is ignored.
    static float DistanceSquaredXZ(const vec3& a, const vec3& b);
    // from * (1 - t) + to * t; t is not clamped.
    static vec3 Lerp(const vec3& from, const vec3& to, float t);
    static bool NotEqual(const vec3& a, const vec3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
    // About +Y: +Z turns toward +X for a positive angle.
    static vec3 RotateY(const vec3& v, float degrees);
    // out = the unit part of b perpendicular to the unit vector a; false (out untouched) when
    // a and b are parallel within 0.00001.
    static bool OrthonormalPart(const vec3& a, const vec3& b, vec3& out);
    // The same without failure: a b parallel to a is replaced by the X axis (or Y when b is
    // mostly along X) first. a must be a unit vector.
    static vec3 OrthonormalPartOrAxis(const vec3& a, const vec3& b);
    // a x b normalised; when a and b are parallel, a x X (or a x Y when b is mostly along X).
    static vec3 UnitCross(const vec3& a, const vec3& b);
    // Degrees in [0, 180]; the inputs need not be unit vectors.
    static float AngleBetween(const vec3& a, const vec3& b);
    static float AngleBetweenUnit(const vec3& a, const vec3& b);
    // Signed degrees in (-180, 180] turning `from` into `to` about the unit axis; 0 when either
    // lies along the axis.
    static float AngleAroundAxis(const vec3& to, const vec3& axis, const vec3& from);
    // Rotation turning unit a into unit b.
    static struct AxisAngle AxisAngleTo(const vec3& a, const vec3& b);
    // Euler x = pitch, y = yaw, z = 0, in degrees.
    static Euler ToYawPitch(const vec3& direction);
};

inline vec3 operator*(float s, const vec3& v) { return v * s; }
inline float Dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct vec4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr vec4() = default;
    constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr vec4(const vec3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    vec3 xyz() const { return {x, y, z}; }
    vec4 operator+(const vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    vec4 operator-(const vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    float operator[](int i) const { return (&x)[i]; }
    float& operator[](int i) { return (&x)[i]; }
    bool operator==(const vec4&) const = default;
};

// A rotation as a unit axis and an angle in degrees (four floats in that order).
struct AxisAngle
{
    vec3 axis;
    float degrees = 0.0f;
};

struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;

    // a << 24 | r << 16 | g << 8 | b, each channel * 255 rounded half away from zero. Channels are
    // not clamped: one outside 0..1 spills into its neighbours, so callers keep colours in range.
    static u32 ToARGB32(const Color& c);
};

template <class T>
struct Range
{
    T min{};
    T max{};
    bool operator==(const Range&) const = default;
};

// A scalar spring pulling value toward target; damping is a ratio (1 is critical).
struct Spring
{
    float value = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;

    static void Step(Spring& s, float dt);
};

struct Spring3
{
    vec3 position;
    vec3 target;
    vec3 velocity;
    float stiffness = 10.0f;
    float damping = 1.0f;

    static void Step(Spring3& s, float dt);
};

// DampedSpringStep on each component with the same stiffness and damping.
vec3 DampedSpringStep3(const vec3& velocity, const vec3& displacement, float dt, float stiffness, float damping);
