/*
 * Blends a list of animation samples into one local pose. SamplePose clears the output, decodes
 * each request into a scratch buffer shared by all requests, adds the joints by weight, optionally
 * tops them up with the bind pose, and normalizes the rotations last. Positions and scales are
 * plain weighted sums that nothing rescales, so a joint's sample and fill weights together must
 * add up to 1. The vector code uses aligned loads, so transforms must lie on 16-byte boundaries.
 */
#include "anim/pose/PoseSampler.h"

#include "anim/data/JointTransform.h"
#include "anim/pose/SampleRequest.h"
#include "core/ThreadScratch.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace
{
constexpr float kSamplerEpsilon = JointTransform::kWeightEpsilon;

// Lets the callers skip four joints with one test; a single weight above the threshold sends the
// whole group on, where AccumulateOne drops the small ones.
bool GroupNegligible(const float* w)
{
    return w[0] <= kSamplerEpsilon && w[1] <= kSamplerEpsilon && w[2] <= kSamplerEpsilon && w[3] <= kSamplerEpsilon;
}

// JointTransform::Accumulate with one weight on all lanes, a joint per call in vector registers:
// the dot product's sign bit (a zero sum of negative zeros included) flips the added rotation.
void AccumulateOne(JointTransform& acc, const JointTransform& src, float weight)
{
    // Written as a negation so that a NaN weight is skipped too.
    if (!(weight > kSamplerEpsilon))
        return;
    const __m128 w = _mm_set1_ps(weight);
    float* a = &acc.position.x;
    const float* s = &src.position.x;
    _mm_store_ps(a, _mm_add_ps(_mm_load_ps(a), _mm_mul_ps(w, _mm_load_ps(s))));
    _mm_store_ps(a + 8, _mm_add_ps(_mm_load_ps(a + 8), _mm_mul_ps(w, _mm_load_ps(s + 8))));
    const __m128 aq = _mm_load_ps(a + 4);
    const __m128 sq = _mm_load_ps(s + 4);
    __m128 d = _mm_mul_ps(aq, sq);
    // Two shuffles and adds leave the full dot product in all four lanes, so its sign can be
    // applied to the whole quaternion at once.
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 sign = _mm_and_ps(d, _mm_set1_ps(-0.0f));
    // A quaternion and its negative are the same rotation but would cancel in a sum. Adding (0, 0,
    // 0, -1) at weight 0.5 to (0, 0, 0, 0.5) gives w = 1 this way instead of 0.
    _mm_store_ps(a + 4, _mm_add_ps(aq, _mm_xor_ps(_mm_mul_ps(w, sq), sign)));
}

// JointTransform::NormalizeRotation in vector registers: one refined 1/sqrt; zero gives identity.
void NormalizeOne(JointTransform& t)
{
    float* q = &t.rotation.x;
    const __m128 v = _mm_load_ps(q);
    __m128 n = _mm_mul_ps(v, v);
    n = _mm_add_ps(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 3, 0, 1)));
    n = _mm_add_ps(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 r = _mm_div_ps(one, _mm_sqrt_ps(n));
    // One Newton step, r + r / 2 * (1 - n * r * r), which corrects the rounding left in r.
    const __m128 refined =
        _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, _mm_set1_ps(0.5f)), _mm_sub_ps(one, _mm_mul_ps(n, _mm_mul_ps(r, r)))));
    const __m128 zero = _mm_cmpeq_ps(n, _mm_setzero_ps());
    const __m128 identity = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    // For a zero sum the refined value is not a number, so the mask drops it entirely and puts
    // identity in its place.
    _mm_store_ps(q, _mm_or_ps(_mm_and_ps(zero, identity), _mm_andnot_ps(zero, _mm_mul_ps(v, refined))));
}

