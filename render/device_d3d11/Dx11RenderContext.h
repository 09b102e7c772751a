#pragma once

#include "core/Types.h"
#include "render/device_d3d11/Dx11RenderStateBlock.h"
#include "render/device_d3d11/Dx11StateCache.h"

namespace D3D11
{
class ID3D11Buffer;
class ID3D11DeviceContext;
} // namespace D3D11

class Dx11GraphicsManager;

// A render context of the Direct3D 11 build: the state through which a thread's drawing reaches
// the device's immediate context (a reference to it is held while the context lives), the
// drawing fields the scene start resets, and the shader variables the manager writes. Made by the
// graphics manager (CreateRenderContext), which owns it; used only by the thread that owns the
// device.
class Dx11RenderContext final
{
public:
    static constexpr s32 kNoPrimitive = -1;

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

    // The engine texture format of the bound depth target; kNoDepth without one. A target of the
    // reversed format (kTEXFMT_D24FS8) is cleared to 0 and tested greater.
    static constexpr u32 kNoDepth = ~0u;
    static constexpr u32 kTexFormatD24FS8 = 22;
    void SetBoundDepthFormat(u32 format) { m_depthFormat = format; }
    u32 BoundDepthFormat() const { return m_depthFormat; }
    bool IsDepthReversed() const { return m_depthFormat == kTexFormatD24FS8; }

    // Cleared at the start and the end of every scene.
    u32 sceneWord = 0;
    // The next draw sends every state object, changed or not; set at creation and each scene.
    bool stateReset = true;
    s32 primitiveKind = kNoPrimitive;
    const void* streamOwner = nullptr;
    D3D11::ID3D11Buffer* indexBuffer = nullptr;
    D3D11::ID3D11Buffer* vertexStreams[2] = {};
    // The display gamma's exponent in the shader variables, and whether it is still to be sent.
    float gammaExponent = 1.0f;
    bool gammaDirty = false;

private:
    Dx11GraphicsManager& m_manager;
    D3D11::ID3D11DeviceContext* m_deviceContext;
    Dx11RenderStateBlock m_wanted;
    Dx11RenderStateBlock m_applied;
    Dx11ContextStateCache<D3D11::ID3D11RasterizerState> m_rasterizers;
    Dx11ContextStateCache<D3D11::ID3D11DepthStencilState> m_depthStencils;
    Dx11ContextStateCache<D3D11::ID3D11BlendState> m_blends;
    u32 m_depthFormat = kNoDepth;
};
