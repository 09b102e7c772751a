// The entry of Quill_DX11: the program on the Direct3D 11 device layer, with the XInput pads
// ahead of the SDL ones. Until the frame passes run on that device, its render thread clears and
// presents each frame; it serves the display requests through the swap chain, and a thread that
// borrows the device keeps answering its window messages while it waits.

#include "app/LWApp.h"
#include "core/Thread.h"
#include "programs/ProgramMain.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/xinput/XInputPads.h"

namespace
{
bool DrawFrameOnDx11(SceneFrame& frame)
{
    return DrawDx11Frame(frame.options.gamma);
}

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
    SceneGraph::SetFrameDrawer(&DrawFrameOnDx11);
    SceneGraph::SetDisplayRequestServer(&ServeDx11DisplayRequests);
    SceneGraph::SetBorrowPump(&PumpWhileBorrowing);
    RegisterXInputPads();
}

void UnregisterDx11Build()
{
    SceneGraph::SetBorrowPump(nullptr);
    SceneGraph::SetDisplayRequestServer(nullptr);
    SceneGraph::SetFrameDrawer(nullptr);
    Dx11DisplayRequests::Get().Clear();
    LWApp::SetRendererName("DX9");
}
} // namespace

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv, &RegisterDx11Build, &UnregisterDx11Build);
}
