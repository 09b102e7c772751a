#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/device_d3d9/RenderState.h"
#include "render/records/MaterialBinding.h"
#include "render/records/MeshDrawParams.h"

namespace D3D9
{
class IDirect3DDevice9;
class IUnknownObject;
} // namespace D3D9
class EffectState;
class GraphicsManager;
class Material;
class Mesh;
class Texture;
class VertexDeclaration;
struct IndexBufferDesc;
struct MeshSubset;
struct Plane;
struct ShaderId;
struct VertexBufferDesc;

// The primitive type of an index buffer or a draw.
enum PrimitiveKind : u32
{
    kPRIM_LineList = 0,
    kPRIM_LineStrip = 1,
    kPRIM_TriangleList = 2,
    kPRIM_TriangleStrip = 3,
    kPRIM_TriangleFan = 4,
};

namespace Primitive
{
// The device primitive type of a kind (0 for an unknown kind).
u32 DeviceType(u32 kind);
// Primitives drawn from `indexCount` indices of a kind; 0 for an unknown kind.
u32 CountFromIndices(u32 kind, u32 indexCount);
} // namespace Primitive

// The object through which all drawing reaches the device: the bound targets, viewport and
// scissor, the active technique and pass, the context's shader variables (its effect state) and
// its copy of the device's render states. Render states are never set directly: a pass or a
// preset writes the wanted block, and each draw sets only the words that differ. Made by the
// graphics manager and used only by the thread that holds the device.
class RenderContext final
{
public:
    struct Rect
    {
        s32 left = 0, top = 0, right = 0, bottom = 0;
    };

    explicit RenderContext(GraphicsManager* manager);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // False while the device is lost. The first context to begin in a frame begins the device's
    // scene; every context of the manager starts from the default states.
    bool BeginScene();
    // The scene-start reset of this context's states and bindings (BeginScene does it for all).
    void ResetForScene();

    void SetRenderTargets(Texture* const* colour, Texture* depth, bool force);
    void SetRenderTarget(Texture* colour, Texture* depth, bool force);
    void SetViewport(s32 x, s32 y, s32 width, s32 height);
    void SetDepthBias(float bias);
    void SetBlendMode(u32 preset);
    void SetStencilMode(s32 reference, u32 mode);
    void UpdateScreenSizeVars();

    void SelectTechnique(const ShaderId* name);
    void SelectTechniqueIndex(u32 technique) { m_technique = technique; }
    void ApplyTechnique();

