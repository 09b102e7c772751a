/*
 * Writes the climate runtime's shared weather effect overrides at Start and resets them on
 * destruction. The overrides are one set of values, so the command that started last decides them.
 * No earlier values are saved: the destructor writes a fixed state instead.
 */
#include "cutscene/commands/CcSetWeatherEffects.h"

#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "world/environment/ClimateRuntime.h"

CcSetWeatherEffects::~CcSetWeatherEffects()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    // A command that never started has written nothing, so it must not disturb overrides that
    // another command may have set.
    if (!IsStarted() || runtime == nullptr)
        return;
    ClimateRuntime::WeatherEffectOverrides& overrides = runtime->GetWeatherEffectOverrides();
    overrides.precipitationSet = false;
    // A set flag with an empty effect means no random effect at all, whereas the cleared
    // precipitation flag lets the weather choose. This reset also replaces values written by
    // another command that is still alive.
    overrides.randomSet = true;
    overrides.precipitation = RsRef<Effect>();
    overrides.random = RsRef<Effect>();
}

void CcSetWeatherEffects::Start()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    if (runtime == nullptr)
        return;
    ClimateRuntime::WeatherEffectOverrides& overrides = runtime->GetWeatherEffectOverrides();
    // Both flags are written even when false, so a command can also lift an override. With just
    // OverridePrecipitation true, randomSet becomes false and the weather's own random effects are
    // allowed until the destructor sets the flag again.
    overrides.precipitationSet = OverridePrecipitation;
    overrides.precipitation = PrecipitationEffect;
    overrides.randomSet = OverrideRandom;
    overrides.random = RandomEffect;
}

void CcSetWeatherEffects::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Weather Effects", "Set a weather override", "Group");
    DeclareControllingActorMeta(list);
    using EffectRef = RsRef<Effect>;
    // The effect and its flag are separate attributes: an effect given without its flag is stored
    // in the overrides, but its set flag stays false.
    auto* precipitation = new ReferenceAttribute<EffectRef>(
        "PrecipitationEffect", false, QUILL_MEMBER_POSITION(CcSetWeatherEffects, PrecipitationEffect));
    precipitation->SetDescription("Effect to use if OverridePrecipitation is true");
    precipitation->AppendMetadata("Filename:RsRef<Effect>");
    list.Add(precipitation);
    auto* random =
        new ReferenceAttribute<EffectRef>("RandomEffect", false, QUILL_MEMBER_POSITION(CcSetWeatherEffects, RandomEffect));
    random->SetDescription("Effect to use if OverrideRandom is true");
    random->AppendMetadata("Filename:RsRef<Effect>");
    list.Add(random);
    auto* overridePrecipitation = new ReferenceAttribute<bool>(
        "OverridePrecipitation", false, QUILL_MEMBER_POSITION(CcSetWeatherEffects, OverridePrecipitation));
    overridePrecipitation->SetDescription("If true, PrecipitationEffect will override the weather-specified precipitation");
    overridePrecipitation->AppendMetadata("Boolean:bool:false");
    list.Add(overridePrecipitation);
    auto* overrideRandom = new ReferenceAttribute<bool>("OverrideRandom", false,
                                                        QUILL_MEMBER_POSITION(CcSetWeatherEffects, OverrideRandom));
    overrideRandom->SetDescription("If true, RandomEffect will override the weather-specified random effect");
    overrideRandom->AppendMetadata("Boolean:bool:false");
    list.Add(overrideRandom);
}

QUILL_RTTI_DEFINE(CcSetWeatherEffects, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetWeatherEffects>,
                  &CcSetWeatherEffects::DeclareAttributes, nullptr)
