#pragma once

#include "core/Types.h"

// The 4 x 4 window of a quad level and the ring of its 16 tile slots: the slot at row i, column j
// holds cell (x0 + ((j - ringX) mod 4), y0 + ((i - ringY) mod 4)), so a move of up to three cells
// re-targets only the slots whose cells left the window.
struct QuadWindowRing
{
    static constexpr s32 kEmpty = -2147483647 - 1;

    s32 x0 = kEmpty, y0 = kEmpty; // the window is x0 .. x0 + 3, y0 .. y0 + 3
    s32 ringX = 0, ringY = 0;

    // The window's first column (or row) for the viewer's cell: the largest even number not above
    // cell - 1 (from cell -1023 up).
    static s32 Start(s32 cell) { return ((cell + 1023) & ~1) - 1024; }

    bool Contains(s32 x, s32 y) const { return x >= x0 && x < x0 + 4 && y >= y0 && y < y0 + 4; }

    // The cell that slot (row, column) holds.
    void SlotCell(u32 row, u32 column, s32& x, s32& y) const
    {
        x = x0 + s32((column - u32(ringX)) & 3u);
        y = y0 + s32((row - u32(ringY)) & 3u);
    }

    // Plans the move to the window around cell (cx, cy) into `next` and answers whether it is big:
    // more than three cells in either direction (or from no window) rebuilds every slot with the
    // ring at (0, 0); a smaller one keeps the slots whose cells stay and turns the ring by the move.
    bool PlanMove(s32 cx, s32 cy, QuadWindowRing& next) const
    {
        next.x0 = Start(cx);
        next.y0 = Start(cy);
        const s64 dx = s64(next.x0) - x0, dy = s64(next.y0) - y0;
        const bool big = dx < -3 || dx > 3 || dy < -3 || dy > 3;
        next.ringX = big ? 0 : s32((ringX + dx + 4) % 4);
        next.ringY = big ? 0 : s32((ringY + dy + 4) % 4);
        return big;
    }
};
