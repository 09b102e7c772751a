/*
 * Connects the simulation's hooks to the gateway of one local match and counts the input each
 * world consumes. Starting a match publishes the session through SimHooks and sets the simulation
 * manager running; EndTick then passes the main world's tick count on to the gateway. The gateway
 * pointer doubles as the match state: while it is null, the main world's input is not ready and
 * EndTick does nothing.
 */
#include "net/GameSession.h"

#include "net/DeterministicGateway.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

GameSession::GameSession() : m_consumed(MemoryTag::Network)
{
    if (SimHooks::GetCurrentSession() == nullptr)
        SimHooks::SetCurrentSession(this);
}

GameSession::~GameSession()
{
    StopMatch();
    if (SimHooks::GetCurrentSession() == this)
        SimHooks::SetCurrentSession(nullptr);
}

void GameSession::StartLocalMatch(s32 startDelay)
{
    // Starting again without a stop reuses the gateway; its Start clears the pause count and the
    // recorded checksums.
    if (m_gateway == nullptr)
        m_gateway = new DeterministicGateway;
    m_gateway->GetSyncManager().SetBackgroundChecksumEnabled(m_backgroundChecksums);
    m_gateway->Start(startDelay);
    SimHooks::SetSession(this);
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetRunning(true);
}

void GameSession::StopMatch()
{
    // Withdrawn before the gateway is deleted, and only if the hook still points here, so another
    // session's registration survives.
    if (SimHooks::GetSession() == this)
        SimHooks::SetSession(nullptr);
    delete m_gateway;
    m_gateway = nullptr;
}

SyncManager* GameSession::GetSyncManager()
{
    return m_gateway != nullptr ? &m_gateway->GetSyncManager() : nullptr;
}

u32 GameSession::GetConsumedTicks(s32 worldIndex) const
{
    return worldIndex >= 0 && u32(worldIndex) < m_consumed.Count() ? m_consumed[u32(worldIndex)] : 0;
}

void GameSession::EndTick()
{
    if (m_gateway == nullptr)
        return;
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* main = manager != nullptr ? manager->GetWorld(u32(WorldType::WORLD_Game)) : nullptr;
    m_gateway->EndTick(main != nullptr ? main->GetTickCounter() : 0);
}

void GameSession::SetInsideTick(bool inside)
{
    if (m_gateway != nullptr)
        m_gateway->SetInsideTick(inside);
}

bool GameSession::IsInputReady(s32 worldIndex)
{
    // Only the main world's stream waits for the lock-step input; the others follow its time.
    if (worldIndex != s32(WorldType::WORLD_Game))
        return true;
    return m_gateway != nullptr && m_gateway->IsReady();
}

void GameSession::ConsumeInput(s32 worldIndex, float period)
{
    (void)period;
    if (worldIndex < 0)
        return;
    // Grows the counters with zeros up to the index: a first call for world 2 leaves 0, 0, 1.
    while (m_consumed.Count() <= u32(worldIndex))
        m_consumed.Add(0);
    ++m_consumed[u32(worldIndex)];
}

void GameSession::ClearInputBuffers()
{
    m_consumed.Resize(0);
}
