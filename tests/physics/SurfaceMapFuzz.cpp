// Loads a surface map from the input and looks up every cell of a small grid and a few far ones:
// the node count and child indexes come from the input and must never lead outside the nodes.

#include "physics/PhysicalSurfaceMap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysicalSurfaceMap* map = PhysicalSurfaceMap::Load(data, u32(size > 1u << 20 ? 1u << 20 : size));
    u32 sum = 0;
    for (u32 z = 0; z < 16; ++z)
        for (u32 x = 0; x < 16; ++x)
            sum += map->coverage.Lookup(x, z);
    sum += map->coverage.Lookup(0xffffffffu, 7);
    sum += map->GetMaterial(map->coverage.width - 1, map->coverage.height - 1);
    delete map;
    return int(sum & 0);
}
