// The entry of Quill_DX11: the program on the Direct3D 11 device layer, with the XInput pads
// ahead of the SDL ones. Its render thread draws the renderer's passes through that layer and
// serves the display requests through the swap chain; a thread that borrows the device keeps
// answering its window messages while it waits. The Flash layer makes its textures and draws its
// movies on the same layer.

#include "app/LWApp.h"
#include "core/Thread.h"
#include "programs/ProgramMain.h"
#include "render/RenderDevice.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "ui/device_d3d11/Dx11FlashDevices.h"
#include "input/xinput/XInputPads.h"
#include "render/records/DeviceResourceLayer.h"

namespace
{
// Only the main thread has windows: another borrower has no messages to answer.
void PumpWhileBorrowing()
{
    if (Thread::IsMainThread())
        LWApp::PumpWindowMessages();
}

void RegisterDx11Build()
{
    LWApp::SetRendererName("DX11");
    RegisterDx11GraphicsLayer();
    RegisterDx11FlashDevices();
    SceneGraph::SetBorrowPump(&PumpWhileBorrowing);
    RegisterXInputPads();
}

void UnregisterDx11Build()
{
    SceneGraph::SetBorrowPump(nullptr);
    UnregisterDx11FlashDevices();
    RenderDevice::Set(nullptr);
    DeviceResourceLayer::Set(nullptr);
    Dx11DisplayRequests::Get().Clear();
    LWApp::SetRendererName("DX9");
}
} // namespace

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv, &RegisterDx11Build, &UnregisterDx11Build);
}
