/*
 * Times decompressors in pairs on the same 8 MiB source. The source and its zlib, LZF and LZ4
 * forms are built on first use and kept in function statics. Each decoder struct offers Run, which
 * fills a buffer, and StoredSize, so BM_Decode can take any two as template arguments. It first
 * checks that both give back the source, then hands them to RunPaired. The output buffer must
 * already have the source's size, because the decoders take the expected length from it.
 */
#include "resources/Rs_Decompressor.h"

#include "bench/PairedRun.h"
#include "bench/resources/CompressibleBytes.h"

#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <lz4.h>
#include <lzf.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Bytes = std::vector<u8>;

constexpr u32 kChunk = 64 * 1024;

// 8 << 20 is 8388608 bytes. The fixed seed gives the same data in each run.
const Bytes& Source()
{
    static const Bytes bytes = CompressibleBytes(8u << 20, 1234);
    return bytes;
}

const Bytes& ZlibStored()
{
    static const Bytes bytes = []
    {
        const Bytes& source = Source();
        // The size goes in as the room available and comes back as the bytes written.
        // compressBound is the worst case, so the output always fits.
        uLongf size = compressBound(uLong(source.size()));
        Bytes out(size);
        compress2(out.data(), &size, source.data(), uLong(source.size()), 9);
        out.resize(size);
        return out;
    }();
    return bytes;
}

// LZF blocks are limited by the format's offsets only; the whole source is one block, as a resource is.
const Bytes& LzfStored()
{
    static const Bytes bytes = []
    {
        const Bytes& source = Source();
        // Leaves room for data that grows when packed: 8388608 + 524288 + 64 bytes here.
        // lzf_compress returns 0 if the result does not fit; the stored form would then be empty
        // and the check in BM_Decode would fail.
        Bytes out(source.size() + source.size() / 16 + 64);
        // The compressor writes into the buffer before resize cuts it to the length returned, so
        // the packed bytes are kept.
        out.resize(lzf_compress(source.data(), unsigned(source.size()), out.data(), unsigned(out.size())));
        return out;
    }();
    return bytes;
}

const Bytes& Lz4Stored()
{
    static const Bytes bytes = []
    {
        const Bytes& source = Source();
        Bytes out(LZ4_compressBound(int(source.size())));
        // LZ4 takes its sizes as int, so the source has to stay under 2 GiB.
        out.resize(LZ4_compress_default(reinterpret_cast<const char*>(source.data()),
                                        reinterpret_cast<char*>(out.data()), int(source.size()), int(out.size())));
        return out;
    }();
    return bytes;
}

// Feeds the stream piece by piece, as if it came from successive reads. One decompressor serves
// all passes, and Begin starts it on a new stream each time.
struct ChunkedZlib
{
    static size_t StoredSize() { return ZlibStored().size(); }
    Rs_Decompressor decompressor;
    bool Run(Bytes& out)
    {
        const Bytes& stored = ZlibStored();
        decompressor.Begin(Rs_Decompressor::kZlib, u32(stored.size()), u32(out.size()));
        decompressor.AddOutput(out.data(), u32(out.size()));
        for (size_t at = 0; at < stored.size(); at += kChunk)
        {
            // The last piece is whatever remains: 150000 stored bytes would go in as 65536, 65536
            // and 18928.
            const u32 n = u32(stored.size() - at < kChunk ? stored.size() - at : kChunk);
            if (decompressor.Feed(stored.data() + at, n) != 0)
                return false;
        }
        return decompressor.Finish() == 0;
    }
};

struct OneShotZlib
{
    static size_t StoredSize() { return ZlibStored().size(); }
    bool Run(Bytes& out)
    {
        uLongf size = uLongf(out.size());
        // uncompress changes size to the bytes it produced, so a stream that ends early fails even
        // when the call reports Z_OK.
        return uncompress(out.data(), &size, ZlibStored().data(), uLong(ZlibStored().size())) == Z_OK &&
               size == out.size();
    }
};

