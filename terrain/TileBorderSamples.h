#pragma once

#include "core/Types.h"

// A world tile's height samples just outside it, copied from its neighbours when the tile's render
// data is made: one block of 6N + 9 samples (N samples per side; rows along world z, columns along
// world x; row and column -1 lie before the tile, N and N + 1 after it) and eight views into it.
//
//  section  first sample  holds                                  index of a sample
//  0        0             row -1, columns 0 .. N - 1             column
//  1        N             rows N, N + 1, columns 0 .. N - 1      (row & 1) * N + column
//  2        3N            columns N, N + 1, rows 0 .. N - 1      row * 2 + (column & 1)
//  3        5N            column -1, rows 0 .. N - 1             row
//  4        6N            row -1, column -1                      -
//  5        6N + 1        row -1, columns N, N + 1               column & 1
//  6        6N + 5        rows N, N + 1, columns N, N + 1        (row & 1) * 2 + (column & 1)
//  7        6N + 3        rows N, N + 1, column -1               row & 1
//
// Rows and columns past the tile are picked by parity, so with N even row N is index 0.
struct TileBorderSamples
{
    static u64 BlockCount(u32 side) { return 6 * u64(side) + 9; }

    // Points the sections into `samples` (owned by the caller) for a tile of `side` samples.
    void Attach(u16* samples, u32 sideCount)
    {
        block = samples;
        side = sideCount;
        const u32 n = sideCount;
        sections[0] = samples;
        sections[1] = samples + n;
        sections[2] = samples + 3 * size_t(n);
        sections[3] = samples + 5 * size_t(n);
        sections[4] = samples + 6 * size_t(n);
        sections[5] = samples + 6 * size_t(n) + 1;
        sections[6] = samples + 6 * size_t(n) + 5;
        sections[7] = samples + 6 * size_t(n) + 3;
    }

    // Fills a block of BlockCount(side) samples from sample(row, column), row and column in -1 .. N + 1.
    template <class SampleAt>
    static void Fill(u16* samples, u32 side, SampleAt sample)
    {
        const s32 n = s32(side);
        for (s32 k = 0; k < 2; ++k)
        {
            const s32 far = n + k; // row or column N, then N + 1, each at its parity's place
            const s32 p = far & 1;
            for (s32 i = 0; i < n; ++i)
            {
                samples[n + p * n + i] = sample(far, i);
                samples[3 * n + 2 * i + p] = sample(i, far);
            }
            samples[6 * n + 1 + p] = sample(-1, far);
            samples[6 * n + 3 + p] = sample(far, -1);
            for (s32 j = 0; j < 2; ++j)
                samples[6 * n + 5 + p * 2 + ((n + j) & 1)] = sample(far, n + j);
        }
        for (s32 i = 0; i < n; ++i)
        {
            samples[i] = sample(-1, i);
            samples[5 * n + i] = sample(i, -1);
        }
        samples[6 * n] = sample(-1, -1);
    }

    u16* block = nullptr;
    u32 side = 0;
    const u16* sections[8] = {};
};
