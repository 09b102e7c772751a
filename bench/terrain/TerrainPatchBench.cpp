#include "core/MathUtil.h"
#include "terrain/PatchVertices.h"
#include "terrain/TileBorderSamples.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A 512-sample tile of rolling hills with its border samples from the same function.
struct BenchTile
{
    static constexpr u32 kSide = 512;

    BenchTile()
    {
        auto height = [](s32 r, s32 c) {
            return u16(20000.0 + 9000.0 * std::sin(c * 0.031) * std::cos(r * 0.017) + 40.0 * ((r * 7 + c * 13) % 11));
        };
        samples.resize(size_t(kSide) * kSide);
        for (s32 r = 0; r < s32(kSide); ++r)
            for (s32 c = 0; c < s32(kSide); ++c)
                samples[size_t(r) * kSide + size_t(c)] = height(r, c);
        block.resize(size_t(TileBorderSamples::BlockCount(kSide)));
        TileBorderSamples::Fill(block.data(), kSide, height);
        border.Attach(block.data(), kSide);
    }

    std::vector<u16> samples;
    std::vector<u16> block;
    TileBorderSamples border;
};

constexpr float kBenchHeightScale = 512.0f;
constexpr u32 kLod0Bytes = 65 * 65 * kPatchVertexSize;

// The plain form of the same patch: the same Sobel filter and vertex layout, glm::normalize for
// the normal, straight from the tile array (an interior patch needs no border).
void ReferencePatch(const BenchTile& tile, s32 c0, s32 r0, u8* out)
{
    const float c = -kBenchHeightScale / 524280.0f;
    const u16* s = tile.samples.data();
    const s32 pitch = s32(BenchTile::kSide);
    for (s32 j = 0; j <= 64; ++j)
        for (s32 i = 0; i <= 64; ++i)
        {
            const u16* p = s + (r0 + j) * pitch + (c0 + i);
            const s32 gx = 2 * (p[1] - p[-1]) + (p[-pitch + 1] - p[-pitch - 1]) + (p[pitch + 1] - p[pitch - 1]);
            const s32 gz = 2 * (p[pitch] - p[-pitch]) + (p[pitch - 1] - p[-pitch - 1]) + (p[pitch + 1] - p[-pitch + 1]);
            const glm::vec3 n = glm::normalize(glm::vec3(c * float(gx), 1.0f, c * float(gz)));
            u8* v = out + size_t(j * 65 + i) * kPatchVertexSize;
            v[0] = u8(i);
            v[1] = u8(j);
            v[2] = u8(p[0] >> 8);
            v[3] = u8(p[0] & 0xFF);
            std::memcpy(v + 4, &n.x, 12);
        }
}

void OursPatch(const BenchTile& tile, s32 c0, s32 r0, u8* out)
{
    u16 lo = 65535, hi = 0;
    BuildPatchVertices(BenchTile::kSide, 0, c0, r0, tile.samples.data(), BenchTile::kSide, tile.border,
                       kBenchHeightScale, out, false, lo, hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
}

// A LOD-0 interior patch (4,225 vertices): ours beside the plain reference.
void BM_PatchLod0BesideGlmReference(benchmark::State& state)
{
    static const BenchTile tile;
    std::vector<u8> ours(kLod0Bytes), peer(kLod0Bytes);
    OursPatch(tile, 192, 128, ours.data());
    ReferencePatch(tile, 192, 128, peer.data());
    // Same bytes apart from the last bits of the normals (the estimate against a true division).
    for (u32 k = 0; k < 65 * 65; ++k)
        if (std::memcmp(&ours[k * 16], &peer[k * 16], 4) != 0)
            state.SkipWithError("the two builders disagree on a vertex");
    RunPaired(state, PairedSide([&] { OursPatch(tile, 192, 128, ours.data()); }),
              PairedSide([&] { ReferencePatch(tile, 192, 128, peer.data()); }), 4225.0);
}

// The write floor: ours beside a copy of the patch's 67.6 KB.
void BM_PatchLod0BesideMemcpy(benchmark::State& state)
{
    static const BenchTile tile;
    std::vector<u8> ours(kLod0Bytes), source(kLod0Bytes, 7), copy(kLod0Bytes);
    RunPaired(state, PairedSide([&] { OursPatch(tile, 192, 128, ours.data()); }), PairedSide([&] {
                  std::memcpy(copy.data(), source.data(), kLod0Bytes);
                  benchmark::ClobberMemory();
              }),
              4225.0);
}

// The plain reference beside the same copy, so both builders are seen against the floor.
void BM_GlmReferenceBesideMemcpy(benchmark::State& state)
{
    static const BenchTile tile;
    std::vector<u8> peer(kLod0Bytes), source(kLod0Bytes, 7), copy(kLod0Bytes);
    RunPaired(state, PairedSide([&] { ReferencePatch(tile, 192, 128, peer.data()); }), PairedSide([&] {
                  std::memcpy(copy.data(), source.data(), kLod0Bytes);
                  benchmark::ClobberMemory();
              }),
              4225.0);
}

u32 BenchPatchLod(s32 dx, s32 dz)
{
    const u32 r = IntSqrt(u32(dx * dx + dz * dz));
    const s32 lod = s32(std::bit_width(r + 1)) - 7;
    return u32(lod < 0 ? 0 : lod > 5 ? 5 : lod);
}

// The frame after a device reset: every patch of the 3 x 3 tiles around a viewer at the centre
// rebuilt at the LOD its distance gives (576 patches), each into its own buffer.
void BM_DeviceResetSpike(benchmark::State& state)
{
    static const BenchTile tile;
    std::vector<u8> buffers(size_t(576) * kLod0Bytes);
    for (auto _ : state)
    {
        u32 patch = 0;
        for (s32 tz = -1; tz <= 1; ++tz)
            for (s32 tx = -1; tx <= 1; ++tx)
                for (s32 r0 = 0; r0 < 512; r0 += 64)
                    for (s32 c0 = 0; c0 < 512; c0 += 64)
                    {
                        const s32 cx = tx * 512 + c0 + 32 - 256, cz = tz * 512 + r0 + 32 - 256;
                        u16 lo = 65535, hi = 0;
                        BuildPatchVertices(BenchTile::kSide, BenchPatchLod(cx, cz), c0, r0, tile.samples.data(),
                                           BenchTile::kSide, tile.border, kBenchHeightScale,
                                           buffers.data() + size_t(patch++) * kLod0Bytes, false, lo, hi);
                    }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
} // namespace

BENCHMARK(BM_PatchLod0BesideGlmReference);
BENCHMARK(BM_PatchLod0BesideMemcpy);
BENCHMARK(BM_GlmReferenceBesideMemcpy);
BENCHMARK(BM_DeviceResetSpike)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
