/*
 * Packs generated bytes, unpacks them through Rs_Decompressor and compares the result with the
 * source. The call order is Begin with the kind and both sizes, AddOutput for the segments, Feed
 * for the stored bytes and Finish for the verdict; Unpack wraps that sequence. Further tests
 * damage the data, shorten the segments or withhold input and expect -1. The last two drive
 * CompressingWriter, first as the source of data to unpack and then with bytes that do not shrink.
 */
#include "resources/Rs_Decompressor.h"

#include "resources/CompressingWriter.h"
#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <lzf.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<u8>;

// Text-like data: compresses well but not to nothing.
Bytes Source(u32 size, u32 seed)
{
    // A fixed seed gives the same bytes on every run. About one byte in four is a random letter;
    // the rest follow a pattern that changes every seven bytes and repeats after 112, such as ' '
    // for indices 0 to 6 and '!' for 7 to 13.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = (random() % 4 == 0) ? u8('a' + random() % 26) : u8(' ' + (i / 7) % 16);
    return bytes;
}

// Kind 1 is stored as is, 2 becomes one zlib stream, and other values give one LZF block.
Bytes Stored(u32 kind, const Bytes& source)
{
    if (kind == 1)
        return source;
    if (kind == 2)
    {
        uLongf size = compressBound(uLong(source.size()));
        Bytes out(size);
        EXPECT_EQ(compress2(out.data(), &size, source.data(), uLong(source.size()), 9), Z_OK);
        out.resize(size);
        return out;
    }
    Bytes out(source.size());
    // lzf_compress returns 0 when the result does not fit, so with a buffer as large as the source
    // the check below fails for data that would grow.
    const unsigned int size = lzf_compress(source.data(), unsigned(source.size()), out.data(), unsigned(out.size()));
    EXPECT_NE(size, 0u);
    out.resize(size);
    return out;
}

// Feeds stored in chunks of random sizes (one chunk when maxChunk is 0) into segments cut at the given points.
int Unpack(Rs_Decompressor& d, u32 kind, const Bytes& stored, Bytes& out, std::vector<u32> cuts, u32 seed,
           u32 maxChunk)
{
    d.Begin(kind, u32(stored.size()), u32(out.size()));
    // The total size closes the last segment: cuts {1, 149999} in 150000 bytes give segments of 1,
    // 149998 and 1. Cuts must rise, because cut - from is unsigned.
    cuts.push_back(u32(out.size()));
    u32 from = 0;
    for (u32 cut : cuts)
    {
        d.AddOutput(out.data() + from, cut - from);
        from = cut;
    }
    std::mt19937 random(seed);
    u32 at = 0;
    while (at < stored.size())
    {
        // Chunks run from 1 to maxChunk bytes, so a maxChunk of 1 feeds single bytes; the last
        // chunk is trimmed to what is left.
        u32 chunk = maxChunk == 0 ? u32(stored.size()) : 1 + random() % maxChunk;
        if (chunk > stored.size() - at)
            chunk = u32(stored.size() - at);
        // A failed feed returns without Finish, so a decompressor used again after this relies on
        // Begin to start afresh.
        if (d.Feed(stored.data() + at, chunk) != 0)
            return -1;
        at += chunk;
    }
    return d.Finish();
}

struct RoundTripCase
{
    u32 kind;
    std::vector<u32> cuts; // segment boundaries inside the unpacked bytes
    u32 maxChunk;
};

TEST(Rs_DecompressorTest, ChunksAndSegmentsReproduceTheSource)
{
    const Bytes source = Source(150000, 7);
    const RoundTripCase cases[] = {
        {1, {}, 65536},        {1, {70000}, 3000},   {1, {1, 149999}, 100000},
        {2, {}, 65536},        {2, {5}, 17},         {2, {65536, 65537}, 4096},
        {2, {100000, 100001}, 1}, {4, {}, 0},        {4, {}, 65536}, // an LZF block larger than a read chunk
        {4, {65536, 65537}, 4096},                   // and spread over segments
    };
    Rs_Decompressor d; // one decompressor serves every resource in turn, as on an input/output thread
    for (const RoundTripCase& c : cases)
    {
        for (u32 seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " segments " << c.cuts.size() + 1 << " chunk "
                                            << c.maxChunk << " seed " << seed);
            const Bytes stored = Stored(c.kind, source);
            // The source holds only ASCII characters, so a byte left at 0xEE fails the comparison.
            Bytes out(source.size(), 0xEE);
            ASSERT_EQ(Unpack(d, c.kind, stored, out, c.cuts, seed, c.maxChunk), 0);
            EXPECT_TRUE(out == source);
            // Decoding stops once every unpacked byte is placed; zlib's trailer may stay unread.
            EXPECT_LE(d.GetConsumed(), stored.size());
            EXPECT_GE(d.GetConsumed() + 8, stored.size());
            EXPECT_EQ(d.GetProduced(), source.size());
        }
    }
}

