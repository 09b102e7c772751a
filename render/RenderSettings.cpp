/*
 * Binds the look-of-scene records to the reflection system by attribute name, and builds the
 * starting values that blends and frames rely on. Each DeclareAttributes function fills an
 * attribute list for its record and is passed to QUILL_RECORD_DEFINE beside it. Accumulator and
 * Zero give blends a cleared record to add into, keeping a few members at their defaults.
 * FrameSwitches sets its byte table to the default switches and reads or writes 32-bit values
 * inside that same table.
 */
#include "render/RenderSettings.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <cstring>

// Expects a parameter called list in the enclosing function. The attribute name and the member are
// given separately, so a member can be renamed while data that uses the old text still matches.
// Type has to be the member's declared type, because the attribute refers to the member by its
// position in Class.
#define QUILL_SETTINGS_FIELD(Class, Type, text, member)                                                                \
    list.Add(new ReferenceAttribute<Type>(text, false, QUILL_MEMBER_POSITION(Class, member)))

void FogSettings::DeclareAttributes(AttributeArray& list)
{
    QUILL_SETTINGS_FIELD(FogSettings, vec3, "FogColor", FogColor);
    QUILL_SETTINGS_FIELD(FogSettings, float, "FogBrightness", FogBrightness);
    QUILL_SETTINGS_FIELD(FogSettings, float, "FogDensity", FogDensity);
    QUILL_SETTINGS_FIELD(FogSettings, float, "FogHeightMinDensity", FogHeightMinDensity);
    using FloatRange = Range<float>;
    QUILL_SETTINGS_FIELD(FogSettings, FloatRange, "FogRange", FogRange);
    QUILL_SETTINGS_FIELD(FogSettings, FloatRange, "FogHeightFade", FogHeightFade);
}
QUILL_RECORD_DEFINE(FogSettings, &FogSettings::DeclareAttributes)

