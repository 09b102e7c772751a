/*
 * Creates animations from their stored form and samples the compressed kind by time. Read picks
 * the form from a leading type word; a compressed block is validated before an object takes it
 * over. Sampling turns a time into a segment, a frame index and a fraction, then leaves the
 * decoding to CompressedAnim. Root motion between two times is built from separate root samples,
 * joined across loops by CombineRootSamples.
 */
#include "anim/data/SkeletalAnimation.h"

#include "anim/data/AnimStream.h"
#include "anim/data/CompressedAnimDecode.h"
#include "anim/data/JointTransform.h"
#include "anim/data/UncompressedSkeletalAnimation.h"
#include "core/Log.h"
#include "core/Memory.h"

#include <cmath>

namespace
{
// Where a time falls: a segment's data, its interior frame count L, the frame to start from and
// the blend towards the next.
struct FramePlace
{
    const u8* segment;
    u32 L;
    u32 index;
    float fraction;
};

// Frames of a sample are clamped to [0, 65535]: times before the start give frame 0 and times past
// the end give the end value, as does a frame number no segment table can hold.
FramePlace PlaceTime(const CompressedAnim::HeaderView& h, float time, const u8* segment)
{
    float frame = h.sampleRate * time;
    // Written as a negated comparison so that a NaN also becomes frame 0.
    if (!(frame >= 0.0f))
        frame = 0.0f;
    if (frame > 65535.0f)
        frame = 65535.0f;
    const u32 s = FindSegment(h, frame);
    FramePlace p;
    // A caller's segment pointer replaces only the address of the data; the index and L still come
    // from the block's own table.
    p.segment = segment ? segment : h.block + h.SegmentOffset(s);
    // At 30 frames a second, time 0.25 is frame 7.5; in a segment starting at frame 5 that gives
    // index 2 and fraction 0.5.
    const float offset = frame - float(h.SegmentStart(s));
    p.index = u32(offset);
    p.fraction = offset - std::floor(offset);
    p.L = h.SegmentInteriorCount(s);
    // Past the last interval, the full blend gives the end value: with L = 3, an offset of 4.0
    // becomes index 3 and fraction 1.
    if (p.index > p.L)
    {
        p.index = p.L;
        p.fraction = 1.0f;
    }
    return p;
}
} // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which Create relies on.
void* SkeletalAnimation::operator new(size_t size) noexcept
{
    return Memory::AllocAligned(size, 16, MemoryTag::AnimData);
}

void SkeletalAnimation::operator delete(void* block) noexcept
{
    if (block)
        Memory::Free(block);
}

void SkeletalAnimation::GetRootMotionDelta(JointTransform& out, float, float, s32) const
{
    out.SetIdentity();
}

// Carries b over the loops, then expresses it in the frame of a. With plain offsets a = 1, b =
// 0.5, end = 2 and one loop, b becomes 2.5 and the delta 1.5. Negative loops take end off again.
// The scale of out stays 1.
void SkeletalAnimation::CombineRootSamples(JointTransform& out, const JointTransform& a, JointTransform b,
                                           const JointTransform& end, s32 loops)
{
    out.SetIdentity();
    const u32 n = u32(loops > 0 ? loops : -loops);
    for (u32 i = 0; i < n; ++i)
    {
        if (loops > 0)
            JointTransform::Compose(b, b, end);
        else
            JointTransform::RelativeTo(b, end, b);
    }
    JointTransform d;
    JointTransform::RelativeTo(b, a, d);
    out.position = d.position;
    out.rotation = d.rotation;
}

void SkeletalAnimation::Write(AnimStreamWriter& header, AnimStreamWriter&) const
{
    header.WriteU32(m_type);
}

// On success the compressed form owns data and frees it in its destructor. After a null result, or
// for the uncompressed form, which is read from the header alone, data still belongs to the
// caller.
SkeletalAnimation* SkeletalAnimation::Read(AnimStreamReader& header, u8* data, u32 dataSize, const char* what)
{
    u32 type = 0;
    if (!header.ReadU32(type))
    {
        Log::Get().Printf(kLogAnim, kLogError, "%s: animation form word missing", what);
        return nullptr;
    }
    if (type == kUncompressed)
    {
        const char* reason = "";
        UncompressedSkeletalAnimation* plain = UncompressedSkeletalAnimation::Create(header, reason);
        if (!plain)
            Log::Get().Printf(kLogAnim, kLogError, "%s: uncompressed animation refused: %s", what, reason);
        return plain;
    }
    if (type != kCompressed)
    {
        Log::Get().Printf(kLogAnim, kLogError, "%s: animation form %u is not supported", what, type);
        return nullptr;
    }
    const char* why = "";
    CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(data, dataSize, why);
    if (!anim)
        Log::Get().Printf(kLogAnim, kLogError, "%s: compressed animation refused: %s", what, why);
    return anim;
}

