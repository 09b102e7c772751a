#pragma once

#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/records/Mesh.h"

class Dx11RenderContext;
struct Dx11IndexBuffer;
struct Dx11VertexBuffer;
struct Dx11VertexDeclaration;
struct IndexBufferDesc;
struct MeshFileData;
struct VertexBufferDesc;
struct MeshFileSubset;

// What the mesh draws read of a material: its alpha kind, blend mode, pass masks, flags, the
// technique its shader names, and its albedo texture with the handle it came from.
class Material;
struct MeshDrawTint;
namespace MaterialBinding
{
struct ViewState;
} // namespace MaterialBinding

struct Dx11MeshMaterial
{
    // Alpha kinds.
    static constexpr u8 kBinaryAlpha = 2;
    static constexpr u8 kMaskedBinaryAlpha = 3;
    static constexpr u8 kTextureAlpha = 4;
    // Flags.
    static constexpr u32 kTwoSided = 0x8;
    static constexpr u32 kBlended = 0x100; // drawn after the opaque subsets
    static constexpr u32 kCastsDepth = 0x1000; // when blended

    u8 kind = 0;
    u32 blendMode = 0;
    u32 passMask = 0;
    u32 alternatePassMask = 0;
    u32 flags = 0;
    u32 techniqueId = ~0u;
    // A valid handle whose texture is null is still loading: the material cannot be drawn.
    u32 albedoHandle = 0xFFFFFFF0u;
    const Dx11GraphicsManager::Target* albedo = nullptr;
    float tiling[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float transparency = 1.0f; // the material's alpha, 1 opaque
    // The material itself with the draw's tint and fade and the pass's view state, when the draw
    // has one: binding then writes every value of it as the other layer does (borrowed, for the
    // draw). Without it only the fields above are written.
    const Material* source = nullptr;
    const MeshDrawTint* tint = nullptr;
    float fade = 1.0f;
    const MaterialBinding::ViewState* view = nullptr;

    bool AlbedoLoading() const;
};

// One subset of a Direct3D 11 mesh.
struct Dx11MeshSubset
{
    const Dx11VertexDeclaration* declaration = nullptr;
    const Dx11VertexBuffer* vertices = nullptr;
    const Dx11IndexBuffer* indices = nullptr;
    u32 materialIndex = 0;
    u32 vertexCount = 0;
    Array<u16> bones{MemoryTag::Mesh};
    Box3 bounds;
    Sphere sphere;
    u8 depthLayer = 0; // above 0: a decal subset, drawn with a raised depth offset
    u8 foliage = 0;
    u8 rigidSkinning = 0;
    u8 neverDepth = 0;  // never drawn by the depth pass
    u8 notInMesh = 0;   // not by the mesh pass, nor by the depth pass without its pass kind
    u8 notInKindPass = 0; // not by the depth pass with its pass kind
};

struct Dx11Mesh
{
    Array<Dx11MeshSubset*> subsets{MemoryTag::Mesh}; // borrowed
    s32 skeleton = -1;
    Box3 bounds;
};

// A mesh made from its stored form (MeshFile): one subset a stored subset, its first vertex
// stream and its indices in immutable buffers of the graphics manager, which takes them back
// (freed one flush later) when the mesh is destroyed. It is the device object of the mesh record
// the graphics manager makes from the same file.
class Dx11BuiltMesh final : public MeshInternal
{
public:
    // Null, with every buffer made so far given back, when a subset's buffers or declaration
    // cannot be made.
    static Dx11BuiltMesh* Build(Dx11GraphicsManager& manager, const MeshFileData& file);
    static void Destroy(Dx11BuiltMesh* mesh);

    const Dx11Mesh& Mesh() const { return m_mesh; }
    // The record's subsets (made from the same file, in the same order) take this mesh's streams,
    // indices and declarations as records of the core, so that the draws of a subset alone
    // (batched meshes, ambient meshes, the primitive models) reach them. The views go with this
    // mesh: a record that outlives it must forget them (ForgetBuffers).
    void LendBuffers(::Mesh& record);
    static void ForgetBuffers(::Mesh& record);

