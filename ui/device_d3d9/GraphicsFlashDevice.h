#pragma once

#include "ui/flash_render/FlashDevice.h"

// The Flash layer's device over the graphics manager and the scene graph: engine textures from
// the manager's texture pool (released through its deferred list), the manager's reset callbacks
// and screen size, the scene graph's device loss and borrowing. Every call looks the manager up
// afresh; without one textures cannot be made and the screen is 1280 by 720.
class GraphicsFlashDevice final : public FlashDevice
{
public:
    FlashEngineTexture* CreateTexture(u32 flags, u32 format, u32 width, u32 height) override;
    TextureInfo GetTextureInfo(const FlashEngineTexture* texture) const override;
    bool WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows, u32 sourcePitch) override;
    void Unbind(FlashEngineTexture* texture) override;
    void ReleaseTexture(FlashEngineTexture* texture) override;
    bool IsDeviceLost() const override;
    void GetScreenSize(u32& width, u32& height) const override;
    void MakeRoom(u32 bytes) override;
    void BorrowDevice() override;
    void ReturnDevice() override;
    void AddResetCallbacks(ResetCallback before, ResetCallback after, void* context) override;
    void RemoveResetCallbacks(ResetCallback before, ResetCallback after, void* context) override;

    // The process-wide instance.
    static GraphicsFlashDevice& Instance();
};
