#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/device_d3d9/RenderState.h"

namespace D3D9
{
class IDirect3DDevice9;
class IUnknownObject;
} // namespace D3D9
class EffectState;
class GraphicsManager;
class Texture;
class VertexDeclaration;
struct IndexBufferDesc;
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
    void DrawIndexedPrimitive(u32 kind, u32 primitiveCount, u32 startIndex, u32 vertexCount, s32 baseVertex);
    void DrawPrimitive(u32 kind, u32 primitiveCount, u32 startVertex);
    void DrawScreenQuad();
    void DrawInstanced(const VertexDeclaration* declaration, const VertexBufferDesc* const* geometry,
                       const VertexBufferDesc* instances, const IndexBufferDesc* indices, u32 first, u32 last);
    // Centre and half-size of the box scale and move compressed positions (-1..1) into it.
    void SetSubsetTransform(const vec3& boxMin, const vec3& boxMax, const mat4& model);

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

private:
    void Commit();

    GraphicsManager* m_manager;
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
