#include "terrain/PatchVertices.h"

#include "core/MathUtil.h"
#include "terrain/TileBorderSamples.h"

#include <cstring>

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
void BuildPatchRowVertices(const u16* C, const u16* P, const u16* X, u32 row, u32 v, u32 step, float H, u8* out,
                           u16& minHeight, u16& maxHeight)
{
    const float c = -H / 524280.0f;
    for (u32 i = 0; i < v; ++i)
    {
        const u32 k = 1 + i * step;
        const u16 h = C[k];
        if (h < minHeight)
            minHeight = h;
        if (h > maxHeight)
            maxHeight = h;
        const s32 gx = 2 * (s32(C[k + 1]) - s32(C[k - 1])) + (s32(P[k + 1]) - s32(P[k - 1])) +
                       (s32(X[k + 1]) - s32(X[k - 1]));
        const s32 gz = 2 * (s32(X[k]) - s32(P[k])) + (s32(X[k - 1]) - s32(P[k - 1])) +
                       (s32(X[k + 1]) - s32(P[k + 1]));
        float nx = c * float(gx);
        float ny = 1.0f;
        float nz = c * float(gz);
        FastNormalize(nx, ny, nz);
        WriteVertex(out + i * kPatchVertexSize, i, row, h, nx, ny, nz);
    }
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
    const float d = x * x + y * y + z * z;
    const float scale = FastInvSqrt(d);
    x *= scale;
    y *= scale;
    z *= scale;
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
