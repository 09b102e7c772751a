/*
 * Unpacks one resource at a time into a list of borrowed segments. The order of calls is Begin,
 * AddOutput for the segments in the order the bytes belong, Feed for each chunk, then Finish. Step
 * decodes into the current segment and only reports its counts; Feed and Finish add them to the
 * segment and the totals. A resource is complete when m_produced reaches m_unpackedSize, whatever
 * input is left.
 */
#include "resources/Rs_Decompressor.h"

#include <lzf.h>

#include <cstring>

Rs_Decompressor::Rs_Decompressor()
    : m_segments(m_inlineSegments, kInlineSegments, MemoryTag::RsrcSystem), m_gathered(MemoryTag::RsrcSystem),
      m_decoded(MemoryTag::RsrcSystem)
{
    // The zlib header is expected and the default 15-bit window is used.
    m_inflateReady = inflateInit(&m_inflate) == Z_OK;
}

Rs_Decompressor::~Rs_Decompressor()
{
    if (m_inflateReady)
        inflateEnd(&m_inflate);
    m_segments.Free();
    m_gathered.Free();
    m_decoded.Free();
}

void Rs_Decompressor::Begin(u32 kind, u32 storedSize, u32 unpackedSize)
{
    m_kind = kind;
    m_storedSize = storedSize;
    m_unpackedSize = unpackedSize;
    m_consumed = 0;
    m_produced = 0;
    m_segment = 0;
    m_segments.Resize(0);
    m_gathered.Resize(0);
    // The one zlib stream serves all resources; the reset keeps its memory and drops the state of
    // the previous resource, even one abandoned half way.
    if (kind == kZlib && m_inflateReady)
        inflateReset(&m_inflate);
}

void Rs_Decompressor::AddOutput(void* address, u32 capacity)
{
    // An empty segment would raise the segment count, and an LZF block with one real buffer would
    // then no longer be decoded in place.
    if (capacity == 0)
        return;
    m_segments.Add(Segment{static_cast<u8*>(address), 0, capacity});
}

bool Rs_Decompressor::Step(const u8* input, u32 count, u32& consumed, u32& produced)
{
    consumed = 0;
    produced = 0;
    // Needs at least one segment; both callers check that before they come here.
    Segment& segment = m_segments[m_segment];
    u8* out = segment.address + segment.filled;
    const u32 space = segment.capacity - segment.filled;

    switch (m_kind)
    {
    case kStored:
    {
        // Never more than the resource's own size, whatever room the segments have.
        u32 n = count < space ? count : space;
        // With 100 bytes unpacked in all, 90 already produced, 64 offered and 50 free in the
        // segment, 10 are copied.
        const u32 left = m_unpackedSize - m_produced;
        n = n < left ? n : left;
        std::memcpy(out, input, n);
        consumed = produced = n;
        return true;
    }
    case kZlib:
    {
        // When inflateInit failed there is no usable stream, so a zlib resource fails here while
        // the other kinds still work.
        if (!m_inflateReady)
            return false;
        m_inflate.next_in = const_cast<Bytef*>(input);
        m_inflate.avail_in = count;
        m_inflate.next_out = out;
        m_inflate.avail_out = space;
        const int result = inflate(&m_inflate, Z_NO_FLUSH);
        consumed = count - m_inflate.avail_in;
        produced = space - m_inflate.avail_out;
        // Z_BUF_ERROR is let through: it only means that no progress was possible, which the
        // callers see from the two zero counts.
        return result != Z_NEED_DICT && result != Z_MEM_ERROR && result != Z_DATA_ERROR &&
               result != Z_STREAM_ERROR;
    }
    case kLzf:
    {
        if (space == 0)
            return true; // no progress: the caller fails the feed
        // The block is decoded in a single call and cannot be resumed, so an output that does not
        // fill the space exactly counts as damage.
        const unsigned int n = lzf_decompress(input, count, out, space);
        if (n != space)
            return false;
        consumed = count;
        produced = space;
        return true;
    }
    default:
        return false;
    }
}

