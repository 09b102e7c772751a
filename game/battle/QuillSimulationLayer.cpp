/*
 * Passes the application frame's simulation calls to the one manager the layer owns, and turns its
 * state into the counters the frame reads. The script glue and the one-tick switch are static and
 * bypass that manager.
 */
#include "game/battle/QuillSimulationLayer.h"

#include "reflection/WorldType.h"
#include "sim/EntityGlue.h"
#include "sim/SimWorld.h"

void QuillSimulationLayer::Init(float halfExtent)
{
    m_manager.SetBounds(vec3(-halfExtent, -halfExtent, -halfExtent), vec3(halfExtent, halfExtent, halfExtent));
    m_manager.Initialize();
}

void QuillSimulationLayer::Update(float dt)
{
    m_manager.Update(dt);
}

void QuillSimulationLayer::Shutdown()
{
    m_manager.Shutdown();
}

bool QuillSimulationLayer::IsRunning() const
{
    return m_manager.IsRunning();
}

bool QuillSimulationLayer::IsIdle() const
{
    return !m_manager.IsRunning();
}

s32 QuillSimulationLayer::GetMainWorldTickCount() const
{
    if (!m_manager.IsRunning())
        return -1;
    const SimWorld* main = m_manager.GetWorld(u32(WorldType::WORLD_Game));
    // A result of 0 can mean a running manager without a main world, as against -1 for a stopped
    // one.
    return main != nullptr ? main->GetTickCounter() : 0;
}

void QuillSimulationLayer::GetFrameCounters(s32& first, s32& second) const
{
    first = GetMainWorldTickCount();
    // The total is cut to its low 32 bits, so 4294967301 ticks read as 5.
    second = m_manager.IsRunning() ? s32(u32(m_manager.GetTotalTicks())) : -1;
}

void QuillSimulationLayer::SetOneTickPerFrame(bool on)
{
    SimWorld::SetOneTickPerFrame(on);
}

void QuillSimulationLayer::StartScriptGlue(lua_State* state)
{
    EntityGlue::StaticInit(state);
}

void QuillSimulationLayer::StopScriptGlue()
{
    EntityGlue::StaticShutdown();
}

void RegisterSimulationLayer()
{
    // One manager per process, constructed once and living to the end like the static it stands for.
    static QuillSimulationLayer s_layer;
    AppLayers::Get().simulation = &s_layer;
}
