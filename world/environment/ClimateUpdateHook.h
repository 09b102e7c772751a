#pragma once

struct FogSettings;
struct PerfSettings;
struct PostSettings;
struct WeatherLighting;

// Bends the blended climate after each blend: the runtime hands every registered hook its
// finished records, which the hook may overwrite. Nothing needs restoring when a hook goes:
// the next blend is unbent again. The destructor unregisters the hook from the runtime.
class ClimateUpdateHook
{
public:
    virtual ~ClimateUpdateHook();
    virtual void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                                PerfSettings& perf) = 0;
};
