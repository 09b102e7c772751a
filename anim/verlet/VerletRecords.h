#pragma once

#include "core/Types.h"
#include "core/Vector.h"

// The constraint and collider records of a Verlet simulation, in their stored layouts. Particle
// indices refer to the simulation's particles; a joint slot k >= 0 selects matrix k of the owner's
// joint-slot table, -1 the simulation's root frame. Positions are in model space.
namespace VerletRecords
{
constexpr s32 kRootSlot = -1;
}

struct VerletFixedConstraint
{
    vec4 offset; // in the frame of the slot
    vec4 target; // model space, refreshed every step
    float weight = 0.0f;
    float oneMinusWeight = 1.0f;
    s32 particle = 0;
    s32 slot = 0;
};
static_assert(sizeof(VerletFixedConstraint) == 48);

// A world pin has the fixed constraint's layout: offset is the model-space point; slot is not read.
using VerletWorldPin = VerletFixedConstraint;

struct VerletStickConstraint
{
    s16 a = 0;
    s16 b = 0;
    float restLength = 0.0f;
    float stiffness = 0.0f;
    float unused = 0.0f;
};
static_assert(sizeof(VerletStickConstraint) == 16);

struct VerletRangeConstraint
{
    s16 a = 0;
    s16 b = 0;
    float minLength = 0.0f;
    float maxLength = 0.0f;
    float hardness = 0.0f;
};
static_assert(sizeof(VerletRangeConstraint) == 16);

// Governs particles first, first + 1 and first + 2.
struct VerletBendLimit
{
    s32 first = 0;
    float cosLimit = 0.0f;
    float strength = 0.0f;
    float unused = 0.0f;
};
static_assert(sizeof(VerletBendLimit) == 16);

struct VerletDistanceConstraint
{
    vec3 offset; // in the root frame
    float zero0 = 0.0f;
    s32 particle = 0;
    float maxDistance = 0.0f;
    float extra = 0.0f; // stored, never read
    float zero1 = 0.0f;
};
static_assert(sizeof(VerletDistanceConstraint) == 32);

struct VerletPlaneConstraint
{
    vec4 plane; // normal in the frame of the slot, distance in w
    s32 particle = 0;
    float hardness = 0.0f;
    s32 slot = 0;
    float zero = 0.0f;
    vec4 worldPoint;
    vec4 worldNormal;
};
static_assert(sizeof(VerletPlaneConstraint) == 64);

// Acts on the link from particle to particle + 1; axis.w holds the cosine of the limit angle.
struct VerletConeLimit
{
    vec4 axis;
    s32 particle = 0;
    float cosLimit = 0.0f;
    float value = 0.0f; // stored, never read
    float unused = 0.0f;
};
static_assert(sizeof(VerletConeLimit) == 32);

// A chain buffer of m particles: this header (two vec4), m - 1 links, then two zero vec4.
struct VerletChainHeader
{
    s32 first = 0;
    s32 count = 0;
    float totalLength = 0.0f; // 0 disables the taut pass
    float tautRatio = 0.0f;
    float tautStrength = 1.0f;
    float cosAngle = 0.0f; // not read by the solver
    float split = 0.5f;
    float splitMinusOne = -0.5f;
};
static_assert(sizeof(VerletChainHeader) == 32);

struct VerletChainLink
{
    float minLength = 0.0f;
    float maxLength = 0.0f;
    float baseMinLength = 0.0f;
    float baseMaxLength = 0.0f;
};
static_assert(sizeof(VerletChainLink) == 16);

struct VerletSphereCollider
{
    vec3 centre;
    float radius = 0.01f;
    s32 slot = 0;
    float unused[3] = {};
};
static_assert(sizeof(VerletSphereCollider) == 32);

struct VerletCapsuleCollider
{
    vec3 a;
    float zero0 = 0.0f;
    vec3 b;
    float zero1 = 0.0f;
    s32 slot = 0;
    float radius = 0.01f;
    float length = 0.0f;          // stored, not read by the collision stage
    float inverseLengthSq = 0.0f; // likewise
};
static_assert(sizeof(VerletCapsuleCollider) == 48);

struct VerletPlaneCollider
{
    vec3 normal;
    float distance = 0.0f;
    s32 slot = 0;
    s32 friction = 0; // 1 only for the ground plane
    float unused[2] = {};
    vec4 worldPoint;
    vec4 worldNormal;
};
static_assert(sizeof(VerletPlaneCollider) == 64);
