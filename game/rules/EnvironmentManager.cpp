#include "game/rules/EnvironmentManager.h"

#include <cmath>

namespace
{
constexpr float kSecondsPerDay = 86400.0f;
constexpr u32 kNoResource = 0xFFFFFFF0u;
EnvironmentManager* s_environment = nullptr;
} // namespace

EnvironmentManager* EnvironmentManager::Get() { return s_environment; }

EnvironmentManager* EnvironmentManager::Create()
{
    if (s_environment == nullptr)
        s_environment = new EnvironmentManager();
    return s_environment;
}

void EnvironmentManager::Destroy()
{
    delete s_environment;
    s_environment = nullptr;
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

void EnvironmentManager::ClearLevelState() { SetLevelDefaults(kNoResource, kNoResource, kNoResource); }
