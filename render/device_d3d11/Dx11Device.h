#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "platform/gfx/D3D11Types.h"
#include "render/device_d3d11/Dx11InputLayouts.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"

namespace D3D11
{
class ID3D11Buffer;
class ID3D11Device;
class ID3D11DeviceContext;
class ID3D11Query;
class ID3DUserDefinedAnnotation;
class IDXGIFactory;
class IDXGISwapChain;
class IUnknownObject;
} // namespace D3D11
struct WindowRecord;

// One swap-chain configuration: the full-screen one or the windowed one.
struct SwapChainSettings
{
    u32 adapter = 0; // 0: no adapter is passed and the runtime chooses
    u32 output = 0;
    s32 driverType = D3D11::D3D_DRIVER_TYPE_HARDWARE;
    D3D11::DXGI_SWAP_CHAIN_DESC desc;
    s32 syncInterval = 0;
    u32 creationFlags = 0;
    s32 windowRect[4] = {}; // left, top, right, bottom
};

// The Direct3D 11 device record of the graphics manager: the factory, device, immediate context
// and swap chain (made in one call), the two swap-chain configurations, the first output's mode
// list, the two constant buffers and the GPU event query. Made and freed on the thread that owns
// the device.
struct Dx11Device
{
    static constexpr u32 kConstantBufferBytes = 9216;
    // Graphics-manager flags the creation reads.
    static constexpr u32 kFlagVSync = 0x1;
    static constexpr u32 kFlagReference = 0x2;
    static constexpr u32 kFlagFullScreen = 0x4;
    static constexpr u32 kFlagNoDevice = 0x8;

    // Width, height and refresh in whole hertz of one output's mode, with the output's index.
    struct DisplayMode
    {
        u32 width = 0;
        u32 height = 0;
        u32 refreshRate = 0;
        u32 output = 0;

        bool operator==(const DisplayMode& other) const
        {
            return width == other.width && height == other.height && refreshRate == other.refreshRate &&
                   output == other.output;
        }
    };

    D3D11::ID3D11Buffer* vertexConstants = nullptr;
    D3D11::ID3D11Buffer* pixelConstants = nullptr;
    u32 bufferSet = 0;
    D3D11::HWND window = nullptr;
    SwapChainSettings fullScreen;
    SwapChainSettings windowed;
    D3D11::IDXGIFactory* factory = nullptr;
    D3D11::IDXGISwapChain* swapChain = nullptr;
    D3D11::ID3D11Device* device = nullptr;
    D3D11::ID3D11DeviceContext* context = nullptr;
    u32 featureLevel = D3D11::D3D_FEATURE_LEVEL_11_0;
    u32* counter = nullptr;
    D3D11::IUnknownObject* extraObjects[2] = {};
    Array<DisplayMode> displayModes{MemoryTag::Graphics};
    Array<D3D11::DXGI_MODE_DESC> modeDescs{MemoryTag::Graphics};
    u32 currentMode = 0;
    D3D11::ID3D11Query* eventQuery = nullptr;
    bool eventQueryEnded = false; // a query never ended would answer "not yet" for ever
    // The immediate context's annotation, asked for with the first marker.
    D3D11::ID3DUserDefinedAnnotation* annotation = nullptr;
    Dx11InputLayoutCache inputLayouts;
    Dx11ShaderRegistry shaderPacks;

    // Builds the record; its device stays null when the device could not be made. `flags` loses
    // the full-screen bit when no mode exists.
    static Dx11Device* Create(s32 width, s32 height, u32& flags, WindowRecord* window);
    static void Destroy(Dx11Device* device);

    // An event marker of the frame being drawn (the user-defined annotation's SetMarker); nothing
    // without a context or when it has no annotation.
    void SetMarker(const char16_t* text);

    static void InitSettings(SwapChainSettings& settings);
    // The first mode with the smallest sum of differences of width, height and refresh; 0 for
    // an empty list.
    static u32 FindBestDisplayMode(const Array<DisplayMode>& modes, u32 width, u32 height, u32 refresh);
    // Waits until the GPU has done the work before the last End of the event query, then ends it
    // again; the first call has nothing to wait for.
    void WaitForGpu();

private:
    void ListDisplayModes();
};
