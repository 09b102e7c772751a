/*
 * Implements the vector operations that need a square root, an angle or a special case, plus
 * colour packing and spring steps. Directions that are parallel or too short get a substitute
 * axis, a fixed answer or a false result, so that nothing is divided by a length near zero. The
 * angle functions work in degrees and combine a sine from the cross product with the sign of the
 * dot product.
 */
#include "core/Vector.h"

#include "core/Quat.h"


float vec3::Normalize(vec3& v)
{
    const float length = v.Length();
    // Callers such as UnitCross use the returned length to tell whether v was really normalised.
    if (length - kMathEpsilon >= 0.0f)
        v = v * (1.0f / length);
    return length;
}

vec3 vec3::GetNormalized(const vec3& v)
{
    const float length = v.Length();
    if (length < kMathEpsilon)
        return {0.0f, 0.0f, -1.0f};
    return v / length;
}

float vec3::DistanceSquared(const vec3& a, const vec3& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}

float vec3::DistanceSquaredXZ(const vec3& a, const vec3& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return dx * dx + dz * dz;
}

vec3 vec3::Lerp(const vec3& from, const vec3& to, float t)
{
    const float s = 1.0f - t;
    return {from.x * s + to.x * t, from.y * s + to.y * t, from.z * s + to.z * t};
}

vec3 vec3::RotateY(const vec3& v, float degrees)
{
    const float radians = DegToRad(degrees);
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    // At 90 degrees (0, 0, 1) becomes (1, 0, 0).
    return {c * v.x + s * v.z, v.y, c * v.z - s * v.x};
}

bool vec3::OrthonormalPart(const vec3& a, const vec3& b, vec3& out)
{
    const float d = Dot(a, b);
    // A dot product near 1 or -1 means parallel only when b is a unit vector too.
    if (std::fabs(std::fabs(d) - 1.0f) <= kMathEpsilon)
        return false;
    // Removes the part of b along a: with a = (1, 0, 0) and b = (0.6, 0.8, 0) this leaves (0, 0.8,
    // 0), which normalises to +Y.
    out = b - a * d;
    Normalize(out);
    return true;
}

vec3 vec3::OrthonormalPartOrAxis(const vec3& a, const vec3& b)
{
    vec3 other = b;
    // For unit vectors, an x below 0.5 puts the X axis at least 60 degrees away, and otherwise Y
    // is at least 30 degrees away, so the remainder below has a usable length.
    if (std::fabs(Dot(a, other)) + kMathEpsilon > 1.0f)
        other = std::fabs(other.x) < 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f);
    const vec3 p = other - a * Dot(a, other);
    return p / p.Length();
}

vec3 vec3::UnitCross(const vec3& a, const vec3& b)
{
    vec3 out = Cross(a, b);
    if (Normalize(out) < kMathEpsilon)
    {
        out = Cross(a, std::fabs(b.x) < 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f));
        Normalize(out);
    }
    return out;
}

float vec3::AngleBetween(const vec3& a, const vec3& b) { return AngleBetweenUnit(GetNormalized(a), GetNormalized(b)); }

float vec3::AngleBetweenUnit(const vec3& a, const vec3& b)
{
    // acos loses precision near +-1 and asin near 0, so each serves its own half of the range.
    const float d = Dot(a, b);
    if (std::fabs(d) > 0.707f)
        return AcosDegrees(d);
    const float r = AsinDegrees(Cross(a, b).Length());
    // The arcsine only reaches 90 degrees, so an obtuse angle is mirrored: d = -0.5 gives r = 60
    // and an answer of 120.
    return d >= 0.0f ? r : 180.0f - r;
}

float vec3::AngleAroundAxis(const vec3& to, const vec3& axis, const vec3& from)
{
    // Both directions are flattened into the plane perpendicular to the axis, so only the turn
    // about the axis counts.
    const vec3 pt = to - axis * Dot(axis, to);
    const vec3 pf = from - axis * Dot(axis, from);
    const float lengths = pf.Length() * pt.Length();
    if (lengths < kMathEpsilon)
        return 0.0f;
    const float r = AsinDegrees(Dot(axis, Cross(pf, pt)) / lengths);
    // The signed arcsine covers -90 to 90; beyond that the supplement is taken, so r = -60 gives
    // 240, which wraps to -120.
    if (Dot(pf, pt) < 0.0f)
        return AngleWrap(180.0f - r);
    return r;
}

AxisAngle vec3::AxisAngleTo(const vec3& a, const vec3& b)
{
    AxisAngle out;
    vec3 c = Cross(a, b);
    const float length = Normalize(c);
    const float d = Dot(a, b);
    // The length is the sine of the angle. Below about 0.01 degrees from parallel or opposite, the
    // cross product is too short to give a reliable axis.
    if (length > 0.00017f)
    {
        out.axis = c;
        const float angle = AsinDegrees(length);
        out.degrees = d < 0.0f ? 180.0f - angle : angle;
        return out;
    }
    // Any axis perpendicular to a serves for a half turn or no turn; the branch avoids crossing a
    // with an axis it may lie along.
    out.axis = std::fabs(a.x) > 0.5f ? Cross(vec3(0.0f, 1.0f, 0.0f), a) : Cross(vec3(1.0f, 0.0f, 0.0f), a);
    Normalize(out.axis);
    out.degrees = d < 0.0f ? 180.0f : 0.0f;
    return out;
}

Euler vec3::ToYawPitch(const vec3& d)
{
    const float yaw = std::atan2(d.x, d.z) * kRadToDeg;
    const float q = d.x * d.x + d.z * d.z;
    float h = 0.0f;
    // q times its inverse square root is the horizontal length. For a nearly vertical direction h
    // stays 0 and the pitch becomes 90 or -90.
    if (q >= kMathEpsilon)
        h = q * FastInvSqrt(q);
    const float pitch = std::atan2(-d.y, h) * kRadToDeg;
    return {pitch, yaw, 0.0f};
}

u32 Color::ToARGB32(const Color& c)
{
    const auto channel = [](float v) { return u32(RoundToInt(v * 255.0f)); };
    // Opaque (1, 0.5, 0) packs to 0xFFFF8000.
    return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

void Spring::Step(Spring& s, float dt)
{
    // The velocity is updated first and the value then moves with the new velocity; swapping the
    // two lines would change the motion.
    s.velocity += DampedSpringStep(s.velocity, s.value - s.target, dt, s.stiffness, s.damping);
    s.value += s.velocity * dt;
}

vec3 DampedSpringStep3(const vec3& velocity, const vec3& displacement, float dt, float stiffness, float damping)
{
    return {DampedSpringStep(velocity.x, displacement.x, dt, stiffness, damping),
            DampedSpringStep(velocity.y, displacement.y, dt, stiffness, damping),
            DampedSpringStep(velocity.z, displacement.z, dt, stiffness, damping)};
}

void Spring3::Step(Spring3& s, float dt)
{
    s.velocity += DampedSpringStep3(s.velocity, s.position - s.target, dt, s.stiffness, s.damping);
    s.position += s.velocity * dt;
}
