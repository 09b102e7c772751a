// A CPU write of a 1024 x 1024 8888 texture through its lock (the map of a free staging copy, the
// fill of its rows at the pitch the lock gives, and the unlock's copy into the texture) beside a
// memcpy of the same 4 MB into a plain buffer.

#include "bench/PairedRun.h"
#include "bench/render/device_d3d11/Dx11BenchDevice.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 kSide = 1024;
constexpr size_t kRowBytes = size_t(kSide) * 4;
constexpr size_t kBytes = kRowBytes * kSide;

void BM_LockFillUnlock(benchmark::State& state)
{
    Dx11BenchDevice device("Dx11TextureLockBench");
    Dx11GraphicsManager* manager = device.Manager();
    ::Texture* texture =
        manager ? manager->CreateTexture(kTEXFMT_8888, kSide, kSide, 1, Dx11TextureFormats::kFlagLockable) : nullptr;
    if (!texture)
    {
        state.SkipWithError("no lockable texture");
        return;
    }
    std::vector<u8> texels(kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        texels[i] = u8(i * 131u >> 3);
    std::vector<u8> plain(kBytes);
    bool locked = true;

    const PairedSide ours(
        [&]
        {
            void* bits = nullptr;
            s32 pitch = 0;
            if (!texture->Lock(0, bits, pitch))
            {
                locked = false;
                return;
            }
            u8* rows = static_cast<u8*>(bits);
            for (u32 row = 0; row < kSide; ++row)
                std::memcpy(rows + size_t(row) * u32(pitch), texels.data() + row * kRowBytes, kRowBytes);
            texture->Unlock(0);
            benchmark::ClobberMemory();
        });
    const PairedSide peer(
        [&]
        {
            std::memcpy(plain.data(), texels.data(), kBytes);
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        });
    RunPaired(state, ours, peer, double(kSide) * kSide);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));

    // Outside the timing: the texture holds what the peer copied, and every lock took.
    const Gfx::PixelStore::Level* level = Dx11TextureInternal::TargetOf(texture)->texture->Store().Get(0, 0);
    bool same = locked && level;
    for (u32 row = 0; same && row < kSide; ++row)
        same = std::memcmp(level->bytes.data() + size_t(row) * level->pitch, plain.data() + row * kRowBytes,
                           kRowBytes) == 0;
    if (!same)
        state.SkipWithError("the texture does not hold the written texels");
    manager->ReleaseTexture(texture, true);
}
} // namespace

BENCHMARK(BM_LockFillUnlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
