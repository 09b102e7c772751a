// Loads a height-field file from the input; a file it accepts must hold every sample it claims,
// which the shape built over it then reads at every post.

#include "core/Memory.h"
#include "physics/Heightfield.h"
#include "physics/HeightfieldShape.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    Heightfield* field = Heightfield::Load("fuzz.hf", data, u32(size));
    if (field == nullptr)
        return 0;
    const u32 side = field->side;
    if (side >= 2 && side <= 64)
    {
        LWSampledHeightFieldShape shape(int(side) + 1, int(side) + 1, nullptr, 4.0f, 0.0f, 4.0f);
        shape.SetHeightfield(field);
        float sum = 0.0f;
        for (u32 z = 0; z < side; ++z)
            for (u32 x = 0; x < side; ++x)
                sum += shape.GetCellAverageHeight(int(x), int(z)) + shape.GetCellSlopeCosine(int(x), int(z));
        (void)sum;
    }
    Heightfield::Free(field);
    return 0;
}
