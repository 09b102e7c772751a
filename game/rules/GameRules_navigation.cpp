/*
 * Ties a NavSystemFollower to one navigation graph row and feeds it the first player's position.
 * CreateNavFollower acquires the row and DestroyNavFollower gives it back, with m_navGraphRow
 * recording whether a row is held. Scripts reach the follower through a callback that looks up the
 * current session's rules on each call.
 */
#include "game/rules/GameRules.h"

#include "nav/NavSystemFollower.h"
#include "nav/NavigationSystemGraph.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "reflection/RsRef.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
constexpr u32 kNoRow = 0xFFFFFFFFu;

// The follower of the current game session's rules, for the "game" library's goal functions.
NavSystemFollower* CurrentSessionFollower()
{
    SessionManager* sessions = SessionManager::Get();
    GameSession* session = sessions != nullptr ? sessions->GetCurrentGameSession() : nullptr;
    GameRules* rules = session != nullptr ? DynamicCast<GameRules>(session->GetRules()) : nullptr;
    return rules != nullptr ? rules->GetNavFollower() : nullptr;
}
} // namespace

void GameRules::CreateNavFollower(u32 graphWord)
{
    // The old follower and its row go first, so an invalid handle leaves no follower at all.
    DestroyNavFollower();
    const RsHandle handle(graphWord);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return;
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::NavigationSystemGraph);
    auto* graph = static_cast<NavigationSystemGraph*>(rows->AcquireBlocking(handle.GetRow(), type));
    if (graph == nullptr)
    {
        // The row is released here because m_navGraphRow is still kNoRow, which makes
        // DestroyNavFollower skip it.
        rows->Release(handle.GetRow(), type);
        return;
    }
    m_navGraphRow = handle.GetRow();
    m_navFollower = new NavSystemFollower(graph);
    NavSystemFollower::SetCurrentFollowerSource(&CurrentSessionFollower);
}

void GameRules::DestroyNavFollower()
{
    // The follower was built on the graph, so it is deleted before the row is released.
    delete m_navFollower;
    m_navFollower = nullptr;
    if (m_navGraphRow == kNoRow)
        return;
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->Release(m_navGraphRow, &Rs_BuiltinType(RsBuiltinType::NavigationSystemGraph));
    m_navGraphRow = kNoRow;
}

void GameRules::UpdateNavFollower()
{
    if (m_navFollower == nullptr || m_players.IsEmpty())
        return;
    Entity* player = m_players[0].Get();
    if (CoTransform* transform = player != nullptr ? CoTransform::Find(player) : nullptr)
        m_navFollower->Update(transform->GetWorldPosition());
}
