#pragma once

#include "core/Matrix.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "render/device_d3d11/Dx11RenderStateBlock.h"
#include "render/device_d3d11/Dx11ShaderVarBlock.h"
#include "render/device_d3d11/Dx11StateCache.h"

namespace D3D11
{
class ID3D11Buffer;
class ID3D11DeviceContext;
} // namespace D3D11
struct Dx11IndexBuffer;
struct Dx11VertexBuffer;

// A render context of the Direct3D 11 build: the state through which a thread's drawing reaches
// the device's immediate context (a reference to it is held while the context lives): the bound
// targets with their viewport, the wanted and applied render states, the shader variables, the
// streams and the draws. Made by the graphics manager (CreateRenderContext), which owns it; used
// only by the thread that owns the device.
class Dx11RenderContext final
{
public:
    static constexpr s32 kNoPrimitive = -1;
    using Texture = Dx11GraphicsManager::Target;
    // Primitive kinds of the draws.
    static constexpr s32 kLineList = 0;
    static constexpr s32 kLineStrip = 1;
    static constexpr s32 kTriangleList = 2;
    static constexpr s32 kTriangleStrip = 3;

    Dx11RenderContext(Dx11GraphicsManager& manager, D3D11::ID3D11DeviceContext* deviceContext);
    ~Dx11RenderContext();
    Dx11RenderContext(const Dx11RenderContext&) = delete;
    Dx11RenderContext& operator=(const Dx11RenderContext&) = delete;

    // Makes this the manager's current context and resets every context of the manager for the
    // scene. There is no lost device: always true.
    bool BeginScene();
    // The scene-start reset of this context alone.
    void ResetForScene();

    D3D11::ID3D11DeviceContext* DeviceContext() const { return m_deviceContext; }
    Dx11GraphicsManager& Manager() const { return m_manager; }

    // The render states the next draw wants; edit them through the setters below or overwrite
    // the block whole.
    Dx11RenderStateBlock& WantedState() { return m_wanted; }
    // What the device context has.
    const Dx11RenderStateBlock& AppliedState() const { return m_applied; }
    void SetCullMode(u32 kind) { m_wanted.SetCullMode(kind); }
    void SetDepthFunction(bool inverted) { m_wanted.SetDepthFunction(inverted, IsDepthReversed()); }
    void SetBlendMode(u32 mode) { m_wanted.SetBlendMode(mode); }
    void SetStencilMode(u32 mode, u32 reference)
    {
        m_wanted.SetStencilMode(mode, reference, m_depthFormat != kNoDepth);
    }
    // Sends the state objects whose key differs from the applied one (all three after a scene
    // start), then the wanted block is the applied one. Every draw calls it.
    void CommitState();

    // Binds up to four colour targets (null slots empty) and a depth target, with a viewport and
    // scissor of the last colour target's size (else the depth target's) and the size constants.
    // Nothing happens when the same targets are bound and `force` is clear. Every shader input
    // is unbound first, so that no target stays bound as one.
    void SetRenderTargets(const Texture* const colour[4], const Texture* depth, bool force);
    const Texture* ColourTarget(u32 slot) const { return slot < 4 ? m_colourTargets[slot] : nullptr; }
    const Texture* DepthTarget() const { return m_depthTarget; }
    u32 ColourTargetCount() const { return m_colourTargetCount; }
    // Depth range 1 to 0 for a reversed depth target, else 0 to 1.
    void SetViewport(s32 x, s32 y, s32 width, s32 height);
    const s32* Viewport() const { return m_viewport; }
    // Sends the scissor rectangle (left, top, right, bottom).
    void SetScissor(s32 left, s32 top, s32 right, s32 bottom);
    // User clip planes wanted (a bit a plane); the device is handed none in this build.
    u32 clipPlaneMask = 0;
    // g_vScreenSize of the first colour target (else the depth target), halved across for a
    // side-by-side target and down for a stacked one; g_vWindowSize of the back buffer.
    void SetTargetSizeConstants();

