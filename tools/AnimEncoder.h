#pragma once

#include "anim/data/JointTransform.h"

#include <string>
#include <vector>

// Source keyframes of one clip: every channel sampled at every frame.
struct AnimClipSource
{
    float sampleRate = 30.0f;
    u32 frameCount = 0;
    u32 jointChannels = 0;
    u32 morphChannels = 0;
    std::vector<JointTransform> joints; // frameCount x jointChannels, frame-major
    std::vector<float> morphs;          // frameCount x morphChannels
    bool rootTranslation = false;
    bool rootRotation = false;
    std::vector<vec3> rootPositions; // frameCount each when present
    std::vector<quat> rootRotations;

    float Duration() const { return frameCount > 1 ? float(frameCount - 1) / sampleRate : 0.0f; }
    const JointTransform& Joint(u32 frame, u32 channel) const { return joints[frame * jointChannels + channel]; }
};

// Encodings and tolerances. An encoding of kAuto takes the compact one (half, smallest three) when
// every value of the group survives it within the tolerance, else full floats.
struct AnimEncodeOptions
{
    static constexpr u8 kAuto = 0xFF;
    u8 rotationEncoding = kAuto;
    u8 scaleEncoding = kAuto;
    u8 translationEncoding = kAuto;
    u8 morphEncoding = kAuto;
    float positionTolerance = 0.001f;
    float rotationTolerance = 0.0001f;
    float scaleTolerance = 0.001f;
    float morphTolerance = 0.01f;
    float rootMotionTolerance = 0.0001f;
    u32 maxSegmentFrames = 65; // 2 to 65 frames per segment, the end frame shared with the next
};

// Builds a compressed block: constant channels stored once, segments of at most 65 frames, keys
// added wherever the decoded value would leave the tolerance. Empty on bad input (reason in `error`).
std::vector<u8> EncodeAnimation(const AnimClipSource& clip, const AnimEncodeOptions& options, std::string& error);

// Float to the block's rebased half (nearest, clamped to what the rule can hold).
u16 FloatToRebasedHalf(float f);
// A quaternion to the six smallest-three bytes (first byte most significant).
void EncodeSmallest3(const quat& q, u8 out[6]);
