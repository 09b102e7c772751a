#pragma once

#include "core/Types.h"
#include "reflection/RTTIObject.h"

#include <vector>

// Second-order spherical-harmonic lighting: nine coefficients for each of red, green and blue
// (0 the constant band, 1-3 the linear band, 4-8 the quadratic band). An environment texture
// carries one as its 108-byte environment section; the material binder turns it into the seven
// irradiance constants of the shaders.
struct SHEnvironment : Object
{
    QUILL_RECORD(SHEnvironment)
public:
    static constexpr u32 kCoefficients = 9;
    static constexpr u32 kFileSize = 108;

    float Red[kCoefficients] = {};
    float Green[kCoefficients] = {};
    float Blue[kCoefficients] = {};

    static void DeclareAttributes(AttributeArray& list);

    // The file form: the 27 floats red, green, blue, each in the target's byte order.
    void Write(std::vector<u8>& out, bool bigEndian) const;
    // From a little-endian environment section of kFileSize bytes.
    static SHEnvironment FromStored(const u8* data);

    // One of the seven irradiance constants the shaders read: its shader-variable row (-1 where
    // the table lacks the variable) and its words. They come A then B for each of red, green and
    // blue (four words each), then C (three).
    struct Constant
    {
        s32 row = -1;
        u32 count = 0;
        float words[4] = {};
    };
    static constexpr u32 kConstantCount = 7;
    void GetConstants(Constant (&out)[kConstantCount]) const;
    // The same rows with every word 0.
    static void GetZeroConstants(Constant (&out)[kConstantCount]);
};
