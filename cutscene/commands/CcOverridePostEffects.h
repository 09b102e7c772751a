#pragma once

#include "core/Vector.h"
#include "cutscene/commands/CutsceneClimateCheat.h"

// Scales and offsets the blended bloom and depth of field, clamps brightness, contrast and
// saturation, and optionally replaces the post colour.
class CcOverridePostEffects final : public ClimateCheatCommand<CcOverridePostEffects, 0x9204>
{
    QUILL_RTTI(CcOverridePostEffects)
public:
    float BloomRangeDelta = 0.0f;
    float BloomStrengthMultiplier = 1.0f;
    float DOFBlurMultiplier = 1.0f;
    float DOFNearPlaneOffset = 0.0f;
    float DOFFarPlaneOffset = 0.0f;
    float DOFFocusRangeOffset = 0.0f;
    float ImageBrightnessMin = -1.0f;
    float ImageBrightnessMax = 1.0f;
    float ImageContrastMin = 0.0f;
    float ImageContrastMax = 2.0f;
    float ImageSaturationMin = -1.0f;
    float ImageSaturationMax = 1.0f;
    vec3 PostColor{1.0f, 1.0f, 1.0f};
    bool PostColorEnabled = false;

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};
