/*
 * Turns a compressed block into a HeaderView and checks once that what the decoders read from it
 * lies inside. Parse only reads header fields and forms pointers; it tests nothing. Validate first
 * proves that the header and channel lists fit, then parses, checks the list contents, constants
 * and segment tables, and hands each segment to SegmentValid. Later steps read through bounds that
 * earlier ones proved, so their order matters. The first failure leaves its reason through Checker
 * and ends the check.
 */
#include "anim/data/CompressedAnimFormat.h"

#include <bit>
#include <cmath>

namespace CompressedAnim
{
namespace
{
// Entries that the decoders read from a group's value arrays: whole steps of four, except the
// one-at-a-time smallest-three rotations and constant morphs.
u32 ValuesRead(u32 group, u32 encoding, u32 count, bool constant)
{
    if ((group == kRotation && encoding == kACT_Smallest3_48) || (constant && group == kMorph))
        return count;
    // A partial last step still loads four values: 5 half-encoded scales count as 8, or 48 bytes,
    // while 5 smallest-three rotations above count as 5, or 30 bytes.
    return (count + 3) & ~3u;
}

// Counts over whole bytes, so a set bit after the last one in use also raises the key size
// demanded.
u32 MaskPopulation(const u8* region, u32 size)
{
    u32 n = 0;
    for (u32 i = 0; i < size; ++i)
        n += u32(std::popcount(u32(region[i])));
    return n;
}

struct Checker
{
    const u8* block;
    u64 size;
    const char*& why;

    bool Fail(const char* reason)
    {
        why = reason;
        return false;
    }
    // Testing offset first keeps the subtraction from wrapping, and offset + bytes, which could
    // wrap, is never formed.
    bool Inside(u64 offset, u64 bytes) const { return offset <= size && bytes <= size - offset; }
};

// A channel list: real entries ascend below the channel count; padding names at most the spare
// slot after the rounded-up count.
bool ListValid(const u16* list, u32 count, u32 padded, u32 channels, u32 spareSlot)
{
    for (u32 k = 0; k < padded; ++k)
    {
        // Strict ascent also rules out duplicates. Padding needs no order but is still bounded:
        // with 5 joints the spare slot is 8, so padding may name 0 to 8.
        if (k < count)
        {
            if (list[k] >= channels || (k > 0 && list[k] <= list[k - 1]))
                return false;
        }
        else if (list[k] > spareSlot)
            return false;
    }
    return true;
}

// Both headers of a segment and every region they size lie inside the block and are long enough
// for what the decoders read.
bool SegmentValid(Checker& c, const HeaderView& h, u64 segment, u32 L)
{
    if (!c.Inside(segment, kSegmentHeaderSize))
        return c.Fail("segment header outside the block");
    const u8* sh = c.block + segment;
    const u64 endHeader = segment + ReadU16(sh + kSegEndHeader);
    if (!c.Inside(endHeader, kSegmentHeaderSize))
        return c.Fail("segment end header outside the block");
    const u8* eh = c.block + endHeader;

    // p walks the regions in storage order: first values, masks, then keys, with the root's part
    // after the four groups each time. e walks only the end header's values. The 64-bit sums
    // cannot wrap.
    u64 p = segment + ReadU16(sh + kSegFirstRegion);
    u64 e = endHeader + ReadU16(eh + kSegFirstRegion);
    u64 mask[kGroupCount];
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        p += ReadU16(sh + kSegFirstValues + 2 * g);
        e += ReadU16(eh + kSegFirstValues + 2 * g);
    }
    p += u64(sh[kSegRootRotationFirst]) + sh[kSegRootTranslationFirst];
    e += u64(eh[kSegRootRotationFirst]) + eh[kSegRootTranslationFirst];
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        mask[g] = p;
        p += ReadU16(sh + kSegMasks + 2 * g);
    }
    const u64 rootMask[2] = {p, p + sh[kSegRootRotationMask]};
    p += u64(sh[kSegRootRotationMask]) + sh[kSegRootTranslationMask];
    for (u32 g = 0; g < kGroupCount; ++g)
        p += ReadU16(sh + kSegKeys + 2 * g);
    p += u64(ReadU16(sh + kSegKeys + 8)) + ReadU16(sh + kSegKeys + 10);
    // Offsets only grow, so testing the final ones covers the regions before them. This must
    // precede MaskPopulation, which reads the mask bytes.
    if (p > c.size || e > c.size)
        return c.Fail("segment regions pass the end of the block");