void PostSettings::DeclareAttributes(AttributeArray& list)
{
    using TextureRef = RsRef<Texture>;
    QUILL_SETTINGS_FIELD(PostSettings, float, "Exposure", Exposure);
    QUILL_SETTINGS_FIELD(PostSettings, float, "WhitePoint", WhitePoint);
    QUILL_SETTINGS_FIELD(PostSettings, vec2, "BloomRangeDelta", BloomRangeDelta);
    QUILL_SETTINGS_FIELD(PostSettings, float, "BloomStrengthDelta", BloomStrengthDelta);
    QUILL_SETTINGS_FIELD(PostSettings, vec4, "BloomColorMask", BloomColorMask);
    QUILL_SETTINGS_FIELD(PostSettings, float, "DOFBlurMultiplier", DOFBlurMultiplier);
    QUILL_SETTINGS_FIELD(PostSettings, vec2, "DOFPlaneOffsets", DOFPlaneOffsets);
    QUILL_SETTINGS_FIELD(PostSettings, float, "DOFFocusRangeOffset", DOFFocusRangeOffset);
    QUILL_SETTINGS_FIELD(PostSettings, float, "Saturation", Saturation);
    QUILL_SETTINGS_FIELD(PostSettings, float, "Brightness", Brightness);
    QUILL_SETTINGS_FIELD(PostSettings, float, "Contrast", Contrast);
    QUILL_SETTINGS_FIELD(PostSettings, TextureRef, "PostVignetteTexture", PostVignetteTexture);
    QUILL_SETTINGS_FIELD(PostSettings, vec3, "PostColor", PostColor);
    QUILL_SETTINGS_FIELD(PostSettings, float, "PostIntensity", PostIntensity);
    QUILL_SETTINGS_FIELD(PostSettings, TextureRef, "PostNoiseTexture", PostNoiseTexture);
    QUILL_SETTINGS_FIELD(PostSettings, vec2, "PostNoiseTiling", PostNoiseTiling);
    QUILL_SETTINGS_FIELD(PostSettings, float, "PostNoiseIntensity", PostNoiseIntensity);
    QUILL_SETTINGS_FIELD(PostSettings, float, "RadialBlurRadius", RadialBlurRadius);
    QUILL_SETTINGS_FIELD(PostSettings, float, "RadialBlurStretch", RadialBlurStretch);
    QUILL_SETTINGS_FIELD(PostSettings, float, "LensReflectionStrength", LensReflectionStrength);
    // The other half of the grading state, secondGradingTexture and gradingWeights, is
    // deliberately absent from this list: blends carry it, so data cannot name it.
    QUILL_SETTINGS_FIELD(PostSettings, TextureRef, "ColorGradingTexture", ColorGradingTexture);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicShoulderStrength", FilmicShoulderStrength);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicLinearStrength", FilmicLinearStrength);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicLinearAngle", FilmicLinearAngle);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicToeStrength", FilmicToeStrength);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicToeNumerator", FilmicToeNumerator);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicToeDenominator", FilmicToeDenominator);
    QUILL_SETTINGS_FIELD(PostSettings, float, "FilmicWhitePoint", FilmicWhitePoint);
    QUILL_SETTINGS_FIELD(PostSettings, float, "SkyStrengthMultiplier", SkyStrengthMultiplier);
    QUILL_SETTINGS_FIELD(PostSettings, float, "SunStrengthMultiplier", SunStrengthMultiplier);
    QUILL_SETTINGS_FIELD(PostSettings, float, "SHStrengthMultiplier", SHStrengthMultiplier);
    QUILL_SETTINGS_FIELD(PostSettings, vec3, "CelOutlineColor", CelOutlineColor);
    QUILL_SETTINGS_FIELD(PostSettings, float, "CelOutlineMaterialStrength", CelOutlineMaterialStrength);
    QUILL_SETTINGS_FIELD(PostSettings, float, "CelOutlineNormalStrength", CelOutlineNormalStrength);
    QUILL_SETTINGS_FIELD(PostSettings, vec2, "CelOutlineCosineRange", CelOutlineCosineRange);
    QUILL_SETTINGS_FIELD(PostSettings, vec2, "CelOutlineDepthRange", CelOutlineDepthRange);
    QUILL_SETTINGS_FIELD(PostSettings, bool, "OnlyDrawCelShaded", OnlyDrawCelShaded);
    QUILL_SETTINGS_FIELD(PostSettings, float, "WizardAbilityIntensity", WizardAbilityIntensity);
}
QUILL_RECORD_DEFINE(PostSettings, &PostSettings::DeclareAttributes)

PostSettings PostSettings::Accumulator()
{
    // Starts from the defaults, so only members whose default is not zero need clearing below;
    // Saturation, for example, is already 0. A new member with a non-zero default needs its own
    // line here, or its default is added on top of every blend.
    PostSettings zero;
    zero.Exposure = zero.WhitePoint = 0.0f;
    zero.BloomColorMask = vec4{0.0f, 0.0f, 0.0f, 0.0f};
    zero.Contrast = 0.0f;
    zero.SkyStrengthMultiplier = zero.SunStrengthMultiplier = zero.SHStrengthMultiplier = 0.0f;
    zero.PostColor = vec3{0.0f, 0.0f, 0.0f};
    zero.PostIntensity = 0.0f;
    zero.LensReflectionStrength = 0.0f;
    zero.FilmicShoulderStrength = zero.FilmicLinearStrength = zero.FilmicLinearAngle = 0.0f;
    zero.FilmicToeStrength = zero.FilmicToeNumerator = zero.FilmicToeDenominator = zero.FilmicWhitePoint = 0.0f;
    zero.DOFBlurMultiplier = 0.0f;
    zero.PostNoiseTiling = vec2{0.0f, 0.0f};
    zero.CelOutlineCosineRange = vec2{0.0f, 0.0f};
    zero.CelOutlineDepthRange = vec2{0.0f, 0.0f};
    // The default weights are 1 and 0. Left in place, that 1 would count as a full share of a
    // grading texture before anything had been blended in.
    zero.gradingWeights[0] = zero.gradingWeights[1] = 0.0f;
    return zero;
}

