/*
 * Both ways of emptying a clump table destroy its non-null clumps through the source and then
 * clear the table.
 */
#include "terrain/QuadPendingClumps.h"

#include "terrain/QuadTerrainSource.h"

void QuadPendingClump::DestroyAfterUpdate(QuadTerrainSource* source, Array<QuadPendingClump>& setAside,
                                          QuadCellClump* const* released, u32 releasedCount)
{
    if (source)
    {
        for (const QuadPendingClump& left : setAside)
            if (left.clump)
                source->DestroyClump(left.clump);
        for (u32 k = 0; k < releasedCount; ++k)
            source->DestroyClump(released[k]);
    }
    // Emptied even without a source, so a later update cannot meet pointers from this one.
    setAside.Resize(0);
}

void QuadPendingClump::DestroyAll(QuadTerrainSource* source, Array<QuadPendingClump>& table)
{
    if (source)
        for (const QuadPendingClump& entry : table)
            if (entry.clump)
                source->DestroyClump(entry.clump);
    table.Resize(0);
}
