// Reads the input as a DDS image: the engine's header rules and the utility library's layout
// check, which must agree that nothing is read past the bytes given.

#include "platform/gfx/D3DX.h"
#include "render/records/DDS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DDSInfo info;
    (void)DDS::ParseHeader(data, size, info);
    D3D9::DdsImageInfo layout;
    if (D3D9::ReadDdsImageInfo(data, size, layout))
    {
        // Every level of every face the check accepted lies inside the input.
        std::size_t end = DDS::kHeaderSize;
        for (std::uint32_t face = 0; face < layout.faces; ++face)
            for (std::uint32_t level = 0; level < layout.levels; ++level)
                end += D3D9::DdsLevelBytes(layout.format, layout.width >> level ? layout.width >> level : 1,
                                           layout.height >> level ? layout.height >> level : 1);
        if (end > size)
            std::abort();
    }
    return 0;
}
