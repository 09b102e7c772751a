#pragma once

#include "core/Vector.h"

// 4x4 matrix for row vectors: p' = (p, 1) * M. Stored row by row (m[r][c]); rows 0-2 are the
// images of the X, Y and Z axes and row 3 the translation, so A * B applies A first.
// Cameras look down their local -Z with +Y up; projections map view depth to 0 (near) .. 1 (far).
struct mat4
{
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

    static const mat4& Identity();
    static const mat4& Zero();

    bool operator==(const mat4& o) const;
    float* operator[](int r) { return m[r]; }
    const float* operator[](int r) const { return m[r]; }
    vec3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    void SetRow(int r, const vec3& v, float w)
    {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
        m[r][3] = w;
    }

    // Exactly 0 degrees gives a bit-exact identity.
    static mat4 RotationX(float degrees);
    static mat4 RotationY(float degrees);
    static mat4 RotationZ(float degrees);

    static mat4 Multiply(const mat4& a, const mat4& b);
    mat4 operator*(const mat4& b) const { return Multiply(*this, b); }

    static vec4 TransformVec4(const vec4& v, const mat4& m);
    // (p, 1) * m without the division by w.
    static vec3 TransformPoint(const vec3& p, const mat4& m);
    // (d, 0) * m: rotation and scale only.
    static vec3 TransformVector(const vec3& d, const mat4& m);
    // (p, 1) * m divided by w; a |w| below 1.1920929e-7 scales by 1e9 instead.
    static vec3 TransformPointProjective(const vec3& p, const mat4& m);

    // General inverse by cofactors. False, with nothing written, only when the determinant is
    // exactly 0; no tolerance and no pivoting.
    [[nodiscard]] static bool Invert(const mat4& m, mat4& out, float* determinant = nullptr);
    static mat4 InverseOrIdentity(const mat4& m);
    // For rotation-and-translation matrices: transposed 3x3, translation brought back.
    static mat4 InverseRigid(const mat4& m);

    // View matrix of a camera at eye looking at target (along its local -Z).
    static mat4 LookAt(const vec3& eye, const vec3& target, const vec3& up);
    // The camera's world matrix: the inverse of LookAt.
    static mat4 LookAtWorld(const vec3& eye, const vec3& target, const vec3& up);
    // Right-handed, depth 0 at -near and 1 at -far. The aspect is at least 0.00001 and
    // near - far at most -0.00001, so degenerate arguments still give finite matrices.
    static mat4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
    static mat4 PerspectiveInverse(float fovYDegrees, float aspect, float nearZ, float farZ);
    // Rotation whose third row is the unit direction d and whose first row is perpendicular to a.
    static mat4 FromDirectionAndUp(const vec3& a, const vec3& d);
    // Rows 0-2 with a zero fourth element, row 3 (0, 0, 0, 1).
    static mat4 RotationPart(const mat4& m);
    // The rotation whose rows are x, y and z (each with w = 0), row 3 (0, 0, 0, 1); the axes are
    // given front first.
    static mat4 FromAxes(const vec3& z, const vec3& y, const vec3& x);
    static void Assign(mat4& dst, const mat4& m) { dst = m; }
};
