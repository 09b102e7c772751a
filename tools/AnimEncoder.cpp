#include "tools/AnimEncoder.h"

#include "anim/data/CompressedAnimDecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// The encoder's internals see the block layout's names unqualified, inside their own namespace
// only (a batch build compiles several files as one).
namespace AnimEncoding
{
using namespace CompressedAnim;

namespace
{
using Value = std::array<float, 4>;

// Kinds of track the encoder handles: the four groups and the two root tracks.
enum TrackKind : u32
{
    kTrackRotation = kRotation,
    kTrackScale = kScale,
    kTrackTranslation = kTranslation,
    kTrackMorph = kMorph,
    kTrackRootRotation,
    kTrackRootTranslation,
};

struct Codec
{
    u32 kind;
    u32 encoding;
    float tolerance;

    u32 Size() const
    {
        if (kind == kTrackRootRotation)
            return 16;
        if (kind == kTrackRootTranslation)
            return 12;
        return ValueSize(kind, encoding);
    }
    u32 Lanes() const
    {
        return kind == kTrackRotation || kind == kTrackRootRotation ? 4u : kind == kTrackMorph ? 1u : 3u;
    }

    // Stored bytes, and the value the decoder reads back from them.
    Value Quantize(const Value& v, u8* bytes) const
    {
        Value out = v;
        if ((kind == kTrackRotation && encoding == kACT_Smallest3_48))
        {
            EncodeSmallest3(quat(v[0], v[1], v[2], v[3]), bytes);
            const quat q = DecodeSmallest3(bytes);
            return {q.x, q.y, q.z, q.w};
        }
        if (kind != kTrackRotation && kind != kTrackRootRotation && kind != kTrackRootTranslation &&
            encoding == kACT_Half)
        {
            for (u32 i = 0; i < Lanes(); ++i)
            {
                const u16 h = FloatToRebasedHalf(v[i]);
                std::memcpy(bytes + 2 * i, &h, 2);
                out[i] = HalfToFloatRebased(h);
            }
            return out;
        }
        std::memcpy(bytes, v.data(), 4 * Lanes());
        return out;
    }

    Value Blend(const Value& a, const Value& b, float t) const
    {
        Value r{};
        if (kind == kTrackRotation && encoding == kACT_None)
        {
            const quat q = FastBlend(quat(a[0], a[1], a[2], a[3]), quat(b[0], b[1], b[2], b[3]), t);
            return {q.x, q.y, q.z, q.w};
        }
        if (kind == kTrackRotation || kind == kTrackRootRotation)
        {
            const quat q = quat::Slerp(quat(a[0], a[1], a[2], a[3]), quat(b[0], b[1], b[2], b[3]), t);
            return {q.x, q.y, q.z, q.w};
        }
        for (u32 i = 0; i < Lanes(); ++i)
        {
            if (kind == kTrackRootTranslation)
                r[i] = a[i] * (1.0f - t) + b[i] * t;
            else if (kind == kTrackMorph && encoding == kACT_None)
                r[i] = (1.0f - t) * a[i] + t * b[i];
            else
                r[i] = a[i] + t * (b[i] - a[i]);
        }
        return r;
    }

