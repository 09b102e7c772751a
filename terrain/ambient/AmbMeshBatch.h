#pragma once

#include "core/Array.h"
#include "reflection/RsRef.h"

class File;
class Mesh;
class TerrainReader;
class TerrainWriter;
struct VertexBufferDesc;

// What one plant kind draws in one batch: its fade settings and, per mesh, the run of instances
// in the batch's vertex buffer with the two values handed to the shader.
struct AmbMeshBatchEntry
{
    u16 present = 0;  // 0: the kind has no instances here and is skipped
    u8 meshCount = 0; // as stored; only the first three slots are kept
    // False when the stored entry names more meshes than its three slots or a mesh outside the
    // tile's distinct list: such an entry draws nothing.
    bool drawable = true;
    float drawDistance = 0.0f;
    float fadeRange = 0.0f;
    float rangePair[2] = {};
    u16 instanceCounts[3] = {};
    float meshParameters[3][2] = {};
    RsRef<Mesh> meshes[3];
};

// The draw batch of one grid cell of a tile: its bounds, and one instance buffer whose records
// are grouped by entry and, within an entry, by mesh. Owned by its tile's data; the buffer lives
// in the graphics manager's list.
struct AmbMeshBatch
{
    static constexpr u32 kTagBatch = 0x616D6250;       // 'ambP'
    static constexpr u32 kTagEnd = 0x5F656E64;         // '_end'
    static constexpr u32 kVertexChunkTag = 0x44585642; // "BVXD" in a little-endian file

    enum class ReadResult
    {
        Ok,
        Failed,    // the batch is unusable; the tile's reading goes on
        Truncated, // the header stream ended or held an impossible record: the tile cannot load
    };

    float min[3] = {};
    float max[3] = {};
    float verticalExtent = 0.0f;
    u16 instanceCount = 0;
    u16 entryCount = 0;
    Array<AmbMeshBatchEntry> entries{MemoryTag::AmbMesh};
    VertexBufferDesc* vertexBuffer = nullptr;

    // Reads the record; a mesh index selects the tile's distinct mesh (an index outside the list
    // is no mesh), and valid meshes are requested. A vertex-buffer chunk takes its bytes from
    // `data` (a memory file) at its position and makes the buffer through the graphics manager.
    // A value other than the chunk tag where the chunk may stand is consumed and leaves the batch
    // without a buffer, which fails the batch.
    ReadResult Read(const Array<RsRef<Mesh>>& distinctMeshes, TerrainReader& in, File* data, const char*& why);
    // Mesh handles are written as positions in `distinctMeshes` (-1 when absent); the buffer's
    // locked contents go to `bulk`. False when the buffer cannot be read back.
    bool Write(const Array<RsRef<Mesh>>& distinctMeshes, TerrainWriter& out, TerrainWriter& bulk) const;
    // Gives the buffer back to the graphics manager and empties the entries.
    void Release();
};
