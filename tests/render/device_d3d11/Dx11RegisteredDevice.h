#pragma once

#include "app/AppLayers.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/records/DeviceResourceLayer.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

// The fixture's device registered as Quill_DX11 registers its layer, for the tests of what reaches
// the device through RenderDevice: made inside another fixture's test, unregistered before the
// manager goes.
class Dx11RegisteredDevice final : public Dx11TestDevice
{
public:
    Dx11RegisteredDevice() { RegisterDx11GraphicsLayer(); }
    ~Dx11RegisteredDevice() override
    {
        AppLayers::Get().graphics = nullptr;
        DeviceResourceLayer::Set(nullptr);
        RenderDevice::Set(nullptr);
    }
    void TestBody() override {}

    Dx11GraphicsManager& Manager() const { return *m_manager; }
};
