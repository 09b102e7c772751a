#include "anim/data/CompressedAnimDecode.h"

#include "anim/data/JointTransform.h"

#include <bit>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace CompressedAnim
{
namespace
{
// Frame distances 0-64 as floats, looked up rather than converted.
struct FrameFloats
{
    float v[65];
    constexpr FrameFloats() : v()
    {
        for (int i = 0; i < 65; ++i)
            v[i] = float(i);
    }
};
constexpr FrameFloats kFrameFloat;

// The regions of one segment, found from the sizes in its two headers.
struct SegmentRegions
{
    const u8* first[kGroupCount];
    const u8* end[kGroupCount];
    const u8* mask[kGroupCount];
    u32 maskSize[kGroupCount];
    const u8* keys[kGroupCount];
    const u8* rootFirst[2]; // rotation, translation
    const u8* rootEnd[2];
    const u8* rootMask[2];
    u32 rootMaskSize[2];
    const u8* rootKeys[2];
};

SegmentRegions LocateRegions(const u8* segment)
{
    SegmentRegions r;
    const u8* p = segment + ReadU16(segment + kSegFirstRegion);
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        r.first[g] = p;
        p += ReadU16(segment + kSegFirstValues + 2 * g);
    }
    r.rootFirst[0] = p;
    p += segment[kSegRootRotationFirst];
    r.rootFirst[1] = p;
    p += segment[kSegRootTranslationFirst];
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        r.mask[g] = p;
        r.maskSize[g] = ReadU16(segment + kSegMasks + 2 * g);
        p += r.maskSize[g];
    }
    r.rootMask[0] = p;
    r.rootMaskSize[0] = segment[kSegRootRotationMask];
    p += r.rootMaskSize[0];
    r.rootMask[1] = p;
    r.rootMaskSize[1] = segment[kSegRootTranslationMask];
    p += r.rootMaskSize[1];
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        r.keys[g] = p;
        p += ReadU16(segment + kSegKeys + 2 * g);
    }
    r.rootKeys[0] = p;
    p += ReadU16(segment + kSegKeys + 8);
    r.rootKeys[1] = p;

    const u8* endHeader = segment + ReadU16(segment + kSegEndHeader);
    const u8* e = endHeader + ReadU16(endHeader + kSegFirstRegion);
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        r.end[g] = e;
        e += ReadU16(endHeader + kSegFirstValues + 2 * g);
    }
    r.rootEnd[0] = e;
    e += endHeader[kSegRootRotationFirst];
    r.rootEnd[1] = e;
    return r;
}

// L bits of a mask region starting at bit `bit`, most significant first, placed at the top of the
// result. Bytes past the region read as zero, so a lane past the list's count has no keys and no
// read leaves the block.
[[gnu::always_inline]] inline u64 MaskWindow(const u8* region, u32 regionSize, u32 bit, u32 L)
{
    if (L == 0)
        return 0;
    const u32 byte = bit >> 3;
    const u32 shift = bit & 7;
    u64 hi = 0;
    if (byte + 8 <= regionSize)
    {
        std::memcpy(&hi, region + byte, 8);
        hi = __builtin_bswap64(hi);
    }
    else
    {
        for (u32 i = 0; i < 8; ++i)
            hi = (hi << 8) | (byte + i < regionSize ? region[byte + i] : 0u);
    }
    const u32 extraIndex = byte + 8;
    const u64 extra = extraIndex < regionSize ? region[extraIndex] : 0u;
    u64 window = shift ? (hi << shift) | (extra >> (8 - shift)) : hi;
    return window & (~u64(0) << (64 - L));
}

// Where the frame position index + fraction lies among a channel's stored values.
struct KeySpan
{
    u32 before; // keys at local frames 1..index
    u32 total;  // keys in the mask
    u32 p;      // local frame of the previous value
    u32 n;      // local frame of the next value
};

// Set bits of a 64-bit word. The build targets baseline x86-64, where the builtin would be a library
// call: the hardware count is taken only inside the functions compiled for it (kHardware).
template <bool kHardware>
[[gnu::always_inline]] inline u32 CountBits(u64 v)
{
    if constexpr (kHardware)
        return u32(__builtin_popcountll(v));
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return u32((v * 0x0101010101010101ull) >> 56);
}

