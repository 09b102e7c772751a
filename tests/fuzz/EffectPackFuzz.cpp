// Reads the input as a compiled effect pack into a library without a device. Damaged counts,
// offsets, strings, bytecode and ranges must be refused without a fault.

#include "render/device_d3d9/EffectLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EffectLibrary library;
    if (library.LoadPack(data, size, "fuzz.fxo", nullptr))
    {
        // Whatever loaded must be consistent enough to select from.
        for (u32 t = 1; t < library.Techniques().Count(); ++t)
            for (u32 bits = 0; bits < 4; ++bits)
                (void)library.SelectVariant(t, bits);
    }
    return 0;
}
