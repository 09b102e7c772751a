/*
 * Registers enumerator names with their numeric values under each enum's type, in two functions
 * meant to run at start-up.
 */
#include "anim/data/AnimEnums.h"

#include "anim/data/CompressedAnimFormat.h"
#include "core/Enum.h"

void RegisterAnimCompressionNames()
{
    // These numbers are written out by hand and must stay equal to the enum's own, as with kDelta,
    // which is 2 in both places.
    Enum::AddValue(typeid(AnimCompressionType), "kSpline", 0);
    Enum::AddValue(typeid(AnimCompressionType), "kWavelet", 1);
    Enum::AddValue(typeid(AnimCompressionType), "kDelta", 2);
    Enum::AddValue(typeid(AnimCompressionType), "kUncompressed", 3);
    Enum::AddValue(typeid(AnimCompressionType), "kPiecewise", 4);
    // The values come from the enumerators themselves, so they follow a renumbering, while the
    // registered names carry an "Anim::" prefix that differs from the C++ scope.
    Enum::AddValue(typeid(CompressedAnim::Encoding), "Anim::kACT_None", CompressedAnim::kACT_None);
    Enum::AddValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Half", CompressedAnim::kACT_Half);
    Enum::AddValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Smallest3_48", CompressedAnim::kACT_Smallest3_48);
    Enum::AddValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Smallest3_32", CompressedAnim::kACT_Smallest3_32);
    Enum::AddValue(typeid(CompressedAnim::Encoding), "Anim::kACT_Bitpacked", CompressedAnim::kACT_Bitpacked);
}

void RegisterAnimQuantizationNames()
{
    Enum::AddValue(typeid(AnimQuantizationType), "kFloat", 0);
    Enum::AddValue(typeid(AnimQuantizationType), "kHalf", 1);
    Enum::AddValue(typeid(AnimQuantizationType), "kBitpack", 2);
    Enum::AddValue(typeid(AnimQuantizationType), "kSmallest3", 3);
    Enum::AddValue(typeid(AnimQuantizationType), "kOptimal", 4);
}
