#pragma once

#include "core/Types.h"

struct JointTransform;
struct SampleRequest;

// The last stage of a skeleton's evaluation: decodes each request's clip into scratch and adds it
// into the pose's locals with the weights of the weight pass, blends the bind pose into what the
// nodes did not cover and normalises the rotations (a normalised linear blend). Runs on the
// evaluating thread with that thread's scratch memory; writes only the caller's outputs.
namespace PoseSampler
{
// L joints at the current level, lastL at the coarsest, allL at level 0 (lastL <= L <= allL <= 255).
// fill may be null; floats has floatCount channels to evaluate (0: none this frame).
void SamplePose(JointTransform* local, u32 L, u32 lastL, u32 allL, const JointTransform* bind, const float* fill,
                float* floats, u32 floatCount, const SampleRequest* requests, u32 n);

// Pairs at and beyond P add nothing; groups of four negligible weights are skipped whole.
void AccumulateSamples(u32 lastP, u32 allP, u32 P, const float* weights, const JointTransform* scratch,
                       const u8* pairs, JointTransform* local);
void AccumulateFill(u32 lastL, u32 L, u32 allL, const float* fill, const JointTransform* bind, JointTransform* local);
// Joints [0, max(L, lastL rounded up to 4)) capped at allL.
void NormalizePoseRotations(u32 L, JointTransform* local, u32 lastL, u32 allL);
} // namespace PoseSampler