template <bool kHardware>
[[gnu::always_inline]] inline KeySpan FindSpan(u64 window, u32 L, u32 index)
{
    const u64 beforeMask = index ? ~u64(0) << (64 - index) : 0;
    const u64 before = window & beforeMask;
    const u64 after = window & ~beforeMask;
    KeySpan s;
    s.before = CountBits<kHardware>(before);
    s.total = CountBits<kHardware>(window);
    s.p = before ? u32(63 - std::countr_zero(before)) + 1 : 0u;
    s.n = after ? u32(std::countl_zero(after)) + 1 : L + 1;
    return s;
}

float SpanT(const KeySpan& s, u32 index, float fraction)
{
    return (kFrameFloat.v[index - s.p] + fraction) * (1.0f / kFrameFloat.v[s.n - s.p]);
}

void ReadVec3(const u8* p, u32 encoding, float out[3])
{
    if (encoding == kACT_None)
    {
        std::memcpy(out, p, 12);
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = HalfToFloatRebased(ReadU16(p + 2 * i));
}

float ReadMorph(const u8* p, u32 encoding)
{
    return encoding == kACT_None ? ReadFloat(p) : HalfToFloatRebased(ReadU16(p));
}

quat ReadQuat(const u8* p)
{
    quat q;
    std::memcpy(&q.x, p, 16);
    return q;
}

// The previous and next stored values of one channel: pointers into the first, key or end regions.
struct ChannelValues
{
    const u8* prev;
    const u8* next;
    float t;
};

// The previous and next values of channel k, whose L mask bits are the top of `window`; the span's
// frames are left for the caller's t.
template <bool kHardware>
[[gnu::always_inline]] inline KeySpan LocateSpanIn(u64 window, const SegmentRegions& r, u32 g, u32 k, u32 valueSize,
                                                   const u8*& keyCursor, u32 L, u32 index, const u8*& prev,
                                                   const u8*& next)
{
    const KeySpan s = FindSpan<kHardware>(window, L, index);
    prev = s.before > 0 ? keyCursor + (s.before - 1) * valueSize : r.first[g] + k * valueSize;
    next = s.before < s.total ? keyCursor + s.before * valueSize : r.end[g] + k * valueSize;
    keyCursor += s.total * valueSize;
    return s;
}

template <bool kHardware>
[[gnu::always_inline]] inline KeySpan LocateSpan(const SegmentRegions& r, u32 g, u32 k, u32 valueSize,
                                                 const u8*& keyCursor, u32 L, u32 index, const u8*& prev,
                                                 const u8*& next)
{
    return LocateSpanIn<kHardware>(MaskWindow(r.mask[g], r.maskSize[g], k * L, L), r, g, k, valueSize, keyCursor, L,
                                   index, prev, next);
}

template <bool kHardware>
[[gnu::always_inline]] inline ChannelValues LocateValues(const SegmentRegions& r, u32 g, u32 k, u32 valueSize,
                                                         const u8*& keyCursor, u32 L, u32 index, float fraction)
{
    ChannelValues v;
    const KeySpan s = LocateSpan<kHardware>(r, g, k, valueSize, keyCursor, L, index, v.prev, v.next);
    v.t = SpanT(s, index, fraction);
    return v;
}

void WriteVec3(JointTransform& out, u32 g, const float v[3], float fourth, bool withFourth)
{
    vec4& dst = g == kScale ? out.scale : out.position;
    dst.x = v[0];
    dst.y = v[1];
    dst.z = v[2];
    if (withFourth)
        dst.w = fourth;
}

// Constants of every group, as the lists name them.
void CopyConstants(const HeaderView& h, JointTransform* joints, float* morphs, u32 J, u32 M)
{
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        const u32 count = h.constantCount[g];
        const u32 encoding = h.encoding[g];
        const u32 size = ValueSize(g, encoding);
        if (count == 0 || size == 0 || (g == kMorph ? morphs == nullptr : joints == nullptr))
            continue;
        const u16* list = h.constantList[g];
        const u8* values = h.constants[g];
        if (g == kMorph)
        {
            // M is the last channel asked for. The list comes from data: a channel past it ends the list before
            // it is written, since the caller's buffer holds only the channels asked for.
            for (u32 k = 0; k < count && list[k] <= M; ++k)
                morphs[list[k]] = ReadMorph(values + k * size, encoding);
        }
        else if (g == kRotation && encoding == kACT_Smallest3_48)
        {
            for (u32 k = 0; k < count; ++k)
                joints[list[k]].rotation = DecodeSmallest3(values + k * size);
        }
        else
        {
            for (u32 k = 0; k < count; k += 4)
            {
                for (u32 i = 0; i < 4; ++i)
                {
                    const u8* v = values + (k + i) * size;
                    JointTransform& out = joints[list[k + i]];
                    if (g == kRotation)
                        out.rotation = ReadQuat(v);
                    else
                    {
                        float f[3];
                        ReadVec3(v, encoding, f);
                        WriteVec3(out, g, f, 1.0f, true);
                    }
                }
                if (list[k + 3] >= J)
                    break;
            }
        }
    }
}

