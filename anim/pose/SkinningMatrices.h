#pragma once

#include "core/Types.h"

struct JointTransform;
struct mat4;
class Pose;

// What a skinning request answers: `count` 3x4 matrices (three rows of four floats; row r dotted
// with (x, y, z, 1) gives component r of the skinned position), of which `extraJoints` lie beyond
// the joints evaluated at the current level of detail, and the bounds of the joints.
struct SkinningMatricesHeader
{
    float* matrices;
    u16 count;
    u16 extraJoints;
    float boundsMin[4];
    float boundsMax[4];
    float rigExtent[3];
};

// Fills n + e matrices from the pose's world transforms (the e extra joints placed from the bind
// pose under their parents) and the inverse bind matrices; hidden joints shrink to points.
void BuildSkinningMatrices(Pose& pose, float* out, const mat4* inverseBind, u32 n, u32 e, float* boundsMin,
                           float* boundsMax);
