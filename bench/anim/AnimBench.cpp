/*
 * Measures three stages of animation: decoding compressed poses, blending weighted samples, and
 * evaluating a crowd of characters on a thread pool. The first two go through RunPaired, which
 * sets the engine's lane decoder against its scalar one and the engine's blend against the same
 * steps written with GLM. The crowd benchmark has no peer; it times whole frames and reports a
 * rate. BenchClip supplies the motion for the decode and crowd benchmarks, so their input is the
 * same from run to run.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/data/AnimResource.h"
#include "anim/data/CompressedAnimDecode.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/PoseSampler.h"
#include "anim/pose/Skeleton.h"
#include "bench/PairedRun.h"
#include "core/Memory.h"
#include "core/ThreadPool.h"
#include "tools/AnimEncoder.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A clip of `channels` joints whose rotations, positions and scales all move.
AnimClipSource BenchClip(u32 channels, u32 frames)
{
    // Joints are stored frame by frame: channel c of frame f lands at index f * channels + c.
    AnimClipSource clip;
    clip.frameCount = frames;
    clip.jointChannels = channels;
    for (u32 f = 0; f < frames; ++f)
        for (u32 c = 0; c < channels; ++c)
        {
            const float a = 0.07f * float(f) + 0.3f * float(c);
            JointTransform t;
            t.rotation = quat::FromAxisAngle(vec3(0.0f, 0.6f, 0.8f), 50.0f * std::sin(a));
            t.position = vec4(std::sin(a), std::cos(a), 0.1f * float(c), 0.0f);
            t.scale = vec4(1.0f + 0.2f * std::sin(a), 1.0f, 1.0f, 1.0f);
            clip.joints.push_back(t);
        }
    return clip;
}

// The header is a view into bytes, so bytes must not be resized or replaced after Parse, and a
// copied BenchBlock would still point into the original's buffer.
struct BenchBlock
{
    std::vector<u8> bytes;
    CompressedAnim::HeaderView header;
};

// Encodes once, then gives each block its own copy of the bytes, so that several blocks occupy
// separate memory though their contents are equal.
std::vector<BenchBlock> MakeBlocks(u32 channels, u32 count)
{
    std::vector<BenchBlock> blocks(count);
    AnimEncodeOptions options;
    options.rotationEncoding = CompressedAnim::kACT_None;
    options.translationEncoding = options.scaleEncoding = CompressedAnim::kACT_Half;
    std::string error;
    const std::vector<u8> bytes = EncodeAnimation(BenchClip(channels, 64), options, error);
    for (BenchBlock& b : blocks)
    {
        b.bytes = bytes;
        b.header = CompressedAnim::HeaderView::Parse(b.bytes.data());
    }
    return blocks;
}

template <bool kLanes>
void DecodePose(const BenchBlock& b, JointTransform* out, u32 channels, float time)
{
    const CompressedAnim::HeaderView& h = b.header;
    // Splits the time into a segment, a whole frame within it and a fraction. If frame is 20.25
    // and its segment starts at 16, index is 4 and the blend fraction 0.25.
    const float frame = time * h.sampleRate;
    const u32 s = FindSegment(h, frame);
    const float offset = frame - float(h.SegmentStart(s));
    const u32 index = u32(offset);
    const u8* segment = h.block + h.SegmentOffset(s);
    if (kLanes)
        CompressedAnim::DecodeSegmentChannels(segment, out, nullptr, h, h.SegmentInteriorCount(s), index,
                                              offset - float(index), channels, 0);
    else
        CompressedAnim::DecodeSegmentChannelsScalar(segment, out, nullptr, h, h.SegmentInteriorCount(s), index,
                                                    offset - float(index), channels, 0);
}

// Warm: one clip sampled again and again. Cold: 64 copies of the clip in turn, so that each decode
// finds its block outside the first-level caches.
void BM_DecodePose(benchmark::State& state)
{
    const u32 channels = u32(state.range(0));
    const bool cold = state.range(1) != 0;
    const std::vector<BenchBlock> blocks = MakeBlocks(channels, cold ? 64 : 1);
    // The size is rounded up to a multiple of eight, plus one: 60 channels give 65 entries, 255
    // give 257. The comparison below covers the whole buffers, so whatever a decoder writes past
    // the last channel has to match as well.
    std::vector<JointTransform> a(((channels + 7) & ~7u) + 1), b(a.size());
    DecodePose<true>(blocks[0], a.data(), channels, 0.77f);
    DecodePose<false>(blocks[0], b.data(), channels, 0.77f);
    // The match must be exact to the bit, with no tolerance. After SkipWithError the function
    // carries on, but the benchmark loop runs no iterations.
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(JointTransform)) != 0)
        state.SkipWithError("the decoders disagree");
    // Both sides share the position in blocks. Since 64 is a multiple of either block count (1 or
    // 64), each run brings it back to 0, and both sides decode the same blocks at the same times.
    // Another pass count could break that.
    const u32 passes = 64;
    u32 at = 0;
    auto run = [&](auto decode) {
        for (u32 i = 0; i < passes; ++i)
        {
            decode(blocks[at], a.data(), channels, 0.31f + 0.01f * float(i));
            at = (at + 1) % u32(blocks.size());
        }
        benchmark::DoNotOptimize(a.data());
    };
    RunPaired(
        state, PairedSide([&] { run(DecodePose<true>); }), PairedSide([&] { run(DecodePose<false>); }),
        double(passes) * channels);
    // The reference walks a channel's key mask bit by bit, so its cost per joint grows with the
    // segment's interior frames; the block's 16-bit region sizes bound those frames for wide rigs.
    const CompressedAnim::HeaderView& h = blocks[0].header;
    u32 interior = 0, segments = 0;
    // The last entry only closes the segment before it, so 5 entries count as four segments.
    for (u32 e = 0; e + 1 < h.segmentEntries; ++e, ++segments)
        interior += h.SegmentInteriorCount(e);
    state.counters["segment_frames"] = segments ? double(interior) / segments : 0.0;
}

// One request's weighted, sign-aligned normalised blend into a pose, ours beside GLM quaternions.
struct GlmJoint
{
    glm::vec4 position;
    glm::quat rotation;
    glm::vec4 scale;
};

void GlmAccumulate(std::vector<GlmJoint>& acc, const std::vector<GlmJoint>& src, const std::vector<float>& w)
{
    for (size_t j = 0; j < acc.size(); ++j)
    {
        const float weight = w[j];
        // Near-zero weights leave the joint as it was.
        if (weight <= 0.00001f)
            continue;
        acc[j].position += weight * src[j].position;
        acc[j].scale += weight * src[j].scale;
        // A quaternion and its negation are the same rotation, so a source on the opposite side is
        // flipped; otherwise the two would partly cancel. Against a zeroed accumulator the dot
        // product is 0 and the sign stays positive. The sum isn't of unit length until the caller
        // normalises it.
        const float sign = glm::dot(acc[j].rotation, src[j].rotation) < 0.0f ? -1.0f : 1.0f;
        acc[j].rotation = acc[j].rotation + (sign * weight) * src[j].rotation;
    }
}

void BM_AccumulateAndNormalize(benchmark::State& state)
{
    const u32 joints = u32(state.range(0));
    std::vector<JointTransform> local(joints + 4), scratch(joints + 4);
    // Two bytes for each joint, with the joint count rounded up to a multiple of eight: 255 joints
    // take 512 bytes. The weights are rounded up to a multiple of four, here 256.
    std::vector<u8> pairs(2 * ((joints + 7) & ~7u));
    std::vector<float> weights((joints + 3) & ~3u, 0.5f);
    std::vector<GlmJoint> glmLocal(joints), glmSrc(joints);
    for (u32 j = 0; j < joints; ++j)
    {
        // Both halves of a pair name the same joint. Indices are single bytes, so this setup can't
        // go beyond 256 joints.
        pairs[2 * j] = u8(j);
        pairs[2 * j + 1] = u8(j);
        scratch[j].rotation = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), float(j));
        // The glm::quat constructor takes w first.
        glmSrc[j] = {glm::vec4(0.0f), glm::quat(scratch[j].rotation.w, scratch[j].rotation.x, scratch[j].rotation.y,
                                                scratch[j].rotation.z),
                     glm::vec4(1.0f)};
    }
    const u32 passes = 16;
    RunPaired(
        state,
        PairedSide([&] {
            for (u32 p = 0; p < passes; ++p)
            {
                // Each pass starts from zero, or the sums would grow from pass to pass. Two
                // accumulations at weight 0.5 then add up to a full weight of 1.
                for (u32 j = 0; j < joints; ++j)
                    local[j].SetZero();
                PoseSampler::AccumulateSamples(joints, joints, joints, weights.data(), scratch.data(), pairs.data(),
                                               local.data());
                PoseSampler::AccumulateSamples(joints, joints, joints, weights.data(), scratch.data(), pairs.data(),
                                               local.data());
                PoseSampler::NormalizePoseRotations(joints, local.data(), joints, joints);
            }
            benchmark::DoNotOptimize(local.data());
        }),
        PairedSide([&] {
            for (u32 p = 0; p < passes; ++p)
            {
                // All four rotation components are zero, not the identity, which would add itself
                // to the blend.
                for (GlmJoint& g : glmLocal)
                    g = {glm::vec4(0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f)};
                GlmAccumulate(glmLocal, glmSrc, weights);
                GlmAccumulate(glmLocal, glmSrc, weights);
                for (GlmJoint& g : glmLocal)
                    g.rotation = glm::normalize(g.rotation);
            }
            benchmark::DoNotOptimize(glmLocal.data());
        }),
        double(passes) * joints);
}

// 200 characters of a 60-joint rig, each playing two clips, evaluated on a pool of `workers`.
void BM_EvaluateCharacters(benchmark::State& state)
{
    const u32 workers = u32(state.range(0));
    const u32 characters = 200;
    std::vector<Rig::JointDesc> descs;
    std::vector<std::string> names;
    // All names are stored before any c_str() is taken: a later push_back could move the strings
    // and leave the descriptions with dangling pointers.
    for (u32 j = 0; j < 60; ++j)
        names.push_back("J" + std::to_string(j));
    for (u32 j = 0; j < 60; ++j)
    {
        JointTransform t;
        t.position = vec4(0.0f, 0.1f, 0.0f, 0.0f);
        // The rig is a single chain: joint 0 has no parent (-1), and joint j hangs from joint j -
        // 1.
        descs.push_back({names[j].c_str(), s16(j == 0 ? -1 : s32(j) - 1), t});
    }
    Rig rig;
    if (!rig.Build(descs.data(), 60, nullptr, 1))
        state.SkipWithError("rig");
    std::string error;
    std::vector<u8> bytes = EncodeAnimation(BenchClip(60, 64), {}, error);
    u8* block = static_cast<u8*>(Memory::AllocAligned(bytes.size(), 16, MemoryTag::AnimData));
    std::memcpy(block, bytes.data(), bytes.size());
    const char* why = "";
    AnimResource clip;
    std::vector<u8> map(60);
    for (u32 j = 0; j < 60; ++j)
        map[j] = u8(j);
    if (!clip.SetAnimation(CompressedSkeletalAnimation::Create(block, u32(bytes.size()), why), map.data(), 60,
                           nullptr, 0))
        state.SkipWithError("clip");
    // Declared after the rig and clip and before the nodes, so destruction runs the other way:
    // nodes go first, while the skeletons, clip and rig they were given still exist.
    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<BlendNode_Control>> nodes;
    for (u32 c = 0; c < characters; ++c)
    {
        skeletons.emplace_back(new Skeleton(&rig));
        for (int k = 0; k < 2; ++k)
        {
            nodes.emplace_back(new BlendNode_Control(&clip, true, Name::Intern("J0"), 0, false));
            nodes.back()->Bind(skeletons.back().get());
            // Start times are spread so that the characters don't all sample the same moment:
            // character 10's second node starts at 0.1 + 0.3 = 0.4. The pattern repeats every nine
            // characters.
            nodes.back()->time = 0.1f * float(c % 9) + 0.3f * float(k);
        }
    }
    ThreadPool pool(workers, nullptr, nullptr, nullptr, "AnimBench");
    TaskDispatcher dispatcher(0, 0, 8, &pool, nullptr);
    for (auto _ : state)
    {
        for (u32 c = 0; c < characters; ++c)
        {
            skeletons[c]->BeginFrame(false);
            // Nodes lie two to a character, so character 7 owns nodes 14 and 15. Their weights,
            // 0.6 and 0.4, add up to 1.
            nodes[2 * c]->Update(0.6f, 0.016f);
            nodes[2 * c + 1]->Update(0.4f, 0.016f);
            skeletons[c]->Update(&dispatcher, 0.016f);
        }
        // One flush serves the whole crowd, so work from different characters can overlap on the
        // pool. EndFrame comes after it, in a loop of its own.
        dispatcher.Flush(true);
        for (auto& s : skeletons)
            s->EndFrame();
    }
    // kIsRate divides by elapsed seconds, and the 1000 turns that into milliseconds: 10 iterations
    // make 2000 characters, and over half a second that is 4 per millisecond.
    state.counters["characters_per_ms"] =
        benchmark::Counter(double(characters) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
} // namespace

// The first argument is the channel count, the second picks warm (0) or cold (1).
BENCHMARK(BM_DecodePose)->Args({60, 0})->Args({60, 1})->Args({255, 0})->Args({255, 1});
BENCHMARK(BM_AccumulateAndNormalize)->Arg(60)->Arg(255);
// The argument is the number of pool workers. Real time is used because the calling thread's
// processor time leaves out what the workers do.
BENCHMARK(BM_EvaluateCharacters)->Arg(2)->Arg(8)->UseRealTime();
BENCHMARK_MAIN();