TEST(Rs_DecompressorTest, DamagedDataAndShortSegmentsFail)
{
    const Bytes source = Source(20000, 3);
    Rs_Decompressor d;
    Bytes out(source.size());

    Bytes damaged = Stored(2, source);
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() / 2 + 1] ^= 0xAA;
    EXPECT_EQ(Unpack(d, 2, damaged, out, {}, 1, 512), -1) << "zlib data error";

    Bytes badHeader = Stored(2, source);
    // The low four bits of a zlib stream's first byte name the method and must be 8; 0x12 has 2
    // there.
    badHeader[0] = 0x12;
    EXPECT_EQ(Unpack(d, 2, badHeader, out, {}, 1, 512), -1) << "not a zlib header";

    {
        // Segments together one byte short of the unpacked size: the last byte has nowhere to go.
        const Bytes stored = Stored(2, source);
        d.Begin(2, u32(stored.size()), u32(source.size()));
        d.AddOutput(out.data(), 5000);
        // 5000 + 14999 gives 19999 bytes of room for the 20000 announced in Begin.
        d.AddOutput(out.data() + 5000, u32(source.size()) - 5001);
        const int fed = d.Feed(stored.data(), u32(stored.size()));
        const int finished = d.Finish();
        EXPECT_TRUE(fed == -1 || finished == -1);
    }

    Bytes lzf = Stored(4, source);
    EXPECT_EQ(Unpack(d, 4, lzf, out, {100}, 1, 0), 0) << "an LZF block spread over two segments";
    EXPECT_TRUE(out == source);
    {
        Bytes shortOut(source.size() - 1);
        // Unpack announces the buffer's own size, so the block decodes to 20000 bytes where 19999
        // are expected.
        EXPECT_EQ(Unpack(d, 4, lzf, shortOut, {100}, 1, 999), -1) << "segments one byte short";
    }
    lzf[lzf.size() - 1] ^= 0xFF;
    lzf.resize(lzf.size() - 3);
    // The shortened size is also the one announced, so no input is outstanding and the error has
    // to come from decoding.
    EXPECT_EQ(Unpack(d, 4, lzf, out, {}, 1, 0), -1) << "truncated LZF block";

    EXPECT_EQ(Unpack(d, 3, source, out, {}, 1, 512), -1) << "unknown kind";

    d.Begin(1, 10, 10);
    EXPECT_EQ(d.Feed(source.data(), 10), -1) << "no segment at all";
    // The failure of Feed carries over to Finish.
    EXPECT_EQ(d.Finish(), -1);

    d.Begin(1, 10, 10);
    d.AddOutput(out.data(), 0); // adds nothing
    EXPECT_EQ(d.Feed(source.data(), 10), -1);
    EXPECT_EQ(d.Finish(), -1);
}

TEST(Rs_DecompressorTest, FinishNeedsEveryStoredByte)
{
    const Bytes source = Source(5000, 5);
    const Bytes stored = Stored(2, source);
    Rs_Decompressor d;
    Bytes out(source.size());
    d.Begin(2, u32(stored.size()), u32(out.size()));
    d.AddOutput(out.data(), u32(out.size()));
    // Ten bytes are withheld, more than the four-byte checksum at the end, so compressed data is
    // missing too. Feed cannot know that no more will come; Finish has to notice.
    ASSERT_EQ(d.Feed(stored.data(), u32(stored.size()) - 10), 0);
    EXPECT_EQ(d.Finish(), -1);
    // A failed Finish also returns the decompressor to idle.
    EXPECT_EQ(d.GetKind(), u32(Rs_Decompressor::kIdle));
}