void PerfSettings::DeclareAttributes(AttributeArray& list)
{
    // All four members are listed, and each defaults to 1.
    QUILL_SETTINGS_FIELD(PerfSettings, float, "DetailCullingScale", DetailCullingScale);
    QUILL_SETTINGS_FIELD(PerfSettings, float, "ShaderLODScale", ShaderLODScale);
    QUILL_SETTINGS_FIELD(PerfSettings, float, "ShadowRangeScale", ShadowRangeScale);
    QUILL_SETTINGS_FIELD(PerfSettings, float, "AmbMeshDensityScale", AmbMeshDensityScale);
}
QUILL_RECORD_DEFINE(PerfSettings, &PerfSettings::DeclareAttributes)

#undef QUILL_SETTINGS_FIELD

WeatherLighting WeatherLighting::Zero()
{
    // An untouched copy, kept as the source of the vectors that survive the clearing.
    const WeatherLighting defaults;
    WeatherLighting zero;
    // Every member is a byte, a float or a texture handle: the record is cleared as words, the
    // handles set to none and the three kept vectors restored.
    static_assert(sizeof(WeatherLighting) % 4 == 0);
    // The clearing also reaches the defaults that are not 0, such as weight0 at 1 and
    // lightMultiplier at 1. It is valid only while the record holds plain values: a member that
    // owns something or has virtual functions would be corrupted, and the size check above would
    // not notice.
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    // Cleared bytes leave a handle at 0, which is not the "none" value of -16, so all eight
    // blended handles are set again. A new texture field needs the same treatment.
    for (WeightedTextures* textures : {&zero.environmentMaps, &zero.sunTextures})
        for (s32& handle : textures->handles)
            handle = kNoTexture;
    zero.rampLightTexture = kNoTexture;
    // The default sun direction is (0, -1, 0) and the reference (0, 1, 0); cleared to zero, they
    // would have no direction at all.
    zero.sunDirection = defaults.sunDirection;
    zero.afterSun = defaults.afterSun;
    zero.sunReference = defaults.sunReference;
    return zero;
}

// The byte array has no initialiser of its own, so the clearing must come first; the later writes
// touch separate bytes and can run in any order.
FrameSwitches::FrameSwitches()
{
    std::memset(bytes, 0, sizeof(bytes));
    // Indices into bytes, each below kCount (144). Index 36 begins a 32-bit group: with bytes 37
    // to 39 left at 0, GetInt(36) gives 1 on a little-endian machine.
    static const u8 kOn[] = {0,  1,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 17, 18, 20,  32,  33,  35,
                             36, 64, 66, 72, 74, 75, 85, 86, 89, 91, 92, 93, 94, 98, 100, 101, 102, 133};
    for (u8 index : kOn)
        bytes[index] = 1;
    bytes[28] = 4;
    // The tile edge in pixels, held in one byte and so at most 255. It is set even though tiled
    // lighting (77) starts off.
    bytes[80] = 64;
    // Fills bytes 40 to 43 with 255, so these four cannot double as separate on/off switches.
    SetInt(40, -1);
}

// The index is a byte offset, not a count of integers, and is not checked: it must be at most 140
// for four bytes to fit. Copying the bytes avoids the alignment and aliasing trouble of a pointer
// cast.
s32 FrameSwitches::GetInt(u32 index) const
{
    s32 value = 0;
    std::memcpy(&value, bytes + index, 4);
    return value;
}

// Overwrites four neighbouring bytes in the machine's byte order. SetInt(68, 300) stores 44, 1, 0,
// 0 in bytes 68 to 71 on a little-endian machine and stops just short of switch 72.
void FrameSwitches::SetInt(u32 index, s32 value)
{
    std::memcpy(bytes + index, &value, 4);
}
