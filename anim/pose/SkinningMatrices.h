#pragma once

#include "core/Types.h"
#include "render/SkinningSource.h"

struct JointTransform;
struct mat4;
class Pose;
class SkinningChainSource;

// Fills n + e matrices from the pose's world transforms (the e extra joints placed from the bind
// pose under their parents) and the inverse bind matrices; hidden joints shrink to points. A chain
// source changes the copy of the world transforms (never the pose) before the matrices are made.
void BuildSkinningMatrices(Pose& pose, float* out, const mat4* inverseBind, u32 n, u32 e, float* boundsMin,
                           float* boundsMax, SkinningChainSource* chains = nullptr);
