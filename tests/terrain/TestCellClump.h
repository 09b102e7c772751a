#pragma once

#include "core/Types.h"

#include <vector>

// The tests' clumps: the resources a clump holds, by the test source's own numbering.
struct QuadCellClump
{
    s32 x = 0, y = 0;
    std::vector<u64> resources;
};
