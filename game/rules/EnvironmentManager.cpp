#include "game/rules/EnvironmentManager.h"

#include <cmath>

namespace
{
constexpr float kSecondsPerDay = 86400.0f;
constexpr u32 kNoResource = 0xFFFFFFF0u;
// The one manager lives in static storage, so one made at start-up and never destroyed by a game's
// end is not left behind at exit.
EnvironmentManager s_environment;
bool s_environmentLive = false;
} // namespace

EnvironmentManager* EnvironmentManager::Get()
{
    return s_environmentLive ? &s_environment : nullptr;
}

EnvironmentManager* EnvironmentManager::Create()
{
    if (!s_environmentLive)
    {
        s_environment = EnvironmentManager();
        s_environmentLive = true;
    }
    return &s_environment;
}

void EnvironmentManager::Destroy()
{
    s_environmentLive = false;
}

void EnvironmentManager::Update(float dt)
{
    m_secondsOfDay = std::fmod(m_secondsOfDay + dt, kSecondsPerDay);
    if (m_secondsOfDay < 0.0f)
        m_secondsOfDay += kSecondsPerDay;
}

void EnvironmentManager::SetClock(s32 hours, s32 minutes, float seconds)
{
    m_secondsOfDay = float(hours) * 3600.0f + float(minutes) * 60.0f + seconds;
    Update(0.0f);
}

void EnvironmentManager::SetLevelDefaults(u32 climate, u32 audioEnvironment, u32 ocean)
{
    m_climate = climate;
    m_audioEnvironment = audioEnvironment;
    m_ocean = ocean;
}

void EnvironmentManager::ClearLevelState()
{
    SetLevelDefaults(kNoResource, kNoResource, kNoResource);
    m_climates.Clear();
    m_audioEnvironments.Clear();
    m_worldIndex = 0;
}
