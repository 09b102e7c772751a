#pragma once

// Pieces shared by the fuzz targets. A target runs millions of inputs in one process, so after
// each input it empties or collects every process-wide table that the program itself empties
// or collects as it runs: without that, a table would fill up from the inputs' leftovers and the
// target would stop on a limit that the program never reaches.

#include "core/NameTable.h"

// One whole sweep of the name collector, which the simulation runs a slice at a time every
// update: every Name the input left dead is freed.
inline void FuzzCollectNames()
{
    for (u32 i = 0; i < NameTable::kEntryCount / NameTable::kCollectSlice; ++i)
        NameTable::Instance().CollectGarbage();
}