    for (u32 g = 0; g < kGroupCount; ++g)
    {
        const u32 size = ValueSize(g, h.encoding[g]);
        if (h.animatedCount[g] == 0 || size == 0)
            continue;
        const u64 values = u64(ValuesRead(g, h.encoding[g], h.animatedCount[g], false)) * size;
        if (ReadU16(sh + kSegFirstValues + 2 * g) < values || ReadU16(eh + kSegFirstValues + 2 * g) < values)
            return c.Fail("segment first or end values too short");
        const u32 maskBytes = ReadU16(sh + kSegMasks + 2 * g);
        // One bit per animated channel per interior frame: 5 channels over 10 frames need 50 bits,
        // so 7 bytes pass and 6 fail.
        if (u64(maskBytes) * 8 < u64(h.animatedCount[g]) * L)
            return c.Fail("segment key masks too short");
        // Each set bit stands for one stored key: 3 bits for half-encoded scales need 18 key
        // bytes.
        if (u64(MaskPopulation(c.block + mask[g], maskBytes)) * size > ReadU16(sh + kSegKeys + 2 * g))
            return c.Fail("segment keys shorter than their masks");
    }
    const bool rootOn[2] = {(h.flags & kFlagRootRotation) && h.rootRotationOff == 0,
                            (h.flags & kFlagRootTranslation) && h.rootTranslationOff == 0};
    const u32 rootSize[2] = {16, 12};
    const u32 rootFirstSize[2] = {sh[kSegRootRotationFirst], sh[kSegRootTranslationFirst]};
    const u32 rootEndSize[2] = {eh[kSegRootRotationFirst], eh[kSegRootTranslationFirst]};
    const u32 rootMaskSize[2] = {sh[kSegRootRotationMask], sh[kSegRootTranslationMask]};
    for (u32 r = 0; r < 2; ++r)
    {
        if (!rootOn[r])
            continue;
        // A root mask has one bit per interior frame, so 63 frames need 8 bytes and L of 0 needs
        // none.
        if (rootFirstSize[r] < rootSize[r] || rootEndSize[r] < rootSize[r] || rootMaskSize[r] * 8u < L)
            return c.Fail("segment root track too short");
        if (u64(MaskPopulation(c.block + rootMask[r], rootMaskSize[r])) * rootSize[r] >
            ReadU16(sh + kSegKeys + 8 + 2 * r))
            return c.Fail("segment root keys shorter than their mask");
    }
    return true;
}
} // namespace

// At least kHeaderSize bytes must be readable. The view points into the block, so it is valid only
// while the block stays in place.
HeaderView HeaderView::Parse(const u8* block)
{
    HeaderView h;
    h.block = block;
    h.duration = ReadFloat(block + kOffDuration);
    h.sampleRate = ReadFloat(block + kOffSampleRate);
    h.fixedSize = ReadU16(block + kOffFixedSize);
    h.flags = block[kOffFlags];
    h.jointChannels = ReadU16(block + kOffJointChannels);
    h.morphChannels = ReadU16(block + kOffMorphChannels);
    h.segmentEntries = ReadU16(block + kOffSegmentEntries);
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        h.encoding[g] = block[kOffEncodings + g];
        h.constantCount[g] = ReadU16(block + kOffGroupCounts + 4 * g);
        h.animatedCount[g] = ReadU16(block + kOffGroupCounts + 4 * g + 2);
        const u32 at = kOffConstants + 4 * g;
        h.constants[g] = block + at + ReadS32(block + at);
    }
    h.rootRotationOff = block[kOffRootRotationOff];
    h.rootTranslationOff = block[kOffRootTranslationOff];
    // No offsets are stored for the lists: four constant ones, then four animated ones, each
    // placed by the padded counts before it. With 3 constant rotations the first takes 8 entries,
    // so the next starts at byte 112.
    const u8* list = block + kHeaderSize;
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        h.constantList[g] = reinterpret_cast<const u16*>(list);
        list += 2 * PaddedListCount(g, h.constantCount[g]);
    }
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        h.animatedList[g] = reinterpret_cast<const u16*>(list);
        list += 2 * PaddedListCount(g, h.animatedCount[g]);
    }
    h.segmentAddresses = block + 72 + ReadS32(block + kOffSegmentAddressTable);
    h.segmentFrames = block + 72 + ReadS32(block + kOffSegmentFrameTable);
    return h;
}

