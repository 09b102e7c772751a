#pragma once

#include "render/SceneDevice.h"

class GraphicsManager;
class RenderContext;

// The scene device of the Direct3D 9 layer: the graphics manager's render context made for the
// scene, with its effect state. The context is made at the first frame start that finds a
// device, and again when the manager or its device changed since (the old one went with them).
class SceneDeviceD3D9 final : public SceneDevice
{
public:
    SceneDeviceD3D9() = default;
    ~SceneDeviceD3D9() override;
    SceneDeviceD3D9(const SceneDeviceD3D9&) = delete;
    SceneDeviceD3D9& operator=(const SceneDeviceD3D9&) = delete;

    // The render context of the current manager and device; null without a device.
    RenderContext* Context() const { return m_context; }

    FrameStart BeginFrame() override;
    bool BeginScene() override;
    void EndScene() override;

    void SetRenderTargets(Texture* const* colour, Texture* depth, bool force) override;
    void Clear(bool colour, bool depth, bool stencil, u32 colourWord) override;
    void SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor) override;
    void SetDepthBias(float bias) override;
    void SetColourWriteMask(u32 mask) override;
    void CopyToCubeFace(Texture& cube, u32 face, const Texture& source, u32 level) override;
    void SetMaxAnisotropy(u32 cap) override;
    void Forget(const Texture* texture) override;

    void SetFloats(u32 row, const float* words, u32 wordCount) override;
    void SetMatrix(u32 row, const float* matrix) override;
    void SetBool(u32 row, bool value) override;
    void SetTexture(u32 row, const Texture* texture) override;
    void SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount) override;

    bool ApplyTechnique(const char* name, s32 blendPreset) override;
    // The quad of every single-source pass, whole target or not (two-source passes over the
    // whole target draw the context's triangle).
    void DrawScreenQuad(bool wholeTarget) override;
    // The subset under the technique with the cull word and depth test of the mesh-with-technique
    // rules (RenderContext::SetMeshTechniqueStates) in place of the pass's.
    bool DrawSubsetWithTechnique(const MeshSubset& subset, const IndexBufferDesc& indices, const char* technique,
                                 s32 blendPreset, Faces faces, bool depthFlag) override;
    // RenderContext::DrawMeshWithTechnique: the cull word and depth function it sets replace the
    // technique pass's for this draw.
    bool DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const float* matrix, bool noCull,
                               bool reverseCull, bool reverseDepth, s32 blendPreset) override;
    void DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                           u32 indexCount) override;
    void DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                          u32 triangles) override;
    void DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                           u32 triangles) override;
    void DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances, u32 first,
                           u32 count) override;
    void DrawMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) override;
    void DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) override;
    bool DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                         const VertexBufferDesc& instances, u32 first, u32 last, bool depth, bool stencilMark,
                         const MeshPass& pass) override;

private:
    // Makes the context when the current manager or device has none of ours; `made` tells it is new.
    RenderContext* Attach(bool& made);
    void TakeMeshPass(const MeshPass& pass);

    GraphicsManager* m_manager = nullptr;
    RenderContext* m_context = nullptr;
};
