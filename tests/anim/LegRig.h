#pragma once

#include "anim/data/Rig.h"

// A small rig with two legs for the foot placement tests: root at the model origin, each hip one
// 0.9 up, the knee 0.45 below it and bent well forward (+x), the ankle on the ground under the
// hip. The knees turn about their z axis. With `zeroShin` the right ankle sits on its knee.
namespace LegRig
{
enum Joint : u8
{
    kRoot,
    kLeftHip,
    kLeftKnee,
    kLeftAnkle,
    kRightHip,
    kRightKnee,
    kRightAnkle,
    kJointCount
};

inline JointTransform At(float x, float y, float z)
{
    JointTransform t;
    t.position = vec4(x, y, z, 0.0f);
    return t;
}

inline bool Build(Rig& rig, bool zeroShin = false)
{
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()},
        {"LeftHip", kRoot, At(0.0f, 0.9f, 0.2f)},
        {"LeftKnee", kLeftHip, At(0.15f, -0.45f, 0.0f)},
        {"LeftAnkle", kLeftKnee, At(-0.15f, -0.45f, 0.0f)},
        {"RightHip", kRoot, At(0.0f, 0.9f, -0.2f)},
        {"RightKnee", kRightHip, At(0.15f, -0.45f, 0.0f)},
        {"RightAnkle", kRightKnee, zeroShin ? At(0.0f, 0.0f, 0.0f) : At(-0.15f, -0.45f, 0.0f)},
    };
    return rig.Build(joints, kJointCount);
}
} // namespace LegRig