bool GroupWanted(u32 g, const JointTransform* joints, const float* morphs)
{
    return g == kMorph ? morphs != nullptr : joints != nullptr;
}

// The scalar form of the fast blend, the reference for the four-lane one.
float SinePoly(float y)
{
    const float y2 = y * y;
    return y * (1.0f + y2 * (-0.16666667f + y2 * (0.008333332f + y2 * (-0.000198409f + y2 * 2.7526e-06f))));
}

// Smallest-three rotations, one channel per step (both decoders).
template <bool kHardware>
[[gnu::always_inline]] inline void DecodeSmallest3Group(const SegmentRegions& r, const HeaderView& h, JointTransform* joints, u32 J, u32 L,
                          u32 index, float fraction)
{
    const u8* cursor = r.keys[kRotation];
    const u16* list = h.animatedList[kRotation];
    for (u32 k = 0; k < h.animatedCount[kRotation]; ++k)
    {
        const ChannelValues v = LocateValues<kHardware>(r, kRotation, k, 6, cursor, L, index, fraction);
        joints[list[k]].rotation = quat::Slerp(DecodeSmallest3(v.prev), DecodeSmallest3(v.next), v.t);
        if (list[k] >= J)
            break;
    }
}

// The reference reads a channel's mask one bit at a time.
bool MaskBit(const u8* region, u32 regionSize, u32 bit)
{
    const u32 byte = bit >> 3;
    return byte < regionSize && (region[byte] & (0x80u >> (bit & 7))) != 0;
}

ChannelValues LocateValuesPlain(const SegmentRegions& r, u32 g, u32 k, u32 valueSize, const u8*& keyCursor, u32 L,
                                u32 index, float fraction)
{
    u32 before = 0, total = 0, p = 0, n = L + 1;
    for (u32 j = 0; j < L; ++j)
    {
        if (!MaskBit(r.mask[g], r.maskSize[g], k * L + j))
            continue;
        ++total;
        if (j < index)
        {
            ++before;
            p = j + 1;
        }
        else if (n == L + 1)
            n = j + 1;
    }
    ChannelValues v;
    v.prev = before > 0 ? keyCursor + (before - 1) * valueSize : r.first[g] + k * valueSize;
    v.next = before < total ? keyCursor + before * valueSize : r.end[g] + k * valueSize;
    v.t = (kFrameFloat.v[index - p] + fraction) * (1.0f / kFrameFloat.v[n - p]);
    keyCursor += total * valueSize;
    return v;
}

void DecodeChannelScalar(const SegmentRegions& r, u32 g, u32 encoding, u32 size, u32 k, u32 channel,
                         const u8*& cursor, JointTransform* joints, float* morphs, u32 L, u32 index, float fraction)
{
    const ChannelValues v = LocateValuesPlain(r, g, k, size, cursor, L, index, fraction);
    if (g == kMorph)
    {
        const float a = ReadMorph(v.prev, encoding);
        const float b = ReadMorph(v.next, encoding);
        morphs[channel] = encoding == kACT_None ? (1.0f - v.t) * a + v.t * b : a + v.t * (b - a);
    }
    else if (g == kRotation)
        joints[channel].rotation = FastBlend(ReadQuat(v.prev), ReadQuat(v.next), v.t);
    else
    {
        float a[3], b[3], o[3];
        ReadVec3(v.prev, encoding, a);
        ReadVec3(v.next, encoding, b);
        for (int i = 0; i < 3; ++i)
            o[i] = a[i] + v.t * (b[i] - a[i]);
        WriteVec3(joints[channel], g, o, 0.0f, false);
    }
}

// ---- four lanes ------------------------------------------------------------------------------

struct Lanes4
{
    const u8* prev[4];
    const u8* next[4];
};

