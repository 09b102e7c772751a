// The program's entry: the engine on the Direct3D 9 device layer.

#include "programs/ProgramMain.h"

int main(int argc, char** argv)
{
    return ProgramMain::Run(argc, argv);
}
