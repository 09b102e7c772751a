#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"

// The stored form of a mesh: the "mesh" chunk with its "mtrl" list and "sbst" subsets, each with
// its "DXVB" vertex streams and "DXIB" index chunk. Reading checks every tag, count, size and
// index against the bytes left (with overflow-safe arithmetic) and the vertex type against the
// 33 formats, and fails on the first fault; vertex and index data, and blend-shape records, are
// kept as the file's bytes (copied, or borrowed in place when the caller keeps the file). Writing produces the same form in either byte order; raw vertex and
// index data and blend-shape records are copied as they stand, every other field is converted.
struct MeshFileStream
{
    u32 count = 0;
    u8 kind = 0;
    u8 vertexType = 0;
    Array<u8> data{MemoryTag::Mesh}; // count x the type's size, unless borrowed
    const u8* borrowed = nullptr;    // the file's own vertex bytes, when read with MeshBytes::Borrow

    const u8* Bytes() const { return borrowed ? borrowed : data.Data(); }
};

// One record of a blend-shape target: the vertex of stream 0 it moves, then the offsets the
// target adds to that vertex at weight 1, each a signed 16-bit fraction of 32767: the position in
// the units of the compressed position (before the mesh's position range scales it), the normal
// and the tangent. The last field is carried and not read. Records hold the file's byte order
// (this platform's for the files it loads).
struct BlendShapeRecord
{
    static constexpr float kUnit = 1.0f / 32767.0f;

    u32 vertex = 0;
    s16 position[3] = {};
    s16 normal[3] = {};
    s16 tangent[3] = {};
    u16 reserved = 0;
};
static_assert(sizeof(BlendShapeRecord) == 24, "a blend-shape record is 24 bytes");

struct MeshFileSubset
{
    u32 materialIndex = 0; // the low 8 bits are the subset's
    Array<MeshFileStream> streams{MemoryTag::Mesh};
    Array<Array<u8>> blendShapeTargets{MemoryTag::Blendshapes}; // 24-byte records
    Array<u16> blendShapeTargetKeys{MemoryTag::Blendshapes};
    u16 blendShapeKey = 0xFFFF;
    String name;
    u32 is32 = 0;
    u32 indexCount = 0;
    u32 primitiveType = 2;
    Array<u8> indices{MemoryTag::Mesh}; // unless borrowed
    const u8* borrowedIndices = nullptr;
    Array<u8> joints{MemoryTag::Mesh};
    s16 maxJoint = -1; // the largest joint, -1 without joints
    float sphere[4] = {};
    float box[6] = {};
    s8 depthBias = 0;
    u8 foliage = 0, reserved8 = 0, hiddenFromDepth = 0, shadowOnly = 0, noShadow = 0, rigidSkinning = 0;
    u16 reserved16[4] = {};

    const u8* IndexBytes() const { return borrowedIndices ? borrowedIndices : indices.Data(); }
    u64 IndexByteCount() const { return u64(indexCount) * (is32 ? 4 : 2); }
};

struct MeshFileData
{
    static constexpr u32 kTagMesh = 0x6D657368;
    static constexpr u32 kTagMaterials = 0x6D74726C;
    static constexpr u32 kTagSubset = 0x73627374;
    static constexpr u32 kTagVertices = 0x44585642;
    static constexpr u32 kTagIndices = 0x44584942;
    static constexpr u32 kBlendShapeRecordSize = 24;
    static constexpr u32 kMaxNameLength = 255;

    float sphere[4] = {};
    float box[6] = {};
    float positionRange[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    float mipConstantUV0 = -1.0f;
    float mipConstantUV1 = -1.0f;
    Array<String> materials{MemoryTag::Mesh}; // material resource names
    Array<MeshFileSubset> subsets{MemoryTag::Mesh};
    s16 maxJoint = -1;
    s16 maxBlendShape = -1;
};

// Whether a read copies the vertex and index bytes or points into the file's bytes, which must then
// outlive the record (the device buffers are filled straight from the file).
enum class MeshBytes
{
    Copy,
    Borrow,
};

namespace MeshFile
{
// False on the first fault (a tag, the version, a count or size past the data, a vertex type
// outside 0..32); `out` is then left partly filled and must be discarded. The byte order is
// taken from the leading tag.
[[nodiscard]] bool Read(const u8* data, u64 size, MeshFileData& out, MeshBytes bytes = MeshBytes::Copy);
void Write(const MeshFileData& mesh, bool bigEndian, Array<u8>& out);

// The first blend-shape record that names a vertex past its subset's stream 0: false when every
// record is in range, else true with where it lies.
struct StrayBlendShapeVertex
{
    u32 subset = 0;
    u32 target = 0;
    u32 vertex = 0;
    u32 vertexCount = 0;
};
bool FindStrayBlendShapeVertex(const MeshFileData& mesh, StrayBlendShapeVertex& out);
} // namespace MeshFile
