/*
 * Serialises terrain structures to bytes in either byte order, and builds synthetic quad tiles and
 * tile render data that can be passed to the same writers. All the Write overloads send their
 * fields through one byte sink, in the exact order of the format. The simpler ones return a single
 * buffer; those with vertex data fill a header that describes the buffers and a separate data part
 * that holds them.
 */
#include "tools/TerrainDataWriter.h"

#include "terrain/RndTileData.h"
#include "terrain/TileBorderSamples.h"

#include <bit>
#include <cstring>

namespace
{
// The byte order is chosen once, here, and applied to every value that passes through. Vertex and
// index bytes are appended without the sink, so they must already be in the order wanted.
class TerrainByteSink
{
public:
    explicit TerrainByteSink(bool bigEndian) : m_big(bigEndian) {}

    void U32(u32 v)
    {
        // 0x01020304 goes out as 01 02 03 04 when big-endian and as 04 03 02 01 otherwise.
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(u8(m_big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    void U16(u16 v)
    {
        m_bytes.push_back(u8(m_big ? v >> 8 : v));
        m_bytes.push_back(u8(m_big ? v : v >> 8));
    }
    void F32(float v) { U32(std::bit_cast<u32>(v)); }
    void U8(u8 v) { m_bytes.push_back(v); }
    // The length counts the terminating zero, so an empty name takes five bytes: a length of 1 and
    // the zero.
    void Name(const std::string& name)
    {
        U32(u32(name.size() + 1));
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        m_bytes.push_back(0);
    }
    // Moves the bytes out, so it belongs at the end, after the last value.
    std::vector<u8> Take() { return std::move(m_bytes); }

private:
    bool m_big;
    std::vector<u8> m_bytes;
};
} // namespace

namespace TerrainDataWriter
{
std::vector<u8> Write(const TileRenderData& data, bool bigEndian)
{
    TerrainByteSink out(bigEndian);
    out.U32(1);
    out.U32(data.levelCount);
    out.F32(data.blendTexelRatio);
    out.Name(data.combinedBlend);
    out.Name(data.occlusion);
    out.Name(data.macro);
    out.U32(u32(data.blends.size()));
    for (const BlendLayer& blend : data.blends)
    {
        out.Name(blend.material);
        out.F32(blend.diffuseExtent);
        out.U8(blend.autoProject);
        for (float r : blend.rotation)
            out.F32(r);
    }
    // No count is written for the node words, so their number has to agree with levelCount, six
    // words per node as MakeTileRenderData produces them. The border samples below likewise have
    // only side to go by.
    for (u32 word : data.nodeWords)
        out.U32(word);
    out.U32(RndTileData::kBorderTag);
    out.U32(data.side);
    for (u16 sample : data.border)
        out.U16(sample);
    return out.Take();
}

std::vector<u8> Write(const WangTileset& set, bool bigEndian)
{
    TerrainByteSink out(bigEndian);
    out.U32(u32(set.tiles.size()));
    out.U32(set.gridSize);
    out.U32(set.layerCount);
    for (const WangTile& tile : set.tiles)
    {
        for (u32 edge : tile.edges)
            out.U32(edge);
        // The grids are written without lengths of their own; only gridSize and layerCount above
        // describe them, so every tile must match those two.
        for (const std::vector<u32>& grid : tile.layers)
            for (u32 value : grid)
                out.U32(value);
        // Points are counted in pairs of floats: six floats are written as a count of 3.
        out.U32(u32(tile.points.size() / 2));
        for (float p : tile.points)
            out.F32(p);
        out.U32(tile.trailingValue);
    }
    return out.Take();
}

void Write(const QuadTile& tile, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data)
{
    TerrainByteSink out(bigEndian);
    out.U32(tile.leadingValue);
    for (float value : tile.bounds)
        out.F32(value);
    out.Name(tile.texture);
    out.U32(0x65646779);
    out.U32(tile.bufferFlag);
    // The buffer descriptions are written only for flag 0. The data part follows the same test
    // below, so header and data stay in step: with any other flag the data is empty, even if the
    // tile holds vertices.
    if (tile.bufferFlag == 0)
    {
        out.U32(0x44585642);
        out.U32(tile.vertexCount);
        out.U8(tile.vertexKind);
        out.U8(tile.vertexType);
        out.U32(0x44584942);
        out.U32(tile.indexIs32);
        out.U32(tile.indexCount);
        out.U32(tile.indexPrimitive);
    }
    header = out.Take();
    // The vertices come first and the indices follow directly, with no padding between them.
    data = tile.vertices;
    if (tile.bufferFlag == 0)
        data.insert(data.end(), tile.indices.begin(), tile.indices.end());
    else
        data.clear();
}

void Write(const InstanceVertexFile& file, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data)
{
    TerrainByteSink out(bigEndian);
    out.U32(file.startTag);
    // An entryCount with all bits set means the real number of entries. Any other value is written
    // as given, even if it differs from the entries that follow.
    out.U32(file.entryCount == ~0u ? u32(file.entries.size()) : file.entryCount);
    for (const InstanceVertexFile::Entry& entry : file.entries)
    {
        out.U32(u32(entry.key[0]));
        out.U32(u32(entry.key[1]));
        out.U32(entry.value);
    }
    out.U32(0x44585642);
    out.U32(file.vertexCount);
    out.U8(file.vertexKind);
    out.U8(file.vertexType);
    out.U32(file.endTag);
    header = out.Take();
    data = file.vertices;
}

void Write(const AmbTile& tile, bool bigEndian, std::vector<u8>& header, std::vector<u8>& data)
{
    // out becomes the header; bulk holds only what must open the data part.
    TerrainByteSink out(bigEndian);
    TerrainByteSink bulk(bigEndian);
    out.U32(u32(tile.kinds.size()));
    for (const AmbKind& kind : tile.kinds)
    {
        out.Name(kind.definition);
        // A missing texture is a bare zero length, which differs from an empty name, whose length
        // is 1.
        if (kind.hasDensityTexture)
            out.Name(kind.densityTexture);
        else
            out.U32(0);
        out.U32(kind.densityChannel);
        out.F32(kind.densityScale);
        out.U32(u32(kind.meshes.size()));
        for (const AmbMesh& mesh : kind.meshes)
        {
            out.U32(0x6D736864);
            out.Name(mesh.mesh);
            out.U8(mesh.wind);
            // An instance is 12 words, so 24 words are written as a count of 2.
            out.U32(u32(mesh.instanceWords.size() / 12));
            for (u32 word : mesh.instanceWords)
                out.U32(word);
            out.U32(u32(mesh.indices.size()));
            for (u16 index : mesh.indices)
                out.U16(index);
        }
        out.U32(0x616D6D64);
    }
    out.U32(0x616D6474);
    for (float value : tile.terrainScale)
        out.F32(value);
    out.Name(tile.tile);
    out.U32(0x616D6274);
    out.U32(u32(tile.distinctMeshes.size()));
    for (const std::string& mesh : tile.distinctMeshes)
        out.Name(mesh);
    out.U32(tile.gridWidth);
    out.U32(tile.gridHeight);
    out.U32(u32(tile.batches.size()));
    for (s32 cell : tile.cells)
        out.U32(u32(cell));
    // Without batches the data part is this single word. With batches bulk stays empty and the
    // data part is nothing but their vertices.
    if (tile.batches.empty())
        bulk.U32(0x5F656E64);
    for (const AmbBatch& batch : tile.batches)
    {
        out.U32(0x616D6250);
        out.F32(batch.verticalExtent);
        for (float value : batch.min)
            out.F32(value);
        for (float value : batch.max)
            out.F32(value);
        out.U16(batch.instanceCount);
        out.U16(u16(batch.entries.size()));
        for (const AmbBatchEntry& entry : batch.entries)
        {
            out.U16(entry.present);
            // The mesh count has one byte, so an entry can hold at most 255 meshes; the batch's
            // entry count above has two.
            out.U8(u8(entry.meshes.size()));
            for (float value : {entry.drawDistance, entry.fadeRange, entry.rangePair[0], entry.rangePair[1]})
                out.F32(value);
            for (const AmbBatchMesh& mesh : entry.meshes)
            {
                out.U16(mesh.instanceCount);
                out.F32(mesh.parameters[0]);
                out.F32(mesh.parameters[1]);
                out.U32(u32(mesh.distinctIndex));
            }
        }
        if (batch.hasVertices)
        {
            out.U32(0x44585642);
            out.U32(batch.vertexCount);
            out.U8(batch.vertexKind);
            out.U8(batch.vertexType);
        }
        out.U32(0x5F656E64);
    }
    out.U32(0x5F656E64);
    header = out.Take();
    data = bulk.Take();
    // Must visit the batches in the same order and under the same condition as the loop above,
    // because the header gives no offsets: each vertex description is matched to its bytes by
    // order alone.
    for (const AmbBatch& batch : tile.batches)
        if (batch.hasVertices)
            data.insert(data.end(), batch.vertices.begin(), batch.vertices.end());
}

// Builds a flat grid of side * side vertices with two triangles per cell: side 3 gives 9 vertices
// and 4 * 6 = 24 indices. side must be from 1 to 256, since grid positions are stored in one byte
// and indices in two.
QuadTile MakeQuadTile(u32 side, const std::string& texture)
{
    QuadTile tile;
    tile.leadingValue = 0x51554144;
    const float extent = float(side - 1);
    const float bounds[6] = {0.0f, 0.0f, 0.0f, extent, 1.0f, extent};
    std::memcpy(tile.bounds, bounds, sizeof(bounds));
    tile.texture = texture;
    tile.vertexCount = side * side;
    for (u32 j = 0; j < side; ++j)
        for (u32 i = 0; i < side; ++i)
        {
            // The scaled values keep only their low byte, so j * 16 starts again at 0 when j
            // reaches 16.
            const u8 vertex[16] = {u8(i), u8(j), u8(j * 16), u8(i * 8), 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0};
            tile.vertices.insert(tile.vertices.end(), vertex, vertex + 16);
        }
    for (u32 j = 0; j + 1 < side; ++j)
        for (u32 i = 0; i + 1 < side; ++i)
        {
            // v is the cell's corner at the lowest i and j. With side 3 and i = j = 1 it is 4, and
            // the triangles are 4, 7, 5 and 5, 7, 8, which share the edge from 5 to 7.
            const u32 v = j * side + i;
            for (u32 index : {v, v + side, v + 1, v + 1, v + side, v + side + 1})
            {
                // Low byte first whatever order Write is later asked for, as Write copies these
                // bytes unchanged.
                tile.indices.push_back(u8(index));
                tile.indices.push_back(u8(index >> 8));
            }
            tile.indexCount += 6;
        }
    return tile;
}

TileRenderData MakeTileRenderData(u32 levelCount, u32 blendCount, u32 side, u32 tileX, u32 tileZ,
                                  const std::function<u16(s64 x, s64 z)>& height)
{
    TileRenderData data;
    data.levelCount = levelCount;
    data.blendTexelRatio = 0.25f;
    data.combinedBlend = "terrain_blend";
    data.occlusion = "terrain_occlusion";
    for (u32 i = 0; i < blendCount; ++i)
    {
        BlendLayer blend;
        blend.material = "terrain_layer" + std::to_string(i);
        blend.diffuseExtent = 4.0f * float(i + 1);
        blend.autoProject = u8(i == 1);
        blend.rotation[1] = 15.0f * float(i);
        data.blends.push_back(blend);
    }
    // At most four layers are used by a node, however many the tile lists.
    const u32 used = blendCount < 4 ? blendCount : 4;
    for (u64 n = 0; n < QuadtreeNodeCount(levelCount); ++n)
    {
        // All four layer numbers are written even when fewer are used: with two layers a node is
        // 2, 0, 1, 2, 3, 1, and with one it is 1, 0, 1, 2, 3, 0.
        const u32 words[6] = {used, 0, 1, 2, 3, used > 1 ? 1u : 0u};
        data.nodeWords.insert(data.nodeWords.end(), words, words + 6);
    }
    data.side = side;
    // Sized before Fill, which receives only a raw pointer and so cannot grow the vector.
    data.border.resize(size_t(TileBorderSamples::BlockCount(side)));
    // Widened before multiplying, so large tile numbers do not wrap at 32 bits. Tile 2 with side
    // 65 starts at sample 130.
    const s64 x0 = s64(tileX) * side, z0 = s64(tileZ) * side;
    // Fill asks by row and column while height takes x and z, so the column goes to x and the row
    // to z.
    TileBorderSamples::Fill(data.border.data(), side,
                            [&](s32 row, s32 column) { return height(x0 + column, z0 + row); });
    return data;
}
} // namespace TerrainDataWriter
