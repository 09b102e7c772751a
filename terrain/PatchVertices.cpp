#include "terrain/PatchVertices.h"

#include "core/MathUtil.h"
#include "terrain/TileBorderSamples.h"

#include <bit>
#include <cstring>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{
// Columns c0 - 1 .. c0 + 65 of one tile row (or border row).
constexpr u32 kWindowWidth = kPatchSpan + 3;
constexpr u32 kMaxVerticesPerSide = kPatchSpan + 1;

// Rows a - 1, a and a + 1 of the patch's sample window. A row whose 67 columns all lie inside one
// array is used in place; any other is assembled in a scratch row, the columns outside the tile
// taken from the border sections.
class PatchRowWindow
{
public:
    PatchRowWindow(u32 N, s32 c0, const u16* samples, u32 pitch, const TileBorderSamples& border)
        : m_n(s32(N)), m_c0(c0), m_samples(samples), m_pitch(pitch), m_border(border),
          m_inPlace(c0 > 0 && c0 + s32(kPatchSpan) + 1 < s32(N))
    {
    }

    // Row a of the window into scratch row `slot` (unless it is used in place).
    const u16* Fetch(s32 a, u32 slot)
    {
        const u16* base = RowBase(a);
        if (m_inPlace)
            return base + (m_c0 - 1);
        u16* out = m_scratch[slot];
        out[0] = m_c0 > 0 ? base[m_c0 - 1] : OutsideColumn(a, -1);
        std::memcpy(out + 1, base + m_c0, kPatchSpan * sizeof(u16));
        for (u32 k = kWindowWidth - 2; k < kWindowWidth; ++k)
        {
            const s32 column = m_c0 - 1 + s32(k);
            out[k] = column < m_n ? base[column] : OutsideColumn(a, column);
        }
        return out;
    }

private:
    // The array that holds row a's columns 0 .. N - 1.
    const u16* RowBase(s32 a) const
    {
        if (a < 0)
            return m_border.sections[0];
        if (a >= m_n)
            return m_border.sections[1] + (a & 1) * m_n;
        return m_samples + size_t(a) * m_pitch;
    }

    // A sample of column -1, N or N + 1 of row a.
    u16 OutsideColumn(s32 a, s32 column) const
    {
        const u16* const* s = m_border.sections;
        if (column < 0)
            return a < 0 ? s[4][0] : a >= m_n ? s[7][a & 1] : s[3][a];
        const s32 parity = column & 1;
        return a < 0 ? s[5][parity] : a >= m_n ? s[6][(a & 1) * 2 + parity] : s[2][a * 2 + parity];
    }

    s32 m_n;
    s32 m_c0;
    const u16* m_samples;
    u32 m_pitch;
    const TileBorderSamples& m_border;
    bool m_inPlace;
    u16 m_scratch[3][kWindowWidth];
};

