// The entry of Quill_DX11: the program on the Direct3D 11 device layer, with the XInput pads
// ahead of the SDL ones. Until the frame passes run on that device, its render thread clears and
// presents each frame.

#include "app/LWApp.h"
#include "programs/ProgramMain.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/xinput/XInputPads.h"

namespace
{
bool DrawFrameOnDx11(SceneFrame&)
{
    return DrawDx11Frame();
}

void RegisterDx11Build()
{
    LWApp::SetRendererName("DX11");
    RegisterDx11GraphicsLayer();
    SceneGraph::SetFrameDrawer(&DrawFrameOnDx11);
    RegisterXInputPads();
}

void UnregisterDx11Build()
{
    SceneGraph::SetFrameDrawer(nullptr);
    LWApp::SetRendererName("DX9");
}
} // namespace

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv, &RegisterDx11Build, &UnregisterDx11Build);
}
