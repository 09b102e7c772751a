/*
 * Loads, stores, measures and frees sets of Wang tiles. Read builds a set in steps and hands it to
 * Destroy on a failure, so at each step the set must be in a state the destructor can walk. Write
 * emits the fields in the order Read takes them, swapped for the target platform. Each tile owns
 * its layer grids and both point arrays, and the set owns the tile array.
 */
#include "terrain/WangTileset.h"

#include "core/Memory.h"
#include "terrain/TerrainStream.h"

#include <new>

namespace
{
void* AllocWangBlock(u64 size)
{
    // The limit also bounds the counts: 8 bytes a point keeps the point count below 2^29, so the
    // 32-bit `2 * pointCount` in Read cannot wrap.
    if (size > u64(0xFFFFFFFFu))
        return nullptr;
    return Memory::AllocAligned(size_t(size ? size : 1), 16, MemoryTag::AmbMesh);
}

// 65535 times the coordinate, truncated toward zero and kept within 16 bits.
u16 QuantizeWangCoordinate(float value)
{
    const float scaled = value * 65535.0f;
    // Written as a negated test so that NaN gives 0 too, as zero and negatives do. For example 0.5
    // scales to 32767.5 and is stored as 32767.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 65535.0f ? u16(65535) : u16(scaled);
}
} // namespace

WangTileset::~WangTileset()
{
    if (Tiles == nullptr)
        return;
    for (u32 t = TileCount; t-- > 0;)
    {
        WangTile& tile = Tiles[t];
        Memory::SafeFree(tile.Points);
        Memory::SafeFree(tile.QuantizedPoints);
        // Layers may be null while LayerCount is not zero: Read leaves it so for grids of no
        // cells, and when the pointer array could not be allocated.
        if (tile.Layers)
            for (u32 l = 0; l < tile.LayerCount; ++l)
            {
                Memory::SafeFree(tile.Layers[l]);
                tile.Layers[l] = nullptr;
            }
        Memory::SafeFree(tile.Layers);
    }
    Memory::Free(Tiles);
    Tiles = nullptr;
}

WangTileset* WangTileset::Create()
{
    void* memory = Memory::AllocAligned(sizeof(WangTileset), 16, MemoryTag::AmbMesh);
    return memory ? new (memory) WangTileset() : nullptr;
}

void WangTileset::Destroy(WangTileset* set)
{
    if (set == nullptr)
        return;
    set->~WangTileset();
    Memory::Free(set);
}

