#include "render/device_d3d11/Dx11SceneDevice.h"

#include "core/Matrix.h"
#include "platform/gfx/D3D11Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/device_d3d9/ShaderCache.h"

#include <cstring>

namespace
{
// A context the manager no longer lists went with its manager.
bool IsListed(const Dx11GraphicsManager* manager, Dx11RenderContext* context)
{
    return manager && context && manager->GetRenderContexts().Find(context) >= 0;
}
} // namespace

SceneDevice::FrameStart Dx11SceneDevice::BeginFrame()
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    if (!manager || !manager->Device().context)
    {
        m_manager = nullptr;
        m_context = nullptr;
        return FrameStart::NoDevice;
    }
    const bool made = manager != m_manager || !IsListed(manager, m_context);
    if (made)
    {
        // Each draw context keeps its values in a render context of its own (the scene graph's
        // and the loading screen's draw by turns, the device lent between them).
        m_manager = manager;
        m_context = manager->CreateRenderContext();
        if (!m_context)
        {
            m_manager = nullptr;
            return FrameStart::NoDevice;
        }
    }
    m_context->ResetForScene();
    return made ? FrameStart::NewDevice : FrameStart::SameDevice;
}

bool Dx11SceneDevice::BeginScene()
{
    return m_context && m_context->BeginScene();
}

void Dx11SceneDevice::EndScene()
{
    if (m_manager)
        (void)m_manager->EndScene();
}

void Dx11SceneDevice::SetRenderTargets(Texture* const* colour, Texture* depth, bool force)
{
    if (!m_context)
        return;
    const Dx11GraphicsManager::Target* targets[4] = {};
    for (u32 i = 0; i < 4 && colour; ++i)
        targets[i] = Dx11TextureInternal::TargetOf(colour[i]);
    m_context->SetRenderTargets(targets, Dx11TextureInternal::TargetOf(depth), force);
}

void Dx11SceneDevice::Clear(bool colour, bool depth, bool stencil, u32 colourWord)
{
    if (!m_context)
        return;
    // The colour word is A8R8G8B8; the views take four floats.
    const float channels[4] = {float((colourWord >> 16) & 0xFFu) / 255.0f, float((colourWord >> 8) & 0xFFu) / 255.0f,
                               float(colourWord & 0xFFu) / 255.0f, float(colourWord >> 24) / 255.0f};
    const u32 depthFlags = (depth ? D3D11::D3D11_CLEAR_DEPTH : 0u) | (stencil ? D3D11::D3D11_CLEAR_STENCIL : 0u);
    m_context->ClearTargets(colour ? channels : nullptr, depthFlags);
}

void Dx11SceneDevice::SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor)
{
    if (!m_context)
        return;
    m_context->SetViewport(s32(x), s32(y), s32(width), s32(height));
    // The rasteriser always tests the scissor: without one it is the whole target.
    if (scissor)
    {
        m_context->SetScissor(s32(x), s32(y), s32(x + width), s32(y + height));
        return;
    }
    const Dx11GraphicsManager::Target* sized =
        m_context->ColourTarget(0) ? m_context->ColourTarget(0) : m_context->DepthTarget();
    if (sized)
        m_context->SetScissor(0, 0, s32(sized->width), s32(sized->height));
}

void Dx11SceneDevice::SetDepthBias(float bias)
{
    if (m_context)
        m_context->SetDepthOffset(bias);
}

void Dx11SceneDevice::Forget(const Texture* texture)
{
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
    if (m_context && target)
        m_context->UnbindTexture(target);
}

void Dx11SceneDevice::SetFloats(u32 row, const float* words, u32 wordCount)
{
    if (m_context)
        m_context->Vars().SetWords(row, words, wordCount * 4u);
}

void Dx11SceneDevice::SetMatrix(u32 row, const float* matrix)
{
    if (!m_context)
        return;
    mat4 value;
    std::memcpy(&value.m[0][0], matrix, sizeof(value.m));
    m_context->SetMatrix(row, value);
}

void Dx11SceneDevice::SetBool(u32 row, bool value)
{
    // Switches read their variable's first byte.
    const u8 byte = value ? 1u : 0u;
    if (m_context)
        m_context->Vars().SetWords(row, &byte, 1);
}

void Dx11SceneDevice::SetTexture(u32 row, const Texture* texture)
{
    // A record without a target of this layer samples the fallback texture.
    if (m_context)
        m_context->Vars().SetTexture(row, Dx11TextureInternal::TargetOf(texture));
}

void Dx11SceneDevice::SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount)
{
    if (m_context)
        m_context->SetSkinningMatrices(palette, paletteCount, bones, boneCount);
}

bool Dx11SceneDevice::ApplyTechnique(const char* name, s32 blendPreset)
{
    if (!m_context)
        return false;
    const ShaderId* id = name ? ShaderCache::Find(name) : nullptr;
    m_context->SetTechnique(id ? id->id : Dx11RenderContext::kNoTechnique);
    m_context->drawingEnabled = m_context->Technique() != nullptr;
    if (!m_context->drawingEnabled)
        return false;
    m_context->ApplyTechniqueState();
    if (blendPreset >= 0)
        m_context->SetBlendMode(u32(blendPreset));
    return true;
}

void Dx11SceneDevice::DrawScreenQuad()
{
    if (m_context)
        m_context->DrawFullScreen();
}
