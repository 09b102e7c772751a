#include "game/rules/EnvironmentManager.h"

#include "core/CalendarTime.h"
#include "render/SceneGraph.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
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
        s_environment.m_runtime = new ClimateRuntime();
        s_environmentLive = true;
    }
    return &s_environment;
}

void EnvironmentManager::Destroy()
{
    if (!s_environmentLive)
        return;
    delete s_environment.m_runtime;
    s_environment.m_runtime = nullptr;
    s_environment.m_runtimeLayers.Free();
    s_environmentLive = false;
}

void EnvironmentManager::Update(float dt)
{
    SceneGraph* scene = SceneGraph::Get();
    // The scene's light direction is the one it drew its last frame with.
    if (scene != nullptr)
        m_runtime->SetPreviousLightDirection(scene->Weather().sunDirection);
    m_runtime->Update(dt);
    if (scene == nullptr || m_runtime->GetLighting().enabled == 0)
        return; // nothing blended: the scene keeps its own records
    scene->Weather() = m_runtime->GetLighting();
    scene->Fog() = m_runtime->GetFog();
    scene->Post() = m_runtime->GetPost();
    scene->Perf() = m_runtime->GetPerf();
}

void EnvironmentManager::SetClock(s32 hours, s32 minutes, float seconds)
{
    TimeOfDay time;
    GameTime::ToClock(u32(minutes), u32(hours), time, seconds);
    m_runtime->SetTimeOfDay(time);
}

float EnvironmentManager::GetSecondsOfDay() const
{
    return m_runtime->GetSecondsOfDay();
}

void EnvironmentManager::SetLevelDefaults(u32 climate, u32 audioEnvironment, u32 ocean)
{
    m_climate = climate;
    m_audioEnvironment = audioEnvironment;
    m_ocean = ocean;
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle(climate)));
}

void EnvironmentManager::SetWorldIndex(s32 world)
{
    m_worldIndex = world;
    m_runtime->SetWorldIndex(world);
}

EnvironmentManager::RuntimeLayer& EnvironmentManager::FindRuntimeLayer(const EnvironmentSlot& slot)
{
    for (RuntimeLayer& layer : m_runtimeLayers)
        if (layer.slot.index == slot.index && layer.slot.serial == slot.serial)
            return layer;
    return m_runtimeLayers[m_runtimeLayers.AddDefault()];
}

void EnvironmentManager::PushClimate(EnvironmentSlot& slot, u32 climate, float weight)
{
    // An empty or stale slot gets a new entry; a live one keeps its runtime layer, which the
    // runtime keeps or replaces as the stack does.
    RuntimeLayer& layer = FindRuntimeLayer(m_climates.Find(slot) != nullptr ? slot : EnvironmentSlot());
    m_climates.Push(slot, climate, weight, m_worldIndex);
    layer.slot = slot;
    m_runtime->PushClimate(layer.handle, RsRef<Climate>(RsHandle(climate)), weight);
}

void EnvironmentManager::RemoveClimate(EnvironmentSlot& slot)
{
    if (m_climates.Find(slot) != nullptr)
    {
        RuntimeLayer& layer = FindRuntimeLayer(slot);
        m_runtime->RemoveClimate(layer.handle);
        m_runtimeLayers.RemoveAt(u32(&layer - m_runtimeLayers.Data()));
    }
    m_climates.Remove(slot);
}

void EnvironmentManager::ClearLevelState()
{
    SetLevelDefaults(kNoResource, kNoResource, kNoResource);
    m_climates.Clear();
    m_audioEnvironments.Clear();
    m_runtime->ClearClimates();
    m_runtimeLayers.Resize(0);
    SetWorldIndex(0);
}