// Gathers component c of four morph values (floats or halves) into one register.
[[gnu::always_inline]] inline __m128 Gather(const u8* const p[4], u32 encoding, u32 component)
{
    if (encoding == kACT_None)
        return _mm_setr_ps(ReadFloat(p[0] + 4 * component), ReadFloat(p[1] + 4 * component),
                           ReadFloat(p[2] + 4 * component), ReadFloat(p[3] + 4 * component));
    // Rebased half: sign << 16 | (exponent + 0x1C000) << 13 | mantissa << 13, on four lanes.
    const __m128i h = _mm_setr_epi32(ReadU16(p[0] + 2 * component), ReadU16(p[1] + 2 * component),
                                     ReadU16(p[2] + 2 * component), ReadU16(p[3] + 2 * component));
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    const __m128i exponent =
        _mm_slli_epi32(_mm_add_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), _mm_set1_epi32(0x1C000)), 13);
    const __m128i mantissa = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x03FF)), 13);
    return _mm_castsi128_ps(_mm_or_si128(_mm_or_si128(sign, exponent), mantissa));
}

__m128 SinePoly4(__m128 y)
{
    const __m128 y2 = _mm_mul_ps(y, y);
    __m128 s = _mm_add_ps(_mm_set1_ps(-0.000198409f), _mm_mul_ps(y2, _mm_set1_ps(2.7526e-06f)));
    s = _mm_add_ps(_mm_set1_ps(0.008333332f), _mm_mul_ps(y2, s));
    s = _mm_add_ps(_mm_set1_ps(-0.16666667f), _mm_mul_ps(y2, s));
    s = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(y2, s));
    return _mm_mul_ps(y, s);
}

[[gnu::always_inline]] inline void FastBlend4(const Lanes4& lanes, __m128 t, JointTransform* const out[4])
{
    // A float rotation is 16 bytes: whole loads, then a transpose to one register per component.
    __m128 P[4], N[4];
    for (u32 i = 0; i < 4; ++i)
    {
        P[i] = _mm_loadu_ps(reinterpret_cast<const float*>(lanes.prev[i]));
        N[i] = _mm_loadu_ps(reinterpret_cast<const float*>(lanes.next[i]));
    }
    _MM_TRANSPOSE4_PS(P[0], P[1], P[2], P[3]);
    _MM_TRANSPOSE4_PS(N[0], N[1], N[2], N[3]);
    __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(P[0], N[0]), _mm_mul_ps(P[1], N[1])),
                                     _mm_mul_ps(P[2], N[2])),
                          _mm_mul_ps(P[3], N[3]));
    const __m128 negative = _mm_and_ps(_mm_cmplt_ps(d, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
    d = _mm_xor_ps(d, negative);
    for (u32 c = 0; c < 4; ++c)
        N[c] = _mm_xor_ps(N[c], negative);

    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 d2 = _mm_mul_ps(d, d);
    __m128 poly = _mm_sub_ps(_mm_set1_ps(0.0889790f), _mm_mul_ps(_mm_set1_ps(0.0501743f), d2));
    poly = _mm_sub_ps(_mm_set1_ps(0.2145988f), _mm_mul_ps(d, poly));
    poly = _mm_sub_ps(_mm_set1_ps(1.5707963f), _mm_mul_ps(d, poly));
    const __m128 theta = _mm_mul_ps(_mm_sqrt_ps(_mm_sub_ps(one, d)), poly);
    const __m128 invS = _mm_div_ps(one, SinePoly4(theta));
    const __m128 oneMinusT = _mm_sub_ps(one, t);
    const __m128 s0 = _mm_mul_ps(SinePoly4(_mm_mul_ps(oneMinusT, theta)), invS);
    const __m128 s1 = _mm_mul_ps(SinePoly4(_mm_mul_ps(t, theta)), invS);
    const __m128 linear = _mm_cmpge_ps(d, _mm_set1_ps(0.999f));
    const __m128 w0 = _mm_or_ps(_mm_and_ps(linear, oneMinusT), _mm_andnot_ps(linear, s0));
    const __m128 w1 = _mm_or_ps(_mm_and_ps(linear, t), _mm_andnot_ps(linear, s1));

    __m128 R[4];
    for (u32 c = 0; c < 4; ++c)
        R[c] = _mm_add_ps(_mm_mul_ps(w0, P[c]), _mm_mul_ps(w1, N[c]));
    _MM_TRANSPOSE4_PS(R[0], R[1], R[2], R[3]);
    for (u32 i = 0; i < 4; ++i)
        _mm_store_ps(&out[i]->rotation.x, R[i]);
}

// A vec3 value as (0, x, y, z): the load starts one component early, which stays inside the block
// because every value lies past its segment's start and the loader keeps segments past the
// block's fixed part; that lane is cleared.
[[gnu::always_inline]] inline __m128 LoadVec3High(const u8* p, u32 encoding)
{
    const __m128 keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
    if (encoding == kACT_None)
        return _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p - 4)), keepXYZ);
    // Rebased half: sign << 16 | (exponent + 0x1C000) << 13 | mantissa << 13 (never a denormal).
    const __m128i h = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 2)), _mm_setzero_si128());
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    const __m128i exponent =
        _mm_slli_epi32(_mm_add_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), _mm_set1_epi32(0x1C000)), 13);
    const __m128i mantissa = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x03FF)), 13);
    return _mm_and_ps(_mm_castsi128_ps(_mm_or_si128(_mm_or_si128(sign, exponent), mantissa)), keepXYZ);
}

