#pragma once

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vector.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btTransform.h>

// Conversions between the engine's math types and Bullet's.
inline btVector3 ToBt(const vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}
inline btQuaternion ToBt(const quat& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline vec3 FromBt(const btVector3& v)
{
    return vec3(v.x(), v.y(), v.z());
}
inline quat FromBt(const btQuaternion& q)
{
    return quat(q.x(), q.y(), q.z(), q.w());
}
// The engine keeps a matrix's axes in its rows (row vectors), Bullet in the columns of its basis:
// row i of the basis is column i of the matrix's upper 3 x 3 part.
inline btMatrix3x3 ToBulletBasis(const mat4& m)
{
    return btMatrix3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
}