// The steps of FastInvSqrt, inlined into the per-vertex loop (a call per vertex cost more than
// the estimate itself); the results are the same bit for bit.
inline float PatchInvSqrt(float x)
{
    float y = std::bit_cast<float>(0x5F375A86 - (std::bit_cast<s32>(x) >> 1));
    const float half = 0.5f * x;
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

inline void PatchNormalize(float& x, float& y, float& z)
{
    const float scale = PatchInvSqrt(x * x + y * y + z * z);
    x *= scale;
    y *= scale;
    z *= scale;
}

void WriteVertex(u8* out, u32 column, u32 row, u16 h, float nx, float ny, float nz)
{
    out[0] = u8(column);
    out[1] = u8(row);
    out[2] = u8(h >> 8);
    out[3] = u8(h & 0xFF);
    std::memcpy(out + 4, &nx, 4);
    std::memcpy(out + 8, &ny, 4);
    std::memcpy(out + 12, &nz, 4);
}

// One row of v vertices from the window rows P, C, X (element k is column c0 - 1 + k).
// Four vertices of a step-1 row at once: the same integer filter and the same float operations,
// in the same order, as the scalar loop, so the results are equal bit for bit.
void BuildFourVertices(const u16* C, const u16* P, const u16* X, u32 k, u32 i, u32 row, __m128 c, u8* out)
{
    const __m128i zero = _mm_setzero_si128();
    auto load4 = [&](const u16* p) { return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero); };
    const __m128i cl = load4(C + k - 1), cm = load4(C + k), cr = load4(C + k + 1);
    const __m128i pl = load4(P + k - 1), pm = load4(P + k), pr = load4(P + k + 1);
    const __m128i xl = load4(X + k - 1), xm = load4(X + k), xr = load4(X + k + 1);
    const __m128i cd = _mm_sub_epi32(cr, cl);
    const __m128i gx = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(cd, cd), _mm_sub_epi32(pr, pl)), _mm_sub_epi32(xr, xl));
    const __m128i md = _mm_sub_epi32(xm, pm);
    const __m128i gz = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(md, md), _mm_sub_epi32(xl, pl)), _mm_sub_epi32(xr, pr));
    __m128 nx = _mm_mul_ps(c, _mm_cvtepi32_ps(gx));
    __m128 ny = _mm_set1_ps(1.0f);
    __m128 nz = _mm_mul_ps(c, _mm_cvtepi32_ps(gz));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    __m128 y = _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x5F375A86), _mm_srai_epi32(_mm_castps_si128(d), 1)));
    const __m128 half = _mm_mul_ps(_mm_set1_ps(0.5f), d);
    const __m128 threeHalves = _mm_set1_ps(1.5f);
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, y), y)));
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, y), y)));
    nx = _mm_mul_ps(nx, y);
    ny = _mm_mul_ps(ny, y);
    nz = _mm_mul_ps(nz, y);
    // Header word: column, row, height high byte, height low byte.
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(s32(i)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i high = _mm_slli_epi32(_mm_srli_epi32(cm, 8), 16);
    const __m128i low = _mm_slli_epi32(_mm_and_si128(cm, _mm_set1_epi32(0xFF)), 24);
    const __m128i header =
        _mm_or_si128(_mm_or_si128(columns, _mm_set1_epi32(s32(row << 8))), _mm_or_si128(high, low));
    __m128 r0 = _mm_castsi128_ps(header), r1 = nx, r2 = ny, r3 = nz;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(reinterpret_cast<float*>(out), r0);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 16), r1);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 32), r2);
    _mm_storeu_ps(reinterpret_cast<float*>(out + 48), r3);
}

void BuildPatchRowVertices(const u16* C, const u16* P, const u16* X, u32 row, u32 v, u32 step, float H, u8* out,
                           u16& minHeight, u16& maxHeight)
{
    const float c = -H / 524280.0f;
    // Kept in registers: the output could alias the running values as far as the compiler knows.
    u16 lowest = minHeight, highest = maxHeight;
    u32 i = 0;
    if (step == 1)
    {
        const __m128 cv = _mm_set1_ps(c);
        for (; i + 4 <= v; i += 4)
        {
            BuildFourVertices(C, P, X, 1 + i, i, row, cv, out + i * kPatchVertexSize);
            for (u32 q = 0; q < 4; ++q)
            {
                const u16 h = C[1 + i + q];
                lowest = h < lowest ? h : lowest;
                highest = h > highest ? h : highest;
            }
        }
    }
    for (; i < v; ++i)
    {
        const u32 k = 1 + i * step;
        const u16 h = C[k];
        lowest = h < lowest ? h : lowest;
        highest = h > highest ? h : highest;
        const s32 gx = 2 * (s32(C[k + 1]) - s32(C[k - 1])) + (s32(P[k + 1]) - s32(P[k - 1])) +
                       (s32(X[k + 1]) - s32(X[k - 1]));
        const s32 gz = 2 * (s32(X[k]) - s32(P[k])) + (s32(X[k - 1]) - s32(P[k - 1])) +
                       (s32(X[k + 1]) - s32(P[k + 1]));
        float nx = c * float(gx);
        float ny = 1.0f;
        float nz = c * float(gz);
        PatchNormalize(nx, ny, nz);
        WriteVertex(out + i * kPatchVertexSize, i, row, h, nx, ny, nz);
    }
    minHeight = lowest;
    maxHeight = highest;
}

void MakeSkirtPair(const u8* vertex, u8* pair)
{
    std::memcpy(pair, vertex, kPatchVertexSize);
    std::memcpy(pair + kPatchVertexSize, vertex, kPatchVertexSize);
    const u16 h = u16((vertex[2] << 8) | vertex[3]);
    const u16 lowered = u16(h - (h >> 4));
    pair[kPatchVertexSize + 2] = u8(lowered >> 8);
    pair[kPatchVertexSize + 3] = u8(lowered & 0xFF);
}

