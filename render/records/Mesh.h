#pragma once

#include "core/Array.h"
#include "core/Shapes.h"
#include "core/String.h"
#include "core/Types.h"

class Material;
class MeshBufferLayer;
class VertexDeclaration;
struct IndexBufferDesc;
struct MeshFileData;
struct MeshFileSubset;
struct VertexBufferDesc;

// One draw of a mesh: its vertex streams (stream 0 first) with their shared declaration, the
// index buffer, the material by index into the mesh's list, skinning joints, bounds and flags.
// The buffers live in the graphics manager's lists; the subset returns them to it.
struct MeshSubset
{
    VertexDeclaration* vertexDeclaration = nullptr;
    Array<VertexBufferDesc*> vertexStreams{MemoryTag::Mesh};
    IndexBufferDesc* indexBuffer = nullptr;
    u32 vertexCount = 0;
    u8 materialIndex = 0;
    s16 maxJoint = -1;
    u16 blendShapeKey = 0xFFFF;
    Array<u8> joints{MemoryTag::Mesh};
    Sphere boundingSphere;
    Box3 boundingBox;
    Array<Array<u8>> blendShapeTargets{MemoryTag::Blendshapes};
    Array<u16> blendShapeTargetKeys{MemoryTag::Blendshapes};
    // For a subset with targets: its vertices as the deformation buffer holds them (position,
    // normal and tangent, three floats each, the morph vertex format), decoded from stream 0 when
    // the subset is read; the blend starts from them. Empty otherwise.
    static constexpr u32 kMorphFloats = 9;
    Array<float> morphBase{MemoryTag::Blendshapes};
    String name;
    s8 depthBias = 0;
    u8 foliage = 0, reserved8 = 0, hiddenFromDepth = 0, shadowOnly = 0, noShadow = 0, rigidSkinning = 0;
    u16 reserved16[4] = {};
    // The subset's streams with an ambient instance stream of `instancingType`, made by the first
    // instanced draw; shared with the graphics manager's list, which owns it.
    VertexDeclaration* instancingDeclaration = nullptr;
    u8 instancingType = 0xFF;
};

// The device object of a mesh whose layer keeps its buffers apart from the subsets' records
// (Direct3D 11): destroying it gives them back.
struct MeshInternal
{
    MeshInternal() = default;
    MeshInternal(const MeshInternal&) = delete;
    MeshInternal& operator=(const MeshInternal&) = delete;
    virtual ~MeshInternal() = default;
};

// The drawable geometry of one level of detail: subsets, the materials they refer to, and the
// mesh's bounds and compressed-position range. Made by the graphics manager (from a file's data
// or in code) and destroyed through it; read only once built.
class Mesh final
{
public:
    // `manager` makes and takes back the subsets' buffers and declarations; null for a mesh whose
    // device object holds them.
    explicit Mesh(MeshBufferLayer* manager) : m_manager(manager) {}
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Asks for the load of a mesh row at the priority of a prefetch level (RenderResource::Prefetch).
    static void Prefetch(u32 handle, u32 level);

    // Creates the device buffers and declarations of every subset from a read file; false (the
    // mesh then holds what was built so far, which its destruction returns) when the device
    // refuses a buffer.
    [[nodiscard]] bool Build(const MeshFileData& file);
    // Everything of a read file but the device buffers and declarations, for a layer whose device
    // object (`internal`) holds them: the subsets keep no streams and no index buffer.
    void Describe(const MeshFileData& file);
    // A subset made in code; the material joins the list when it is not in it yet. The mesh box
    // grows to hold the subset's (from the point at the origin) and the sphere follows the box.
    MeshSubset* AddSubset(const Box3& box, const Sphere& sphere, Material* material, VertexBufferDesc* vertices,
                          IndexBufferDesc* indices);

    // The stored form of the mesh, its vertices and indices read back from the device buffers;
    // false when a buffer cannot be read (a dynamic buffer, or a refused lock).
    [[nodiscard]] bool ToFile(MeshFileData& file) const;
    // Bytes the mesh stands for: its records, the device buffers' sizes, joints and blend shapes.
    u32 GetMemorySize() const;

    const Array<MeshSubset*>& Subsets() const { return m_subsets; }
    // The material of a subset; null when its index is past the list (it draws with none).
    Material* SubsetMaterial(const MeshSubset& subset) const;

    Array<Material*> materials{MemoryTag::Mesh}; // borrowed; null for a reference not yet resolved
    Array<String> materialNames{MemoryTag::Mesh};
    // The Material handles of the names, looked up once by the first draw that binds materials by
    // handle (ambient meshes) on the render thread; empty until then.
    Array<u32> materialHandles{MemoryTag::Mesh};
    u32 lightingFlag = 0;
    s16 maxBlendShape = -1;
    s16 maxJoint = -1;
    float mipConstantUV0 = -1.0f;
    float mipConstantUV1 = -1.0f;
    Sphere boundingSphere;
    Box3 boundingBox;
    Box3 positionRange{vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)};
    u32 handle = 0xFFFFFFF0u;
    // Owned; null on the Direct3D 9 layer, whose subsets hold their buffers.
    MeshInternal* internal = nullptr;

private:
    bool ReadFile(const MeshFileData& file, bool buffers);
    bool BuildSubset(const MeshFileSubset& file, MeshSubset& subset);
    static void DescribeSubset(const MeshFileSubset& file, MeshSubset& subset);
    void ChooseDeclaration(MeshSubset& subset);

    MeshBufferLayer* m_manager;
    Array<MeshSubset*> m_subsets{MemoryTag::Mesh};
};
