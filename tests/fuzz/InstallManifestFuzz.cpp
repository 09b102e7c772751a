// Reads the input as the installation manifest of the data folder, as the hard-disk installation
// does at start-up.

#include "resources/HdInstall.h"
#include "tests/fuzz/FuzzDataRoot.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDataRoot s_root;
    if (size > (1u << 20))
        return 0;
    s_root.Write("Data/Tessera.InstallManifest", data, size);
    {
        InstallManifest manifest;
        (void)InstallManifest::Read(manifest);
    }
    FuzzCollectNames();
    return 0;
}
