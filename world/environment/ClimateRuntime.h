#pragma once

#include "core/Array.h"
#include "core/CalendarTime.h"
#include "core/FreeListArray.h"
#include "core/Name.h"
#include "core/Random.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "render/OceanData.h"
#include "render/RenderSettings.h"
#include "world/environment/ClimateLayer.h"

class Climate;
class ClimateUpdateHook;
class Effect;
struct TimePeriod;
struct Weather;

// The clock of the day and the stack of climates, blended into the lighting, fog,
// post-processing and performance records that the scene graph shows. The level's default
// climate is layer 0; climates pushed by scripts, triggers and battles follow in push order, and
// one override climate lies above them all. Each layer picks, for the time of day, the slot of
// its climate and a weather for it; the blend walks the layers top first, each taking what is
// left of the weight. Hooks registered by cutscenes bend the finished blend. One per process,
// main thread only.
class ClimateRuntime
{
public:
    // How the runtime reaches climates and weathers: climate and weather answer the loaded
    // resource or null, asking for it to be loaded when it is not (without waiting); the clump
    // functions answer a new, uncounted reference that keeps the resource's clump resident, or
    // null when there is none to hold. Tests install their own.
    struct Loaders
    {
        const Climate* (*climate)(RsHandle handle) = nullptr;
        const Weather* (*weather)(RsHandle handle) = nullptr;
        const OceanData* (*ocean)(RsHandle handle) = nullptr;
        ClumpRef* (*climateClump)(RsHandle handle) = nullptr;
        ClumpRef* (*weatherClump)(RsHandle handle) = nullptr;
        // Takes (acquire) or drops the render side's references on a held clump's meshes: once
        // after the clump is counted and loading, once before it goes.
        void (*clumpMeshes)(const ClumpRef& clump, bool acquire) = nullptr;
    };
    // Requests at priority 1000 from the resource system (the ocean too); a climate's clump is named after the
    // climate, a weather's belongs to the weather's handle; the render resource cache counts their meshes.
    static Loaders ResourceLoaders();
    static void SetLoaders(const Loaders& loaders);

    ClimateRuntime();
    ~ClimateRuntime();
    ClimateRuntime(const ClimateRuntime&) = delete;
    ClimateRuntime& operator=(const ClimateRuntime&) = delete;

    // The runtime hooks unregister from; null when none exists.
    static ClimateRuntime* Get();

    // Advances the clock unless paused, evaluates with the hooks and blows the wind.
    void Update(float dt);

