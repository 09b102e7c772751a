// The program's entry: the engine on the Direct3D 9 device layer, whose Flash devices the Flash
// layer makes its textures and draws its movies with.

#include "programs/ProgramMain.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "ui/device_d3d9/GraphicsFlashDevices.h"

namespace
{
void RegisterD3D9Build()
{
    RegisterGraphicsLayer();
    RegisterGraphicsFlashDevices();
}
} // namespace

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv, &RegisterD3D9Build, &UnregisterGraphicsFlashDevices);
}
