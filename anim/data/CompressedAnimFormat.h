#pragma once

#include "core/Types.h"

#include <cstring>

// Byte layout of a compressed animation block. The block is little-endian, used in place and never
// byte-swapped. It holds a fixed part (header, channel index lists, constants, segment tables) and
// self-contained segments; sampling one time reads the fixed part and one segment.
namespace CompressedAnim
{
constexpr u32 kHeaderSize = 96;
constexpr u32 kSegmentHeaderSize = 36;
constexpr u32 kMaxInteriorFrames = 63;
constexpr u32 kGroupCount = 4;

// The encoding byte of a group.
enum Encoding : u8
{
    kACT_None = 0,
    kACT_Half = 1,
    kACT_Smallest3_48 = 2,
    kACT_Smallest3_32 = 3,
    kACT_Bitpacked = 4,
};

enum Group : u32
{
    kRotation = 0,
    kScale = 1,
    kTranslation = 2,
    kMorph = 3,
};

enum Flags : u8
{
    kFlagRootTranslation = 2,
    kFlagRootRotation = 4,
};

// Header field offsets.
constexpr u32 kOffDuration = 4;
constexpr u32 kOffSampleRate = 8;
constexpr u32 kOffFixedSize = 12;
constexpr u32 kOffFlags = 14;
constexpr u32 kOffJointChannels = 18;
constexpr u32 kOffMorphChannels = 20;
constexpr u32 kOffSegmentEntries = 22;
constexpr u32 kOffEncodings = 28;
constexpr u32 kOffRootRotationOff = 32;
constexpr u32 kOffRootTranslationOff = 33;
constexpr u32 kOffGroupCounts = 52; // constant, animated per group, u16 each
constexpr u32 kOffSegmentAddressTable = 68; // relative to 72
constexpr u32 kOffSegmentFrameTable = 72;   // relative to 72
constexpr u32 kOffConstants = 76;           // four words, each relative to its own position

// Segment header field offsets (u16 sizes unless noted).
constexpr u32 kSegFirstValues = 0;  // four groups, u16 each
constexpr u32 kSegRootRotationFirst = 8;
constexpr u32 kSegRootTranslationFirst = 9;
constexpr u32 kSegMasks = 10;       // four groups
constexpr u32 kSegRootRotationMask = 18;
constexpr u32 kSegRootTranslationMask = 19;
constexpr u32 kSegKeys = 20;        // four groups, then root rotation, root translation
constexpr u32 kSegEndHeader = 32;
constexpr u32 kSegFirstRegion = 34;

// Unaligned little-endian loads from the block.
template <class T>
inline T ReadAs(const u8* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
inline u16 ReadU16(const u8* p) { return ReadAs<u16>(p); }
inline u32 ReadU32(const u8* p) { return ReadAs<u32>(p); }
inline s32 ReadS32(const u8* p) { return ReadAs<s32>(p); }
inline float ReadFloat(const u8* p) { return ReadAs<float>(p); }

// Entries a channel list occupies: rotation lists are padded to 8, the others to 4.
inline u32 PaddedListCount(u32 group, u32 count)
{
    const u32 pad = group == kRotation ? 8u : 4u;
    return (count + pad - 1) & ~(pad - 1);
}

// Bytes of one value of a group in an encoding; 0 when the group does not decode that encoding.
inline u32 ValueSize(u32 group, u32 encoding)
{
    if (group == kRotation)
        return encoding == kACT_None ? 16u : encoding == kACT_Smallest3_48 ? 6u : 0u;
    const u32 lanes = group == kMorph ? 1u : 3u;
    return encoding == kACT_None ? 4u * lanes : encoding == kACT_Half ? 2u * lanes : 0u;
}

// The fields the decoders read, gathered from the header of a block.
struct HeaderView
{
    const u8* block = nullptr;
    float duration = 0.0f;
    float sampleRate = 0.0f;
    u16 fixedSize = 0;
    u8 flags = 0;
    u16 jointChannels = 0;
    u16 morphChannels = 0;
    u16 segmentEntries = 0;
    u8 encoding[kGroupCount] = {};
    u8 rootRotationOff = 0;
    u8 rootTranslationOff = 0;
    u16 constantCount[kGroupCount] = {};
    u16 animatedCount[kGroupCount] = {};
    const u16* constantList[kGroupCount] = {};
    const u16* animatedList[kGroupCount] = {};
    const u8* constants[kGroupCount] = {};
    const u8* segmentAddresses = nullptr; // 8 bytes per entry
    const u8* segmentFrames = nullptr;    // 4 bytes per entry: start frame, interior count

    static HeaderView Parse(const u8* block);

    u16 SegmentStart(u32 s) const { return ReadU16(segmentFrames + 4 * s); }
    u16 SegmentInteriorCount(u32 s) const { return ReadU16(segmentFrames + 4 * s + 2); }
    u32 SegmentOffset(u32 s) const { return ReadU32(segmentAddresses + 8 * s); }
};

// Checks every size, count, offset and index of a block of `size` bytes once, so that sampling can
// trust it. Names the first problem in `why` when it answers false.
bool Validate(const u8* block, u32 size, const char*& why);
} // namespace CompressedAnim
