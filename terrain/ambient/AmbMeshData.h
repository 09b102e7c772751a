#pragma once

#include "core/Array.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class File;
class Mesh;
class TerrainReader;
class TerrainRefNames;
class TerrainWriter;
class Texture;
struct AmbMeshDefinition;

// One baked plant instance: twelve words that the program keeps, copies and writes as they are.
struct AmbMeshInstance
{
    u32 words[12];
};
static_assert(sizeof(AmbMeshInstance) == 48);

// One plant kind as baked onto one tile: its definition and density source, the meshes chosen
// for it with their wind flags, and per mesh slot the baked instance and index lists.
struct AmbMeshData : Object
{
    QUILL_RECORD(AmbMeshData)
public:
    static constexpr u32 kMaxMeshes = 3;
    static constexpr u32 kTagMesh = 0x6D736864;    // 'mshd'
    static constexpr u32 kTagElement = 0x616D6D64; // 'ammd'

    AmbMeshData();
    AmbMeshData(const AmbMeshData&) = default;
    AmbMeshData& operator=(const AmbMeshData&) = default;

    RsRef<AmbMeshDefinition> Definition;
    RsRef<Texture> DensityTexture;
    u32 DensityChannel = 0;
    float DensityScale = 1.0f;
    u32 NumMesh = 0; // slots in use, 0 to 3
    RsRef<Mesh> Meshes[kMaxMeshes];
    Array<AmbMeshInstance> instances[kMaxMeshes];
    Array<u16> indices[kMaxMeshes];
    bool HasWindResponse[kMaxMeshes] = {false, false, false};

    // The element's binary record from the header stream. The density texture's name is read and
    // dropped (the handle stays none). False on a missing tag, a mesh count above 3, a list past
    // the end of the stream or a short read.
    [[nodiscard]] bool ReadBinary(TerrainReader& in, TerrainRefNames& names, const char*& why);
    void WriteBinary(TerrainWriter& out, TerrainRefNames& names) const;

    static void DeclareAttributes(AttributeArray& list);
};
