#pragma once

#include "render/SceneDevice.h"

class Dx11GraphicsManager;
class Dx11RenderContext;
struct Dx11VertexDeclaration;

// The scene device of the Direct3D 11 layer: a render context of the graphics manager, through
// which one draw context (the scene graph's, the loading screen's) draws. The context is made at
// the first frame start that finds a device, and again when the manager changed since (the old one
// went with it). The manager owns the context.
class Dx11SceneDevice final : public SceneDevice
{
public:
    Dx11SceneDevice() = default;
    // While the manager lives, its context lets go of every texture (variables and shader
    // resource slots), both vertex streams and the index buffer; the manager has no current
    // context any more when it was this one.
    ~Dx11SceneDevice() override;
    Dx11SceneDevice(const Dx11SceneDevice&) = delete;
    Dx11SceneDevice& operator=(const Dx11SceneDevice&) = delete;

    // The render context of the current manager; null without a device.
    Dx11RenderContext* Context() const { return m_context; }

    FrameStart BeginFrame() override;
    // There is no lost device: true whenever a context exists.
    bool BeginScene() override;
    void EndScene() override;

    // Records of this layer bind their targets; any other binds nothing in its slot.
    void SetRenderTargets(Texture* const* colour, Texture* depth, bool force) override;
    void Clear(bool colour, bool depth, bool stencil, u32 colourWord) override;
    void SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor) override;
    void SetDepthBias(float bias) override;
    void SetColourWriteMask(u32 mask) override;
    // Level `level` of face `face` is subresource level + face x (the cube's levels).
    void CopyToCubeFace(Texture& cube, u32 face, const Texture& source, u32 level) override;
    // Subresource 0 of the source into subresource 0 of the destination at the origin.
    void CopyTexture(Texture& to, const Texture& from) override;
    // The packs' sampler states carry their own anisotropy.
    void SetMaxAnisotropy(u32) override {}
    void Forget(const Texture* texture) override;

    void SetFloats(u32 row, const float* words, u32 wordCount) override;
    void SetMatrix(u32 row, const float* matrix) override;
    void SetBool(u32 row, bool value) override;
    void SetTexture(u32 row, const Texture* texture) override;
    void SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount) override;

    // The technique of the name's id in the shader packs; without one the draws that follow are
    // skipped until the next technique.
    bool ApplyTechnique(const char* name, s32 blendPreset) override;
    // The technique's permutation state with the model matrix also as the compressed one, the
    // faces culled as asked, the depth rule and blend modes 1 to 9; drawing is left off after it.
    bool DrawSubsetWithTechnique(const MeshSubset& subset, const IndexBufferDesc& indices, const char* technique,
                                 s32 blendPreset, Faces faces, bool depthFlag) override;
    // The context's built-in full-screen triangle over the whole target, else its built-in quad.
    void DrawScreenQuad(bool wholeTarget) override;
    // The geometry draws of records this layer made (see Dx11BufferRecords), with the declaration
    // the record stands for; records of another layer draw nothing. Every stream binding is
    // cleared afterwards.
    void DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                           u32 indexCount) override;
    void DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                          u32 triangles) override;
    void DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                           u32 triangles) override;
    // Four vertices as a strip per record, the records the one stream: the vertex shader builds
    // the corners from the vertex index.
    void DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances, u32 first,
                           u32 count) override;
    // Meshes of this layer (their device object a Dx11BuiltMesh) through the mesh draw paths, each
    // subset's material read from the draw's list; a mesh of another layer draws nothing.
    void DrawMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) override;
    void DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) override;
    // Each subset of a mesh of this layer once per instance record of [first, last], the records
    // its second stream: the ambient technique over the subset's material (in depth only what
    // its alpha needs), stencil marking where asked, culling none for two-sided materials and
    // front faces otherwise. A subset whose material is missing or not ready is skipped.
    bool DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                         const VertexBufferDesc& instances, u32 first, u32 last, bool depth, bool stencilMark,
                         const MeshPass& pass) override;

private:
    const Dx11VertexDeclaration* DeclarationOf(const VertexDeclaration* declaration) const;
    // Stream 0 of the vertex record from `firstVertex`; false when it is not this layer's.
    bool BindVertices(const VertexDeclaration* declaration, const VertexBufferDesc& vertices, u32 firstVertex);
    void ClearStreams();
    void DrawBuiltMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass, bool depth);

    Dx11GraphicsManager* m_manager = nullptr;
    Dx11RenderContext* m_context = nullptr;
};
