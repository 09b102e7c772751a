#pragma once

#include "core/Types.h"

#include <functional>
#include <string>
#include <vector>

// Writers of the terrain's binary stored forms, field by field in either byte order, from plain
// descriptions: the tile render data of a world tile, Wang tile sets, prepared macro tiles and instance vertex data.
// The tests' fixtures and the fuzz seeds come from them.
namespace TerrainDataWriter
{
struct BlendLayer
{
    std::string material; // a TerrainMaterial's name, empty for none
    float diffuseExtent = 1.0f;
    u8 autoProject = 0;
    float rotation[3] = {};
};

struct TileRenderData
{
    u32 levelCount = 0;
    float blendTexelRatio = 0.0f;
    std::string combinedBlend, occlusion, macro; // texture names
    std::vector<BlendLayer> blends;
    std::vector<u32> nodeWords; // six per node
    u32 side = 0;               // N
    std::vector<u16> border;    // 6N + 9 samples
};

struct WangTile
{
    u32 edges[4] = {};
    std::vector<std::vector<u32>> layers; // one grid of n x n values per layer
    std::vector<float> points;            // pairs
    u32 trailingValue = 0;
};

struct WangTileset
{
    u32 gridSize = 0;
    u32 layerCount = 0;
    std::vector<WangTile> tiles;
};

// A macro tile: the header stream, and the data block that holds its buffers' bulk data.
struct QuadTile
{
    u32 leadingValue = 0;
    float bounds[6] = {};
    std::string texture;
    u32 bufferFlag = 0;
    u32 vertexCount = 0;
    u8 vertexKind = 0;
    u8 vertexType = 12;
    std::vector<u8> vertices; // count x the type's stride, as the device keeps them
    u32 indexIs32 = 0;
    u32 indexCount = 0;
    u32 indexPrimitive = 2;
    std::vector<u8> indices;
};

// The ambient meshes of a tile: plant kinds with their baked lists, the distinct meshes, the grid
// and its batches. Names are resource names; an empty name is no resource.
struct AmbMesh
{
    std::string mesh;
    u8 wind = 0;
    std::vector<u32> instanceWords; // twelve per instance
    std::vector<u16> indices;
};

struct AmbKind
{
    std::string definition;
    bool hasDensityTexture = false; // without one the name is the null string
    std::string densityTexture;
    u32 densityChannel = 0;
    float densityScale = 1.0f;
    std::vector<AmbMesh> meshes;
};

struct AmbBatchMesh
{
    u16 instanceCount = 0;
    float parameters[2] = {};
    s32 distinctIndex = -1;
};

struct AmbBatchEntry
{
    u16 present = 1;
    float drawDistance = 0.0f, fadeRange = 0.0f, rangePair[2] = {};
    std::vector<AmbBatchMesh> meshes;
};

struct AmbBatch
{
    float verticalExtent = 0.0f;
    float min[3] = {}, max[3] = {};
    u16 instanceCount = 0;
    std::vector<AmbBatchEntry> entries;
    bool hasVertices = false;
    u8 vertexKind = 0;
    u8 vertexType = 10;
    u32 vertexCount = 0;
    std::vector<u8> vertices; // count x the type's stride
};

struct AmbTile
{
    std::vector<AmbKind> kinds;
    float terrainScale[3] = {};
    std::string tile;
    std::vector<std::string> distinctMeshes;
    u32 gridWidth = 0, gridHeight = 0;
    std::vector<s32> cells;
    std::vector<AmbBatch> batches;
};

// Instance vertex data: its key table, as written (a key may repeat), and one vertex buffer.
struct InstanceVertexFile
{
    struct Entry
    {
        s32 key[2] = {};
        u32 value = 0;
    };
    u32 startTag = 0x6976645F;
    std::vector<Entry> entries;
    u32 entryCount = ~0u; // the stored count; ~0 writes the entries' number
    u8 vertexKind = 0;
    u8 vertexType = 10;
    u32 vertexCount = 0;
    std::vector<u8> vertices; // count x the type's stride
    u32 endTag = 0x5F697664;
};

std::vector<u8> Write(const TileRenderData& data, bool bigEndian);
// The header stream to `header`, the batches' vertex bytes to `data` (the tag "_end" alone for
// a tile without batches).
void Write(const AmbTile& tile, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data);
void Write(const QuadTile& tile, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data);
void Write(const InstanceVertexFile& file, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data);
std::vector<u8> Write(const WangTileset& set, bool bigEndian);

// Nodes of a full quadtree whose every node draws the first min(blend count, 4) layers, and the
// border samples of tile (tileX, tileZ) of N samples per side from height(x, z) in raw samples,
// x and z counted in samples from the world's first tile.
// A flat macro tile of side x side terrain vertices (kVERTTYPE_QuadTerrain) and its 16-bit index list.
QuadTile MakeQuadTile(u32 side, const std::string& texture);

TileRenderData MakeTileRenderData(u32 levelCount, u32 blendCount, u32 side, u32 tileX, u32 tileZ,
                                  const std::function<u16(s64 x, s64 z)>& height);
} // namespace TerrainDataWriter
