#pragma once

#include "cutscene/CutsceneCommand.h"
#include "world/environment/TypesOfWeather.h"

// Forces a kind of weather for the length of its cutscene; the forcing in force before (or
// none) comes back when the command goes.
class CcForceWeather final : public InstantCutsceneCommand<CcForceWeather, 0x9101>
{
    QUILL_RTTI(CcForceWeather)
public:
    TypesOfWeather WeatherType = kWEATHER_Default;

    ~CcForceWeather() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    s32 m_savedWeather = -1;
};
