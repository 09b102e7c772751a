#pragma once

#include "cutscene/commands/CutsceneClimateCheat.h"

// The bounds that the sun, sky and rim light commands clamp the blended values into. A clamp
// takes the maximum with the lower bound first, so crossed bounds give the upper one.
struct ClimateLightBounds
{
    float IntensityMax = 10.0f;
    float IntensityMin = 0.0f;
    float SpecularIntensityMax = 10.0f;
    float SpecularIntensityMin = 0.0f;
    float SpecularShadowFactorMax = 1.0f;
    float SpecularShadowFactorMin = 0.0f;

    // The six attributes at `at` (the bounds' position in the command), with the help texts of
    // the light they bound ("sun", "sky"; the rim light's texts differ).
    static void Declare(AttributeArray& list, u32 at, const char* light, bool rim);
};

// Clamps the sun light's intensity into [IntensityMin, IntensityMax].
class CcOverrideSunParams final : public ClimateCheatCommand<CcOverrideSunParams, 0x9201>
{
    QUILL_RTTI(CcOverrideSunParams)
public:
    ClimateLightBounds Bounds;

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};

// Declares the same bounds for the sky light and applies none of them.
class CcOverrideSkyParams final : public ClimateCheatCommand<CcOverrideSkyParams, 0x9202>
{
    QUILL_RTTI(CcOverrideSkyParams)
public:
    ClimateLightBounds Bounds;

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};

// Clamps the rim light's intensity, width and shadow factor.
class CcOverrideRimParams final : public ClimateCheatCommand<CcOverrideRimParams, 0x9203>
{
    QUILL_RTTI(CcOverrideRimParams)
public:
    CcOverrideRimParams() { Bounds.SpecularIntensityMax = 2.0f; }

    ClimateLightBounds Bounds;

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};

// min(max(value, low), high).
float ClampClimateValue(float value, float low, float high);