// Lane i's blend of its previous and next values, written to x, y and z of the joint's position
// or scale; w keeps what it holds.
template <int kLane>
[[gnu::always_inline]] inline void BlendVec3Lane(const Lanes4& lanes, u32 encoding, __m128 t, JointTransform& out,
                                                 u32 g)
{
    const __m128 a = LoadVec3High(lanes.prev[kLane], encoding);
    const __m128 b = LoadVec3High(lanes.next[kLane], encoding);
    const __m128 tLane = _mm_shuffle_ps(t, t, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
    const __m128 v = _mm_add_ps(a, _mm_mul_ps(tLane, _mm_sub_ps(b, a))); // (0, x, y, z)
    float* dst = g == kScale ? &out.scale.x : &out.position.x;
    const __m128 old = _mm_load_ps(dst);
    const __m128 zw = _mm_shuffle_ps(v, old, _MM_SHUFFLE(3, 3, 3, 3)); // (z, z, w, w)
    _mm_store_ps(dst, _mm_shuffle_ps(v, zw, _MM_SHUFFLE(2, 0, 2, 1)));  // (x, y, z, w)
}

template <bool kHardware>
[[gnu::always_inline]] inline void DecodeGroup4(const SegmentRegions& r, const HeaderView& h, u32 g,
                                                JointTransform* joints, float* morphs, u32 J, u32 M, u32 L, u32 index,
                                                float fraction)
{
    const u32 encoding = h.encoding[g];
    const u32 size = ValueSize(g, encoding);
    const u32 count = h.animatedCount[g];
    const u16* list = h.animatedList[g];
    const u32 stop = g == kMorph ? M : J;
    const u8* cursor = r.keys[g];
    const bool sharedWindow = 4 * L <= 64;
    const u64 laneBits = L ? ~u64(0) << (64 - L) : 0;
    for (u32 k = 0; k < count; k += 4)
    {
        Lanes4 lanes;
        // Lanes built in registers: four scalar stores read back as one vector would stall. The four
        // channels' masks are consecutive: one read serves them all while they fit in one window.
        u64 w[4];
        if (sharedWindow)
        {
            const u64 all = MaskWindow(r.mask[g], r.maskSize[g], k * L, 4 * L);
            for (u32 i = 0; i < 4; ++i)
                w[i] = (all << (i * L)) & laneBits;
        }
        else
            for (u32 i = 0; i < 4; ++i)
                w[i] = MaskWindow(r.mask[g], r.maskSize[g], (k + i) * L, L);
        const KeySpan s0 = LocateSpanIn<kHardware>(w[0], r, g, k, size, cursor, L, index, lanes.prev[0], lanes.next[0]);
        const KeySpan s1 =
            LocateSpanIn<kHardware>(w[1], r, g, k + 1, size, cursor, L, index, lanes.prev[1], lanes.next[1]);
        const KeySpan s2 =
            LocateSpanIn<kHardware>(w[2], r, g, k + 2, size, cursor, L, index, lanes.prev[2], lanes.next[2]);
        const KeySpan s3 =
            LocateSpanIn<kHardware>(w[3], r, g, k + 3, size, cursor, L, index, lanes.prev[3], lanes.next[3]);
        const __m128 fromPrev = _mm_setr_ps(kFrameFloat.v[index - s0.p], kFrameFloat.v[index - s1.p],
                                            kFrameFloat.v[index - s2.p], kFrameFloat.v[index - s3.p]);
        const __m128 span = _mm_setr_ps(kFrameFloat.v[s0.n - s0.p], kFrameFloat.v[s1.n - s1.p],
                                        kFrameFloat.v[s2.n - s2.p], kFrameFloat.v[s3.n - s3.p]);
        const __m128 t =
            _mm_mul_ps(_mm_add_ps(fromPrev, _mm_set1_ps(fraction)), _mm_div_ps(_mm_set1_ps(1.0f), span));
        if (g == kRotation)
        {
            JointTransform* out[4] = {&joints[list[k]], &joints[list[k + 1]], &joints[list[k + 2]],
                                      &joints[list[k + 3]]};
            FastBlend4(lanes, t, out);
        }
        else if (g == kMorph)
        {
            const __m128 a = Gather(lanes.prev, encoding, 0);
            const __m128 b = Gather(lanes.next, encoding, 0);
            const __m128 v = encoding == kACT_None
                                 ? _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), t), a), _mm_mul_ps(t, b))
                                 : _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
            alignas(16) float o[4];
            _mm_store_ps(o, v);
            for (u32 i = 0; i < 4; ++i)
                morphs[list[k + i]] = o[i];
        }
        else
        {
            // One register per joint: a value and its lane's t, component by component as the
            // reference computes them.
            BlendVec3Lane<0>(lanes, encoding, t, joints[list[k]], g);
            BlendVec3Lane<1>(lanes, encoding, t, joints[list[k + 1]], g);
            BlendVec3Lane<2>(lanes, encoding, t, joints[list[k + 2]], g);
            BlendVec3Lane<3>(lanes, encoding, t, joints[list[k + 3]], g);
        }
        if (list[k + 3] >= stop || k + 4 >= count)
            break;
    }
}