    // Largest component error; rotations are compared normalised and on the source's hemisphere.
    float Error(const Value& decoded, const Value& source) const
    {
        Value d = decoded;
        if (Lanes() == 4)
        {
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
            const float dot = d[0] * source[0] + d[1] * source[1] + d[2] * source[2] + d[3] * source[3];
            const float s = n > 0.0f ? (dot < 0.0f ? -1.0f : 1.0f) / n : 0.0f;
            for (float& c : d)
                c *= s;
        }
        float e = 0.0f;
        for (u32 i = 0; i < Lanes(); ++i)
            e = std::max(e, std::fabs(d[i] - source[i]));
        return e;
    }
};

Value JointValue(const JointTransform& t, u32 kind)
{
    if (kind == kTrackRotation)
        return {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    const vec4& v = kind == kTrackScale ? t.scale : t.position;
    return {v.x, v.y, v.z, 0.0f};
}

// One channel's values over every frame.
using Track = std::vector<Value>;

struct GroupPlan
{
    Codec codec;
    std::vector<u16> constants; // channel indices
    std::vector<u16> animated;
    std::vector<Track> tracks; // by channel
};

float Tolerance(u32 kind, const AnimEncodeOptions& o)
{
    switch (kind)
    {
    case kTrackRotation:
        return o.rotationTolerance;
    case kTrackScale:
        return o.scaleTolerance;
    case kTrackTranslation:
        return o.positionTolerance;
    case kTrackMorph:
        return o.morphTolerance;
    default:
        return o.rootMotionTolerance;
    }
}

bool FitsEncoding(const Codec& c, const std::vector<Track>& tracks)
{
    u8 bytes[16];
    for (const Track& t : tracks)
        for (const Value& v : t)
            if (c.Error(c.Quantize(v, bytes), v) > c.tolerance)
                return false;
    return true;
}

GroupPlan PlanGroup(u32 kind, u8 wanted, const AnimClipSource& clip, const AnimEncodeOptions& o)
{
    GroupPlan g;
    const u32 channels = kind == kTrackMorph ? clip.morphChannels : clip.jointChannels;
    g.tracks.resize(channels);
    for (u32 c = 0; c < channels; ++c)
        for (u32 f = 0; f < clip.frameCount; ++f)
            g.tracks[c].push_back(kind == kTrackMorph
                                      ? Value{clip.morphs[f * clip.morphChannels + c], 0.0f, 0.0f, 0.0f}
                                      : JointValue(clip.Joint(f, c), kind));
    g.codec = {kind, kACT_None, Tolerance(kind, o)};
    const u8 compact = kind == kTrackRotation ? kACT_Smallest3_48 : kACT_Half;
    if (wanted == AnimEncodeOptions::kAuto)
    {
        g.codec.encoding = compact;
        if (!FitsEncoding(g.codec, g.tracks))
            g.codec.encoding = kACT_None;
    }
    else
        g.codec.encoding = wanted;
    for (u32 c = 0; c < channels; ++c)
    {
        bool constant = true;
        for (const Value& v : g.tracks[c])
            constant = constant && g.codec.Error(v, g.tracks[c][0]) <= g.codec.tolerance;
        (constant ? g.constants : g.animated).push_back(u16(c));
    }
    return g;
}

// A segment of one track: the chosen key frames (local 1..L) and the decoded stored values.
struct SegmentTrack
{
    std::vector<u8> first, end, keys;
    std::vector<u32> keyFrames;
};

SegmentTrack EncodeSegmentTrack(const Codec& c, const Track& track, u32 start, u32 L)
{
    const u32 last = u32(track.size()) - 1;
    auto source = [&](u32 local) { return track[std::min(start + local, last)]; };
    const u32 size = c.Size();
    std::vector<std::vector<u8>> bytes(L + 2, std::vector<u8>(size));
    std::vector<Value> decoded(L + 2);
    for (u32 f = 0; f < L + 2; ++f)
        decoded[f] = c.Quantize(source(f), bytes[f].data());

    std::vector<u8> isKey(L + 2, 0);
    isKey[0] = isKey[L + 1] = 1;
    for (;;)
    {
        float worst = c.tolerance;
        u32 worstFrame = 0;
        u32 p = 0;
        for (u32 f = 1; f <= L; ++f)
        {
            if (isKey[f])
            {
                p = f;
                continue;
            }
            u32 n = f + 1;
            while (!isKey[n])
                ++n;
            const float t = (float(f - p) + 0.0f) * (1.0f / float(n - p));
            const float e = c.Error(c.Blend(decoded[p], decoded[n], t), source(f));
            if (e > worst)
            {
                worst = e;
                worstFrame = f;
            }
        }
        if (worstFrame == 0)
            break;
        isKey[worstFrame] = 1;
    }
    SegmentTrack s;
    s.first = bytes[0];
    s.end = bytes[L + 1];
    for (u32 f = 1; f <= L; ++f)
        if (isKey[f])
        {
            s.keyFrames.push_back(f);
            s.keys.insert(s.keys.end(), bytes[f].begin(), bytes[f].end());
        }
    return s;
}

class BlockWriter
{
public:
    std::vector<u8> bytes;

    u32 Pos() const { return u32(bytes.size()); }
    void Align(u32 a)
    {
        while (bytes.size() % a)
            bytes.push_back(0);
    }
    void Put(const void* p, u32 n)
    {
        const u8* b = static_cast<const u8*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void PutU16(u16 v) { Put(&v, 2); }
    void PutU32(u32 v) { Put(&v, 4); }
    template <class T>
    void Set(u32 at, T v)
    {
        std::memcpy(bytes.data() + at, &v, sizeof(T));
    }
};

void AppendBits(std::vector<u8>& mask, u32& bit, const std::vector<u32>& keyFrames, u32 L)
{
    for (u32 j = 0; j < L; ++j, ++bit)
    {
        if (bit / 8 >= mask.size())
            mask.push_back(0);
        if (std::find(keyFrames.begin(), keyFrames.end(), j + 1) != keyFrames.end())
            mask[bit / 8] |= u8(0x80u >> (bit % 8));
    }
}

// Start-side and end-side regions of one segment, in layout order.
struct SegmentRegionsOut
{
    std::vector<u8> first[6], end[6], mask[6], keys[6]; // four groups, root rotation, root translation
};

bool WriteSegment(BlockWriter& w, const SegmentRegionsOut& r)
{
    for (u32 i = 0; i < 6; ++i)
        if (r.first[i].size() > 0xFFFF || r.end[i].size() > 0xFFFF || r.mask[i].size() > 0xFFFF ||
            r.keys[i].size() > 0xFFFF)
            return false;
    const u32 start = w.Pos();
    std::vector<u8> header(kSegmentHeaderSize, 0);
    w.Put(header.data(), kSegmentHeaderSize);
    for (u32 g = 0; g < 4; ++g)
        w.Set<u16>(start + kSegFirstValues + 2 * g, u16(r.first[g].size()));
    w.bytes[start + kSegRootRotationFirst] = u8(r.first[4].size());
    w.bytes[start + kSegRootTranslationFirst] = u8(r.first[5].size());
    for (u32 g = 0; g < 4; ++g)
        w.Set<u16>(start + kSegMasks + 2 * g, u16(r.mask[g].size()));
    w.bytes[start + kSegRootRotationMask] = u8(r.mask[4].size());
    w.bytes[start + kSegRootTranslationMask] = u8(r.mask[5].size());
    for (u32 g = 0; g < 6; ++g)
        w.Set<u16>(start + kSegKeys + 2 * g, u16(r.keys[g].size()));
    w.Set<u16>(start + kSegFirstRegion, u16(kSegmentHeaderSize));
    for (u32 i = 0; i < 6; ++i)
        w.Put(r.first[i].data(), u32(r.first[i].size()));
    for (u32 i = 0; i < 6; ++i)
        w.Put(r.mask[i].data(), u32(r.mask[i].size()));
    for (u32 i = 0; i < 6; ++i)
        w.Put(r.keys[i].data(), u32(r.keys[i].size()));
    w.Align(4);
    const u32 endHeader = w.Pos();
    if (endHeader - start > 0xFFFF)
        return false;
    w.Set<u16>(start + kSegEndHeader, u16(endHeader - start));
    w.Put(header.data(), kSegmentHeaderSize);
    for (u32 g = 0; g < 4; ++g)
        w.Set<u16>(endHeader + kSegFirstValues + 2 * g, u16(r.end[g].size()));
    w.bytes[endHeader + kSegRootRotationFirst] = u8(r.end[4].size());
    w.bytes[endHeader + kSegRootTranslationFirst] = u8(r.end[5].size());
    w.Set<u16>(endHeader + kSegFirstRegion, u16(kSegmentHeaderSize));
    for (u32 i = 0; i < 6; ++i)
        w.Put(r.end[i].data(), u32(r.end[i].size()));
    w.Align(16);
    return true;
}

// Identity-like filler for the value slots of list padding.
Value PaddingValue(u32 kind) { return kind == kTrackRotation ? Value{0, 0, 0, 1} : Value{0, 0, 0, 0}; }

std::vector<u8> EncodeWithSegments(const AnimClipSource& clip, const AnimEncodeOptions& o, u32 segmentFrames,
                                   std::string& error)
{
    const u8 wanted[4] = {o.rotationEncoding, o.scaleEncoding, o.translationEncoding, o.morphEncoding};
    GroupPlan groups[4];
    for (u32 g = 0; g < 4; ++g)
        groups[g] = PlanGroup(g, wanted[g], clip, o);

    const u16 jointSpare = u16((clip.jointChannels + 7) & ~7u);
    const u16 morphSpare = u16((clip.morphChannels + 3) & ~3u);
    BlockWriter w;
    w.bytes.assign(kHeaderSize, 0);
    w.Set<float>(kOffDuration, clip.Duration());
    w.Set<float>(kOffSampleRate, clip.sampleRate);
    w.bytes[kOffFlags] = u8((clip.rootTranslation ? kFlagRootTranslation : 0) | (clip.rootRotation ? kFlagRootRotation : 0));
    w.Set<u16>(kOffJointChannels, u16(clip.jointChannels));
    w.Set<u16>(kOffMorphChannels, u16(clip.morphChannels));
    for (u32 g = 0; g < 4; ++g)
    {
        w.bytes[kOffEncodings + g] = u8(groups[g].codec.encoding);
        w.Set<u16>(kOffGroupCounts + 4 * g, u16(groups[g].constants.size()));
        w.Set<u16>(kOffGroupCounts + 4 * g + 2, u16(groups[g].animated.size()));
    }
    for (int animated = 0; animated < 2; ++animated)
        for (u32 g = 0; g < 4; ++g)
        {
            const std::vector<u16>& list = animated ? groups[g].animated : groups[g].constants;
            const u32 padded = PaddedListCount(g, u32(list.size()));
            for (u32 k = 0; k < padded; ++k)
                w.PutU16(k < list.size() ? list[k] : (g == kMorph ? morphSpare : jointSpare));
        }
    for (u32 g = 0; g < 4; ++g)
    {
        w.Align(16);
        const u32 at = kOffConstants + 4 * g;
        w.Set<s32>(at, s32(w.Pos()) - s32(at));
        const GroupPlan& plan = groups[g];
        const u32 padded = PaddedListCount(g, u32(plan.constants.size()));
        u8 bytes[16];
        for (u32 k = 0; k < padded; ++k)
        {
            plan.codec.Quantize(k < plan.constants.size() ? plan.tracks[plan.constants[k]][0] : PaddingValue(g), bytes);
            w.Put(bytes, plan.codec.Size());
        }
    }

    // Segments: each shares its last frame with the next one's first.
    std::vector<std::pair<u32, u32>> segments; // start, L
    const u32 lastFrame = clip.frameCount - 1;
    for (u32 start = 0;;)
    {
        const u32 remaining = lastFrame > start ? lastFrame - start : 0;
        const u32 L = remaining == 0 ? 0 : std::min(segmentFrames - 2, remaining - 1);
        segments.push_back({start, L});
        start += L + 1;
        if (start >= lastFrame)
            break;
    }
    const u32 entries = u32(segments.size()) + 1;
    w.Align(8);
    const u32 addressTable = w.Pos();
    w.Set<s32>(kOffSegmentAddressTable, s32(addressTable) - 72);
    w.bytes.resize(w.bytes.size() + 8 * entries, 0);
    const u32 frameTable = w.Pos();
    w.Set<s32>(kOffSegmentFrameTable, s32(frameTable) - 72);
    for (const auto& s : segments)
    {
        w.PutU16(u16(s.first));
        w.PutU16(u16(s.second));
    }
    w.PutU16(u16(segments.back().first + segments.back().second + 1));
    w.PutU16(0);
    w.Align(16);
    if (w.Pos() > 0xFFFF)
    {
        error = "fixed part larger than 64 KB";
        return {};
    }
    w.Set<u16>(kOffFixedSize, u16(w.Pos()));
    w.Set<u16>(kOffSegmentEntries, u16(entries));

    Track rootTracks[2];
    if (clip.rootRotation)
        for (const quat& q : clip.rootRotations)
            rootTracks[0].push_back({q.x, q.y, q.z, q.w});
    if (clip.rootTranslation)
        for (const vec3& p : clip.rootPositions)
            rootTracks[1].push_back({p.x, p.y, p.z, 0.0f});
    const Codec rootCodecs[2] = {{kTrackRootRotation, kACT_None, o.rootMotionTolerance},
                                 {kTrackRootTranslation, kACT_None, o.rootMotionTolerance}};

    for (u32 s = 0; s < segments.size(); ++s)
    {
        const u32 start = segments[s].first;
        const u32 L = segments[s].second;
        SegmentRegionsOut r;
        for (u32 g = 0; g < 4; ++g)
        {
            const GroupPlan& plan = groups[g];
            u32 bit = 0;
            for (u16 c : plan.animated)
            {
                const SegmentTrack t = EncodeSegmentTrack(plan.codec, plan.tracks[c], start, L);
                r.first[g].insert(r.first[g].end(), t.first.begin(), t.first.end());
                r.end[g].insert(r.end[g].end(), t.end.begin(), t.end.end());
                r.keys[g].insert(r.keys[g].end(), t.keys.begin(), t.keys.end());
                AppendBits(r.mask[g], bit, t.keyFrames, L);
            }
            // Whole steps of four read first and end values for the padding lanes too.
            u8 bytes[16];
            plan.codec.Quantize(PaddingValue(g), bytes);
            for (u32 k = u32(plan.animated.size()); k < PaddedListCount(g, u32(plan.animated.size())); ++k)
            {
                r.first[g].insert(r.first[g].end(), bytes, bytes + plan.codec.Size());
                r.end[g].insert(r.end[g].end(), bytes, bytes + plan.codec.Size());
            }
        }
        for (u32 i = 0; i < 2; ++i)
        {
            if (rootTracks[i].empty())
                continue;
            const SegmentTrack t = EncodeSegmentTrack(rootCodecs[i], rootTracks[i], start, L);
            r.first[4 + i] = t.first;
            r.end[4 + i] = t.end;
            r.keys[4 + i] = t.keys;
            u32 bit = 0;
            AppendBits(r.mask[4 + i], bit, t.keyFrames, L);
        }
        w.Set<u32>(addressTable + 8 * s, w.Pos());
        if (!WriteSegment(w, r))
            return {}; // a region outgrew its 16-bit size; the caller retries with shorter segments
    }
    return w.bytes;
}
} // namespace
} // namespace AnimEncoding

u16 FloatToRebasedHalf(float f)
{
    u32 bits;
    std::memcpy(&bits, &f, 4);
    const u32 sign = (bits >> 16) & 0x8000u;
    const s32 exponent = s32((bits >> 23) & 0xFF) - 112;
    if (exponent < 0)
        return u16(sign); // the smallest magnitude the rule holds, 2^-15
    // Round the mantissa to nearest; a carry moves into the exponent.
    u32 rest = (u32(exponent) << 10) + (((bits & 0x7FFFFFu) + 0x1000u) >> 13);
    if (rest > 0x7FFFu)
        rest = 0x7FFFu;
    return u16(sign | rest);
}

void EncodeSmallest3(const quat& q, u8 out[6])
{
    float c[4] = {q.x, q.y, q.z, q.w};
    u32 largest = 0;
    for (u32 i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    const float sign = c[largest] < 0.0f ? -1.0f : 1.0f;
    u64 v = largest;
    const u32 shifts[3] = {32, 17, 2};
    u32 k = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        if (i == largest)
            continue;
        const float q15 = std::round(c[i] * sign / 4.31596891e-05f + 16383.5f);
        const u64 field = u64(std::clamp(q15, 0.0f, 32767.0f));
        v |= field << shifts[k++];
    }
    for (int i = 5; i >= 0; --i)
    {
        out[i] = u8(v);
        v >>= 8;
    }
}

std::vector<u8> EncodeAnimation(const AnimClipSource& clip, const AnimEncodeOptions& options, std::string& error)
{
    if (clip.frameCount == 0 || clip.frameCount > 65535 || clip.jointChannels > 255 || clip.morphChannels > 255 ||
        !(clip.sampleRate > 0.0f) || clip.joints.size() != size_t(clip.frameCount) * clip.jointChannels ||
        clip.morphs.size() != size_t(clip.frameCount) * clip.morphChannels ||
        (clip.rootTranslation && clip.rootPositions.size() != clip.frameCount) ||
        (clip.rootRotation && clip.rootRotations.size() != clip.frameCount))
    {
        error = "clip sizes do not match";
        return {};
    }
    for (u32 frames = std::clamp(options.maxSegmentFrames, 2u, 65u); frames >= 2; frames = frames / 2)
    {
        std::vector<u8> block = AnimEncoding::EncodeWithSegments(clip, options, frames, error);
        if (!block.empty() || !error.empty())
            return block;
        if (frames == 2)
            break;
    }
    error = "regions too large for their 16-bit sizes";
    return {};
}
