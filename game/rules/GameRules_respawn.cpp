#include "game/rules/CoTeam.h"
#include "game/rules/GameRules.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
const Name& PlayerPointKind()
{
    static const Name s_player = Name::Intern("Player");
    return s_player;
}

bool PrototypeChainHasName(const RTTIPrototype* prototype, const Name& kind)
{
    for (; prototype != nullptr; prototype = prototype->GetBase())
        if (prototype->GetPrototypeName() == kind)
            return true;
    return false;
}
} // namespace

void GameRules::SetRespawnPoint(const vec3& position, const quat& orientation, const Name& kind, s32 team,
                                s32 playerIndex)
{
    for (RespawnPoint& point : m_respawnPoints)
        if (point.team == team && point.kind == kind && (playerIndex == -1 || point.playerIndex == playerIndex))
        {
            point.position = position;
            point.orientation = orientation;
            return;
        }
    m_respawnPoints.Add(RespawnPoint{position, orientation, kind, team, playerIndex});
}

void GameRules::SetPlayerRespawnPoint(s32 slot, const vec3& position)
{
    const Entity* player = GetPlayerEntity(slot);
    if (player == nullptr)
        return;
    // A player without a team component keeps a point that serves its slot on any team.
    const CoTeam* teamComponent = CoTeam::Find(player);
    const s32 team = teamComponent != nullptr ? s32(teamComponent->GetTeam()) : -1;
    for (RespawnPoint& point : m_respawnPoints)
        if (point.kind == PlayerPointKind() && point.team == team && point.playerIndex == slot)
        {
            point.position = position;
            return;
        }
    m_respawnPoints.Add(RespawnPoint{position, quat(), PlayerPointKind(), team, slot});
}

const RespawnPoint* GameRules::FindRespawnPoint(s32 team, const RTTIPrototype* prototype, s32 playerIndex) const
{
    for (const RespawnPoint& point : m_respawnPoints)
    {
        const bool teamFits = team == -1 || point.team == -1 || point.team == team;
        const bool kindFits = point.kind.IsEmpty() || PrototypeChainHasName(prototype, point.kind);
        const bool playerFits = point.playerIndex == -1 || point.playerIndex == playerIndex;
        if (teamFits && kindFits && playerFits)
            return &point;
    }
    return nullptr;
}

void GameRules::RemoveAllRespawnPoints() { m_respawnPoints.Resize(0); }

void GameRules::RecordPlayerStarts()
{
    for (u32 slot = 0; slot < m_players.Count(); ++slot)
        if (Entity* player = m_players[slot].Get())
            if (CoTransform* transform = CoTransform::Find(player))
                SetPlayerRespawnPoint(s32(slot), transform->GetWorldPosition());
}
