#pragma once

#include "anim/data/SkeletalAnimation.h"
#include "core/Vector.h"

// What a playback node asks of one frame's sampling: its clip at a time, the (track, joint) pairs it
// drives with their weights, and its float tracks. The skeleton fills the data range before sampling.
struct SampleRequest
{
    enum Kind : u32
    {
        kUncompressed = 0,
        kCompressed = 1,
        kRawTransforms = 2,
    };

    const SkeletalAnimation* animation = nullptr;
    u32 kind = kCompressed;
    const u8* jointPairs = nullptr; // (track, joint) byte pairs, ascending by joint, padded to 8 pairs
    const float* jointWeights = nullptr;
    u8 pairsAtLod = 0;
    u8 pairsAtLastLod = 0;
    u8 pairsAtAllLods = 0;
    u8 tracksAtLod = 0;
    u8 jointTrackCount = 0;
    const u8* floatTargets = nullptr;
    u8 floatTrackCount = 0;
    float floatWeight = 0.0f;
    float time = 0.0f;
    u32 result = 0;
    AnimDataRange range;
    const u8* segment = nullptr; // 0: found from the time
};

// What a playback node asks of root motion: its clip's root track between two times.
struct RootMotionRequest
{
    const u8* rootData = nullptr; // compressed block
    u32 rootHeaderWord = 0;
    float weight = 0.0f;
    vec3 translationMask;
    float rotationFraction = 0.0f;
    float previousTime = 0.0f;
    float time = 0.0f;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    s32 loopsCrossed = 0;
};