TEST(Rs_DecompressorTest, CopiesCutBySegmentAndFeedBoundaries)
{
    // Long runs decode in copies of up to 258 bytes. Feeding one byte at a time into segments cut at odd
    // places leaves copies unfinished when a feed has used up its input; the rest must land in the next
    // segment on a later feed.
    Bytes source(40000);
    for (u32 i = 0; i < source.size(); ++i)
        source[i] = u8((i / 1000) & 1 ? 'x' : 'y');
    const Bytes stored = Stored(2, source);

    // The step of 331 shares no factor with the run length of 1000, so the 121 cuts fall at
    // differing places within the runs.
    for (u32 cut = 1; cut < 40000; cut += 331)
    {
        SCOPED_TRACE(cut);
        Rs_Decompressor d;
        Bytes out(source.size(), 0);
        d.Begin(2, u32(stored.size()), u32(out.size()));
        d.AddOutput(out.data(), cut);
        d.AddOutput(out.data() + cut, u32(out.size()) - cut);
        for (u8 byte : stored)
            ASSERT_EQ(d.Feed(&byte, 1), 0);
        ASSERT_EQ(d.Finish(), 0);
        EXPECT_TRUE(out == source);
    }
}

TEST(Rs_DecompressorTest, CompressingWriterRoundTrips)
{
    const Bytes source = Source(200000, 11);
    for (u32 kind : {1u, 2u})
    {
        SCOPED_TRACE(kind);
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("packed"));
        {
            CompressingWriter writer(kind, file.get());
            // The parts add up to 200000. The third argument of Write says that more follows, so
            // the empty part in the middle must not end the stream, and only the last call passes
            // false.
            const u32 parts[] = {1, 70000, 0, 65536, 64463};
            u32 at = 0;
            for (u32 i = 0; i < 5; ++i)
            {
                ASSERT_EQ(writer.Write(source.data() + at, parts[i], i < 4), 0);
                at += parts[i];
            }
            EXPECT_EQ(writer.GetBytesIn(), source.size());
            // Compared while the writer still exists: the last Write has to bring everything out,
            // not the destructor.
            EXPECT_EQ(writer.GetBytesOut(), u32(file->GetSize()));
            if (kind == 2)
            {
                EXPECT_LT(writer.GetBytesOut(), source.size() / 2);
            }
        }
        Rs_Decompressor d;
        Bytes out(source.size());
        Bytes stored(file->GetData(), file->GetData() + file->GetSize());
        ASSERT_EQ(Unpack(d, kind, stored, out, {1000}, 2, 65536), 0);
        EXPECT_TRUE(out == source);
    }

    {
        // The last call may bring no bytes: it still ends the zlib stream, or the output could not be unpacked.
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("packed"));
        CompressingWriter writer(2, file.get());
        ASSERT_EQ(writer.Write(source.data(), 100000, true), 0);
        ASSERT_EQ(writer.Write(nullptr, 0, false), 0);
        Rs_Decompressor d;
        Bytes out(100000);
        Bytes stored(file->GetData(), file->GetData() + file->GetSize());
        ASSERT_EQ(Unpack(d, 2, stored, out, {}, 3, 4096), 0);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), source.begin()));
    }

    // LZF: each write is one block.
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("packed"));
    CompressingWriter writer(4, file.get());
    ASSERT_EQ(writer.Write(source.data(), 50000, false), 0);
    Rs_Decompressor d;
    Bytes out(50000);
    Bytes stored(file->GetData(), file->GetData() + file->GetSize());
    ASSERT_EQ(Unpack(d, 4, stored, out, {}, 1, 0), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.begin()));
}

TEST(Rs_DecompressorTest, IncompressibleInput)
{
    u8 noise[16];
    std::mt19937 random(99);
    for (u8& b : noise)
        b = u8(random());
    for (u32 kind : {2u, 4u, 3u})
    {
        SCOPED_TRACE(kind);
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("packed"));
        CompressingWriter writer(kind, file.get());
        // Sixteen random bytes offer nothing to shorten, while a zlib stream adds at least a
        // two-byte header and a four-byte checksum. Hence more than 16 bytes come out for kind 2,
        // and a refused write must leave the file empty.
        const int result = writer.Write(noise, 16, false);
        EXPECT_EQ(result, kind == 2 ? 0 : -1) << "zlib may grow the data, LZF refuses, other kinds fail";
        if (kind == 2)
        {
            EXPECT_GT(writer.GetBytesOut(), 16u);
        }
        else
        {
            EXPECT_EQ(file->GetSize(), 0);
        }
    }
}
} // namespace
