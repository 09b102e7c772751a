#pragma once

#include "core/Quat.h"

struct RootMotionRequest;

// Turns a frame's root-motion requests into the blended root offset (the root at the current times)
// and root delta (its movement since the previous times). Requests take weight in order until 1 is
// used up; the sums are not divided by their total. Answers the flags: 1 the delta turns, 2 it moves.
u8 ExtractRootMotion(Transform& offset, Transform& delta, const RootMotionRequest* requests, u32 count);

// The rotation between the identity and q at fraction f, with the polynomial angle and sine.
quat PartialRotation(const quat& q, float f);
