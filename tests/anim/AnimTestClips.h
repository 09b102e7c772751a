#pragma once

#include "anim/data/AnimResource.h"
#include "anim/data/Rig.h"
#include "anim/data/SkeletalAnimation.h"
#include "core/Memory.h"
#include "tests/anim/AnimTestRig.h"
#include "tools/AnimEncoder.h"

#include <cmath>
#include <cstring>
#include <vector>

// Small generated clips shared by the animation tests.
namespace AnimTestClips
{
// A smooth clip: channel c turns about a tilted axis, moves and scales with frame f; channel 1 is
// constant; one morph ramps; optional root tracks walk forward and turn.
inline AnimClipSource Wave(u32 frames, u32 channels, bool root = false, u32 morphs = 1)
{
    AnimClipSource clip;
    clip.sampleRate = 30.0f;
    clip.frameCount = frames;
    clip.jointChannels = channels;
    clip.morphChannels = morphs;
    for (u32 f = 0; f < frames; ++f)
    {
        for (u32 c = 0; c < channels; ++c)
        {
            JointTransform t;
            if (c != 1)
            {
                const float a = 0.05f * float(f) * float(c + 1) * 0.3f;
                t.rotation = quat::FromAxisAngle(vec3(0.0f, 0.8f, 0.6f), 40.0f * std::sin(a));
                t.position = vec4(0.1f * float(c) + 0.2f * std::sin(a), 0.5f * std::cos(a), 0.25f, 0.0f);
                t.scale = vec4(1.0f + 0.1f * std::sin(a), 1.0f, 1.0f, 1.0f);
            }
            else
                t.position = vec4(0.0f, 1.0f, 0.0f, 0.0f);
            clip.joints.push_back(t);
        }
        for (u32 m = 0; m < morphs; ++m)
            clip.morphs.push_back(float(f) / float(frames) * float(m + 1) * 0.5f);
    }
    if (root)
    {
        clip.rootTranslation = clip.rootRotation = true;
        for (u32 f = 0; f < frames; ++f)
        {
            clip.rootPositions.push_back(vec3(0.0f, 0.0f, 0.05f * float(f)));
            clip.rootRotations.push_back(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.5f * float(f)));
        }
    }
    return clip;
}

// The block in memory of the "Anim Data" tag, as a load hands it over.
inline u8* CopyBlock(const std::vector<u8>& bytes)
{
    u8* block = static_cast<u8*>(Memory::AllocAligned(bytes.size(), 16, MemoryTag::AnimData));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

inline CompressedSkeletalAnimation* Load(const std::vector<u8>& bytes)
{
    u8* block = CopyBlock(bytes);
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(block, u32(bytes.size()), why);
    if (!anim)
        Memory::Free(block);
    return anim;
}
using AnimTestRig::BuildFiveJointRig;

// A clip resource whose joint channels animate the given rig joints (ascending).
inline bool MakeResource(AnimResource& res, const AnimClipSource& clip, const u8* joints)
{
    std::string error;
    CompressedSkeletalAnimation* anim = Load(EncodeAnimation(clip, {}, error));
    if (!anim)
        return false;
    return res.SetAnimation(anim, joints, clip.jointChannels, nullptr, 0);
}
} // namespace AnimTestClips
