#pragma once

#include "core/Types.h"

// Graphics types that reflected data names before the graphics layer exists in the build order:
// the blend-mode enumeration (there is no value 8) and the texture resource type, whose handles
// attribute modifiers hold and copy without dereferencing.
enum BlendModes : s32
{
    kBLEND_Default = 0,
    kBLEND_Opaque = 1,
    kBLEND_BinaryAlpha = 2,
    kBLEND_MaskedBlendBinaryAlpha = 3,
    kBLEND_Alpha = 4,
    kBLEND_Additive = 5,
    kBLEND_Multiply = 6,
    kBLEND_Subtractive = 7,
    kBLEND_Min = 9,
};

// Enters the enumerators into the enumeration registry; safe to call more than once.
void RegisterBlendModesEnum();

class Texture;
