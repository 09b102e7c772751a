/*
 * Compares vectors, quaternions and matrices element by element against an absolute tolerance, and
 * draws repeatable random inputs for the property tests.
 */
#pragma once

#include "core/Math.h"

#include <gtest/gtest.h>

#include <random>

// The unit axes, shared by the math tests.
inline const vec3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Comparison helpers for the math tests: each reports the failing component.
inline ::testing::AssertionResult Near3(const vec3& a, const vec3& b, float tolerance)
{
    // The negated <= also fails on NaN, which a plain > test would let through.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                                 << b.y << ", " << b.z << ") differ in component " << i;
    return ::testing::AssertionSuccess();
}

// Compares components, not rotations: q and -q turn a vector the same way but are reported as
// different here.
inline ::testing::AssertionResult NearQuat(const quat& a, const quat& b, float tolerance)
{
    const float d[4] = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    for (float v : d)
        if (!(std::fabs(v) <= tolerance))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                                 << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult NearMatrix(const mat4& a, const mat4& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure()
                       << "element [" << r << "][" << c << "]: " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

// Deterministic random values for the property tests.
class MathRandom
{
public:
    // The fixed default seed makes a failing iteration number reproducible.
    explicit MathRandom(unsigned seed = 12345) : m_engine(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
    // Braces evaluate left to right, so x, y and z take their draws in a fixed order.
    vec3 Vec3(float lo, float hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
    // Redraws until the point lies in the unit ball, because normalizing points from the whole
    // cube would favour its diagonals: (0.9, 0.9, 0) has length 1.27 and is rejected. Lengths up
    // to 0.1 are rejected too, which keeps the division well away from zero.
    vec3 UnitVec3()
    {
        for (;;)
        {
            vec3 v = Vec3(-1.0f, 1.0f);
            const float l = v.Length();
            if (l > 0.1f && l <= 1.0f)
                return v / l;
        }
    }
    // Uniform angles do not give uniformly spread rotations; the tests only need varied unit
    // quaternions.
    quat UnitQuat() { return Euler::ToQuat({Uniform(-180, 180), Uniform(-180, 180), Uniform(-180, 180)}); }
    std::mt19937& Engine() { return m_engine; }

private:
    std::mt19937 m_engine;
};
