#pragma once

#include "core/Types.h"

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
};