    Dx11BuiltMesh(const Dx11BuiltMesh&) = delete;
    Dx11BuiltMesh& operator=(const Dx11BuiltMesh&) = delete;

private:
    explicit Dx11BuiltMesh(Dx11GraphicsManager& manager) : m_manager(manager) {}
    ~Dx11BuiltMesh() override;
    bool BuildSubset(const MeshFileSubset& file, Dx11MeshSubset& subset);

    Dx11GraphicsManager& m_manager;
    Dx11Mesh m_mesh;
    Array<Dx11VertexBuffer*> m_vertexBuffers{MemoryTag::Mesh};
    Array<Dx11IndexBuffer*> m_indexBuffers{MemoryTag::Mesh};
    // The first of each subset's vertex buffers in m_vertexBuffers, and the views lent out.
    Array<u32> m_firstStream{MemoryTag::Mesh};
    Array<VertexBufferDesc*> m_vertexViews{MemoryTag::Mesh};
    Array<IndexBufferDesc*> m_indexViews{MemoryTag::Mesh};
};

// Where a subset's replacement vertices start (its morphed vertices in the frame's deformation
// buffer), drawn with the standard declaration of that buffer's vertex type.
struct Dx11VertexRemap
{
    const Dx11VertexBuffer* vertices = nullptr;
    u32 firstVertex = 0;
};

struct Dx11MeshDrawParams
{
    mat4 world;
    const float* bonePalette = nullptr; // 3 x 4 floats an entry
    u32 paletteSize = 0;
    const Dx11MeshMaterial* const* materials = nullptr; // the instance's list, by subset material index
    u32 materialCount = 0;
    u32 overrideMask = 0; // pass-mask bits the instance takes from the alternate mask
    // Six planes: a subset whose sphere, moved by the world matrix, lies outside is skipped.
    const Plane* cullFrustum = nullptr;
    const Dx11VertexRemap* remaps = nullptr; // by subset index; a remap without vertices keeps the subset's
    const Dx11VertexBuffer* instanceData = nullptr;
    u32 vertexBase = 0;
    u32 rangeFirst = 0;
    u32 rangeCount = 0; // 0: the whole index buffer
    // Indices bound in place of the subsets' own (a batch's merged stream), drawn over the range.
    const Dx11IndexBuffer* rangeIndices = nullptr;
    bool mirror = false;
    bool invertDepth = false;
    bool forceDepthWrite = false;
    u32 quality = 0;
    u8 passKind = 0;
    bool decalPass = false;
    u8 celShading = 0;
    bool useMaterials = true; // depth pass
    // The technique of the blended subsets' depth pre-pass (the depth-as-colour one).
    u32 depthAsColourTechnique = ~0u;
};

// The mesh draw paths of the Direct3D 11 build over a render context: the mesh pass with its
// materials and deferred blended subsets, the depth pass under the context's technique override,
// and the subset draw (a subset under a given technique is the scene device's,
// Dx11SceneDevice::DrawSubsetWithTechnique). Run on the thread that owns the device.
namespace Dx11MeshDraw
{
void DrawMesh(Dx11RenderContext& context, const Dx11Mesh& mesh, const Dx11MeshDrawParams& params);
void DrawMeshDepth(Dx11RenderContext& context, const Dx11Mesh& mesh, const Dx11MeshDrawParams& params);
// Primitive count of n indices of a kind: 0 n / 2, 1 n - 1, 2 n / 3, 3 and 4 n - 2, else 0.
u32 PrimitiveCount(s32 kind, u32 indexCount);
// The alpha switches and textures of a pass under an override technique; false when the albedo
// is still loading.
bool SetupMaterialPass(Dx11RenderContext& context, const Dx11MeshMaterial& material, bool alphaTested, bool masked);
// The material's technique and texture variables (a texture written only when it changes);
// false when the albedo is still loading.
bool BindMaterial(Dx11RenderContext& context, const Dx11MeshMaterial& material);
void DrawSubset(Dx11RenderContext& context, const Dx11VertexDeclaration* declaration, const Dx11MeshSubset& subset,
                const Dx11MeshDrawParams& params, const Dx11VertexRemap* remap, u32 cull, u32 blendMode);
} // namespace Dx11MeshDraw
