/*
 * Overrides the climate runtime's forced weather at the start and hands the earlier forcing back
 * in the destructor. With no runtime, either step is skipped.
 */
#include "cutscene/commands/CcForceWeather.h"

#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "world/environment/ClimateRuntime.h"

CcForceWeather::~CcForceWeather()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    // A command that never started has saved nothing, and without the IsStarted test its initial
    // -1 would replace the forcing in force.
    if (IsStarted() && runtime != nullptr)
        runtime->ForceWeather(m_savedWeather);
}

void CcForceWeather::Start()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    if (runtime == nullptr)
        return;
    // Must come before ForceWeather, which would otherwise make the saved value this command's own
    // WeatherType.
    m_savedWeather = runtime->GetForcedWeather();
    runtime->ForceWeather(WeatherType);
}

void CcForceWeather::DeclareAttributes(AttributeArray& list)
{
    RegisterTypesOfWeather();
    DeclareMeta(list, "Set Weather Type", "Set a weather override", "Group");
    DeclareControllingActorMeta(list);
    auto* type = new ReferenceAttribute<TypesOfWeather>("WeatherType", false,
                                                        QUILL_MEMBER_POSITION(CcForceWeather, WeatherType));
    type->AppendMetadata("String:TypesOfWeather:kWEATHER_Default");
    list.Add(type);
}

QUILL_RTTI_DEFINE(CcForceWeather, CutsceneCommand, MemoryTag::Object, RTTICreate<CcForceWeather>,
                  &CcForceWeather::DeclareAttributes, nullptr)