void DecodeGroupScalar(const SegmentRegions& r, const HeaderView& h, u32 g, JointTransform* joints, float* morphs,
                       u32 J, u32 M, u32 L, u32 index, float fraction)
{
    const u32 encoding = h.encoding[g];
    const u32 size = ValueSize(g, encoding);
    const u32 count = h.animatedCount[g];
    const u16* list = h.animatedList[g];
    const u32 stop = g == kMorph ? M : J;
    const u8* cursor = r.keys[g];
    for (u32 k = 0; k < count; k += 4)
    {
        for (u32 i = 0; i < 4; ++i)
            DecodeChannelScalar(r, g, encoding, size, k + i, list[k + i], cursor, joints, morphs, L, index, fraction);
        if (list[k + 3] >= stop || k + 4 >= count)
            break;
    }
}

// Inlined into each entry point, so that the bit counts take the instructions the entry is
// compiled for.
template <bool kFourLanes, bool kHardware>
[[gnu::always_inline]] inline void DecodeChannels(const u8* segment, JointTransform* joints, float* morphs, const HeaderView& h, u32 L, u32 index,
                    float fraction, u32 jointCount, u32 morphCount)
{
    const u32 J = jointCount ? jointCount - 1 : 0;
    const u32 M = morphCount ? morphCount - 1 : 0;
    if (jointCount == 0)
        joints = nullptr;
    if (morphCount == 0)
        morphs = nullptr;
    if (!joints && !morphs)
        return;
    CopyConstants(h, joints, morphs, J, M);
    const SegmentRegions r = LocateRegions(segment);
    for (u32 g = 0; g < kGroupCount; ++g)
    {
        if (!GroupWanted(g, joints, morphs) || h.animatedCount[g] == 0 || ValueSize(g, h.encoding[g]) == 0)
            continue;
        if (g == kRotation && h.encoding[g] == kACT_Smallest3_48)
            DecodeSmallest3Group<kHardware>(r, h, joints, J, L, index, fraction);
        else if (kFourLanes)
            DecodeGroup4<kHardware>(r, h, g, joints, morphs, J, M, L, index, fraction);
        else
            DecodeGroupScalar(r, h, g, joints, morphs, J, M, L, index, fraction);
    }
}

