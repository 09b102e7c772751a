#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "terrain/ambient/AmbMeshData.h"

class File;
class Mesh;
class TerrainRefNames;
struct TileData;
struct AmbMeshBatch;

// Everything ambient on one terrain tile: the plant kinds, the tile's terrain scale, a handle
// back to the tile, the meshes its batches draw, and a grid of cells whose batches hold the
// instance buffers. A binary resource made and destroyed on its type's owner thread (it owns
// device buffers); once loaded it does not change.
struct AmbTileData : Object
{
    QUILL_RECORD(AmbTileData)
public:
    static constexpr u32 kTagMeshData = 0x616D6474; // 'amdt'
    static constexpr u32 kTagTile = 0x616D6274;     // 'ambt'
    static constexpr u32 kTagEnd = 0x5F656E64;      // '_end'

    AmbTileData() = default;
    ~AmbTileData();
    AmbTileData(const AmbTileData&) = delete;
    AmbTileData& operator=(const AmbTileData&) = delete;

    Array<AmbMeshData> MeshData{MemoryTag::Container};
    vec3 TerrainScale;
    RsRef<TileData> TileData_;
    Array<RsRef<Mesh>> distinctMeshes{MemoryTag::AmbMesh};
    u32 gridWidth = 0;
    u32 gridHeight = 0;
    Array<s32> cells{MemoryTag::AmbMesh}; // width x height, row by row: a batch index or -1
    Array<AmbMeshBatch*> batches{MemoryTag::AmbMesh};
    const u8* loadCursor = nullptr; // the data block while a load runs

    // A new empty tile (memory tag "AmbMesh"), or null when memory is short.
    static AmbTileData* Create();
    static void Destroy(AmbTileData* tile);

    // Reads the stored form from the header stream and takes the batches' vertex bytes from
    // `data` (a memory file) at its position. False, with `why` set, on a wrong or missing tag, a
    // count or list past the end of the stream, or a buffer the device refused; the tile then holds
    // what was read so far and must be destroyed.
    [[nodiscard]] bool Load(File* header, File* data, TerrainRefNames& names, const char*& why);
    // Writes the stored form for a target platform (1, 2 and 3 byte-swapped). The distinct mesh
    // list is built afresh from the batches. False when the grid's size disagrees with its cells
    // (the header then ends after the three counts) or a buffer cannot be read back.
    [[nodiscard]] bool Write(File* header, File* data, u32 platform, TerrainRefNames& names) const;
    // Bytes the tile stands for on a target platform (instance records of 24 bytes on this one,
    // 16 on the others).
    u32 GetMemorySize(u32 platform = 0) const;

    // Asks the rendering core to request what each loaded distinct mesh depends on (nothing
    // while no request is installed) and a distinct mesh not loaded yet at priority 100. Answers
    // whether every distinct mesh and what it depends on are loaded.
    bool RequestMeshDependencies() const;
    // The rendering core's request: asks for a loaded mesh's resources and answers whether all
    // of them are loaded. Null for none.
    using MeshDependencyRequest = bool (*)(u32 meshHandle);
    static void SetMeshDependencyRequest(MeshDependencyRequest request);

    static void DeclareAttributes(AttributeArray& list);

private:
    void ReleaseContents();
};
