#pragma once

#include "core/Vector.h"
#include "cutscene/commands/CutsceneClimateCheat.h"

// Recolours the blended fog, replaces its distances and height fade when enabled, clamps its
// density and lightens or darkens it.
class CcOverrideFogSettings final : public ClimateCheatCommand<CcOverrideFogSettings, 0x9205>
{
    QUILL_RTTI(CcOverrideFogSettings)
public:
    vec3 Color{1.0f, 1.0f, 1.0f};
    vec2 DistanceRange{0.0f, 5000.0f};
    vec2 HeightFadeRange{10.0f, 400.0f};
    float HeightFadeMinStrength = 1.0f;
    float DensityMax = 0.4f;
    float DensityMin = 0.0f;
    // -1 black fog, 0 no change, +1 white fog.
    float LightnessDelta = 0.0f;
    bool ColorEnabled = false;
    bool DistanceEnabled = false;
    bool HeightFadeEnabled = false;

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};
