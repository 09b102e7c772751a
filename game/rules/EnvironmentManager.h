#pragma once

#include "core/Types.h"

// The level's environment: the clock of the time of day, and the climate, audio environment and
// ocean the level names (resource handle words). One per process, created when a level loads and
// none exists. Main thread only.
class EnvironmentManager
{
public:
    static EnvironmentManager* Get();
    // The existing manager, or a new one.
    static EnvironmentManager* Create();
    static void Destroy();

    void Update(float dt);
    // 0 <= hours < 24; the clock wraps at midnight.
    void SetClock(s32 hours, s32 minutes, float seconds);
    float GetSecondsOfDay() const { return m_secondsOfDay; }
    void SetLevelDefaults(u32 climate, u32 audioEnvironment, u32 ocean);
    u32 GetClimate() const { return m_climate; }
    u32 GetAudioEnvironment() const { return m_audioEnvironment; }
    u32 GetOcean() const { return m_ocean; }
    // Forgets the level's handles.
    void ClearLevelState();
    // Set while a battle runs (game.IsInBattle reads it).
    void SetInBattle(bool inBattle) { m_inBattle = inBattle; }
    bool IsInBattle() const { return m_inBattle; }

private:
    float m_secondsOfDay = 0.0f;
    u32 m_climate = 0xFFFFFFF0u;
    u32 m_audioEnvironment = 0xFFFFFFF0u;
    u32 m_ocean = 0xFFFFFFF0u;
    bool m_inBattle = false;
};
