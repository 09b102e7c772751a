#pragma once

#include "core/Quat.h"
#include "core/Vector.h"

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
