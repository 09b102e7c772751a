#pragma once

#include "core/Types.h"
#include "game/rules/EnvironmentLayerStack.h"
#include "world/environment/AudioEnvironmentStack.h"
#include "world/environment/ClimateLayer.h"

class ClimateRuntime;
class GameRules;

// The level's environment: the clock of the time of day, the climate, audio environment and ocean
// the level names (resource handle words), and the climates and audio environments pushed over
// them (a battle pushes its arena's). The clock and the climates run in the climate runtime, whose
// blend each update hands to the scene graph. One per process, created when a level loads and
// none exists. Main thread only.
class EnvironmentManager
{
public:
    static EnvironmentManager* Get();
    // The existing manager, or a new one.
    static EnvironmentManager* Create();
    static void Destroy();

    // Advances the clock (at the runtime's time scale, 60 game seconds a second unless changed),
    // blends the climates and hands the blend to the scene graph, then, for the running game's
    // rules, places the audio listener and keeps the ambient sounds and music going.
    void Update(float dt, GameRules* rules = nullptr);
    // 0 <= hours < 24; the clock wraps at midnight. Every climate chooses its weather again.
    void SetClock(s32 hours, s32 minutes, float seconds);
    float GetSecondsOfDay() const;
    // Null only while no manager exists.
    ClimateRuntime* GetClimateRuntime() const { return m_runtime; }
    AudioEnvironmentStack* GetAudioEnvironmentStack() const { return m_audioStack; }
    void SetLevelDefaults(u32 climate, u32 audioEnvironment, u32 ocean);
    u32 GetClimate() const { return m_climate; }
    u32 GetAudioEnvironment() const { return m_audioEnvironment; }
    u32 GetOcean() const { return m_ocean; }
    // Replace the level's default climate or audio environment until the next level or setter.
    void SetDefaultClimate(u32 climate);
    void SetDefaultAudioEnvironment(u32 environment);
    // Forgets the level's handles and every pushed layer.
    void ClearLevelState();
    // Drops every pushed climate layer (a checkpoint's restore); the level's default climate stays.
    void ResetClimateStack();

    // The simulation world that layers pushed from now on belong to: 0, or 3 while a battle runs.
    void SetWorldIndex(s32 world);
    s32 GetWorldIndex() const { return m_worldIndex; }
    void PushClimate(EnvironmentSlot& slot, u32 climate, float weight);
    void RemoveClimate(EnvironmentSlot& slot);
    void PushAudioEnvironment(EnvironmentSlot& slot, u32 environment, float weight);
    void RemoveAudioEnvironment(EnvironmentSlot& slot);
    // The weight of the slot's layer; nothing for an empty or stale slot.
    void SetClimateWeight(const EnvironmentSlot& slot, float weight);
    void SetAudioEnvironmentWeight(const EnvironmentSlot& slot, float weight);
    bool HasClimate(const EnvironmentSlot& slot) const { return m_climates.Find(slot) != nullptr; }
    bool HasAudioEnvironment(const EnvironmentSlot& slot) const { return m_audioEnvironments.Find(slot) != nullptr; }
    const EnvironmentLayerStack& GetClimates() const { return m_climates; }
    const EnvironmentLayerStack& GetAudioEnvironments() const { return m_audioEnvironments; }

    // The focus of the weather's effects: the local player outside a battle, the player's camera
    // in one; none without rules, an active player, or (in a battle) a camera.
    WeatherFocus GetWeatherFocus(GameRules* rules) const;

    // Set while a battle runs (game.IsInBattle reads it).
    void SetInBattle(bool inBattle) { m_inBattle = inBattle; }
    bool IsInBattle() const { return m_inBattle; }

private:
    // The runtime's or the audio stack's layer of each pushed slot.
    template <class Handle>
    struct MirroredLayer
    {
        EnvironmentSlot slot;
        Handle handle;
    };
    // Puts the audio listener at the focus: the local player (the main camera in a battle) with
    // the camera's directions, or the origin looking along +Z without a player or camera.
    void UpdateListener(GameRules* rules);

    using RuntimeLayer = MirroredLayer<ClimateLayer::Handle>;
    using AudioLayer = MirroredLayer<AudioEnvironmentLayer::Handle>;

    ClimateRuntime* m_runtime = nullptr;
    AudioEnvironmentStack* m_audioStack = nullptr;
    Array<RuntimeLayer> m_runtimeLayers;
    Array<AudioLayer> m_audioLayers;
    u32 m_climate = 0xFFFFFFF0u;
    u32 m_audioEnvironment = 0xFFFFFFF0u;
    u32 m_ocean = 0xFFFFFFF0u;
    bool m_inBattle = false;
    s32 m_worldIndex = 0;
    EnvironmentLayerStack m_climates;
    EnvironmentLayerStack m_audioEnvironments;
};