// The four-lane decoder compiled with the hardware bit count.
[[gnu::target("popcnt")]] void DecodeChannelsCounting(const u8* segment, JointTransform* joints, float* morphs,
                                                      const HeaderView& h, u32 L, u32 index, float fraction,
                                                      u32 jointCount, u32 morphCount)
{
    DecodeChannels<true, true>(segment, joints, morphs, h, L, index, fraction, jointCount, morphCount);
}

// One root track: its first value, mask at bit 0, keys and end value.
ChannelValues LocateRoot(const SegmentRegions& r, u32 which, u32 size, u32 L, u32 index, float fraction)
{
    const u64 window = MaskWindow(r.rootMask[which], r.rootMaskSize[which], 0, L);
    const KeySpan s = FindSpan<false>(window, L, index);
    ChannelValues v;
    v.prev = s.before > 0 ? r.rootKeys[which] + (s.before - 1) * size : r.rootFirst[which];
    v.next = s.before < s.total ? r.rootKeys[which] + s.before * size : r.rootEnd[which];
    v.t = SpanT(s, index, fraction);
    return v;
}
} // namespace

float HalfToFloatRebased(u16 h)
{
    const u32 bits = (u32(h & 0x8000u) << 16) | ((u32(h & 0x7C00u) + 0x1C000u) << 13) | (u32(h & 0x03FFu) << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

quat DecodeSmallest3(const u8* bytes)
{
    u64 v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | bytes[i];
    return quat::FromPacked48(v);
}

float FastBlendAngle(float d)
{
    return std::sqrt(1.0f - d) * (1.5707963f - d * (0.2145988f - d * (0.0889790f - 0.0501743f * (d * d))));
}

quat FastBlend(const quat& p, const quat& n, float t)
{
    quat next = n;
    float d = quat::Dot(p, n);
    if (d < 0.0f)
    {
        next = quat(-n.x, -n.y, -n.z, -n.w);
        d = -d;
    }
    float w0, w1;
    if (d >= 0.999f)
    {
        w0 = 1.0f - t;
        w1 = t;
    }
    else
    {
        const float theta = FastBlendAngle(d);
        const float invS = 1.0f / SinePoly(theta);
        w0 = SinePoly((1.0f - t) * theta) * invS;
        w1 = SinePoly(t * theta) * invS;
    }
    return quat(w0 * p.x + w1 * next.x, w0 * p.y + w1 * next.y, w0 * p.z + w1 * next.z, w0 * p.w + w1 * next.w);
}

void DecodeSegmentChannels(const u8* segment, JointTransform* joints, float* morphs, const HeaderView& header, u32 L,
                           u32 index, float fraction, u32 jointCount, u32 morphCount)
{
    // Every x86-64 processor of the last fifteen years counts bits in hardware; the check stays for
    // the baseline the build targets.
    static const bool hardwareCount = __builtin_cpu_supports("popcnt");
    if (hardwareCount)
        DecodeChannelsCounting(segment, joints, morphs, header, L, index, fraction, jointCount, morphCount);
    else
        DecodeChannels<true, false>(segment, joints, morphs, header, L, index, fraction, jointCount, morphCount);
}

void DecodeSegmentChannelsScalar(const u8* segment, JointTransform* joints, float* morphs, const HeaderView& header,
                                 u32 L, u32 index, float fraction, u32 jointCount, u32 morphCount)
{
    DecodeChannels<false, false>(segment, joints, morphs, header, L, index, fraction, jointCount, morphCount);
}

void DecodeSegmentRoot(const u8* segment, JointTransform& out, const HeaderView& h, u32 L, u32 index, float fraction)
{
    const bool translation = (h.flags & kFlagRootTranslation) && h.rootTranslationOff == 0;
    const bool rotation = (h.flags & kFlagRootRotation) && h.rootRotationOff == 0;
    if (!translation && !rotation)
        return;
    const SegmentRegions r = LocateRegions(segment);
    if (translation)
    {
        const ChannelValues v = LocateRoot(r, 1, 12, L, index, fraction);
        for (int i = 0; i < 3; ++i)
            out.position[i] = ReadFloat(v.prev + 4 * i) * (1.0f - v.t) + ReadFloat(v.next + 4 * i) * v.t;
    }
    if (rotation)
    {
        const ChannelValues v = LocateRoot(r, 0, 16, L, index, fraction);
        out.rotation = quat::Slerp(ReadQuat(v.prev), ReadQuat(v.next), v.t);
    }
}
} // namespace CompressedAnim
