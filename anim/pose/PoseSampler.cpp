#include "anim/pose/PoseSampler.h"

#include "anim/data/JointTransform.h"
#include "anim/pose/SampleRequest.h"
#include "core/ThreadScratch.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kSamplerEpsilon = JointTransform::kWeightEpsilon;

bool GroupNegligible(const float* w)
{
    return w[0] <= kSamplerEpsilon && w[1] <= kSamplerEpsilon && w[2] <= kSamplerEpsilon && w[3] <= kSamplerEpsilon;
}

void AccumulateOne(JointTransform& acc, const JointTransform& src, float w)
{
    if (w > kSamplerEpsilon)
        JointTransform::Accumulate(acc, src, w, w, w, w);
}

u32 RoundUp(u32 n, u32 a) { return (n + a - 1) & ~(a - 1); }

void DecodeRequest(const SampleRequest& r, const JointTransform* bind, JointTransform* scratch, float* floatScratch)
{
    const u32 P = r.pairsAtLod;
    if (r.kind == SampleRequest::kRawTransforms)
    {
        std::memcpy(static_cast<void*>(scratch), r.range.Block(), P * sizeof(JointTransform));
        return;
    }
    for (u32 k = 0; k < P; ++k)
        scratch[r.jointPairs[2 * k]] = bind[r.jointPairs[2 * k + 1]];
    const u32 floatCount = r.floatTrackCount < 255 ? r.floatTrackCount + 1u : 255u;
    if (r.kind == SampleRequest::kCompressed && r.range.Block())
        SampleCompressedChannels(r.range.Block(), scratch, floatScratch, u32(r.jointPairs[2 * (P - 1) + 1]) + 1,
                                 floatScratch ? floatCount : 0, r.time, r.segment);
    else if (r.animation)
    {
        // Other forms sample through the clip's interface; tracks without keys keep the bind pose.
        r.animation->SampleJoints(scratch, r.time, r.jointTrackCount);
        if (floatScratch)
            r.animation->SampleMorphs(floatScratch, r.time, r.floatTrackCount);
    }
}
} // namespace

void PoseSampler::SamplePose(JointTransform* local, u32 L, u32 lastL, u32 allL, const JointTransform* bind,
                             const float* fill, float* floats, u32 floatCount, const SampleRequest* requests, u32 n)
{
    for (u32 j = 0; j < L; ++j)
        local[j].SetZero();
    for (u32 i = 0; i < floatCount; ++i)
        floats[i] = 0.0f;
    if (n > 0)
    {
        u32 maxTracks = 0, maxFloats = 0;
        for (u32 i = 0; i < n; ++i)
        {
            maxTracks = requests[i].jointTrackCount > maxTracks ? requests[i].jointTrackCount : maxTracks;
            maxFloats = requests[i].floatTrackCount > maxFloats ? requests[i].floatTrackCount : maxFloats;
        }
        const u32 jointSlots = RoundUp(maxTracks, 8) + 1;
        JointTransform* scratch =
            static_cast<JointTransform*>(ThreadScratch::Alloc(jointSlots * u32(sizeof(JointTransform)), 16));
        float* floatScratch = nullptr;
        if (floatCount)
        {
            const u32 floatSlots = RoundUp(maxFloats, 4) + 1;
            floatScratch = static_cast<float*>(ThreadScratch::Alloc(floatSlots * 4, 16));
            std::memset(floatScratch, 0, floatSlots * 4);
        }
        for (u32 i = 0; i < n; ++i)
        {
            const SampleRequest& r = requests[i];
            if (r.pairsAtLod == 0)
                continue;
            DecodeRequest(r, bind, scratch, floatScratch);
            if (floatScratch)
            {
                for (u32 k = 0; k < r.floatTrackCount; ++k)
                {
                    const u32 target = r.floatTargets[k];
                    if (target >= floatCount)
                        continue;
                    const float v = floatScratch[k] * r.floatWeight;
                    if (std::fabs(v) - std::fabs(floats[target]) >= 0.0f)
                        floats[target] = v;
                }
            }
            AccumulateSamples(r.pairsAtLastLod, r.pairsAtAllLods, r.pairsAtLod, r.jointWeights, scratch, r.jointPairs,
                              local);
        }
        if (floatScratch)
            ThreadScratch::Free(floatScratch);
        ThreadScratch::Free(scratch);
    }
    if (fill)
        AccumulateFill(lastL, L, allL, fill, bind, local);
    NormalizePoseRotations(L, local, lastL, allL);
}

void PoseSampler::AccumulateSamples(u32, u32, u32 P, const float* weights, const JointTransform* scratch,
                                    const u8* pairs, JointTransform* local)
{
    // Groups are bounded by P: weights past it were not written by this frame's weight pass.
    u32 k = 0;
    for (; k + 4 <= P; k += 4)
    {
        if (GroupNegligible(weights + k))
            continue;
        for (u32 i = k; i < k + 4; ++i)
            AccumulateOne(local[pairs[2 * i + 1]], scratch[pairs[2 * i]], weights[i]);
    }
    for (; k < P; ++k)
        AccumulateOne(local[pairs[2 * k + 1]], scratch[pairs[2 * k]], weights[k]);
}

void PoseSampler::AccumulateFill(u32, u32 L, u32, const float* fill, const JointTransform* bind,
                                 JointTransform* local)
{
    u32 j = 0;
    for (; j + 4 <= L; j += 4)
    {
        if (GroupNegligible(fill + j))
            continue;
        for (u32 i = j; i < j + 4; ++i)
            AccumulateOne(local[i], bind[i], fill[i]);
    }
    for (; j < L; ++j)
        AccumulateOne(local[j], bind[j], fill[j]);
}

void PoseSampler::NormalizePoseRotations(u32 L, JointTransform* local, u32 lastL, u32 allL)
{
    u32 N = RoundUp(lastL, 4);
    N = N > L ? N : L;
    N = N < allL ? N : allL;
    for (u32 j = 0; j < N; ++j)
        JointTransform::NormalizeRotation(local[j]);
}
