#pragma once

#include "core/Array.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"
#include "world/EffectManager.h"

class ClumpRef;
class Effect;
class RandomGenerator;
struct Weather;

// Where the weather is shown: the local player (the camera in a battle) and the velocity of the
// platform the player rides. Invalid without a running game with a player or camera.
struct WeatherFocus
{
    bool valid = false;
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 velocity{0.0f, 0.0f, 0.0f};
};

// The cutscene's replacements of the precipitation and random effect, each while its flag is set.
struct WeatherEffectOverrides
{
    bool precipitationSet = false;
    bool randomSet = false;
    RsRef<Effect> precipitation;
    RsRef<Effect> random;
};

// What one weather-effect update of a layer reads besides the layer.
struct WeatherEffectContext
{
    WeatherFocus focus;
    const WeatherEffectOverrides* overrides = nullptr;
    RandomGenerator* random = nullptr;
    // The sky effect counter (0..3) every layer shares.
    u32* skyCounter = nullptr;
    // Unit length, from the scene towards the sun.
    vec3 towardsSun{0.0f, 1.0f, 0.0f};
    s32 worldIndex = 0;
    // The ground height under a point in the layer's world (the terrain only when skipRay);
    // false when there is no ground.
    bool (*groundHeight)(s32 worldIndex, const vec3& point, bool skipRay, float& height) = nullptr;
};

// The visual effects of one climate layer's weather around the focus: the sky, the precipitation
// travelling with the player, the sun and moon effects along the sun's direction, random effects
// on the ground nearby and the weather's effects at fixed places on timers. Instances come from
// the effect manager and are tinted with the weather's colours, their alpha times the layer's
// applied weight. An effect replaced by a weather change finishes in place. Main thread only.
class WeatherEffects
{
public:
    struct Slot
    {
        RsRef<Effect> effect;
        Color colour{1.0f, 1.0f, 1.0f, 1.0f};
        EffectHandle instance;
        ClumpRef* clump = nullptr;
    };
    struct Fading
    {
        EffectHandle instance;
        Color colour;
        vec3 offset;
        quat orientation;
    };

    WeatherEffects() = default;
    ~WeatherEffects();
    WeatherEffects(const WeatherEffects&) = delete;
    WeatherEffects& operator=(const WeatherEffects&) = delete;

    // One tick at applied weight `weight` (> 0) of the loaded weather; `timers` holds one count-down
    // per world-space effect of the weather. Nothing without a focus.
    void Update(const Weather& weather, float weight, Array<float>& timers, const WeatherEffectContext& context,
                float dt);
    // Kills the four instances and the fading ones at once; the slots forget their effects.
    void Stop();

    const Slot& Sky() const { return m_sky; }
    const Slot& Precipitation() const { return m_precipitation; }
    const Slot& Solar() const { return m_solar; }
    const Slot& Lunar() const { return m_lunar; }
    const Array<Fading>& GetFading() const { return m_fading; }
    RsRef<Effect> GetRandomEffect() const { return m_randomEffect; }
    float GetRandomTimer() const { return m_randomTimer; }

private:
    // Turns a live instance of another effect into a fading one and takes the new effect.
    void Refresh(Slot& slot, RsRef<Effect> effect, const Color& colour, const vec3& focus);
    // Whether an instance was spawned.
    bool Spawn(Slot& slot, const vec3& at, s32 worldIndex);
    void UpdateRandomEffect(const Weather& weather, RsRef<Effect> chosen, float weight,
                            const WeatherEffectContext& context, float dt);

    Slot m_sky;
    Slot m_precipitation;
    Slot m_solar;
    Slot m_lunar;
    RsRef<Effect> m_randomEffect;
    ClumpRef* m_randomClump = nullptr;
    float m_randomTimer = 0.0f;
    Array<Fading> m_fading{MemoryTag::Gameplay};
};
