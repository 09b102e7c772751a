#include "render/device_d3d11/Dx11RenderContext.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"

Dx11RenderContext::Dx11RenderContext(Dx11GraphicsManager& manager, D3D11::ID3D11DeviceContext* deviceContext)
    : m_manager(manager), m_deviceContext(deviceContext)
{
    if (m_deviceContext)
        m_deviceContext->AddRef();
}

Dx11RenderContext::~Dx11RenderContext()
{
    if (m_deviceContext)
        m_deviceContext->Release();
}

bool Dx11RenderContext::BeginScene()
{
    m_manager.BeginSceneFor(this);
    return true;
}

void Dx11RenderContext::ResetForScene()
{
    sceneWord = 0;
    stateReset = true;
    primitiveKind = kNoPrimitive;
    streamOwner = nullptr;
    indexBuffer = nullptr;
    vertexStreams[0] = vertexStreams[1] = nullptr;
}