int Rs_Decompressor::FeedLzfGathered(const u8* input, u32 count)
{
    // More bytes than the resource has stored are refused. The comparison uses the remainder,
    // which cannot wrap because m_consumed never passes m_storedSize here.
    if (count > m_storedSize - m_consumed)
        return -1;
    m_gathered.AppendRange(input, count);
    m_consumed += count;
    // An incomplete block is no error yet; if the rest never comes, Finish reports it.
    if (m_consumed < m_storedSize)
        return 0;
    m_decoded.Resize(m_unpackedSize);
    const unsigned int n = lzf_decompress(m_gathered.Data(), m_gathered.Count(), m_decoded.Data(), m_unpackedSize);
    m_gathered.Resize(0);
    if (n != m_unpackedSize)
        return -1;
    for (Segment& segment : m_segments)
    {
        // Each segment takes the smaller of its free room and what is left: 450 bytes over
        // segments of 100 and 400 are split into 100 and 350.
        const u32 n2 = segment.capacity - segment.filled < m_unpackedSize - m_produced
                           ? segment.capacity - segment.filled
                           : m_unpackedSize - m_produced;
        std::memcpy(segment.address + segment.filled, m_decoded.Data() + m_produced, n2);
        segment.filled += n2;
        m_produced += n2;
    }
    if (m_decoded.Capacity() > (1u << 20))
        m_decoded.Free(); // a big block's room is not kept for the next resource
    // Segments too small for the whole block leave m_produced short, which is a failure.
    return m_produced == m_unpackedSize ? 0 : -1;
}

int Rs_Decompressor::Feed(const void* bytes, u32 count)
{
    const u8* input = static_cast<const u8*>(bytes);
    // A whole block for exactly one segment decodes in place; anything else is gathered first.
    if (m_kind == kLzf && count != 0 &&
        (!m_gathered.IsEmpty() || count != m_storedSize || m_segments.Count() != 1 ||
         m_segments[0].capacity != m_unpackedSize))
        return m_produced < m_unpackedSize ? FeedLzfGathered(input, count) : 0;
    // Input left over once the resource is complete, such as the end of a zlib stream, is ignored,
    // so m_consumed may stay below m_storedSize on success.
    while (count > 0 && m_produced < m_unpackedSize)
    {
        if (m_segments.Count() == 0)
            return -1;
        // Stops at the last segment even when it is full, which keeps the index valid; the step
        // then finds no room.
        while (m_segments[m_segment].filled == m_segments[m_segment].capacity && m_segment + 1 < m_segments.Count())
            ++m_segment;

        u32 consumed = 0;
        u32 produced = 0;
        if (!Step(input, count, consumed, produced))
            return -1;
        // Without this check a step that neither reads nor writes would repeat forever.
        if (consumed == 0 && produced == 0)
            return -1;

        m_segments[m_segment].filled += produced;
        m_produced += produced;
        m_consumed += consumed;
        input += consumed;
        count -= consumed;
    }
    return 0;
}

int Rs_Decompressor::Finish()
{
    int result = 0;
    if (m_produced < m_unpackedSize)
    {
        // Only zlib can still hold output after all its input is in. A stored or LZF resource that
        // is short at this point cannot be completed.
        if (m_consumed < m_storedSize || m_kind != kZlib || m_segments.Count() == 0)
            result = -1;
        // zlib may still hold output that did not fit in the last feed's segment: drain it, moving on
        // through the segments, until the resource is complete or a step makes no progress.
        while (result == 0 && m_produced < m_unpackedSize)
        {
            while (m_segments[m_segment].filled == m_segments[m_segment].capacity &&
                   m_segment + 1 < m_segments.Count())
                ++m_segment;
            u32 consumed = 0;
            u32 produced = 0;
            if (!Step(nullptr, 0, consumed, produced) || produced == 0)
                result = -1;
            m_segments[m_segment].filled += produced;
            m_produced += produced;
        }
    }
    m_kind = kIdle;
    return result;
}