    // Shader variables. The camera's world-to-projection matrix is kept and written with the
    // depth offset applied.
    Dx11ShaderVarBlock& Vars() { return m_vars; }
    void SetVector3(u32 row, float x, float y, float z) { m_vars.SetVector3(row, x, y, z); }
    void SetVector4(u32 row, float x, float y, float z, float w) { m_vars.SetVector4(row, x, y, z, w); }
    void SetMatrix(u32 row, const mat4& matrix);
    void SetDepthOffset(float offset);
    float DepthOffset() const { return m_depthOffset; }
    const mat4& ViewProjection() const { return m_viewProjection; }
    // Entry i takes palette entry indices[i] (3 x 4 floats) or the identity for an index past the
    // palette; entries past the variable's room are dropped.
    void SetSkinningMatrices(const float* palette, u32 paletteSize, const u16* indices, u32 count);
    // The subset's centre and half extent, the model-to-camera-world matrix and the compressed
    // one that scales and moves the unit box onto the subset first.
    void SetBoundsConstants(const Box3& box, const mat4& world);
    // 27 coefficients: nine for red, then green, then blue.
    void SetSHLighting(const float coefficients[27]);
    void ClearSHLighting();
    // Every texture variable becomes none and every shader input is unbound.
    void ClearAllTextures();
    void UnbindTexture(const Texture* texture) { m_vars.UnbindTexture(texture); }
    // Empties the 32 resource and 16 sampler slots of both stages.
    void UnbindAllResources();

    // The technique of an id in the device's shader packs, or none for an id no pack defines.
    void SetTechnique(u32 id);
    const u8* Technique() const { return m_technique; }
    // Chooses the technique's permutation from its switches and copies the permutation's render
    // states over the wanted ones; nothing without a technique.
    void ApplyTechniqueState();
    const u8* Permutation() const { return m_permutation; }
    // Forgets the technique and permutation (the packs are going away).
    void ForgetShaders();
    // Sends what changed of the shaders, constants and textures of the current permutation;
    // nothing without one. Every draw calls it first.
    void CommitShaderVars();

    // Drawing. Each draw is skipped while drawing is disabled; it sends the render state, binds
    // the streams and sends the topology when the kind changed.
    void SetVertexStream(const void* declaration, u32 stream, D3D11::ID3D11Buffer* buffer, u32 stride, u32 firstVertex);
    void SetIndexBuffer(D3D11::ID3D11Buffer* buffer, bool indices32);
    // Binds the streams from slot 0 while they have buffers (at most two) and the index buffer.
    void BindStreams();
    // A kind outside 0 to 3 draws zero indices as a triangle list.
    void DrawIndexedPrimitive(s32 kind, u32 primitiveCount, u32 firstIndex, s32 baseVertex);
    // `vertexCount` vertices of the bound stream from `startVertex`, not indexed; a kind outside
    // 0 to 3 draws nothing.
    void DrawPrimitive(s32 kind, u32 vertexCount, u32 startVertex);
    // Four vertices as a triangle strip per instance.
    void DrawInstancedQuads(u32 instanceCount);
    // The bound indices drawn once per instance of the second stream (its step rate 1), as
    // DrawIndexedPrimitive draws them.
    void DrawIndexedInstanced(s32 kind, u32 primitiveCount, u32 instanceCount, u32 firstIndex);
    // Clears every bound colour target to `colour` (none: no colour clear) and, when a depth
    // target is bound, its depth and stencil by `depthFlags` (D3D11_CLEAR_DEPTH, _STENCIL):
    // depth 0 for the reversed format, else 1, and stencil 0.
    void ClearTargets(const float* colour, u32 depthFlags);
    // The first three vertices of the bound stream as one triangle.
    void DrawFullScreenTriangle();
    // The context's built-in full-screen triangle (Position2D corners (0, 0), (2, 0) and (0, 2),
    // which cover the unit square the image shaders map onto the target), made with its first
    // draw; the stream owner is cleared afterwards.
    void DrawFullScreen();
    // The context's built-in quad (Position2D corners (0, 0), (0, 1), (1, 0) and (1, 1), which the
    // image shaders map onto the pass's destination rectangle) with its index buffer: four indices
    // drawn as a strip. Made with its first draw; the stream owner is cleared afterwards.
    void DrawScreenQuad();
    bool drawingEnabled = true;
    // The colour channels the draws may write, taken from target 0's write mask of every pass when
    // the states are committed (15: what the passes write).
    u32 colourWriteMask = 15;
    u32 streamStrides[2] = {};
    u32 streamOffsets[2] = {};
    bool indices32 = false;
    // The world-to-camera-world matrix the bounds constants use.
    mat4 worldToCamWorld;

