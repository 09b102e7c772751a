/*
 * Holds a reference to the device context and turns the wanted render states into device calls.
 * CommitState compares the keys of the wanted block with the applied ones and sends the state
 * objects that differ, found through the context's own caches. ResetForScene forgets what was
 * bound, so the next commit sends all three again.
 */
#include "render/device_d3d11/Dx11RenderContext.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"

Dx11RenderContext::Dx11RenderContext(Dx11GraphicsManager& manager, D3D11::ID3D11DeviceContext* deviceContext)
    : m_manager(manager), m_deviceContext(deviceContext)
{
    if (m_deviceContext)
        m_deviceContext->AddRef();
}

Dx11RenderContext::~Dx11RenderContext()
{
    if (m_fullScreenTriangle)
        m_manager.Buffers().DestroyVertexBuffer(m_fullScreenTriangle);
    if (m_screenQuad)
        m_manager.Buffers().DestroyVertexBuffer(m_screenQuad);
    if (m_screenQuadIndices)
        m_manager.Buffers().DestroyIndexBuffer(m_screenQuadIndices);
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

void Dx11RenderContext::CommitState()
{
    if (!m_deviceContext)
        return;
    if (stateReset)
    {
        // Zeroed keys make the comparisons below fail, and the stencil reference is made unequal
        // as well: a wanted 5 leaves 6 as the applied one, so the depth-stencil state goes out
        // whatever its key.
        m_applied.rasterizerKey = m_applied.depthStencilKey = m_applied.blendKey = 0;
        m_applied.stencilRef = m_wanted.stencilRef + 1;
    }
    D3D11::D3D11_RENDER_TARGET_BLEND_DESC& target0 = m_wanted.blend.RenderTarget[0];
    // The mask is narrowed in the wanted block itself: 15 with a colourWriteMask of 7 becomes 7
    // and stays 7 until the block is written anew. The blend key is dropped because it was
    // computed with the old mask.
    const u8 writeMask = u8(target0.RenderTargetWriteMask & colourWriteMask);
    if (writeMask != target0.RenderTargetWriteMask)
    {
        target0.RenderTargetWriteMask = writeMask;
        m_wanted.blendKey = 0;
    }
    m_wanted.ComputeKeys();
    D3D11::ID3D11Device* device = m_manager.Device().device;
    if (m_wanted.rasterizerKey != m_applied.rasterizerKey)
        m_deviceContext->RSSetState(m_rasterizers.Find(device, m_wanted.rasterizerKey, m_wanted.rasterizer));
    if (m_wanted.depthStencilKey != m_applied.depthStencilKey || m_wanted.stencilRef != m_applied.stencilRef)
        m_deviceContext->OMSetDepthStencilState(
            m_depthStencils.Find(device, m_wanted.depthStencilKey, m_wanted.depthStencil), m_wanted.stencilRef);
    if (m_wanted.blendKey != m_applied.blendKey)
        m_deviceContext->OMSetBlendState(m_blends.Find(device, m_wanted.blendKey, m_wanted.blend), nullptr,
                                         0xFFFFFFFFu);
    m_applied = m_wanted;
    stateReset = false;
}