bool Validate(const u8* block, u32 size, const char*& why)
{
    Checker c{block, size, why};
    if (size <= kHeaderSize)
        return c.Fail("block too short");
    // The lists are read in place as u16 and start at even offsets, so the block's address must be
    // even too.
    if ((reinterpret_cast<uptr>(block) & 1) != 0)
        return c.Fail("block not aligned");
    const u16 fixed = ReadU16(block + kOffFixedSize);
    if (fixed < kHeaderSize || fixed > size)
        return c.Fail("fixed part outside the block");
    const float rate = ReadFloat(block + kOffSampleRate);
    const float duration = ReadFloat(block + kOffDuration);
    if (!std::isfinite(rate) || rate < 0.0f || !std::isfinite(duration) || duration < 0.0f)
        return c.Fail("bad duration or sample rate");
    const u32 joints = ReadU16(block + kOffJointChannels);
    const u32 morphs = ReadU16(block + kOffMorphChannels);
    if (joints > 255 || morphs > 255)
        return c.Fail("more than 255 channels");

    // Lists, counts and constants, all inside the fixed part.
    u64 listBytes = 0;
    for (u32 g = 0; g < kGroupCount; ++g)
        listBytes += 2u * (PaddedListCount(g, ReadU16(block + kOffGroupCounts + 4 * g)) +
                           PaddedListCount(g, ReadU16(block + kOffGroupCounts + 4 * g + 2)));
    // ListValid reads the entries below, so the lists must be known to fit first.
    if (kHeaderSize + listBytes > fixed)
        return c.Fail("channel lists pass the fixed part");
    const HeaderView h = HeaderView::Parse(block);
    // A count already at a multiple stays put: 8 joints give slot 8, one past the last channel,
    // and 5 also give 8. For morphs, 4 give 4 and 5 give 8.
    const u32 jointSpare = (joints + 7) & ~7u;
    const u32 morphSpare = (morphs + 3) & ~3u;
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        const u32 channels = g == kMorph ? morphs : joints;
        const u32 spare = g == kMorph ? morphSpare : jointSpare;
        if (!ListValid(h.constantList[g], h.constantCount[g], PaddedListCount(g, h.constantCount[g]), channels, spare) ||
            !ListValid(h.animatedList[g], h.animatedCount[g], PaddedListCount(g, h.animatedCount[g]), channels, spare))
            return c.Fail("channel index out of range or out of order");
        const u32 valueSize = ValueSize(g, h.encoding[g]);
        if (h.constantCount[g] == 0 || valueSize == 0)
            continue;
        const s64 at = h.constants[g] - block;
        const u64 bytes = u64(ValuesRead(g, h.encoding[g], h.constantCount[g], true)) * valueSize;
        if (at < 0 || u64(at) + bytes > fixed)
            return c.Fail("constant values pass the fixed part");
    }

    // Segment tables: at least one segment and the terminator, frames chained from 0.
    const u32 n = h.segmentEntries;
    // The last entry is the terminator, so n entries describe n - 1 segments.
    if (n < 2)
        return c.Fail("fewer than two segment entries");
    const s64 addresses = h.segmentAddresses - block;
    const s64 frames = h.segmentFrames - block;
    if (addresses < 0 || u64(addresses) + 8ull * n > fixed || frames < 0 || u64(frames) + 4ull * n > fixed ||
        (addresses & 3) != 0 || (frames & 1) != 0)
        return c.Fail("segment tables pass the fixed part");
    if (h.SegmentStart(0) != 0)
        return c.Fail("first segment does not start at frame 0");
    for (u32 s = 0; s + 1 < n; ++s)
    {
        const u32 L = h.SegmentInteriorCount(s);
        if (L > kMaxInteriorFrames)
            return c.Fail("segment with more than 63 interior frames");
        // A segment covers its start frame and L interior ones: start 0 with L of 9 puts the next
        // at 10. The last segment is exempt, as only the terminator follows it.
        if (s + 2 < n && h.SegmentStart(s + 1) != h.SegmentStart(s) + L + 1)
            return c.Fail("segments not chained");
        const u32 offset = h.SegmentOffset(s);
        if (offset < fixed)
            return c.Fail("segment inside the fixed part");
        // SegmentValid has already set the reason, since c refers to the same pointer.
        if (!SegmentValid(c, h, offset, L))
            return false;
    }
    return true;
}
} // namespace CompressedAnim
