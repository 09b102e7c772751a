// The program's entry: the engine on the Direct3D 9 device layer.

#include "programs/ProgramMain.h"
#include "render/device_d3d9/GraphicsManager.h"

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv, &RegisterGraphicsLayer);
}