// NormalizeOne on four joints at once: the rotations transposed to one register per component, so
// that one square root and one division serve all four; the sums pair as NormalizeOne pairs them.
void NormalizeFour(JointTransform* t)
{
    __m128 x = _mm_load_ps(&t[0].rotation.x);
    __m128 y = _mm_load_ps(&t[1].rotation.x);
    __m128 z = _mm_load_ps(&t[2].rotation.x);
    __m128 w = _mm_load_ps(&t[3].rotation.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)),
                                _mm_add_ps(_mm_mul_ps(z, z), _mm_mul_ps(w, w)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 r = _mm_div_ps(one, _mm_sqrt_ps(n));
    const __m128 refined =
        _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, _mm_set1_ps(0.5f)), _mm_sub_ps(one, _mm_mul_ps(n, _mm_mul_ps(r, r)))));
    const __m128 zero = _mm_cmpeq_ps(n, _mm_setzero_ps());
    x = _mm_andnot_ps(zero, _mm_mul_ps(x, refined));
    y = _mm_andnot_ps(zero, _mm_mul_ps(y, refined));
    z = _mm_andnot_ps(zero, _mm_mul_ps(z, refined));
    // In this layout identity means x, y and z cleared and w set to one, hence the different
    // masking of w.
    w = _mm_or_ps(_mm_and_ps(zero, one), _mm_andnot_ps(zero, _mm_mul_ps(w, refined)));
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_store_ps(&t[0].rotation.x, x);
    _mm_store_ps(&t[1].rotation.x, y);
    _mm_store_ps(&t[2].rotation.x, z);
    _mm_store_ps(&t[3].rotation.x, w);
}

// The rounding step must be a power of two for the mask to work: 13 rounded by 8 gives 20 & ~7 =
// 16.
u32 RoundUp(u32 n, u32 a) { return (n + a - 1) & ~(a - 1); }

void DecodeRequest(const SampleRequest& r, const JointTransform* bind, JointTransform* scratch, float* floatScratch)
{
    const u32 P = r.pairsAtLod;
    if (r.kind == SampleRequest::kRawTransforms)
    {
        std::memcpy(static_cast<void*>(scratch), r.range.Block(), P * sizeof(JointTransform));
        return;
    }
    // A pair holds the scratch slot, then the pose joint: for (3, 7), slot 3 starts as joint 7's
    // bind transform and is later added to joint 7. Seeding comes before decoding, so slots the
    // decoder does not write stay at bind.
    for (u32 k = 0; k < P; ++k)
        scratch[r.jointPairs[2 * k]] = bind[r.jointPairs[2 * k + 1]];
    // Asks for one float more than the tracks, up to 255; the extra slot in SamplePose's float
    // scratch makes room for it.
    const u32 floatCount = r.floatTrackCount < 255 ? r.floatTrackCount + 1u : 255u;
    // Reads the last pair, so P must not be 0; SamplePose skips such requests.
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
    // The samples are added onto these values, so whatever the caller left there must go first.
    for (u32 j = 0; j < L; ++j)
        local[j].SetZero();
    for (u32 i = 0; i < floatCount; ++i)
        floats[i] = 0.0f;
    if (n > 0)
    {
        // Sized for the largest request, so that one buffer serves them all: 13 tracks give 16 + 1
        // = 17 slots.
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
                    // Float targets the pose has no room for are dropped.
                    if (target >= floatCount)
                        continue;
                    const float v = floatScratch[k] * r.floatWeight;
                    // Floats do not add up: the weighted value of largest magnitude wins, and a
                    // tie goes to the later request. After 0.3, a value of -0.5 replaces it; a NaN
                    // fails the test and is ignored.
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
    // Has to run before normalizing, because the bind pose's share is part of the weighted
    // rotation sum. A joint with no samples and a fill of 1 ends up at its bind pose.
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
    // The tail that fills no group of four goes one by one: P = 10 makes two groups and two single
    // pairs.
    for (; k < P; ++k)
        AccumulateOne(local[pairs[2 * k + 1]], scratch[pairs[2 * k]], weights[k]);
}

void PoseSampler::AccumulateFill(u32, u32 L, u32, const float* fill, const JointTransform* bind,
                                 JointTransform* local)
{
    // Unlike the samples, fill weights are indexed by pose joint directly, so no pair table is
    // needed.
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
    // Covers at least the L joints just summed, extends to lastL rounded up to four, and stops at
    // allL. With L = 10, lastL = 13 and allL = 14, N goes 16, 16, 14: three groups and two single
    // joints.
    u32 N = RoundUp(lastL, 4);
    N = N > L ? N : L;
    N = N < allL ? N : allL;
    u32 j = 0;
    for (; j + 4 <= N; j += 4)
        NormalizeFour(local + j);
    for (; j < N; ++j)
        NormalizeOne(local[j]);
}
