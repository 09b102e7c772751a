#pragma once

#include "core/Vector.h"

class Pose;

// Bends a hip-knee-ankle chain of a pose so that the ankle reaches a model-space target: the knee
// turns about its own axis to the interior angle the target asks for (held to the knee's cosine
// limits), then the hip swings the leg onto the target. Both rotations are weighted by w and
// written as model-space rotations, so the joints below follow.
namespace TwoBoneSolver
{
struct Leg
{
    u32 hip;
    u32 knee;
    u32 ankle;
    vec3 kneeAxis; // in the knee's own frame
    float kneeMinCos;
    float kneeMaxCos;
};

// A residual this large refuses a chain with a zero-length thigh or shin: nothing is moved.
inline constexpr float kRefused = 1.0e30f;

// The distance between the wanted knee cosine and the one the limits allow (0 when the target is
// within reach); kRefused for a degenerate leg.
float Solve(Pose& pose, const Leg& leg, const vec3& target, float w);
} // namespace TwoBoneSolver
