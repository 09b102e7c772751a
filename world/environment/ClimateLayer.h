#pragma once

#include "core/Array.h"
#include "core/FreeListArray.h"
#include "reflection/RsRef.h"
#include "world/environment/WeatherEffects.h"

class Climate;
class ClumpRef;
struct Weather;

// One active climate of the runtime's stack: the climate, the slot of its day in force and the
// one that follows, the weather chosen for each, how far it has moved from the first to the
// second, and the weight it asked for and received. Weights and the transition are fractions.
struct ClimateLayer
{
    using Handle = FreeListArray<ClimateLayer>::Handle;

    ClimateLayer() = default;
    // Lets the clumps go.
    ~ClimateLayer();
    ClimateLayer(const ClimateLayer&) = delete;
    ClimateLayer& operator=(const ClimateLayer&) = delete;

    RsRef<Climate> climate;
    // Keep the climate and the two chosen weathers resident, each holding one reference; null
    // where there is nothing to hold.
    ClumpRef* climateClump = nullptr;
    ClumpRef* currentWeatherClump = nullptr;
    ClumpRef* nextWeatherClump = nullptr;
    s32 currentWeatherType = -1;
    s32 nextWeatherType = -1;
    s32 currentSlot = -1;
    s32 nextSlot = -1;
    // The slot the log last named for this layer's climate; a new choice of the same slot after
    // the clock was set is not announced again.
    s32 announcedSlot = -1;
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
    // climate also drops both weathers and their clumps.
    void ResetWeatherChoice();
};
