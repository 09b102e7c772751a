#pragma once

#include "core/Array.h"

class QuadTerrainSource;
struct QuadCellClump;

// A quad level's clumps of cells whose tiles are not set up yet, by cell. At most the 16 cells
// of a window, so a list searched in order serves as the table.
struct QuadPendingClump
{
    s32 x, y;
    QuadCellClump* clump;

    // Removes a cell's entry from the table; false when it has none. The clump may be null.
    static bool Take(Array<QuadPendingClump>& table, s32 cellX, s32 cellY, QuadCellClump*& out)
    {
        for (u32 i = 0; i < table.Count(); ++i)
            if (table[i].x == cellX && table[i].y == cellY)
            {
                out = table[i].clump;
                table[i] = table[table.Count() - 1];
                table.Resize(table.Count() - 1);
                return true;
            }
        return false;
    }

    // The start of a level's update: the pending clumps move to the set-aside table (the two
    // tables swap storage, so steady updates allocate nothing) and the level's table is emptied.
    static void SetAside(Array<QuadPendingClump>& pending, Array<QuadPendingClump>& setAside)
    {
        setAside.Swap(pending);
        pending.Resize(0);
        pending.Reserve(setAside.Count());
    }
    // Destroys every clump of a table and empties it.
    static void DestroyAll(QuadTerrainSource* source, Array<QuadPendingClump>& table);

    // The end of a level's update: the set-aside clumps no cell took, then the released ones, are
    // destroyed; the new cells hold their references by now, so what cells share stays loaded.
    static void DestroyAfterUpdate(QuadTerrainSource* source, Array<QuadPendingClump>& setAside,
                                   QuadCellClump* const* released, u32 releasedCount);
};
