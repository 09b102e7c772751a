#pragma once

#include "core/Types.h"

// An engine texture as the Flash layer sees it; the device layer defines what it is.
struct FlashEngineTexture;

// What the Flash layer needs of the graphics device layer and the render thread: engine
// textures, the screen size, the device-reset callbacks and the borrowing of the device. The
// device layer of the running program registers itself; without one, textures cannot be made
// and the screen is 1280 by 720.
class FlashDevice
{
public:
    static constexpr u32 kFlagDynamic = 0x8000;
    static constexpr u32 kFlagKeepAccess = 0x40;
    static constexpr u32 kFormatA8 = 1;
    static constexpr u32 kFormat8888 = 2;

    struct TextureInfo
    {
        u32 flags = 0;
        u16 width = 0;
        u16 height = 0;
    };
    using ResetCallback = void (*)(void* context);

    virtual ~FlashDevice() = default;
    // A texture of one level, created at once without data and added to the manager's list;
    // null when the device refuses.
    virtual FlashEngineTexture* CreateTexture(u32 flags, u32 format, u32 width, u32 height) = 0;
    virtual TextureInfo GetTextureInfo(const FlashEngineTexture* texture) const = 0;
    // Copies `rows` rows of `rowBytes` bytes, `sourcePitch` apart, into level 0 from the top.
    virtual bool WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows, u32 sourcePitch) = 0;
    // Takes the texture off every sampler stage.
    virtual void Unbind(FlashEngineTexture* texture) = 0;
    // Releases the texture through the graphics manager.
    virtual void ReleaseTexture(FlashEngineTexture* texture) = 0;
    virtual bool IsDeviceLost() const = 0;
    virtual void GetScreenSize(u32& width, u32& height) const = 0;
    // Frees texture memory until `bytes` fit (evicting resident resources).
    virtual void MakeRoom(u32 bytes) { (void)bytes; }
    virtual void BorrowDevice() {}
    virtual void ReturnDevice() {}
    virtual void AddResetCallbacks(ResetCallback before, ResetCallback after, void* context) = 0;
    virtual void RemoveResetCallbacks(ResetCallback before, ResetCallback after, void* context) = 0;

    static void Register(FlashDevice* device);
    static FlashDevice* Get();
};

// Borrows the device from the render thread for the scope, when a device is registered.
class FlashDeviceBorrow
{
public:
    FlashDeviceBorrow();
    ~FlashDeviceBorrow();
    FlashDeviceBorrow(const FlashDeviceBorrow&) = delete;
    FlashDeviceBorrow& operator=(const FlashDeviceBorrow&) = delete;

private:
    FlashDevice* m_device;
};