    void BindGeometry(const VertexDeclaration* declaration, const VertexBufferDesc* vertices,
                      const IndexBufferDesc* indices);
    void BindStream(const VertexDeclaration* declaration, u32 stream, const VertexBufferDesc* vertices,
                    u32 elementOffset);
    // Sends what the active pass variant and the wanted states changed: shaders, constants,
    // textures and sampler states, then the render states.
    void Commit();
    void DrawIndexedPrimitive(u32 kind, u32 primitiveCount, u32 startIndex, u32 vertexCount, s32 baseVertex);
    void DrawPrimitive(u32 kind, u32 primitiveCount, u32 startVertex);
    void DrawScreenQuad();
    void DrawInstanced(const VertexDeclaration* declaration, const VertexBufferDesc* const* geometry,
                       const VertexBufferDesc* instances, const IndexBufferDesc* indices, u32 first, u32 last);
    // Instances [first, last] of an ambient mesh (records of the instance buffer's vertex type),
    // each subset with technique "RenderAmbMesh" and its instancing declaration, made on first use
    // and kept with the subset. Colour draws bind the subset's material of `materials` (null where
    // not loaded; indexed like the mesh's material list) (stencil marking when
    // `stencilMark`), depth draws its depth state; a subset without a resolved material, or whose
    // material refuses, is skipped. Cull none for double-sided materials, else back faces.
    // Answers whether a subset was drawn.
    bool DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                         const VertexBufferDesc& instances, u32 first, u32 last, bool depth, bool stencilMark);
    // The mesh's first subset with the named technique at the matrix (model to camera world): cull
    // none for `noCull`, else front faces for `reverseCull`, else back faces; the depth test
    // less-equal when `reverseDepth` matches the bound depth target's reversed range, else
    // greater-equal (an equal test stays); the blend preset over the pass's. Leaves no technique.
    // False (nothing drawn) when no effect defines the technique.
    bool DrawMeshWithTechnique(const Mesh& mesh, const ShaderId* technique, const mat4& matrix, bool noCull,
                               bool reverseCull, bool reverseDepth, u32 blendPreset);
    // The cull word and depth test of those rules over the applied technique's, for the next draw.
    void SetMeshTechniqueStates(bool noCull, bool reverseCull, bool reverseDepth);
    // The colour draw of a mesh: each subset the pass wants, with its material bound; hair
    // subsets afterwards, back faces in reverse order and then front faces.
    void DrawMesh(const Mesh& mesh, const MeshDrawParams& params);
    // The depth or shadow draw with the pass's own technique.
    void DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params);
    // The material's shader variables and technique; false when its diffuse texture is named but
    // not loaded.
    bool ApplyMaterial(const MeshDrawTint* tint, const Material& material, float fade);
    bool ApplyMaterialAlphaOnly(const Material& material, bool alphaTested, bool masked);
    bool BindMaterialForPass(const MeshDrawParams& params, const Material& material, bool full);

    // Centre and half-size of the box scale and move compressed positions (-1..1) into it.
    void SetSubsetTransform(const vec3& boxMin, const vec3& boxMax, const mat4& model);

    // Copies the source target's surface into level `level` of the destination (of face `face` of a
    // cube): a stretch when the destination is a render target, else a filtered surface copy. A
    // level or face the destination lacks copies nothing.
    void CopyToTarget(Texture& destination, u32 face, const Texture& source, u32 level);

    // Removes the texture from this context's bindings and from every device stage holding it.
    void UnbindTexture(const Texture* texture);
    // Empties the vertex stages 257-260 and the pixel stages 0-15 that hold the object.
    static void ClearStagesHolding(D3D9::IDirect3DDevice9* device, D3D9::IUnknownObject* object);

    // The matrix the camera setter saves, uploaded with the current depth bias.
    void SetCameraMatrix(const mat4& worldToProject);

    RenderDeviceState& DeviceState() { return m_deviceState; }
    EffectState& Effects() { return *m_effects; }
    GraphicsManager* Manager() const { return m_manager; }
    bool TechniqueValid() const { return m_techniqueValid; }
    u32 Technique() const { return m_technique; }
    float DepthBias() const { return m_depthBias; }
    const Rect& Viewport() const { return m_viewport; }
    const Rect& Scissor() const { return m_scissor; }
    Texture* ColourTarget(u32 i) const { return m_colourTargets[i]; }
    Texture* DepthTarget() const { return m_depthTarget; }
    u32 ColourTargetCount() const { return m_colourTargetCount; }
    const VertexDeclaration* CurrentDeclaration() const { return m_declaration; }

    mat4 worldToCameraRelative;
    const ShaderId* overrideTechnique = nullptr;
    s32 passMask = -1;
    MaterialOverrides materialOverrides;
    float fogColour[3] = {};
    float transparencyFloats[3] = {1.0f, 1.0f, 0.5f};
    // The colour channels the draws may write, taken from every pass's colour write word (render
    // state word 6) when the states are committed; setting it gives the active pass's word back.
    void SetColourWriteMask(u32 mask);
    // The hair depth pre-pass draws into these (depth as colour, and depth) when both are set.
    Texture* hairPrepassColour = nullptr;
    Texture* hairPrepassDepth = nullptr;

private:
    struct DeferredSubset
    {
        const MeshSubset* subset;
        u32 index;
    };

    // The draw's index stream range (cut to the stream) over the subset's vertices.
    void DrawStreamIndices(const MeshDrawParams& params, const MeshSubset& subset);
    void DrawSubset(const VertexDeclaration* declaration, const MeshSubset& subset, const MeshDrawParams& params,
                    s32 morphFirstVertex, u32 cullSelector, u32 blendPreset);
    s32 MorphFirstVertex(const MeshDrawParams& params, const MeshSubset& subset, u32 index) const;
    void DrawDeferredSubset(const Material*& current, const Material* material, const DeferredSubset& deferred,
                            const MeshDrawParams& params, u32 selector, bool full, bool prepass);
    void DrawHairDepthPrepass(const DeferredSubset* list, u32 count, const MeshDrawParams& params);
    void DrawHairSubsets(const DeferredSubset* list, u32 count, const MeshDrawParams& params);
    const Material* SubsetMaterialOf(const MeshDrawParams& params, u32 index) const;

    GraphicsManager* m_manager;
    u32 m_colourWriteMask = 15;
    RenderDeviceState m_deviceState;
    EffectState* m_effects = nullptr;
    float m_depthBias = 0.0f;
    bool m_techniqueValid = false;
    u32 m_technique = 0;
    Rect m_viewport;
    Rect m_scissor;
    u32 m_colourTargetCount = 0;
    Texture* m_colourTargets[4] = {};
    Texture* m_depthTarget = nullptr;
    mat4 m_savedCamera;
    const VertexDeclaration* m_declaration = nullptr;
};