// The decompressor is allocated once with the struct, so the timed passes don't include that. The
// struct frees it, so pass it by reference; a copy would free it twice.
struct Libdeflate
{
    static size_t StoredSize() { return ZlibStored().size(); }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Libdeflate() { libdeflate_free_decompressor(decompressor); }
    bool Run(Bytes& out)
    {
        // With a null pointer for the actual length, libdeflate succeeds only if the output is
        // filled exactly.
        return libdeflate_zlib_decompress(decompressor, ZlibStored().data(), ZlibStored().size(), out.data(),
                                          out.size(), nullptr) == LIBDEFLATE_SUCCESS;
    }
};

struct LzfThroughDecompressor
{
    static size_t StoredSize() { return LzfStored().size(); }
    Rs_Decompressor decompressor;
    bool Run(Bytes& out)
    {
        const Bytes& stored = LzfStored();
        decompressor.Begin(Rs_Decompressor::kLzf, u32(stored.size()), u32(out.size()));
        decompressor.AddOutput(out.data(), u32(out.size()));
        // The whole block goes in with one Feed, unlike the zlib chunks.
        return decompressor.Feed(stored.data(), u32(stored.size())) == 0 && decompressor.Finish() == 0;
    }
};

struct RawLzf
{
    static size_t StoredSize() { return LzfStored().size(); }
    bool Run(Bytes& out)
    {
        const Bytes& stored = LzfStored();
        // lzf_decompress returns 0 on an error, so this one comparison catches errors and short
        // output.
        return lzf_decompress(stored.data(), unsigned(stored.size()), out.data(), unsigned(out.size())) == out.size();
    }
};

struct Lz4
{
    static size_t StoredSize() { return Lz4Stored().size(); }
    bool Run(Bytes& out)
    {
        const Bytes& stored = Lz4Stored();
        // LZ4 reports an error as a negative number, so the comparison is made as int.
        return LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(out.data()),
                                   int(stored.size()), int(out.size())) == int(out.size());
    }
};

// Every decoder gives back the source exactly (checked outside the timed passes).
template <class Decoder>
bool Decodes(Decoder& decoder, Bytes& out)
{
    // This first run also builds the source and the stored form, which keeps that work out of the
    // timing.
    return decoder.Run(out) && out == Source();
}

// Our decompressor over a peer, per byte of output; a pass decodes the whole source. The counters
// "ours_stored" and "peer_stored" are each side's stored size over the source size.
template <class OursDecoder, class PeerDecoder>
void BM_Decode(benchmark::State& state)
{
    OursDecoder ours;
    PeerDecoder peer;
    Bytes oursOut(Source().size()), peerOut(Source().size());
    if (!Decodes(ours, oursOut) || !Decodes(peer, peerOut))
    {
        state.SkipWithError("decoded bytes differ from the source");
        return;
    }
    auto pass = [](auto& decoder, Bytes& out)
    {
        const bool ok = decoder.Run(out);
        // The result is only kept alive here, not tested; correctness was settled before the
        // timing.
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    };
    // The last argument is the number of units in a pass, here output bytes.
    RunPaired(
        state, [&] { pass(ours, oursOut); }, [&] { pass(peer, peerOut); }, double(Source().size()));
    // 2 MiB stored for the 8 MiB source would show as 0.25; lower is denser.
    state.counters["ours_stored"] = double(OursDecoder::StoredSize()) / double(Source().size());
    state.counters["peer_stored"] = double(PeerDecoder::StoredSize()) / double(Source().size());
}
} // namespace

// zlib streams in read-sized chunks against the whole stream at once, by zlib and by libdeflate.
BENCHMARK_TEMPLATE(BM_Decode, ChunkedZlib, OneShotZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decode, ChunkedZlib, Libdeflate)->Unit(benchmark::kMillisecond);
// LZF through the decompressor against the bare library call, and against LZ4 on the same source.
BENCHMARK_TEMPLATE(BM_Decode, LzfThroughDecompressor, RawLzf)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decode, LzfThroughDecompressor, Lz4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