WangTileset* WangTileset::Read(File* file, const char*& why)
{
    // Set first for the one failure that returns without `fail`; a successful read clears it at
    // the end.
    why = "out of memory";
    WangTileset* set = Create();
    if (set == nullptr)
        return nullptr;
    auto fail = [&](const char* reason) -> WangTileset* {
        why = reason;
        Destroy(set);
        return nullptr;
    };

    TerrainReader in(file);
    u32 tileCount = 0;
    if (!in.U32(tileCount) || !in.U32(set->GridSize) || !in.U32(set->LayerCount))
        return fail("short header");
    // Each tile holds at least its edges, its grids, its point count and its trailing value.
    u64 gridBytes = 0, layerBytes = 0, minTileBytes = 0, minTotal = 0;
    // The 24 bytes are four edges, the point count and the trailing value. With GridSize 4 and
    // LayerCount 2 a grid takes 64 bytes and a tile at least 2 * 64 + 24 = 152, so 10 tiles need
    // 1520 bytes left. An overflow in any step is refused, as a wrapped total could pass the test.
    const bool overflow = __builtin_mul_overflow(u64(set->GridSize) * set->GridSize, u64(4), &gridBytes) ||
                          __builtin_mul_overflow(u64(set->LayerCount), gridBytes, &layerBytes) ||
                          __builtin_add_overflow(layerBytes, u64(24), &minTileBytes) ||
                          __builtin_mul_overflow(u64(tileCount), minTileBytes, &minTotal);
    if (overflow || minTotal > in.Left())
        return fail("tile count past the data");
    if (tileCount != 0)
    {
        set->Tiles = static_cast<WangTile*>(AllocWangBlock(u64(tileCount) * sizeof(WangTile)));
        if (set->Tiles == nullptr)
            return fail("out of memory");
        for (u32 t = 0; t < tileCount; ++t)
            new (&set->Tiles[t]) WangTile();
        // Set once the tiles are constructed, because the destructor visits this many of them.
        set->TileCount = tileCount;
    }
    for (u32 t = 0; t < tileCount; ++t)
    {
        WangTile& tile = set->Tiles[t];
        tile.GridSize = set->GridSize;
        for (u32& edge : tile.Edges)
            if (!in.U32(edge))
                return fail("short tile");
        // Grids of no cells hold nothing: such layers are counted but get no blocks, so that a
        // short file cannot ask for a pointer array and an allocation per layer.
        tile.LayerCount = set->LayerCount;
        if (set->LayerCount != 0 && gridBytes != 0)
        {
            tile.Layers = static_cast<u32**>(AllocWangBlock(u64(set->LayerCount) * sizeof(u32*)));
            if (tile.Layers == nullptr)
                return fail("out of memory");
            // The destructor frees each slot, so all are nulled before the first grid is
            // allocated; a failure at layer 1 then finds null in the slots after it.
            for (u32 l = 0; l < set->LayerCount; ++l)
                tile.Layers[l] = nullptr;
        }
        for (u32 l = 0; l < set->LayerCount && gridBytes != 0; ++l)
        {
            if (gridBytes > in.Left())
                return fail("grid past the data");
            tile.Layers[l] = static_cast<u32*>(AllocWangBlock(gridBytes));
            if (tile.Layers[l] == nullptr)
                return fail("out of memory");
            if (!in.Bytes(tile.Layers[l], gridBytes))
                return fail("short grid");
        }
        u32 pointCount = 0;
        if (!in.U32(pointCount))
            return fail("short tile");
        // Each point is two 4-byte floats, and the extra 4 bytes are the trailing value that must
        // still follow.
        if (8 * u64(pointCount) + 4 > in.Left())
            return fail("point count past the data");
        if (pointCount != 0)
        {
            tile.Points = static_cast<float*>(AllocWangBlock(8 * u64(pointCount)));
            tile.QuantizedPoints = static_cast<u16*>(AllocWangBlock(4 * u64(pointCount)));
            if (tile.Points == nullptr || tile.QuantizedPoints == nullptr)
                return fail("out of memory");
            tile.PointCount = pointCount;
            if (!in.Bytes(tile.Points, 8 * u64(pointCount)))
                return fail("short points");
            // Both coordinates of a pair are converted; the 16-bit copy is derived here and not
            // stored in the file.
            for (u32 k = 0; k < 2 * pointCount; ++k)
                tile.QuantizedPoints[k] = QuantizeWangCoordinate(tile.Points[k]);
        }
        if (!in.U32(tile.TrailingValue))
            return fail("short tile");
    }
    why = nullptr;
    return set;
}

bool WangTileset::Write(File* file, u32 platform) const
{
    TerrainWriter out(file, platform);
    out.U32(TileCount);
    out.U32(GridSize);
    out.U32(LayerCount);
    const u64 cells = u64(GridSize) * GridSize;
    for (u32 t = 0; t < TileCount; ++t)
    {
        const WangTile& tile = Tiles[t];
        for (u32 edge : tile.Edges)
            out.U32(edge);
        // Skipped for grids of no cells, as in Read; without that test a large LayerCount would
        // spin through empty layers.
        for (u32 l = 0; l < LayerCount && cells != 0; ++l)
            for (u64 k = 0; k < cells; ++k)
                out.U32(tile.Layers && l < tile.LayerCount && tile.Layers[l] ? tile.Layers[l][k] : 0);
        out.U32(tile.PointCount);
        for (u32 k = 0; k < 2 * tile.PointCount; ++k)
            out.F32(tile.Points[k]);
        out.U32(tile.TrailingValue);
    }
    return out.Ok();
}

u32 WangTileset::MemoryFootprint() const
{
    u64 total = 0;
    for (u32 t = 0; t < TileCount; ++t)
    {
        const WangTile& tile = Tiles[t];
        // Three words a point cover the 8 bytes of floats and 4 of quantised values, and each
        // layer pointer counts as 4 bytes. Two layers of a 4 by 4 grid with 10 points give 44 + 4
        // * (32 + 30 + 2) = 300. The sum is kept in 64 bits and cut to 32 on return.
        total += 44 + 4 * (u64(tile.LayerCount) * tile.GridSize * tile.GridSize + 3 * u64(tile.PointCount) +
                           tile.LayerCount);
    }
    return u32(total);
}
