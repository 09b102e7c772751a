#pragma once

#include "core/Shapes.h"
#include "core/Types.h"

#include <cstddef>

struct BatchedMeshData;

// The stored form of a batched set, little-endian:
//   "BMSD" version 1
//   "BTCH" count, per batch: first instance, last instance (inclusive), vertex count, snapshot
//          flags, the mesh's name, the material count and the materials' names
//   "INST" count, per instance: bounds (min, max), batch (u16), index count (u16)
//   "INDX" count, u16 indices, the instances' runs one after the other
//   "LEAF" count, u16 instance index per slot of the hierarchy's leaves
//   "END "
// A name is a u32 length and its bytes. Read it whole, then Bind it to the loaded meshes to get
// what a BatchedSet is made from. The file owns its memory (scene graph tag).
class BatchedMeshFile final
{
public:
    static constexpr u32 kMagic = 0x44534D42; // "BMSD"
    static constexpr u32 kVersion = 1;
    static constexpr u32 kBatchTag = 0x48435442;    // "BTCH"
    static constexpr u32 kInstanceTag = 0x54534E49; // "INST"
    static constexpr u32 kIndexTag = 0x58444E49;    // "INDX"
    static constexpr u32 kLeafTag = 0x4641454C;     // "LEAF"
    static constexpr u32 kEndTag = 0x20444E45;      // "END "
    static constexpr u32 kMaxMaterials = 16;

    struct Batch
    {
        u32 firstInstance = 0;
        u32 lastInstance = 0;
        u32 vertexCount = 0;
        u32 flags = 0;
        u32 meshName = 0; // offset into the name pool
        u32 firstMaterial = 0;
        u32 materialCount = 0;
    };
    struct Instance
    {
        Box3 bounds;
        u16 batch = 0;
        u16 indexCount = 0;
        u32 firstIndex = 0;
    };

    BatchedMeshFile() = default;
    ~BatchedMeshFile() { Clear(); }
    BatchedMeshFile(const BatchedMeshFile&) = delete;
    BatchedMeshFile& operator=(const BatchedMeshFile&) = delete;

    // False, with one log line naming the file and the file left empty, for a wrong tag or
    // version, a count past the bytes left, a batch range that is reversed or past the
    // instances, an instance outside its batch's range, an index at or past its batch's vertex
    // count, index runs that do not add up to the index section, a leaf naming no instance, or a
    // block that could not be had.
    [[nodiscard]] bool Read(const u8* data, size_t size, const char* fileName);
    void Clear();

    // The set's data over the loaded meshes (render thread): each batch's mesh and materials are
    // asked for, and false is answered while one is still loading. Each batch's material list
    // holds a reference that the caller drops (ReleaseMaterials). A mesh whose first subset
    // has fewer vertices than its batch's indices reach fails for good (`refused`, logged once).
    [[nodiscard]] bool Bind(BatchedMeshData& out, bool& refused) const;

    static void ReleaseMaterials(BatchedMeshData& data);

    u32 BatchCount() const { return m_batchCount; }
    u32 InstanceCount() const { return m_instanceCount; }
    u32 IndexCount() const { return m_indexCount; }
    u32 LeafCount() const { return m_leafCount; }
    const Batch& GetBatch(u32 i) const { return m_batches[i]; }
    const Instance& GetInstance(u32 i) const { return m_instances[i]; }
    const u16* Indices() const { return m_indices; }
    const u16* LeafMap() const { return m_leafMap; }
    const char* Name(u32 offset) const { return m_names + offset; }
    const u32* MaterialNames() const { return m_materialNames; }

private:
    Batch* m_batches = nullptr;
    Instance* m_instances = nullptr;
    u16* m_indices = nullptr;
    u16* m_leafMap = nullptr;
    char* m_names = nullptr;        // every name, each followed by a zero byte
    u32* m_materialNames = nullptr; // name-pool offsets, the batches' runs in order
    u32 m_batchCount = 0;
    u32 m_instanceCount = 0;
    u32 m_indexCount = 0;
    u32 m_leafCount = 0;
};
