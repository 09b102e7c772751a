#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <zlib.h>

// Unpacks one resource's stored bytes, fed chunk by chunk by an input/output thread, straight into the
// resource's output segments (a preamble buffer, then its data buffers). Kinds: 1 stored, 2 zlib, 4 LZF.
// An LZF resource is one block: when it arrives in one feed and lands in one segment of exactly its
// unpacked size it is decoded in place; otherwise its chunks are gathered until the block is whole and
// the decoded bytes are spread over the segments.
// Owned by one input/output thread; no lock.
class Rs_Decompressor final
{
public:
    enum Kind : u32
    {
        kIdle = 0,
        kStored = 1,
        kZlib = 2,
        kLzf = 4,
    };

    Rs_Decompressor();
    ~Rs_Decompressor();
    Rs_Decompressor(const Rs_Decompressor&) = delete;
    Rs_Decompressor& operator=(const Rs_Decompressor&) = delete;

    // Starts a resource: forgets the previous one's segments and counts.
    void Begin(u32 kind, u32 storedSize, u32 unpackedSize);
    // Appends an output segment; a capacity of 0 adds nothing. The memory is borrowed until Finish.
    void AddOutput(void* address, u32 capacity);
    // 0, or -1 when the data is damaged, the kind is unknown or the segments cannot take the output.
    [[nodiscard]] int Feed(const void* bytes, u32 count);
    // 0 once every unpacked byte is in place (draining what zlib still holds); -1 when stored bytes are
    // missing or the unpacked size cannot be reached. The decompressor becomes idle either way.
    [[nodiscard]] int Finish();

    u32 GetKind() const { return m_kind; }
    u32 GetConsumed() const { return m_consumed; }
    u32 GetProduced() const { return m_produced; }

private:
    struct Segment
    {
        u8* address;
        u32 filled;
        u32 capacity;
    };

    // One decoding step into the current segment; false on a decoding error.
    bool Step(const u8* input, u32 count, u32& consumed, u32& produced);
    // An LZF block that spans feeds or segments: gathers it, then decodes and spreads it.
    int FeedLzfGathered(const u8* input, u32 count);

    z_stream m_inflate{};
    bool m_inflateReady = false;
    u32 m_kind = kIdle;
    u32 m_storedSize = 0;
    u32 m_unpackedSize = 0;
    u32 m_segment = 0;
    u32 m_consumed = 0;
    u32 m_produced = 0;
    static constexpr u32 kInlineSegments = 8;
    Segment m_inlineSegments[kInlineSegments];
    Array<Segment> m_segments;
    Array<u8> m_gathered; // an LZF block arriving in several feeds
    Array<u8> m_decoded;  // an LZF block decoded for several segments
};
