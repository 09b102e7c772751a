#pragma once

#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class Effect;

// Replaces the weather's precipitation and random effects while its cutscene plays: the
// environment uses them whenever it next applies a climate. When the command goes the
// overrides return to the cutscene player's state (precipitation as the weather has it, random
// effects suppressed).
class CcSetWeatherEffects final : public InstantCutsceneCommand<CcSetWeatherEffects, 0x9102>
{
    QUILL_RTTI(CcSetWeatherEffects)
public:
    RsRef<Effect> PrecipitationEffect;
    RsRef<Effect> RandomEffect;
    bool OverridePrecipitation = false;
    bool OverrideRandom = false;

    ~CcSetWeatherEffects() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
