// Feeds arbitrary bytes to the readers that take data from files and the network: the decompressor, the
// stream serialisers, the byte-order file helpers and the bundle pointer tables. The first byte picks the
// reader; every path must fail cleanly rather than read or write outside its buffers.

#include "core/BundlePointers.h"
#include "core/Memory.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WString.h"
#include "resources/EndianFile.h"
#include "resources/MemFile.h"
#include "resources/Rs_Decompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Reads a little-endian word of the input, or 0 past its end.
u32 Word(const u8*& data, size_t& size)
{
    // A short tail still yields a value: with only the bytes 34 12 left the result is 0x1234 and
    // size reaches 0, so callers need no length check of their own.
    u32 value = 0;
    for (u32 i = 0; i < 4 && size > 0; ++i, ++data, --size)
        value |= u32(*data) << (8 * i);
    return value;
}

// Unpacks the input into three adjacent segments of one buffer, feeding it in pieces of chunk
// bytes so that the decompressor has to stop and resume at arbitrary places in both input and
// output.
void Decompress(u32 kind, const u8* data, size_t size)
{
    // Header: unpacked size (bounded), two segment cuts, a chunk size; the rest is the stored data.
    const u32 unpacked = Word(data, size) % (1u << 20);
    // Modulo unpacked + 1 lets a cut fall on the very end, which makes an empty last segment. With
    // nothing to unpack both cuts are 0 and take no input bytes.
    const u32 cutA = unpacked ? Word(data, size) % (unpacked + 1) : 0;
    const u32 cutB = unpacked ? Word(data, size) % (unpacked + 1) : 0;
    const u32 chunk = 1 + Word(data, size) % 70000;
    // The extra byte keeps the vector from being empty, so the segment pointers have real storage
    // behind them even when unpacked is 0.
    std::vector<u8> out(unpacked + 1, 0);
    Rs_Decompressor d;
    d.Begin(kind, u32(size), unpacked);
    // Sorting the cuts keeps hi - lo from wrapping. For unpacked 10 and cuts 7 and 3 the segments
    // are 3, 4 and 3 bytes long.
    const u32 lo = cutA < cutB ? cutA : cutB;
    const u32 hi = cutA < cutB ? cutB : cutA;
    d.AddOutput(out.data(), lo);
    d.AddOutput(out.data() + lo, hi - lo);
    d.AddOutput(out.data() + hi, unpacked - hi);
    size_t at = 0;
    while (at < size)
    {
        const u32 n = u32(size - at < chunk ? size - at : chunk);
        // A refused piece ends the feeding, but Finish still runs, so ending early is exercised as
        // well.
        if (d.Feed(data + at, n) != 0)
            break;
        at += n;
    }
    (void)d.Finish();
}

// Each round spends one selector byte before it reads a value, so the remaining input shrinks even
// if the value itself takes nothing.
void Serialisers(const u8* data, size_t size)
{
    MemReader reader(data, u32(size), 0);
    while (reader.GetRemaining() > 0)
    {
        u8 which = 0;
        reader.Transfer(&which, 1);
        Array<u8> bytes;
        String text;
        WString wide;
        switch (which % 3)
        {
        case 0:
            SerializeBytes(bytes, reader);
            break;
        case 1:
            SerializeString(text, reader);
            break;
        default:
            SerializeWString(wide, reader);
            break;
        }
        // Freed before the error check, so that leaving the loop on an error does not skip them.
        bytes.Free();
        text.Free();
        wide.Free();
        if (reader.HasError())
            break;
    }
}

void EndianReads(const u8* data, size_t size)
{
    MemFile* file = MemFile::CreateView(data, u32(size), "fuzz");
    // The low bit of the first byte picks the byte-order flag. The byte is not consumed, so it is
    // also the start of the data that gets read.
    EndianFile in(file, size > 0 && (data[0] & 1));
    // Two limits end the loop: 64 rounds, or a round that leaves the file position where it was.
    for (int i = 0; i < 64 && file->Tell() < file->GetSize(); ++i)
    {
        const s64 before = file->Tell();
        String text;
        // Starts as null because only one of the four readers fills it, while the free below runs
        // in every round.
        char* block = nullptr;
        char buffer[16];
        u32 value = 0;
        switch (i % 4)
        {
        case 0:
            in.ReadString(text);
            break;
        case 1:
            in.ReadAllocString(block);
            break;
        case 2:
            in.ReadStringBuf(buffer, sizeof(buffer));
            break;
        default:
            in.ReadU32(value);
            break;
        }
        text.Free();
        Memory::SafeFree(block);
        if (file->Tell() == before)
            break;
    }
    delete file;
}

// Registered objects are slots of a static array, so there is nothing to give back.
void NoRelease(void*) {}

void BundleIndexes(const u8* data, size_t size)
{
    struct Block
    {
        BundleBlockHeader header;
        u32 objects[64];
    };
    // The block outlives the call and is used again for the next input, so its header is reset
    // before each read.
    static Block s_block;
    s_block.header = BundleBlockHeader{sizeof(Block), nullptr};
    BundlePointers::BeginRead(&s_block.header);
    u32 next = 0;
    // Stopping below four bytes means that no index is made from a word padded with zeros.
    while (size >= 4)
    {
        const uptr index = Word(data, size);
        void* slot = reinterpret_cast<void*>(index);
        const BundlePointers::Lookup lookup = BundlePointers::ToPointer(&slot);
        if (lookup == BundlePointers::Lookup::Invalid)
            break;
        if (lookup == BundlePointers::Lookup::ReadNext)
        {
            void* fresh = reinterpret_cast<void*>(index);
            // The slot number wraps, so the 65th registration uses objects[0] again rather than
            // running off the array.
            if (!BundlePointers::Register(&s_block.objects[next++ % 64], &fresh, 0, NoRelease))
                break;
        }
    }
    BundlePointers::EndRead();
    // The release list hangs off the static header, so it is freed here instead of being lost when
    // the next input resets that header.
    Memory::SafeFree(s_block.header.releases);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The modulo gives every byte value a reader: 9 leaves 3 and runs Serialisers. The empty input
    // was turned away above because this byte must exist.
    const u8 mode = data[0];
    ++data;
    --size;
    switch (mode % 6)
    {
    case 0:
        Decompress(1, data, size);
        break;
    case 1:
        Decompress(2, data, size);
        break;
    case 2:
        Decompress(4, data, size);
        break;
    case 3:
        Serialisers(data, size);
        break;
    case 4:
        EndianReads(data, size);
        break;
    default:
        BundleIndexes(data, size);
        break;
    }
    return 0;
}
