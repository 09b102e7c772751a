#pragma once

#include "core/Types.h"

// The kinds of weather a climate period offers; per-weather arrays have one slot for each of
// the seven values. kWEATHER_Invalid has no slot.
enum TypesOfWeather : s32
{
    kWEATHER_Invalid = -1,
    kWEATHER_Default = 0,
    kWEATHER_Rain = 1,
    kWEATHER_RainStorm = 2,
    kWEATHER_Snow = 3,
    kWEATHER_SnowStorm = 4,
    kWEATHER_IntroVista = 5,
    kWEATHER_Vortex = 6,
};

inline constexpr u32 kWeatherTypeCount = 7;

// Registers the enumerators by name, so data can key per-weather arrays with them. Safe to call
// more than once.
void RegisterTypesOfWeather();
