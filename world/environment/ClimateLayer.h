#pragma once

#include "core/Array.h"
#include "core/FreeListArray.h"
#include "reflection/RsRef.h"
#include "world/environment/WeatherEffects.h"

class Climate;
struct Weather;

// One active climate of the runtime's stack: the climate, the slot of its day in force and the
// one that follows, the weather chosen for each, how far it has moved from the first to the
// second, and the weight it asked for and received. Weights and the transition are fractions.
struct ClimateLayer
{
    using Handle = FreeListArray<ClimateLayer>::Handle;

    RsRef<Climate> climate;
    s32 currentWeatherType = -1;
    s32 nextWeatherType = -1;
    s32 currentSlot = -1;
    s32 nextSlot = -1;
    RsRef<Weather> currentWeather;
    RsRef<Weather> nextWeather;
    // The visual effects of the current weather.
    WeatherEffects effects;
    // One count-down per world-space effect of the current weather.
    Array<float> effectTimers;
    float weight = 1.0f;
    float transition = 0.0f;
    float appliedWeight = 1.0f;
    s32 worldIndex = 0;
    // Empty for the override layer.
    Handle handle;

    // Forgets the chosen slots and weathers, so the next evaluation chooses again. An empty
    // climate also drops both weathers.
    void ResetWeatherChoice();
};
