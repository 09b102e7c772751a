// Reads the input as a Direct3D 11 shader pack into a registry without a device: relocations,
// counts, ranges and both LZ4 sections that do not hold must be refused without a fault, and a
// pack that is entered must be whole enough to choose every technique's permutations from.

#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11ShaderVarBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Dx11ShaderRegistry registry;
    if (!registry.AddPack(data, size, "fuzz.fxo", nullptr))
        return 0;
    const Dx11ShaderVarBlock vars;
    for (u32 id = 0; id < registry.TechniqueCount(); ++id)
        if (const u8* technique = registry.FindTechnique(id))
            (void)Dx11ShaderRegistry::SelectPermutation(technique, vars);
    return 0;
}
