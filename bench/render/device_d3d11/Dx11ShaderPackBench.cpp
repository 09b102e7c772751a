// Entering the demo's twelve Direct3D 11 shader packs into a registry (the whole check of each
// pack, both sections decompressed, its shaders, sampler states and input layouts made, its names
// resolved) beside LZ4_decompress_safe of the same two sections of every pack alone.

#include "bench/PairedRun.h"
#include "bench/render/device_d3d11/Dx11BenchDevice.h"
#include "render/device_d3d11/Dx11ShaderPack.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"

#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<u8>;

u32 WordAt(const Bytes& pack, u32 at)
{
    return u32(pack[at]) | u32(pack[at + 1]) << 8 | u32(pack[at + 2]) << 16 | u32(pack[at + 3]) << 24;
}

// The demo data's packs, as the build wrote them; empty when one is missing.
std::vector<Bytes> ReadDemoPacks()
{
    std::vector<Bytes> packs;
    for (const char* name : Dx11ShaderRegistry::kPackNames)
    {
        std::ifstream file(std::string(QUILL_DATA_DIR) + "/DX11/Shaders/" + name, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.size() < Dx11ShaderPack::kMinHeaderSize)
            return {};
        packs.push_back(std::move(bytes));
    }
    return packs;
}

// One LZ4 section of a pack: where its stored bytes lie and the size they decompress to. The
// writer stores the first section, then the second, then the header's relocation table.
struct Section
{
    const u8* stored;
    int storedSize;
    int size;
};

void BM_LoadPacks(benchmark::State& state)
{
    const std::vector<Bytes> packs = ReadDemoPacks();
    if (packs.empty())
    {
        state.SkipWithError("the demo data's DX11/Shaders packs are missing");
        return;
    }
    Dx11BenchDevice device("Dx11ShaderPackBench");
    if (!device.Manager() || !device.Manager()->Device().device)
    {
        state.SkipWithError("no device");
        return;
    }
    Dx11ShaderRegistry& registry = device.Manager()->Device().shaderPacks;
    registry.Unload(); // the manager's start found no data folder; the bench enters the packs itself
    D3D11::ID3D11Device* d3d = device.Manager()->Device().device;

    std::vector<Section> sections;
    size_t largest = 0;
    for (const Bytes& pack : packs)
    {
        const u32 first = WordAt(pack, Dx11ShaderPack::kSection1Offset);
        const u32 second = WordAt(pack, Dx11ShaderPack::kSection2Offset);
        const u32 end = WordAt(pack, Dx11ShaderPack::kHeaderRelocOffset);
        sections.push_back({pack.data() + first, int(second - first), int(WordAt(pack, Dx11ShaderPack::kSection1Size))});
        sections.push_back({pack.data() + second, int(end - second), int(WordAt(pack, Dx11ShaderPack::kSection2Size))});
        largest = std::max({largest, size_t(sections[sections.size() - 2].size), size_t(sections.back().size)});
    }
    Bytes scratch(largest + 1);

    u32 entered = 0;
    const PairedSide ours(
        [&]
        {
            for (const Bytes& pack : packs)
                entered += registry.AddPack(pack.data(), pack.size(), "DX11/Shaders/bench.fxo", d3d) ? 1 : 0;
        },
        [] {}, [&] { registry.Unload(); });
    bool decoded = true;
    const PairedSide peer(
        [&]
        {
            for (const Section& section : sections)
                decoded &= section.size == 0 ||
                           LZ4_decompress_safe(reinterpret_cast<const char*>(section.stored),
                                               reinterpret_cast<char*>(scratch.data()), section.storedSize,
                                               int(scratch.size())) == section.size;
            benchmark::ClobberMemory();
        });
    RunPaired(state, ours, peer, double(packs.size()));
    // Outside the timing: every pack was entered each time, and every section decoded whole.
    if (entered != u32(state.iterations()) * u32(packs.size()) || !decoded)
        state.SkipWithError("a pack was refused or a section did not decode to its size");
}
} // namespace

BENCHMARK(BM_LoadPacks)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
