#pragma once

#include "core/Vector.h"
#include "cutscene/commands/CutsceneClimateCheat.h"

// Points the sun along a direction: the blended sun angles are replaced by the ones of the
// direction and the sun vectors rebuilt from them. Any length gives the same sun; a direction
// without a horizontal part puts the sun straight overhead.
class CcOverrideSunDirection final : public ClimateCheatCommand<CcOverrideSunDirection, 0x9200>
{
    QUILL_RTTI(CcOverrideSunDirection)
public:
    vec3 Direction{0.0f, 1.0f, 0.0f};

    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;
    static void DeclareAttributes(AttributeArray& list);
};
