/*
 * Pairs each blend mode's name with its value in a static table and passes the pairs one by one to
 * Enum::AddValue, keyed by the type of BlendModes.
 */
#include "reflection/GraphicsTypes.h"

#include "core/Enum.h"

void RegisterBlendModesEnum()
{
    static const struct
    {
        const char* name;
        BlendModes value;
    } kModes[] = {
        {"kBLEND_Default", kBLEND_Default},
        {"kBLEND_Opaque", kBLEND_Opaque},
        {"kBLEND_BinaryAlpha", kBLEND_BinaryAlpha},
        {"kBLEND_MaskedBlendBinaryAlpha", kBLEND_MaskedBlendBinaryAlpha},
        {"kBLEND_Alpha", kBLEND_Alpha},
        {"kBLEND_Additive", kBLEND_Additive},
        {"kBLEND_Multiply", kBLEND_Multiply},
        {"kBLEND_Subtractive", kBLEND_Subtractive},
        {"kBLEND_Min", kBLEND_Min},
    };
    // Values need not be consecutive: kBLEND_Min goes in as 9.
    for (const auto& mode : kModes)
        Enum::AddValue(typeid(BlendModes), mode.name, s32(mode.value));
}