    // The engine texture format of the bound depth target; kNoDepth without one. A target of the
    // reversed format (kTEXFMT_D24FS8) is cleared to 0 and tested greater.
    static constexpr u32 kNoDepth = ~0u;
    static constexpr u32 kTexFormatD24FS8 = 22;
    void SetBoundDepthFormat(u32 format) { m_depthFormat = format; }
    u32 BoundDepthFormat() const { return m_depthFormat; }
    bool IsDepthReversed() const { return m_depthFormat == kTexFormatD24FS8; }

    // The mesh draws' pass state: the pass mask the materials must share a bit with, the
    // technique that replaces the materials' own (kNoTechnique: none), the texture that stands in
    // for a material's missing albedo, whether a permutation's render states are in the wanted
    // block (the subsets then draw at once), and the declaration of instance vertex data.
    static constexpr u32 kNoTechnique = ~0u;
    u32 passMask = ~0u;
    u32 techniqueOverride = kNoTechnique;
    const Texture* defaultTexture = nullptr;
    bool permutationState = false;
    const void* instanceDeclaration = nullptr;

    // Cleared at the start and the end of every scene.
    u32 sceneWord = 0;
    // The next draw sends every state object, changed or not; set at creation and each scene.
    bool stateReset = true;
    s32 primitiveKind = kNoPrimitive;
    const void* streamOwner = nullptr;
    D3D11::ID3D11Buffer* indexBuffer = nullptr;
    D3D11::ID3D11Buffer* vertexStreams[2] = {};

private:
    Dx11GraphicsManager& m_manager;
    D3D11::ID3D11DeviceContext* m_deviceContext;
    Dx11RenderStateBlock m_wanted;
    Dx11RenderStateBlock m_applied;
    Dx11ContextStateCache<D3D11::ID3D11RasterizerState> m_rasterizers;
    Dx11ContextStateCache<D3D11::ID3D11DepthStencilState> m_depthStencils;
    Dx11ContextStateCache<D3D11::ID3D11BlendState> m_blends;
    u32 m_depthFormat = kNoDepth;
    // False, doing nothing, while drawing is disabled: the state and the streams go first.
    bool PrepareDraw(s32 kind);

    void CommitConstants(u32 stage, const u8* shader);
    // Binds a built-in Position2D buffer of `count` corners as the only stream, made with its first
    // use; false when the device refused it.
    bool BindCorners(Dx11VertexBuffer*& corners, const float* positions, u32 count);
    void CommitResources(u32 stage, const u8* shader);

    Dx11ShaderVarBlock m_vars;
    Dx11VertexBuffer* m_fullScreenTriangle = nullptr;
    Dx11VertexBuffer* m_screenQuad = nullptr;
    Dx11IndexBuffer* m_screenQuadIndices = nullptr;
    const u8* m_technique = nullptr;
    const u8* m_permutation = nullptr;
    const Texture* m_colourTargets[4] = {};
    const Texture* m_depthTarget = nullptr;
    u32 m_colourTargetCount = 0;
    s32 m_viewport[4] = {};
    mat4 m_viewProjection;
    float m_depthOffset = 0.0f;
};
