/*
 * Gives the Flash layer its textures and device services on Direct3D 9 by forwarding to the
 * graphics manager, the scene graph and the resource cache. A Flash texture is the engine's
 * Texture record under an opaque pointer type. It is created here, filled through WriteRows, and
 * handed back through ReleaseTexture. The class keeps no state.
 */
#include "ui/device_d3d9/GraphicsFlashDevice.h"

#include "platform/gfx/D3D9Objects.h"
#include "render/RenderResourceCache.h"
#include "render/SceneGraph.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"

#include <cstring>

namespace
{
Texture* EngineTextureOf(const FlashEngineTexture* texture)
{
    return reinterpret_cast<Texture*>(const_cast<FlashEngineTexture*>(texture));
}
} // namespace

GraphicsFlashDevice& GraphicsFlashDevice::Instance()
{
    static GraphicsFlashDevice s_device;
    return s_device;
}

FlashEngineTexture* GraphicsFlashDevice::CreateTexture(u32 flags, u32 format, u32 width, u32 height)
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (manager == nullptr || manager->GetDevice() == nullptr || width == 0 || height == 0)
        return nullptr;
    // Any format other than A8 is made as 8888; an unknown value is not refused.
    const u32 engineFormat = format == kFormatA8 ? u32(kTEXFMT_A8) : u32(kTEXFMT_8888);
    Texture* texture = manager->CreateTexture(engineFormat, width, height, 1, flags);
    if (texture == nullptr)
        return nullptr;
    // The record can exist without a Direct3D texture behind it. It is given back here, so a
    // caller that receives a texture can count on a device object having been made.
    if (texture->DeviceObject() == nullptr)
    {
        manager->ReleaseTexture(texture, true);
        return nullptr;
    }
    return reinterpret_cast<FlashEngineTexture*>(texture);
}

FlashDevice::TextureInfo GraphicsFlashDevice::GetTextureInfo(const FlashEngineTexture* texture) const
{
    const Texture* engine = EngineTextureOf(texture);
    if (engine == nullptr)
        return TextureInfo{};
    return TextureInfo{engine->flags, engine->width, engine->height};
}

bool GraphicsFlashDevice::WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows,
                                    u32 sourcePitch)
{
    Texture* engine = EngineTextureOf(texture);
    // The cast to IDirect3DTexture9 below holds for bitmap geometry only; other kinds are refused
    // before it.
    if (engine == nullptr || data == nullptr || engine->DeviceObject() == nullptr ||
        engine->geometry != kTEXGEOM_Bitmap)
        return false;
    auto* deviceTexture = static_cast<D3D9::IDirect3DTexture9*>(engine->DeviceObject());
    D3D9::D3DLOCKED_RECT locked;
    if (deviceTexture->LockRect(0, &locked, nullptr, 0) != D3D9::D3D_OK || locked.pBits == nullptr)
        return false;
    // WriteRows knows two texel sizes, matching the two formats CreateTexture makes: one byte for
    // A8, four for the rest.
    const u32 texelBytes = engine->format == kTEXFMT_A8 ? 1u : 4u;
    const u32 levelRowBytes = u32(engine->width) * texelBytes;
    // Both extents are cut to the texture. A 64 texel wide 8888 row holds 256 bytes, so a rowBytes
    // of 300 copies 256; a smaller source leaves the remaining texels unwritten.
    const u32 copyBytes = rowBytes < levelRowBytes ? rowBytes : levelRowBytes;
    const u32 copyRows = rows < engine->height ? rows : engine->height;
    // Source and destination advance by their own pitches, because the locked surface may pad its
    // rows beyond the texel data. One copy of the whole block would then slant the image.
    for (u32 row = 0; row < copyRows; ++row)
        std::memcpy(static_cast<u8*>(locked.pBits) + size_t(row) * u32(locked.Pitch), data + size_t(row) * sourcePitch,
                    copyBytes);
    (void)deviceTexture->UnlockRect(0);
    return true;
}

void GraphicsFlashDevice::Unbind(FlashEngineTexture* texture)
{
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->UnbindTexture(EngineTextureOf(texture));
}

void GraphicsFlashDevice::ReleaseTexture(FlashEngineTexture* texture)
{
    Texture* engine = EngineTextureOf(texture);
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->ReleaseTexture(engine, true);
}

bool GraphicsFlashDevice::IsDeviceLost() const
{
    SceneGraph* graph = SceneGraph::Get();
    // A missing manager counts as lost; a missing scene graph alone does not.
    return GraphicsManager::Get() == nullptr || (graph != nullptr && graph->IsDeviceLost());
}

void GraphicsFlashDevice::GetScreenSize(u32& width, u32& height) const
{
    // Set first, so that both early exit and a size that is not positive leave a usable answer.
    width = 1280;
    height = 720;
    GraphicsManager* manager = GraphicsManager::Get();
    if (manager == nullptr)
        return;
    const s32 screenWidth = manager->GetScreenWidth();
    const s32 screenHeight = manager->GetScreenHeight();
    if (screenWidth > 0 && screenHeight > 0)
    {
        width = u32(screenWidth);
        height = u32(screenHeight);
    }
}

void GraphicsFlashDevice::MakeRoom(u32 bytes)
{
    if (GraphicsManager::Get() != nullptr)
        (void)RenderResourceCache::MakeRoom(bytes);
}

void GraphicsFlashDevice::BorrowDevice()
{
    // Balanced by ReturnDevice; both do nothing without a scene graph.
    if (SceneGraph* graph = SceneGraph::Get())
        graph->AcquireDevice();
}

void GraphicsFlashDevice::ReturnDevice()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->ReleaseDevice();
}

void GraphicsFlashDevice::AddResetCallbacks(ResetCallback before, ResetCallback after, void* context)
{
    // The global ResetCallback record is meant, not the inherited function type of that name.
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->ResetCallbacks().Add(::ResetCallback{before, after, context});
}

void GraphicsFlashDevice::RemoveResetCallbacks(ResetCallback before, ResetCallback after, void* context)
{
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->RemoveResetCallback(context, before, after);
}