    // The clock. SetTimeOfDay stores the time as given (seconds beyond a minute are normalised by
    // the next advance) and makes every layer choose its slot and weather again at the next
    // evaluation, without evaluating now.
    void SetTimeOfDay(const TimeOfDay& time);
    TimeOfDay GetTimeOfDay() const { return {m_hours, m_minutes, m_seconds}; }
    float GetSecondsOfDay() const;
    // Game seconds per real second; a negative scale runs the clock backwards through midnight.
    void SetTimeScale(float scale) { m_timeScale = scale; }
    float GetTimeScale() const { return m_timeScale; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    bool IsPaused() const { return m_paused != 0; }

    // Replaces the default layer's climate when it differs, then evaluates at once with dt 0
    // and without hooks.
    void SetDefaultClimate(RsRef<Climate> climate);
    RsRef<Climate> GetDefaultClimate() const;
    // An empty climate removes the override; the same climate changes nothing (not even the weight).
    void SetOverrideClimate(RsRef<Climate> climate, float weight);
    // A handle naming a live layer of the same climate keeps it; one naming another layer loses
    // it first. The new layer goes on top, is evaluated once and the handle names it.
    void PushClimate(ClimateLayer::Handle& handle, RsRef<Climate> climate, float weight);
    // Removes the handle's layer when it is live; the handle is emptied in every case.
    void RemoveClimate(ClimateLayer::Handle& handle);
    // The handle's layer (its weight may be changed through it), or null when stale or empty.
    ClimateLayer* FindLayer(const ClimateLayer::Handle& handle) const;
    // Drops the override and every pushed layer; the default layer keeps no climate.
    void ClearClimates();
    // A kind of weather every layer prefers (-1: none); the stack chooses again at once unless
    // the top layer already has it.
    void ForceWeather(s32 type);
    s32 GetForcedWeather() const { return m_forcedWeather; }
    // The current weather type of the layer on top: the override, else the top of the stack.
    s32 TopWeatherType() const;

    // Hooks run after each blend in the order they were added; a hook may remove itself or
    // another one while it runs without any other being skipped.
    void AddUpdateHook(ClimateUpdateHook* hook);
    void RemoveUpdateHook(ClimateUpdateHook* hook);

    // The tags of the top stack layer's dominant weather (the next one past half its transition),
    // when loaded; else an empty list.
    const Array<Name>& GetCurrentWeatherTags() const;
    // World space; its length is the wind strength.
    const vec3& GetWindVector() const { return m_windVector; }

    // The simulation world that layers created from now on belong to.
    void SetWorldIndex(s32 world) { m_worldIndex = world; }
    s32 GetWorldIndex() const { return m_worldIndex; }

    u32 GetStackCount() const { return m_stack.Count(); }
    // Bottom first; 0 is the default layer.
    const ClimateLayer& GetStackLayer(u32 index) const { return *m_stack[index]; }
    const ClimateLayer* GetOverrideLayer() const { return m_override; }
    // The override's climate and weight; none and 0 without an override.
    RsRef<Climate> GetOverrideClimate() const;
    float GetOverrideWeight() const { return m_override != nullptr ? m_override->weight : 0.0f; }

    // Effects that replace the weather's precipitation and random effect while their flag is set.
    using WeatherEffectOverrides = ::WeatherEffectOverrides;
    WeatherEffectOverrides& GetWeatherEffectOverrides() { return m_effectOverrides; }
    // Where the weather's effects are shown from the next update on; none hides nothing but
    // creates, moves and times nothing either.
    void SetFocus(const WeatherFocus& focus) { m_focus = focus; }
    using GroundHeightFn = bool (*)(s32 worldIndex, const vec3& point, bool skipRay, float& height);
    // The physics worlds' ground by default; tests install their own.
    static void SetGroundHeight(GroundHeightFn ground);
    u32 GetSkyEffectCounter() const { return m_skyEffectCounter; }

    // The blended records (what the scene graph shows this frame). The sun's scale travels as
    // its blended reciprocal beside the lighting record, and the weights of the two colour-grading
    // textures beside the post record: neither record has a place for them.
    const WeatherLighting& GetLighting() const { return m_lighting; }
    const FogSettings& GetFog() const { return m_fog; }
    const PostSettings& GetPost() const { return m_post; }
    const PerfSettings& GetPerf() const { return m_perf; }
    // The level's water (none: no water) and the blended one: over a loaded default, each
    // contributing layer blends its weathers' water (the default standing in for a weather
    // without one) and the textures are the default's; without one the record stays reset.
    void SetDefaultOcean(RsRef<OceanData> ocean) { m_defaultOcean = ocean; }
    RsRef<OceanData> GetDefaultOcean() const { return m_defaultOcean; }
    const OceanData& GetOcean() const { return m_ocean; }
    // Whether the last blend had the default water loaded, so GetOcean holds a level's water.
    bool HasOcean() const { return m_hasOcean; }
    float GetSunScaleReciprocal() const { return m_sunScaleReciprocal; }
    // Of ColorGradingTexture (the top layer's) and secondGradingTexture (the layer below it).
    float GetGradingWeight(u32 which) const { return m_gradingWeights[which & 1u]; }
    // From the scene towards the sun on the sun's own angle (the light keeps a clamped one), as
    // of the last blend; the sun and moon effects are placed along it.
    const vec3& GetTowardsSun() const { return m_towardsSun; }
    // The light direction the scene kept from its last frame; the next blend carries it.
    void SetPreviousLightDirection(const vec3& direction) { m_previousLightDirection = direction; }

private:
    void Evaluate(float dt, bool runHooks);
    // Whether the layer has a current slot.
    bool UpdateLayer(ClimateLayer& layer, float time, s32 preferredType);
    void ChooseWeather(const TimePeriod& slot, s32 preferredType, RsRef<Weather>& weather, s32& type);
    void StartEffectTimers(ClimateLayer& layer);
    // Shows, moves and fades each layer's weather effects, or stops them where the layer's weather
    // is not loaded or its weight is 0.
    void UpdateWeatherEffects(ClimateLayer* const* layers, u32 count, float dt);
    void Blend(ClimateLayer* const* layers, u32 count, float time);
    void BlowWind(float dt);
    void SetLayerClimate(ClimateLayer& layer, RsRef<Climate> climate);
    void DestroyLayer(ClimateLayer* layer);

    FreeListArray<ClimateLayer> m_handles;
    Array<ClimateLayer*> m_stack;
    ClimateLayer* m_override = nullptr;
    Array<ClimateUpdateHook*> m_hooks;
    u32 m_hookCursor = 0;
    s32 m_forcedWeather = -1;
    WeatherEffectOverrides m_effectOverrides;
    WeatherFocus m_focus;
    u32 m_skyEffectCounter = 0;
    u32 m_hours = 0;
    u32 m_minutes = 0;
    float m_seconds = 0.0f;
    float m_timeScale = 60.0f;
    u8 m_paused = 0;
    s32 m_worldIndex = 0;
    vec3 m_windVector{0.0f, 0.0f, 0.0f};
    // Gust model: strength previous, jitter angles previous, strength next, jitter angles next,
    // and the two timers.
    float m_strengthPrevious = 0.0f;
    float m_jitterPrevious[2] = {0.0f, 0.0f};
    float m_strengthNext = 0.0f;
    float m_jitterNext[2] = {0.0f, 0.0f};
    float m_strengthTimer = 0.0f;
    float m_directionTimer = 0.0f;
    RandomGenerator& m_weatherRandom;
    RandomGenerator& m_gustRandom;

    WeatherLighting m_lighting;
    FogSettings m_fog;
    PostSettings m_post;
    PerfSettings m_perf;
    RsRef<OceanData> m_defaultOcean;
    OceanData m_ocean;
    bool m_hasOcean = false;
    float m_sunScaleReciprocal = 1.0f;
    float m_gradingWeights[2] = {1.0f, 0.0f};
    vec3 m_previousLightDirection{0.0f, 0.0f, 0.0f};
    vec3 m_towardsSun{0.0f, 1.0f, 0.0f};
};
