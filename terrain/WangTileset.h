#pragma once

#include "core/Types.h"

class File;

// One Wang tile: four edge values, LayerCount grids of GridSize^2 values and a list of points
// inside the tile, also kept quantised to 16 bits (coordinate x 65535, truncated).
struct WangTile
{
    u32 Edges[4] = {};
    u32 GridSize = 0;
    u32 LayerCount = 0;
    u32 PointCount = 0;
    u32 TrailingValue = 0;
    u32** Layers = nullptr;
    float* Points = nullptr;          // PointCount pairs
    u16* QuantizedPoints = nullptr;   // PointCount pairs
};

// A set of Wang tiles, loaded, written and freed by name; nothing else reads the contents.
class WangTileset
{
public:
    WangTileset() = default;
    virtual ~WangTileset();
    WangTileset(const WangTileset&) = delete;
    WangTileset& operator=(const WangTileset&) = delete;

    // Null when the allocation fails.
    static WangTileset* Create();
    static void Destroy(WangTileset* set);

    // Every count is checked against the bytes left before anything is allocated; null (the
    // partial set freed) on a short read, a count past the data or a failed allocation.
    static WangTileset* Read(File* file, const char*& why);
    bool Write(File* file, u32 platform) const;
    u32 MemoryFootprint() const;

    WangTile* Tiles = nullptr;
    u32 TileCount = 0;
    u32 GridSize = 0;
    u32 LayerCount = 0;
};