CompressedSkeletalAnimation* CompressedSkeletalAnimation::Create(u8* block, u32 size, const char*& why)
{
    // Validation has to come first, because the constructor parses the header and has no way to
    // report failure.
    if (!block || !CompressedAnim::Validate(block, size, why))
        return nullptr;
    CompressedSkeletalAnimation* anim = new CompressedSkeletalAnimation(block, size);
    if (!anim)
        why = "out of memory";
    return anim;
}

CompressedSkeletalAnimation::CompressedSkeletalAnimation(u8* block, u32 size)
    : SkeletalAnimation(kCompressed), m_data(block), m_dataSize(size),
      m_header(CompressedAnim::HeaderView::Parse(block))
{
}

CompressedSkeletalAnimation::~CompressedSkeletalAnimation()
{
    if (m_data)
        Memory::Free(m_data);
}

bool CompressedSkeletalAnimation::HasRootMotion() const
{
    return (m_header.flags & (CompressedAnim::kFlagRootTranslation | CompressedAnim::kFlagRootRotation)) != 0;
}

void CompressedSkeletalAnimation::SampleJoints(JointTransform* out, float time, u32 count) const
{
    SampleCompressedChannels(m_data, out, nullptr, count, 0, time, nullptr);
}

void CompressedSkeletalAnimation::SampleMorphs(float* out, float time, u32 count) const
{
    SampleCompressedChannels(m_data, nullptr, out, 0, count, time, nullptr);
}

void CompressedSkeletalAnimation::GetRootMotionDelta(JointTransform& out, float t0, float t1, s32 loops) const
{
    JointTransform a, b, end;
    SampleCompressedRoot(m_data, a, t0, nullptr);
    SampleCompressedRoot(m_data, b, t1, nullptr);
    // With no loops, end is not used by CombineRootSamples, so the extra decode is skipped.
    if (loops != 0)
        SampleCompressedRoot(m_data, end, m_header.duration, nullptr);
    CombineRootSamples(out, a, b, end, loops);
}

// Covers only the fixed part of the block, widened to whole units of 16 or 128 bytes. A fixed size
// of 200 lying 16 bytes into a unit gives a count of 256.
bool CompressedSkeletalAnimation::GetDataRange(AnimDataRange& out) const
{
    const u32 fixed = m_header.fixedSize;
    const uptr alignment = fixed < 128 ? 16 : 128;
    const uptr address = reinterpret_cast<uptr>(m_data);
    const u32 off = u32(address % alignment);
    out.start = m_data - off;
    const u32 count = u32((off + fixed + alignment - 1) & ~(alignment - 1));
    // The offset is below 128, so it fits the low byte under the count.
    out.sizeAndOffset = (count << 8) | off;
    return true;
}

void CompressedSkeletalAnimation::Write(AnimStreamWriter& header, AnimStreamWriter& data) const
{
    // Segment offsets stay offsets in memory, so the block goes out exactly as it came in.
    header.WriteU32(m_type);
    data.WriteBytes(m_data, m_dataSize);
}

u32 FindSegment(const CompressedAnim::HeaderView& h, float frame)
{
    // Dropping the fraction keeps frame 9.9 in the segment before one that starts at 10.
    const u32 target = u32(frame);
    u32 lo = 0;
    u32 hi = u32(h.segmentEntries) - 1;
    // With one or two entries there is only segment 0, and with hi at 0 the search below would not
    // end.
    if (hi <= 1)
        return 0;
    // The last entry is an upper limit and is not compared, so late frames land in the last
    // segment. With starts 0, 10, 20 and an end entry, frame 12 moves lo to 1, then hi to 2, and
    // gives 1.
    while (lo + 1 != hi)
    {
        const u32 mid = (lo + hi) / 2;
        if (target < h.SegmentStart(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

void SampleCompressedChannels(const u8* block, JointTransform* joints, float* morphs, u32 jointCount, u32 morphCount,
                              float time, const u8* segment)
{
    if ((!joints || jointCount == 0) && (!morphs || morphCount == 0))
        return;
    const CompressedAnim::HeaderView h = CompressedAnim::HeaderView::Parse(block);
    const FramePlace p = PlaceTime(h, time, segment);
    // Only the low byte of each count reaches the decoder, enough for a rig's 255 joints. A
    // missing output array counts as 0 channels.
    CompressedAnim::DecodeSegmentChannels(p.segment, joints, morphs, h, p.L, p.index, p.fraction,
                                          joints ? jointCount & 0xFF : 0, morphs ? morphCount & 0xFF : 0);
}

void SampleCompressedRoot(const u8* block, JointTransform& out, float time, const u8* segment)
{
    // Set before the flag test, so an animation without root channels yields the identity.
    out.SetIdentity();
    const CompressedAnim::HeaderView h = CompressedAnim::HeaderView::Parse(block);
    if ((h.flags & (CompressedAnim::kFlagRootTranslation | CompressedAnim::kFlagRootRotation)) == 0)
        return;
    const FramePlace p = PlaceTime(h, time, segment);
    CompressedAnim::DecodeSegmentRoot(p.segment, out, h, p.L, p.index, p.fraction);
}
