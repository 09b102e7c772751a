#pragma once

#include "core/Shapes.h"
#include "core/Types.h"

class File;
class TerrainRefNames;
class VertexDeclaration;
struct IndexBufferDesc;
struct VertexBufferDesc;

// Who makes it is not part of the program: only writing and freeing a tile read it.
struct QuadTileEdgeData
{
    u8* bytes = nullptr;
    u32 byteCount = 0;
    u8* elements = nullptr; // 20-byte records
    u32 elementCount = 0;
    u32 values[2] = {};
};

// The stored form of a macro tile as read, before any device buffer exists: header fields, and the
// two buffer chunks with their bulk data left in the data block.
struct QuadTileStored
{
    static constexpr u32 kTag = 0x65646779;
    static constexpr u32 kVertexChunkTag = 0x44585642; // "BVXD" in a little-endian file
    static constexpr u32 kIndexChunkTag = 0x44584942;  // "BIXD"

    u32 leadingValue = 0;
    float bounds[6] = {};
    u32 texture = 0xFFFFFFF0u;
    u32 bufferFlag = 0;
    u32 vertexCount = 0;
    u8 vertexKind = 0;
    u8 vertexType = 0;
    u32 vertexStride = 0;
    const u8* vertices = nullptr;
    u32 indexIs32 = 0;
    u32 indexCount = 0;
    u32 indexPrimitive = 0;
    const u8* indices = nullptr;

    // Reads the header stream and takes the chunks' data from `data` (a memory file) at its
    // position. False, with `why` set, on a wrong tag, a vertex type without a layout or bulk data
    // past the block.
    [[nodiscard]] bool Read(File* header, File* data, TerrainRefNames& names, const char*& why);
};

// A prepared mesh of one macro tile of a static quad level, with its texture and bounds. Created
// and destroyed on the owner thread of its type; the buffers live in the graphics manager's lists.
struct QuadTileData
{
    u32 Texture = 0xFFFFFFF0u;
    u32 unnamed0 = 0;
    u32 ExtraBytes = 0;
    u32 unnamed1 = 0;
    QuadTileEdgeData* EdgeData = nullptr;
    VertexDeclaration* VertexDeclaration_ = nullptr;
    VertexBufferDesc* VertexBuffer = nullptr;
    IndexBufferDesc* IndexBuffer = nullptr;
    u32 LeadingValue = 0;
    Box3 Bounds;

    static QuadTileData* Create();
    // Releases the buffers through the graphics manager and frees the edge record.
    static void Destroy(QuadTileData* tile);

    // A tile whose buffer flag is non-zero loads without buffers. Otherwise both buffers are made
    // through the graphics manager (none exists: the load fails). Null, everything made released,
    // on any failure.
    static QuadTileData* Read(File* header, File* data, TerrainRefNames& names, const char*& why);
    // Header fields to `header`; the buffers' chunk headers to `header` and their locked contents,
    // as the device holds them, to `data`. A tile with an edge record writes a non-zero buffer flag and no chunks.
    bool Write(File* header, File* data, u32 platform, TerrainRefNames& names) const;
    u32 MemoryFootprint() const;
};