void AppendRowSkirts(const u8* rowVertices, u32 v, u32 j, u8* pairs)
{
    MakeSkirtPair(rowVertices, pairs + j * kPatchSkirtPairSize);
    MakeSkirtPair(rowVertices + (v - 1) * kPatchVertexSize, pairs + (v + j) * kPatchSkirtPairSize);
    if (j == v - 1)
        for (u32 i = 0; i < v; ++i)
            MakeSkirtPair(rowVertices + i * kPatchVertexSize, pairs + (2 * v + i) * kPatchSkirtPairSize);
    if (j == 0)
        for (u32 i = 0; i < v; ++i)
            MakeSkirtPair(rowVertices + i * kPatchVertexSize, pairs + (3 * v + i) * kPatchSkirtPairSize);
}
} // namespace

void FastNormalize(float& x, float& y, float& z)
{
    PatchNormalize(x, y, z);
}

PatchBuilder ChoosePatchBuilder(u32 N, u32 level, s32 c0, s32 r0)
{
    const s64 span = s64(kPatchSpan) + (s64(1) << level);
    const bool firstRow = r0 == 0;
    const bool lastRow = r0 + span > s64(N);
    const bool firstColumn = c0 == 0;
    const bool lastColumn = c0 + span > s64(N);
    if (firstRow && lastRow && firstColumn && lastColumn)
        return PatchBuilder::Whole;
    if (firstRow && firstColumn)
        return PatchBuilder::TopLeft;
    if (firstRow && lastColumn)
        return PatchBuilder::TopRight;
    if (lastRow && firstColumn)
        return PatchBuilder::BottomLeft;
    if (lastRow && lastColumn)
        return PatchBuilder::BottomRight;
    if (firstRow)
        return PatchBuilder::Top;
    if (lastRow)
        return PatchBuilder::Bottom;
    if (lastColumn)
        return PatchBuilder::Right;
    if (firstColumn)
        return PatchBuilder::Left;
    return PatchBuilder::Interior;
}

void BuildPatchVertices(u32 N, u32 level, s32 c0, s32 r0, const u16* samples, u32 pitch,
                        const TileBorderSamples& border, float H, u8* destination, bool skirts, u16& minHeight,
                        u16& maxHeight)
{
    const u32 step = 1u << level;
    const u32 v = PatchVerticesPerSide(level);
    PatchRowWindow window(N, c0, samples, pitch, border);
    u8 row[kMaxVerticesPerSide * kPatchVertexSize];
    u8 pairs[4 * kMaxVerticesPerSide * kPatchSkirtPairSize];

    // Rows shared by consecutive patch rows are kept: at step 1 the current and next rows move
    // up, at step 2 the next row becomes the previous one.
    u32 prevSlot = 0, curSlot = 1, nextSlot = 2;
    const u16* prev = nullptr;
    const u16* cur = nullptr;
    const u16* next = nullptr;
    if (step <= 2)
        prev = window.Fetch(r0 - 1, prevSlot);
    if (step == 1)
        cur = window.Fetch(r0, curSlot);

    for (u32 j = 0; j < v; ++j)
    {
        const s32 a = r0 + s32(j * step);
        if (step == 1)
        {
            if (j > 0)
            {
                const u32 freed = prevSlot;
                prevSlot = curSlot;
                curSlot = nextSlot;
                nextSlot = freed;
                prev = cur;
                cur = next;
            }
            next = window.Fetch(a + 1, nextSlot);
        }
        else
        {
            if (step == 2 && j > 0)
            {
                const u32 freed = prevSlot;
                prevSlot = nextSlot;
                nextSlot = freed;
                prev = next;
            }
            else if (step > 2)
                prev = window.Fetch(a - 1, prevSlot);
            cur = window.Fetch(a, curSlot);
            next = window.Fetch(a + 1, nextSlot);
        }
        BuildPatchRowVertices(cur, prev, next, j, v, step, H, row, minHeight, maxHeight);
        if (skirts)
            AppendRowSkirts(row, v, j, pairs);
        std::memcpy(destination + size_t(j) * v * kPatchVertexSize, row, size_t(v) * kPatchVertexSize);
    }
    if (skirts)
        std::memcpy(destination + size_t(v) * v * kPatchVertexSize, pairs, size_t(4) * v * kPatchSkirtPairSize);
}
